// GrayTiff: one greyscale image of 1 to 32 bits per sample in a little-endian
// TIFF file, written front to back in one pass (all numbers unsigned, LE):
//
//   offset     size        content
//        0        2        "II"
//        2        2        42
//        4        4        I, the offset of the IFD: 0 until the last step
//        8        L        only when L > 4: the description and its NUL
//                          (L = text length + 1), one zero byte behind an odd L
//        S                 the strips back to back, one zero byte behind each
//                          strip of odd length; S = 8, or 8 + L rounded up to even
//        T        4N       only when N > 1: StripOffsets, one per strip
//   T + 4N        4N       only when N > 1: StripByteCounts, one per strip
//        I   2 + 12E + 4   E entries of 12 bytes (tag, type, count, value),
//                          then 0: no further IFD
//
//   tag  name                       type                  count  value
//   256  ImageWidth                 SHORT, LONG > 65535   1      width
//   257  ImageLength                SHORT, LONG > 65535   1      height
//   258  BitsPerSample              SHORT                 1      bits per sample
//   259  Compression                SHORT                 1      5 (LZW) or 1 (none)
//   262  PhotometricInterpretation  SHORT                 1      0 for 1 bit, else 1
//   270  ImageDescription           ASCII                 L      offset 8; the text
//        (only with a description)                               itself when L <= 4
//   273  StripOffsets               LONG                  N      S when N = 1, else T
//   277  SamplesPerPixel            SHORT                 1      1
//   278  RowsPerStrip               LONG                  1      rows per strip
//   279  StripByteCounts            LONG                  N      the count when N = 1,
//                                                                else T + 4N
//   284  PlanarConfiguration        SHORT                 1      1
//
// E is 11 with a description, 10 without. A SHORT value fills the first two
// bytes of its value field. A strip holds as many whole rows as fit in 8192
// bytes, at least one; the last strip holds the rows that remain.
//
// Rows start on a byte boundary: 8 bits give one byte per sample, 16 bits
// two (low byte first), 32 bits four (the 16-bit sample widened); any other
// width packs the samples most significant bit first, and the last byte of a
// row carries its bits high with zero bits below.
//
// LZW strips (Compression 5) are code streams of their own: codes of 9 to
// 12 bits, most significant bit first; Clear (256) opens every strip and
// empties the string table, EndOfInformation (257) closes it; new strings
// get the codes 258 to 4093, and the next new string after that writes
// Clear instead of growing the table. The width grows when the next free
// code reaches 512, 1024 and 2048, which is where a TIFF decoder, one code
// behind the encoder, switches too.
//
// Refused: a file that would reach 4 GiB, before anything is opened; the
// callers guarantee every other limit (samples below 2^bits, sizes >= 1).
#include "sif.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "tifftags.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the strip byte-count table is written as it lies in memory");

#ifndef SIF_LZW
#error "build sif.cpp with SIF_LZW=1 (LZW strips) or SIF_LZW=0 (uncompressed strips)"
#endif

// The writer's own test builds lower the limit to sizes that fit in a test.
#ifndef SIF_MAX_FILE_BYTES
#define SIF_MAX_FILE_BYTES 0xFFFFFFFFu
#endif

