// Hand-made TIFF files for the reader's tests: every directory entry, strip
// and byte order is chosen by the test, including the ones a writer would
// never produce.
//
// Layout of a built file: the 8-byte header, the strips back to back from
// offset 8, the values that do not fit in their entries, then the directory
// (and a second one when asked for).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr unsigned kAscii = 2;
constexpr unsigned kShort = 3;
constexpr unsigned kLong = 4;

struct Field {
  unsigned tag;
  unsigned type;
  uint32_t count;
  std::vector<uint32_t> values;  // SHORT or LONG values, written in the file's byte order
  std::string bytes;             // used in place of values when not empty (ASCII text, raw bytes)
};

struct TiffImage {
  bool bigEndian = false;
  std::vector<std::string> strips;  // strip data; StripOffsets and StripByteCounts follow them
  unsigned stripType = kLong;       // field type of the two strip tables
  bool stripTables = true;          // false: the test writes its own (or none)
  std::vector<Field> fields;        // in file order, strip tables appended when made here
  std::vector<Field> second;        // a second directory, linked from the first, when not empty
};

// ImageWidth and ImageLength as LONG, BitsPerSample, Compression and
// PhotometricInterpretation 1 as SHORT, RowsPerStrip as LONG when given.
TiffImage GrayImage(uint32_t width, uint32_t height, unsigned bits,
                    const std::vector<std::string>& strips, unsigned compression = 1,
                    uint32_t rowsPerStrip = 0);

// Replaces the first field with the tag, or adds it at the end.
void SetField(TiffImage& image, const Field& field);
void DropField(TiffImage& image, unsigned tag);

// The offset the first strip gets, and each next one.
std::vector<uint32_t> StripOffsets(const std::vector<std::string>& strips);

std::string TiffBytes(const TiffImage& image);

// Codes packed most significant bit first, each with its own width; the
// last byte is filled with zero bits.
std::string PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes);

// The widths a TIFF LZW writer gives the codes: 9 bits after a Clear and at
// the start, then one more once the next table code reaches 511, 1023 and
// 2047 (each code after the first one after a Clear makes a table entry).
std::vector<std::pair<unsigned, unsigned>> LzwWidths(const std::vector<unsigned>& codes);

// PackCodes of LzwWidths.
std::string LzwStrip(const std::vector<unsigned>& codes);

// A Clear, then the literal codes 0, 1, 2, ... (modulo 256): each one after
// the first makes a table entry, so the table reaches `entries` entries with
// 1 + entries bytes decoded.
std::vector<unsigned> LzwLiterals(unsigned entries);

// Uncompressed strip data of rows of samples: one byte per sample for 8
// bits, two in the file's byte order for 16, else a string of bits, most
// significant first, each row starting on a new byte.
std::string SampleBytes(const std::vector<std::vector<uint16_t>>& rows, unsigned bits,
                        bool bigEndian = false);

// A string of bytes, for strip data written in hex digits ("AB C1 23").
std::string Hex(const std::string& digits);
