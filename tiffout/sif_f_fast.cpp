// FloatTiff: a little-endian TIFF of one image of 32-bit IEEE float samples
// in one uncompressed strip right after the file header, then one IFD.
// W = width, H = height; n = 14 entries with a description, 13 without;
// len = the description's bytes with its terminating zero.
//
//   offset               size   content
//        0                  2   "II"
//        2                  2   42
//        4                  4   IFD offset: 8 + 4*W*H
//        8              4*W*H   the samples, row by row from row 0 (the strip)
//   8 + 4*W*H               2   n
//  10 + 4*W*H            12*n   the entries, by ascending tag
//  10 + 4*W*H + 12*n        4   next IFD: 0
//  14 + 4*W*H + 12*n      len   the description, only when len > 4 (at 4*W*H + 182)
//
// An entry is tag, type (2 ASCII, 3 SHORT, 4 LONG, 11 FLOAT), count (1, or
// len for the description) and a 4-byte value field, a SHORT in its first
// two bytes:
//
//   256 ImageWidth      LONG  W         273 StripOffsets     LONG   8
//   257 ImageLength     LONG  H         277 SamplesPerPixel  SHORT  1
//   258 BitsPerSample   SHORT 32        278 RowsPerStrip     LONG   H
//   259 Compression     SHORT 1 (none)  279 StripByteCounts  LONG   4*W*H
//   262 Photometric     SHORT 1         284 PlanarConfig     SHORT  1
//   270 ImageDescription ASCII len:     339 SampleFormat     SHORT  3 (IEEE float)
//       the text itself when len <= 4,  340 SMinSampleValue  FLOAT  smallest sample
//       else its offset                 341 SMaxSampleValue  FLOAT  largest sample
//
// A sample that is not a number takes no part in the minimum and maximum,
// unless it is the very first one, which both start from.
#include "sif_f_fast.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "error.h"
#include "tifftags.h"
#include "valuerange.h"

double SIF_F_min;
double SIF_F_max;
char SIF_F_desc[kFloatDescriptionSize];
char SIF_F_form[kFloatDescriptionSize] = "%lf\t%lf";

namespace {

constexpr uint64_t kMaxTiffBytes = 0xFFFFFFFFu;  // offsets and counts are 32-bit fields
constexpr uint32_t kStripOffset = 8;             // the samples follow the file header
constexpr uint64_t kIfdBytes = 2 + 4;            // entry count and next-IFD offset, besides entries
constexpr uint64_t kEntryBytes = 12;
constexpr size_t kChunk = 8192;  // samples converted per write

const char* Path;  // the path as given, for the report
FILE* Out;         // the file being stored, or standard output

[[noreturn]] void NotStored() {
  Abort(Path, "file not stored.");
}

void Write(const void* bytes, size_t count) {
  if (std::fwrite(bytes, 1, count, Out) != count) NotStored();
}

unsigned char* Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  return p + 2;
}

unsigned char* Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  return p + 4;
}

// The hardware's IEEE conversion: to the nearest float, and beyond the
// float range to an infinity of the sample's sign.
uint32_t FloatBits(double x) {
  float f = static_cast<float>(x);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// A SHORT or LONG value fills the field little-endian, so a SHORT lands in
// its first two bytes with two zero bytes behind.
unsigned char* Entry(unsigned char* p, uint16_t tag, uint16_t type, uint32_t count,
                     uint32_t value) {
  p = Put16(p, tag);
  p = Put16(p, type);
  p = Put32(p, count);
  return Put32(p, value);
}

// Converts and writes every sample in file order, keeping the running
// minimum and maximum in SIF_F_min and SIF_F_max.
void Samples(int width, int height, const double* const* rows) {
  ValueRange range = RangeStart(rows[0][0]);
  unsigned char chunk[kChunk * 4];
  size_t filled = 0;
  for (int r = 0; r < height; ++r) {
    const double* row = rows[r];
    for (int c = 0; c < width; ++c) {
      double x = row[c];
      Widen(range, x);
      Put32(chunk + 4 * filled, FloatBits(x));
      if (++filled == kChunk) {
        Write(chunk, sizeof chunk);
        filled = 0;
      }
    }
  }
  Write(chunk, 4 * filled);
  SIF_F_min = range.low;
  SIF_F_max = range.high;
}

}  // namespace