namespace {

constexpr bool kLzw = SIF_LZW != 0;
constexpr uint64_t kMaxFileBytes = SIF_MAX_FILE_BYTES;  // offsets and counts are 32-bit fields
constexpr uint64_t kStripBytes = 8192;  // uncompressed bytes of a strip, unless one row is larger
constexpr size_t kFileBuffer =
    1 << 16;  // the stream's buffer, which takes the strips a block at a time
constexpr size_t kBlockBytes = 1 << 14;  // strip bytes gathered before they go to the stream
// Room behind a full block for what comes between two checks: one sample
// (four bytes at most, each a code and a Clear of 12 bits), or the end of a
// row, of its strip and the start of the next; and the spare bytes of the
// encoder's four-byte stores.
constexpr size_t kBlockSlack = 64;

FILE* file;                // the file being written; null while sizing an LZW image
uint32_t* Counts;          // byte count of every strip; null while sizing
uint64_t StripTotal;       // bytes of the strips so far, fill bytes included
int Width;                 // samples per row
int Height;                // rows
int Bits;                  // bits per sample
uint64_t RowBytes;         // bytes of one packed row
uint64_t RowsPerStrip;     // rows of every strip but perhaps the last
uint64_t Strips;           // N, strips in the file
uint64_t DescriptionSize;  // L: text and NUL, 0 without a description
uint64_t DataStart;        // S, offset of the first strip
unsigned Entries;          // E, entries of the IFD

// The strip bytes, codes and fill bytes alike, are gathered in Block and go
// to the stream a block at a time, in the order they are made.
unsigned char Block[kBlockBytes + kBlockSlack];
size_t Filled;         // bytes of Block in use
uint64_t Flushed;      // strip bytes handed to the stream so far, fill bytes included
uint64_t StripOrigin;  // Flushed + Filled when the current strip began

[[noreturn]] void Refuse(const char* path) {
  Abort(path, "file not stored.");
}

inline void Put(unsigned byte) {
  putc_unlocked(static_cast<int>(byte), file);
}

void Put16(unsigned v) {
  Put(v & 0xFF);
  Put(v >> 8 & 0xFF);
}

void Put32(uint32_t v) {
  Put16(v & 0xFFFF);
  Put16(v >> 16);
}

// Hands the gathered bytes to the stream; while an LZW image is only being
// sized they are dropped. Returns where the next byte goes.
unsigned char* FlushBlock(unsigned char* end) {
  size_t n = static_cast<size_t>(end - Block);
  if (file) std::fwrite(Block, 1, n, file);
  Flushed += n;
  Filled = 0;
  return Block;
}

// The strip bytes written so far, fill bytes included.
uint64_t StripPosition() {
  return Flushed + Filled;
}

#if SIF_LZW

// ---- the LZW encoder ----------------------------------------------------------

constexpr uint32_t kClear = 256;            // first code of every strip, and the table reset
constexpr uint32_t kEndOfInfo = 257;        // last code of every strip
constexpr uint32_t kFirstString = 258;      // code of the first string of a table
constexpr uint32_t kFull = 4094;            // 4094 and 4095 are never given out
constexpr uint32_t kNoString = 4096;        // prefix while the strip has no byte yet
constexpr uint32_t kSlots = 1 << 14;        // over four times the strings of a table: few probes
constexpr uint32_t kKeyMask = 0xFFFFF000u;  // prefix (12 bits) and byte (8 bits) of a slot

// The encoder's state between rows; a row works on copies in locals.
uint32_t prefix;             // code of the string matched so far
uint32_t nextCode;           // code of the next new string
uint32_t widthLimit;         // nextCode at which codeWidth grows
uint32_t codeWidth;          // bits per code
uint32_t bitBuffer;          // the pending output bits are its bitCount low bits
uint32_t bitCount;           // 0 to 7 between codes
uint32_t hashTable[kSlots];  // prefix << 20 | byte << 12 | code; 0 = empty

// The first slot of a string. The table only finds strings and never
// decides a code, so any spread will do; Fibonacci hashing of prefix and
// byte keeps the probes down to about one in twelve lookups.
inline uint32_t FirstSlot(uint32_t key) {
  return key * 0x9E3779B1u >> 18;
}

// Appends a code of `width` bits behind the `count` pending bits of `buffer`
// and stores the bytes it completes at `out`. The four-byte store also
// writes bytes not yet complete, which the next store or the last byte of
// the strip overwrites; so there is no branch on how many bytes a code makes.
inline void PutCode(uint32_t code, uint32_t width, uint32_t& buffer, uint32_t& count,
                    unsigned char*& out) {
  buffer = buffer << width | code;  // at most 7 + 12 bits are used
  count += width;
  uint32_t aligned = __builtin_bswap32(buffer << (32 - count));
  std::memcpy(out, &aligned, sizeof aligned);
  out += count >> 3;
  count &= 7;
}

void EmptyTable() {
  std::memset(hashTable, 0, sizeof hashTable);
}

void EncoderStart() {
  unsigned char* out = Block + Filled;
  bitBuffer = 0;
  bitCount = 0;
  PutCode(kClear, 9, bitBuffer, bitCount, out);
  Filled = static_cast<size_t>(out - Block);
  EmptyTable();
  codeWidth = 9;
  nextCode = kFirstString;
  widthLimit = 512;
  prefix = kNoString;
}

// Encodes one row: pack hands the row's bytes in order to the encoding
// step, which the compiler inlines into the packing loop. The state lives
// in locals for the whole row and is stored back once at its end.
template <typename Pack>
void SendRow(const uint16_t* row, Pack pack) {
  uint32_t p = prefix;
  uint32_t next = nextCode;
  uint32_t limit = widthLimit;
  uint32_t width = codeWidth;
  uint32_t buffer = bitBuffer;
  uint32_t count = bitCount;
  unsigned char* out = Block + Filled;
  unsigned char* const full = Block + kBlockBytes;

  auto encode = [&](uint32_t c) {
    if (p == kNoString) {
      p = c;
      return;
    }
    uint32_t key = p << 20 | c << 12;
    uint32_t h = FirstSlot(key);
    uint32_t slot = hashTable[h];
    // The table is never even a quarter full, so an empty slot always comes.
    while (slot != 0 && (slot & kKeyMask) != key) {
      h = (h + 1) & (kSlots - 1);
      slot = hashTable[h];
    }
    if (slot != 0) {
      p = slot & 0xFFF;
      return;
    }
    PutCode(p, width, buffer, count, out);
    if (next == kFull) {
      PutCode(kClear, width, buffer, count, out);
      EmptyTable();
      width = 9;
      next = kFirstString;
      limit = 512;
    } else {
      hashTable[h] = key | next;
      if (++next == limit) {
        ++width;
        limit *= 2;
      }
    }
    p = c;
  };
  auto check = [&] {
    if (out >= full) out = FlushBlock(out);
  };
  pack(row, encode, check);

  prefix = p;
  nextCode = next;
  widthLimit = limit;
  codeWidth = width;
  bitBuffer = buffer;
  bitCount = count;
  Filled = static_cast<size_t>(out - Block);
}

void EncoderEnd() {
  unsigned char* out = Block + Filled;
  if (prefix != kNoString) {
    PutCode(prefix, codeWidth, bitBuffer, bitCount, out);
    // The decoder adds an entry for this code too, so the end code goes out
    // in the width the decoder has then reached.
    if (++nextCode == widthLimit) ++codeWidth;
  }
  PutCode(kEndOfInfo, codeWidth, bitBuffer, bitCount, out);
  if (bitCount > 0) *out++ = static_cast<unsigned char>(bitBuffer << (8 - bitCount));
  Filled = static_cast<size_t>(out - Block);
}

// The largest strip that n uncompressed bytes can give: a code of at most
// 12 bits per byte, the Clear of every table reset, Clear and the last
// string and end codes, and a last partial byte.
uint64_t LzwBound(uint64_t n) {
  return (12 * (n + n / (kFull - kFirstString) + 3) + 7) / 8;
}

#else

// Stores the row's bytes as they come: the uncompressed build's strips.
template <typename Pack>
void SendRow(const uint16_t* row, Pack pack) {
  unsigned char* out = Block + Filled;
  unsigned char* const full = Block + kBlockBytes;
  auto store = [&](uint32_t c) { *out++ = static_cast<unsigned char>(c); };
  auto check = [&] {
    if (out >= full) out = FlushBlock(out);
  };
  pack(row, store, check);
  Filled = static_cast<size_t>(out - Block);
}

#endif

// ---- strips -----------------------------------------------------------------------

// The packers hand the bytes of one row to `put` in file order and call
// `check` after every sample, so the block never runs over.
void PackRow(const uint16_t* row) {
  int width = Width;
  switch (Bits) {
    case 8:
      SendRow(row, [width](const uint16_t* r, auto& put, auto& check) {
        // Higher bits of a sample, outside the callers' contract, are dropped.
        for (int x = 0; x < width; ++x) {
          put(r[x] & 0xFFu);
          check();
        }
      });
      return;
    case 16:
      SendRow(row, [width](const uint16_t* r, auto& put, auto& check) {
        for (int x = 0; x < width; ++x) {
          put(r[x] & 0xFFu);
          put(static_cast<uint32_t>(r[x]) >> 8);
          check();
        }
      });
      return;
    case 32:
      SendRow(row, [width](const uint16_t* r, auto& put, auto& check) {
        for (int x = 0; x < width; ++x) {
          put(r[x] & 0xFFu);
          put(static_cast<uint32_t>(r[x]) >> 8);
          put(0);
          put(0);
          check();
        }
      });
      return;
  }
  int bits = Bits;
  SendRow(row, [width, bits](const uint16_t* r, auto& put, auto& check) {
    // At most 7 bits wait between samples, so 64 bits hold a sample of 31.
    uint64_t mask = (uint64_t{1} << bits) - 1;
    uint64_t pending = 0;
    int count = 0;
    for (int x = 0; x < width; ++x) {
      pending = pending << bits | (r[x] & mask);
      count += bits;
      while (count >= 8) {
        count -= 8;
        put(static_cast<uint32_t>(pending >> count & 0xFF));
      }
      check();
    }
    if (count > 0) put(static_cast<uint32_t>(pending << (8 - count) & 0xFF));
  });
}

// The file length once the strips take stripBytes, fill bytes included.
uint64_t FileBytes(uint64_t stripBytes) {
  uint64_t tables = Strips > 1 ? 8 * Strips : 0;
  return DataStart + stripBytes + tables + 2 + 12 * Entries + 4;
}

void StripStart() {
  StripOrigin = StripPosition();
#if SIF_LZW
  EncoderStart();
#endif
}

void StripEnd(uint64_t strip, const char* path) {
#if SIF_LZW
  EncoderEnd();
#endif
  uint64_t bytes = StripPosition() - StripOrigin;
  if (Counts) Counts[strip] = static_cast<uint32_t>(bytes);
  if (bytes % 2 != 0) Block[Filled++] = 0;
  if (Filled >= kBlockBytes) FlushBlock(Block + Filled);
  StripTotal += bytes + bytes % 2;
  // While sizing, the image is refused as soon as it is known to be too large.
  if (!Counts && FileBytes(StripTotal) > kMaxFileBytes) Refuse(path);
}

void WriteStrips(const uint16_t* const* rows, const char* path) {
  StripTotal = 0;
  Filled = 0;
  Flushed = 0;
  for (int r = 0; r < Height; ++r) {
    uint64_t within = static_cast<uint64_t>(r) % RowsPerStrip;
    if (within == 0) StripStart();
    PackRow(rows[r]);
    if (within + 1 == RowsPerStrip || r + 1 == Height)
      StripEnd(static_cast<uint64_t>(r) / RowsPerStrip, path);
  }
  FlushBlock(Block + Filled);
}

// Whether the file fits the 32-bit offsets when every strip but the last
// takes fullStrip bytes and the last lastStrip, fill bytes included; formed
// without wrap-around however large the image.
bool Fits(uint64_t fullStrip, uint64_t lastStrip) {
  uint64_t fixed = FileBytes(0);
  if (DataStart > kMaxFileBytes || fixed > kMaxFileBytes) return false;
  uint64_t room = kMaxFileBytes - fixed;
  if (lastStrip > room) return false;
  room -= lastStrip;
  return Strips == 1 || fullStrip <= room / (Strips - 1);
}

uint64_t Padded(uint64_t n) {
  return n + n % 2;
}

// Refuses the image, before anything is opened, when its file would not fit.
void CheckSize(const uint16_t* const* rows, const char* path) {
  uint64_t lastRows = static_cast<uint64_t>(Height) - (Strips - 1) * RowsPerStrip;
  uint64_t full = RowsPerStrip * RowBytes;
  uint64_t last = lastRows * RowBytes;
#if SIF_LZW
  if (Fits(Padded(LzwBound(full)), Padded(LzwBound(last)))) return;
  // Only the codes themselves tell whether a large image fits: encode it
  // once without a file. StripEnd refuses it when it does not.
  Counts = nullptr;
  file = nullptr;
  WriteStrips(rows, path);
#else
  (void)rows;
  if (!Fits(Padded(full), Padded(last))) Refuse(path);
#endif
}

void Entry(unsigned tag, unsigned type, uint32_t count, uint32_t value) {
  Put16(tag);
  Put16(type);
  Put32(count);
  Put32(value);
}

uint32_t TextInField(const char* text) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && text[i] != '\0'; ++i)
    value |= uint32_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return value;
}

}  // namespace

