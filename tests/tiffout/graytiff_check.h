// Checking the integer TIFF files of the suite: an expected file assembled
// here from the layout rules, a bit packer and an LZW encoder written
// plainly (a map for the string table), a TIFF LZW decoder that reports
// every code with its width, the IFD entries as stored, and what libtiff
// reads from a file (tiffreadback.h) against the samples meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "samples.h"
#include "sif.h"
#include "tiffreadback.h"

// Calls the linked writer on rows held as vectors.
inline void Store(const std::string& path, int bits, const Samples& rows, const char* description) {
  std::vector<const uint16_t*> table;
  for (const auto& row : rows) table.push_back(row.data());
  StoreImageFile(path.c_str(), static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                 bits, table.data(), description);
}

// ---- packing and LZW --------------------------------------------------------------

// One row as the file holds it uncompressed.
std::string PackRow(const std::vector<uint16_t>& samples, int bits);

struct LzwCode {
  uint32_t code;
  int width;
  bool operator==(const LzwCode& o) const { return code == o.code && width == o.width; }
};

// The codes of one strip, Clear first and EndOfInformation last.
std::vector<LzwCode> LzwCodes(const std::string& data);

// Codes packed most significant bit first, the last byte filled with zeros.
std::string PackCodes(const std::vector<LzwCode>& codes);

inline std::string LzwStrip(const std::string& data) {
  return PackCodes(LzwCodes(data));
}

struct LzwDecoded {
  std::string data;            // the uncompressed bytes
  std::vector<LzwCode> codes;  // every code read, with the width it was read in
  size_t consumed = 0;         // bytes holding the codes up to EndOfInformation
  std::string fault;           // empty when the stream is sound and ends with its end code
};

// Decodes like a TIFF 6.0 reader: the table grows one code behind the
// encoder, and the width grows when the next free entry reaches 511, 1023
// and 2047.
LzwDecoded DecodeLzw(const std::string& strip);

// ---- whole files -------------------------------------------------------------------

// The file the writer must produce, built from the layout rules; with lzw
// every strip goes through LzwStrip.
std::string ExpectedTiff(int bits, const Samples& rows, const char* description, bool lzw);

struct IfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // the value field, little-endian
};

struct Layout {
  uint32_t ifd = 0;  // offset of the IFD
  std::vector<IfdEntry> entries;
  uint32_t next = 1;  // offset of a further IFD
  bool ok = false;    // the IFD lies inside the file
};

Layout ParseLayout(const std::string& bytes);
// The entry of a tag; fails the test when there is none.
IfdEntry EntryOf(const Layout& layout, uint16_t tag);
uint32_t Le32At(const std::string& bytes, size_t at);

// Compares a file read by libtiff with the samples and description meant.
void ExpectImage(const LibtiffImage& image, int bits, const Samples& rows, const char* description,
                 uint16_t compression);

std::string Hex(const std::string& bytes);
