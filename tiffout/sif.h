// The integer TIFF writer: one greyscale image of unsigned samples as one
// little-endian TIFF file (GrayTiff). The layout is drawn in sif.cpp.
//
// One source, two libraries that differ only in compression: sif_lzw writes
// every strip LZW-compressed (Compression 5), sif_plain writes the strips
// as they are (Compression 1). A program links one of them.
#pragma once

#include <cstdint>

// Writes the whole file and closes it; the path always names a file ("-"
// included). rows holds height pointers, row 0 (the top row) first, each to
// width samples of at most 2^bitsPerSample - 1; width and height are at
// least 1, bitsPerSample is 1 to 32. description is a text or nullptr.
//
// Failures end the program with "<path> : no allocatable memory." or
// "<path> : file not stored." and exit status 1: the second one when the
// file cannot be opened, when it would reach 4 GiB (its offsets are 32-bit
// fields; nothing is opened then) or when a write fails.
void StoreImageFile(const char* path, int width, int height, int bitsPerSample,
                    const uint16_t* const* rows, const char* description);