void StoreImageFile(const char* path, int width, int height, int bitsPerSample,
                    const uint16_t* const* rows, const char* description) {
  // The programs never pass these; a file cannot be formed from them.
  if (width < 1 || height < 1 || bitsPerSample < 1 || bitsPerSample > 32) Refuse(path);
  Width = width;
  Height = height;
  Bits = bitsPerSample;
  RowBytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerSample) + 7) / 8;
  RowsPerStrip = RowBytes > kStripBytes ? 1 : kStripBytes / RowBytes;
  Strips = (static_cast<uint64_t>(height) + RowsPerStrip - 1) / RowsPerStrip;
  DescriptionSize = description ? std::strlen(description) + 1 : 0;
  DataStart = 8 + (DescriptionSize > 4 ? Padded(DescriptionSize) : 0);
  Entries = description ? 11 : 10;

  CheckSize(rows, path);

  Counts = static_cast<uint32_t*>(std::malloc(Strips * sizeof(uint32_t)));
  if (!Counts) Abort(path, "no allocatable memory.");
  file = std::fopen(path, "wb");
  if (!file) Refuse(path);
  std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);

  Put('I');
  Put('I');
  Put16(42);
  Put32(0);
  if (DescriptionSize > 4) {
    std::fwrite(description, 1, DescriptionSize, file);
    if (DescriptionSize % 2 != 0) Put(0);
  }

  WriteStrips(rows, path);

  // Every offset is below the limit now, so 32 bits hold it.
  uint32_t dataStart = static_cast<uint32_t>(DataStart);
  uint32_t strips = static_cast<uint32_t>(Strips);
  uint32_t tables = static_cast<uint32_t>(DataStart + StripTotal);
  uint32_t ifd = strips == 1 ? tables : tables + 8 * strips;
  if (strips > 1) {
    uint32_t offset = dataStart;
    for (uint32_t s = 0; s < strips; ++s) {
      Put32(offset);
      offset += Counts[s] + Counts[s] % 2;
    }
    std::fwrite(Counts, sizeof(uint32_t), strips, file);
  }

  Put16(Entries);
  uint16_t sizeType = width > 65535 ? kTypeLong : kTypeShort;
  Entry(kTagImageWidth, sizeType, 1, static_cast<uint32_t>(width));
  sizeType = height > 65535 ? kTypeLong : kTypeShort;
  Entry(kTagImageLength, sizeType, 1, static_cast<uint32_t>(height));
  Entry(kTagBitsPerSample, kTypeShort, 1, static_cast<uint32_t>(bitsPerSample));
  Entry(kTagCompression, kTypeShort, 1, kLzw ? kCompressionLzw : kCompressionNone);
  Entry(kTagPhotometricInterpretation, kTypeShort, 1, bitsPerSample == 1 ? 0 : 1);
  if (description) {
    uint32_t value = DescriptionSize > 4 ? 8 : TextInField(description);
    Entry(kTagImageDescription, kTypeAscii, static_cast<uint32_t>(DescriptionSize), value);
  }
  Entry(kTagStripOffsets, kTypeLong, strips, strips == 1 ? dataStart : tables);
  Entry(kTagSamplesPerPixel, kTypeShort, 1, 1);
  Entry(kTagRowsPerStrip, kTypeLong, 1, static_cast<uint32_t>(RowsPerStrip));
  Entry(kTagStripByteCounts, kTypeLong, strips, strips == 1 ? Counts[0] : tables + 4 * strips);
  Entry(kTagPlanarConfiguration, kTypeShort, 1, 1);
  Put32(0);

  // The IFD offset goes in last, so that a file cut short holds none.
  bool failed = std::fseek(file, 4, SEEK_SET) != 0;
  Put32(ifd);
  if (std::fflush(file) != 0 || std::ferror(file)) failed = true;
  if (std::fclose(file) != 0) failed = true;
  file = nullptr;
  std::free(Counts);
  Counts = nullptr;
  if (failed) Refuse(path);
}
