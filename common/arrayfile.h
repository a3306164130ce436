// ArrayFile: one two-dimensional array of binary64 values behind a text line.
//
//   "%d\t%d\n"   width (values per row), height (rows)
//   then width * height little-endian doubles, column fastest, starting right
//   after the newline; nothing behind the last value is ever read.
//
// The bytes are those of a ProjectionFile with a two-number header, so the
// tolerant projection readers take an ArrayFile as one projection. Array
// readers take the line with fgets into a 512-byte buffer and parse it like
// sscanf "%d %d"; a third number is ignored.
#pragma once

#include <cstdio>

constexpr int kArrayLine = 512;  // header line buffer of the array readers

// Writes the header line; the values follow it directly.
void WriteArrayHeader(FILE* out, int width, int height);

// Reads the header line and gives how many of the two numbers it holds
// (0 when there is no line). Numbers beyond int are held at INT_MAX/INT_MIN.
int ReadArrayHeader(FILE* in, int* width, int* height);
