/*
 * Formats the two-number header line and parses it back through ReadHeaderLine; numbers not found
 * come back as 0.
 */
#include "arrayfile.h"

#include "projfile.h"

void WriteArrayHeader(FILE* out, int width, int height) {
  std::fprintf(out, "%d\t%d\n", width, height);
}

int ReadArrayHeader(FILE* in, int* width, int* height) {
  int numbers[2] = {0, 0};
  int found = ReadHeaderLine(in, kArrayLine, numbers, 2);
  *width = numbers[0];
  *height = numbers[1];
  return found;
}
