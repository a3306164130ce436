// ProjectionFile: a stack of images of binary64 values behind a text line.
//
//   "%d\t%d\t%d\n"   width (values per row), height (rows), projections
//   then width * height * projections little-endian doubles, column fastest,
//   projection slowest, starting right after the newline; no trailer.
//
// Readers take the line with fgets into a 2048-byte buffer and parse it like
// sscanf "%d %d %d": any white space between the numbers, anything after the
// third ignored. A tolerant reader presets projections to 1 and accepts two
// numbers (so an ArrayFile reads as one projection); a strict one needs three.
// Every number read must be > 0.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kProjectionLine = 2048;  // header line buffer, newline included

struct ProjectionSize {
  int width;
  int height;
  int projections;
};

enum class HeaderForm { kTwoOrThree, kThree };

// Parses up to `most` integers as sscanf with "%d %d ..." does and returns how
// many it found (0 for a line with none). A number beyond the range of int is
// held at INT_MAX or INT_MIN, so that it is refused as a size later instead of
// wrapping into a plausible one.
int ScanNumbers(const char* line, int* numbers, int most);

// Reads one line of at most lineBytes - 1 characters (the newline included)
// and parses it with ScanNumbers; 0 when there is no line at all.
int ReadHeaderLine(FILE* in, int lineBytes, int* numbers, int most);

// The header of a projection file by the common reader rules; any fault ends
// the program with sizeMessage.
ProjectionSize ReadProjectionHeader(FILE* in, HeaderForm form, const char* sizeMessage);

// Writes the header line, always with three numbers; the values follow it
// directly. A failed write shows when the output is finished (CloseOutput).
void WriteProjectionHeader(FILE* out, int width, int height, int projections);

// Opens the output (path convention) and writes its header line at once.
// Failure: "<path> : file not open.". Finish it with CloseOutput.
FILE* Open(const char* path, int width, int height, int projections);
