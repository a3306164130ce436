// TIFF 6.0 numbers shared by the suite's TIFF writers (sif, sif_f_fast) and
// the TIFF reader (LoadTIFF): the field types of a directory entry, the tags
// they write or read, and the compression values. Each side keeps its own
// code; only the numbers live here.
#pragma once

#include <cstdint>

// Field types of a directory entry.
constexpr uint16_t kTypeAscii = 2;   // bytes of a NUL-terminated text
constexpr uint16_t kTypeShort = 3;   // 16-bit unsigned
constexpr uint16_t kTypeLong = 4;    // 32-bit unsigned
constexpr uint16_t kTypeFloat = 11;  // 32-bit IEEE float

// Tags.
constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometricInterpretation = 262;
constexpr uint16_t kTagFillOrder = 266;
constexpr uint16_t kTagImageDescription = 270;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagRowsPerStrip = 278;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagPlanarConfiguration = 284;
constexpr uint16_t kTagPredictor = 317;
constexpr uint16_t kTagSampleFormat = 339;
constexpr uint16_t kTagSMinSampleValue = 340;
constexpr uint16_t kTagSMaxSampleValue = 341;

// Values of Compression.
constexpr uint16_t kCompressionNone = 1;
constexpr uint16_t kCompressionLzw = 5;
constexpr uint16_t kCompressionPackBits = 32773;

// SampleFormat of IEEE floating-point samples.
constexpr uint16_t kSampleFormatIeeeFloat = 3;