void StoreImageFile_Float(const char* path, int width, int height, const double* const* rows,
                          const char* description) {
  Path = path;
  // An image without a sample has no minimum to store.
  if (width < 1 || height < 1) NotStored();
  bool own = description == SIF_F_desc;
  uint64_t entries = description ? 14 : 13;
  // The text that the writer makes itself is known only after the samples,
  // so it counts here as the most its buffer can hold.
  uint64_t len = !description ? 0 : own ? kFloatDescriptionSize : std::strlen(description) + 1;
  uint64_t stripBytes = 4 * uint64_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height);
  uint64_t fixedBytes = kStripOffset + kIfdBytes + kEntryBytes * entries;
  uint64_t textBytes = len > 4 ? len : 0;
  if (stripBytes > kMaxTiffBytes - fixedBytes ||
      textBytes > kMaxTiffBytes - fixedBytes - stripBytes)
    NotStored();

  bool standard = std::strcmp(path, "-") == 0;
  Out = standard ? stdout : std::fopen(path, "wb");
  if (!Out) NotStored();

  unsigned char header[8] = {'I', 'I'};
  Put16(header + 2, 42);
  Put32(header + 4, static_cast<uint32_t>(kStripOffset + stripBytes));
  Write(header, sizeof header);
  Samples(width, height, rows);

  if (own) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(SIF_F_desc, sizeof SIF_F_desc, SIF_F_form, SIF_F_min, SIF_F_max);
#pragma GCC diagnostic pop
    len = std::strlen(SIF_F_desc) + 1;
  }

  uint32_t w = static_cast<uint32_t>(width);
  uint32_t h = static_cast<uint32_t>(height);
  uint32_t strip = static_cast<uint32_t>(stripBytes);
  unsigned char ifd[kIfdBytes + kEntryBytes * 14];
  unsigned char* p = Put16(ifd, static_cast<uint16_t>(entries));
  p = Entry(p, kTagImageWidth, kTypeLong, 1, w);
  p = Entry(p, kTagImageLength, kTypeLong, 1, h);
  p = Entry(p, kTagBitsPerSample, kTypeShort, 1, 32);
  p = Entry(p, kTagCompression, kTypeShort, 1, kCompressionNone);
  p = Entry(p, kTagPhotometricInterpretation, kTypeShort, 1, 1);
  if (description) {
    uint32_t count = static_cast<uint32_t>(len);
    if (len > 4) {
      p = Entry(p, kTagImageDescription, kTypeAscii, count,
                static_cast<uint32_t>(fixedBytes + stripBytes));
    } else {
      // Short enough to stand in the value field itself, zero-padded.
      p = Entry(p, kTagImageDescription, kTypeAscii, count, 0) - 4;
      std::memcpy(p, description, len);
      p += 4;
    }
  }
  p = Entry(p, kTagStripOffsets, kTypeLong, 1, kStripOffset);
  p = Entry(p, kTagSamplesPerPixel, kTypeShort, 1, 1);
  p = Entry(p, kTagRowsPerStrip, kTypeLong, 1, h);
  p = Entry(p, kTagStripByteCounts, kTypeLong, 1, strip);
  p = Entry(p, kTagPlanarConfiguration, kTypeShort, 1, 1);
  p = Entry(p, kTagSampleFormat, kTypeShort, 1, kSampleFormatIeeeFloat);
  p = Entry(p, kTagSMinSampleValue, kTypeFloat, 1, FloatBits(SIF_F_min));
  p = Entry(p, kTagSMaxSampleValue, kTypeFloat, 1, FloatBits(SIF_F_max));
  p = Put32(p, 0);
  Write(ifd, static_cast<size_t>(p - ifd));
  if (len > 4) Write(description, len);

  bool failed = std::fflush(Out) != 0 || std::ferror(Out);
  if (!standard && std::fclose(Out) != 0) failed = true;
  if (failed) NotStored();
}
