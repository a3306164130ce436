// gridunpack: an array file to a text array on standard output.
//
//   input   ArrayFile "%d\t%d\n" width, height (read through a 512-byte line;
//           a third number, as in a projection file, is ignored), then the
//           doubles; only the first width * height of them are read
//   output  TextArray: "%d\t%d\n" width, height, then one line per value,
//           printed with the value format (default "%lf", six decimals)
//
// The value format comes from the command line, so it is taken apart here
// and never handed to printf as it stands. It may hold at most one
// conversion, of a floating value:
//
//   %  [flags -+ #0]...  [width digits]  [.[precision digits]]  [l]  f F e E g G a A
//
// "%%" prints one percent sign and every other character prints as it
// stands. Anything else (a second conversion, another conversion or length
// letter, "*", "$", a lone "%" at the end, a width or precision beyond
// 2^30 - 1) is refused with the usage text before anything is written. Only the one
// checked conversion ever reaches printf, with the value as its argument.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "arrayfile.h"
#include "error.h"
#include "streams.h"

namespace {

const char kUsage[] = "usage : gridunpack binaryArray {format}";

std::string Before;      // text ahead of the value, "%%" already made "%"
std::string Conversion;  // the checked conversion alone; empty when there is none
std::string After;       // text behind the value, likewise

// A width or precision beyond this is refused: printf counts what it prints
// in an int, and a value's text (up to 311 characters besides the
// precision's digits) must stay countable, else the line comes out wrong.
constexpr int64_t kMaxField = INT_MAX / 2;

// Passes over a run of digits, the width or the precision.
const char* Digits(const char* p) {
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kMaxField) Error(kUsage);
  }
  return p;
}

// Splits the format at its conversion, refusing every other form.
void TakeFormat(const char* format) {
  std::string* text = &Before;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      *text += *p++;
      continue;
    }
    if (p[1] == '%') {
      *text += '%';
      p += 2;
      continue;
    }
    if (!Conversion.empty()) Error(kUsage);
    const char* start = p++;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    p = Digits(p);
    if (*p == '.') p = Digits(p + 1);
    if (*p == 'l') ++p;
    if (!*p || !std::strchr("fFeEgGaA", *p)) Error(kUsage);
    ++p;
    Conversion.assign(start, p);
    text = &After;
  }
}

void PrintValue(double v) {
  std::fputs(Before.c_str(), stdout);
  // A negative count without a failed write (a field too large to print)
  // would otherwise leave a line short unnoticed.
  if (!Conversion.empty() && std::printf(Conversion.c_str(), v) < 0)
    Abort("-", "file write error.");
  std::fputs(After.c_str(), stdout);
  std::putchar('\n');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) Error(kUsage);
  FILE* in = OpenInput(argv[1]);
  if (!in) Error("file not found.");
  TakeFormat(argc == 3 ? argv[2] : "%lf");
  int width, height;
  if (ReadArrayHeader(in, &width, &height) < 2) Error("bad array size.");
  WriteArrayHeader(stdout, width, height);

  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      double v;
      if (std::fread(&v, sizeof v, 1, in) != 1) Error("data read error.");
      PrintValue(v);
    }
  }
  CloseInput(in);
  CloseOutput(stdout, "-");
  return 0;
}
