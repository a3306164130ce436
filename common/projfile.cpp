/*
 * Reads and writes the text line ahead of the values. ReadProjectionHeader gets the line through
 * ReadHeaderLine, which hands it to ScanNumbers, and then refuses missing or non-positive sizes.
 * Open joins OpenOutput with WriteProjectionHeader, so the stream it returns stands at the first
 * value.
 */
#include "projfile.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

#include "error.h"
#include "streams.h"

int ScanNumbers(const char* line, int* numbers, int most) {
  const char* p = line;
  int found = 0;
  while (found < most) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* digits = p;
    if (*digits == '+' || *digits == '-') ++digits;
    // Checked first because strtoll gives 0 for text without digits, which would count as a number
    // found.
    if (!std::isdigit(static_cast<unsigned char>(*digits))) break;
    char* end = nullptr;
    long long value = std::strtoll(p, &end, 10);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    numbers[found++] = static_cast<int>(value);
    p = end;
  }
  return found;
}

int ReadHeaderLine(FILE* in, int lineBytes, int* numbers, int most) {
  std::vector<char> line(lineBytes);
  if (!std::fgets(line.data(), lineBytes, in)) return 0;
  return ScanNumbers(line.data(), numbers, most);
}

ProjectionSize ReadProjectionHeader(FILE* in, HeaderForm form, const char* sizeMessage) {
  int numbers[3] = {0, 0, 1};
  int found = ReadHeaderLine(in, kProjectionLine, numbers, 3);
  int needed = form == HeaderForm::kThree ? 3 : 2;
  if (found < needed) Error(sizeMessage);
  for (int i = 0; i < 3; ++i) {
    // The third is checked even when optional: "64 32 0" overwrites the preset 1 and is refused.
    if (numbers[i] <= 0) Error(sizeMessage);
  }
  return {numbers[0], numbers[1], numbers[2]};
}

void WriteProjectionHeader(FILE* out, int width, int height, int projections) {
  std::fprintf(out, "%d\t%d\t%d\n", width, height, projections);
}

FILE* Open(const char* path, int width, int height, int projections) {
  FILE* out = OpenOutput(path);
  if (!out) Abort(path, "file not open.");
  WriteProjectionHeader(out, width, height, projections);
  return out;
}
