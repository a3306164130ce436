// gridpack: a text array from standard input to an array file.
//
//   input   TextArray: two decimal integers width and height, then
//           width * height decimal floating-point numbers, with any white
//           space (blanks, tabs, line ends) before and between them; the
//           text has no line structure and nothing after the last value is
//           read
//   output  ArrayFile "%d\t%d\n" width, height as read, then the values as
//           doubles in text order
//
// The sizes are copied unchecked: zero or a negative number gives the header
// line alone. A size beyond the 32-bit range is refused rather than wrapped.
// The output is created before anything is read, and values are converted
// and written one at a time, so text of any length passes through.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "arrayfile.h"
#include "error.h"
#include "streams.h"

namespace {

// Reads a decimal integer as scanf's "%d" does (white space, an optional
// sign, digits); false when there is none or it does not fit an int.
bool ReadSize(FILE* in, int* size) {
  int c;
  do c = std::getc(in);
  while (c != EOF && std::isspace(c));
  bool negative = c == '-';
  if (c == '-' || c == '+') c = std::getc(in);
  if (c == EOF || !std::isdigit(c)) return false;
  constexpr int64_t kBeyond = int64_t{INT_MAX} + 2;  // held here once past both limits
  int64_t value = 0;
  for (; c != EOF && std::isdigit(c); c = std::getc(in)) {
    value = value * 10 + (c - '0');
    if (value > kBeyond) value = kBeyond;
  }
  if (c != EOF) std::ungetc(c, in);
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return false;
  *size = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Error("usage : gridpack binaryArray");
  FILE* out = OpenOutput(argv[1]);
  if (!out) Error("file not stored.");
  int width, height;
  if (!ReadSize(stdin, &width) || !ReadSize(stdin, &height)) Error("bad array size.");
  WriteArrayHeader(out, width, height);

  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      double v;
      if (std::scanf("%lf", &v) != 1) Error("data read error.");
      std::fwrite(&v, sizeof v, 1, out);
    }
  }
  CloseOutput(out, argv[1]);
  return 0;
}
