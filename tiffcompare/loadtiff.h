// LoadTIFF: the first image of a TIFF file as rows of unsigned 16-bit samples.
//
//   offset  size  field
//        0     2  byte order: "II" low byte first, "MM" high byte first; every
//                 number of the file is read in this order
//        2     2  42
//        4     4  offset of the first image file directory (IFD)
//
//   IFD:   2  entry count n, then n entries of 12 bytes, in any order:
//          2  tag   2  field type (2 ASCII, 3 SHORT, 4 LONG; others count as absent)
//          4  count 4  the value when it fits in 4 bytes, else its offset
//   The link to a next IFD is never read: only the first image counts.
//
//   tag  name                       read as                 default   accepted
//   256  ImageWidth                 SHORT or LONG, count 1  -         1 .. 2^31 - 1
//   257  ImageLength                SHORT or LONG, count 1  -         1 .. 2^31 - 1
//   258  BitsPerSample              SHORT, count 1          1         1 .. 16
//   270  ImageDescription           ASCII                   none      any count
//   259  Compression                SHORT, count 1          1         1, 5 LZW, 32773 PackBits
//   262  PhotometricInterpretation  SHORT, count 1          -         0, 1, 3, 4
//   266  FillOrder                  SHORT, count 1          1         1, 2
//   277  SamplesPerPixel            SHORT, count 1          1         1
//   278  RowsPerStrip               SHORT or LONG, count 1  height    1 .. 2^32 - 1
//   284  PlanarConfiguration        SHORT, count 1          1         1
//   317  Predictor                  SHORT, count 1          1         1, 2 horizontal
//   273  StripOffsets               SHORT or LONG, one per strip
//   279  StripByteCounts            SHORT or LONG, one per strip
//   Every other tag is ignored. Tiles, several samples per pixel, separate
//   planes, other compressions and more than 16 bits are refused.
//
// A row is a string of bits, most significant bit first, and starts on a new
// byte; 8 bits are one byte per sample, 16 bits two in the file's byte order.
// Samples are returned as stored: PhotometricInterpretation 0 is not inverted
// and no colour map is read.
//
// Every failure ends the process with "<path> : <message>" (stripcodec.h);
// strip data left over are warnings and reading goes on.
#pragma once

#include <cstdint>

// Reads the first image of the file at path. Each result pointer may be null
// when that result is not wanted; without rows the reader stops after the
// description and never looks at the decoding tags.
//
// The row table has height entries, top row first, each pointing at width
// samples running left to right. The samples of all rows are one block, which
// rows[0] points at: FreeRows releases the table and the block. The
// description is a NUL-terminated copy of the ImageDescription text, or null;
// free it with free.
void LoadTIFF(const char* path, uint32_t* width, uint32_t* height, unsigned* bitsPerSample,
              uint16_t*** rows, char** description);

void FreeRows(uint16_t** rows);

// Closes the file and frees what a LoadTIFF cut short by a failure holds.
// The programs never need it, their reports end the process; the fuzz
// harness, whose reporter throws instead, calls it before the next LoadTIFF.
void ReleaseTIFF();
