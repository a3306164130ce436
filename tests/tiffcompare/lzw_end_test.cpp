// The end of an LZW strip. libtiff's encoder, when its table fills on a
// strip's last code, closes the strip with Clear and then End (9 bits wide,
// as every code after a Clear): such strips must load without a warning.
// Everything else after the last data code keeps its warning or its error.
//
// The files libtiff writes go through shiftmatch as its users run it; the
// decoder itself is driven through kLzwCodec on hand-made strips, in a child
// process, with the exact standard error and exit status of each.
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stripcodec.h"
#include "support.h"
#include "tiffbytes.h"
#include "tiffload.h"

namespace {

using Codes = std::vector<std::pair<unsigned, unsigned>>;  // code, width

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;

// n bytes whose adjacent pairs are all distinct, from `first` on: LZW never
// meets a pair of bytes it has seen, so every byte is one literal code and
// each code after the first makes a table entry. 3836 bytes take the table
// to 3835 entries, the last one made with the last code.
std::vector<uint16_t> DistinctPairs(size_t n, unsigned first) {
  std::vector<bool> used(65536);
  std::vector<uint16_t> s = {static_cast<uint16_t>(first)};
  while (s.size() < n) {
    unsigned c = s.back(), b = (c + 1) % 256;
    while (used[c << 8 | b]) b = (b + 1) % 256;
    used[c << 8 | b] = true;
    s.push_back(static_cast<uint16_t>(b));
  }
  return s;
}

uint8_t Reversed(uint8_t v) {
  uint8_t r = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (v >> bit & 1) r |= static_cast<uint8_t>(0x80 >> bit);
  return r;
}

std::string ReversedBytes(std::string s) {
  for (char& c : s) c = static_cast<char>(Reversed(static_cast<uint8_t>(c)));
  return s;
}

// ---- strips written by libtiff --------------------------------------------------

struct LibtiffCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  uint32_t rowsPerStrip;  // each strip holds 3836 bytes of distinct pairs
  uint16_t fillOrder;
};

void PrintTo(const LibtiffCase& c, std::ostream* os) {
  *os << c.name;
}

const LibtiffCase kLibtiffCases[] = {
    {"one_row", 3836, 1, 1, FILLORDER_MSB2LSB},
    {"four_strips", 3836, 4, 1, FILLORDER_MSB2LSB},
    {"strings_across_rows", 1918, 6, 2, FILLORDER_MSB2LSB},
    {"fill_order_2", 3836, 2, 1, FILLORDER_LSB2MSB},
};

Samples StripSamples(const LibtiffCase& c) {
  Samples rows;
  for (uint32_t k = 0; k * c.rowsPerStrip < c.height; ++k) {
    std::vector<uint16_t> strip = DistinctPairs(size_t{c.width} * c.rowsPerStrip, 37 * k);
    for (uint32_t r = 0; r < c.rowsPerStrip; ++r)
      rows.emplace_back(strip.begin() + r * c.width, strip.begin() + (r + 1) * c.width);
  }
  return rows;
}

// The codes libtiff is expected to write for one strip of those bytes: the
// literals, then Clear at the 12 bits in force and End at 9 bits.
std::string TableFullStrip(const std::vector<uint16_t>& bytes) {
  std::vector<unsigned> codes = {kClear};
  codes.insert(codes.end(), bytes.begin(), bytes.end());
  codes.insert(codes.end(), {kClear, kEnd});
  Codes widths = LzwWidths(codes);
  EXPECT_EQ(widths[widths.size() - 2].second, 12u);
  EXPECT_EQ(widths.back().second, 9u);
  return PackCodes(widths);
}

void WriteWithLibtiff(const std::string& path, const LibtiffCase& c, const Samples& rows) {
  TIFF* tif = TIFFOpen(path.c_str(), "wl");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
  TIFFSetField(tif, TIFFTAG_FILLORDER, c.fillOrder);
  for (uint32_t y = 0; y < c.height; ++y) {
    std::vector<uint8_t> row(rows[y].begin(), rows[y].end());
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1) << "row " << y;
  }
  TIFFClose(tif);
}

// Every raw strip of the file, as stored.
std::vector<std::string> RawStrips(const std::string& path) {
  std::vector<std::string> strips;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tif, nullptr);
  if (!tif) return strips;
  uint64_t* counts = nullptr;
  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  for (tstrip_t k = 0; k < TIFFNumberOfStrips(tif); ++k) {
    std::string raw(counts[k], '\0');
    EXPECT_EQ(TIFFReadRawStrip(tif, k, raw.data(), static_cast<tmsize_t>(raw.size())),
              static_cast<tmsize_t>(raw.size()));
    strips.push_back(raw);
  }
  TIFFClose(tif);
  return strips;
}

class LibtiffTableFull : public ::testing::TestWithParam<LibtiffCase> {};

TEST_P(LibtiffTableFull, LoadsWithoutWarning) {
  const LibtiffCase& c = GetParam();
  Samples rows = StripSamples(c);
  TempDir dir;
  std::string lzw = dir.Path("lzw.tif"), plain = dir.Path("plain.tif"),
              other = dir.Path("other.tif");
  ASSERT_NO_FATAL_FAILURE(WriteWithLibtiff(lzw, c, rows));

  // The file is the case it stands for: every strip ends with Clear and End.
  std::vector<std::string> strips = RawStrips(lzw);
  ASSERT_EQ(strips.size() * c.rowsPerStrip, c.height);
  for (size_t k = 0; k < strips.size(); ++k) {
    Samples part(rows.begin() + k * c.rowsPerStrip, rows.begin() + (k + 1) * c.rowsPerStrip);
    std::vector<uint16_t> bytes;
    for (const auto& row : part) bytes.insert(bytes.end(), row.begin(), row.end());
    std::string expected = TableFullStrip(bytes);
    if (c.fillOrder == FILLORDER_LSB2MSB) expected = ReversedBytes(expected);
    ASSERT_EQ(strips[k], expected) << "strip " << k << " is not what libtiff was expected to write";
  }

  EXPECT_TRUE(Load(lzw).rows == rows);

  // shiftmatch gives the table of the same samples stored uncompressed, and
  // says nothing on standard error.
  WriteFile(plain, TiffBytes(GrayImage(c.width, c.height, 8, {SampleBytes(rows, 8)})));
  WriteFile(other, TiffBytes(GrayImage(3, 2, 8, {Hex("10 80 F0 00 7F 33")})));
  RunResult reference = ::Run("shiftmatch", {plain, "1.5", "2", other, "0", "1"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  RunResult r = ::Run("shiftmatch", {lzw, "1.5", "2", other, "0", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, reference.out);
  // Against the same samples uncompressed, in either place: all equal.
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "as the first image" : "as the second image");
    r = first ? ::Run("shiftmatch", {lzw, "0", "1", plain, "0", "1", "0", "0", "0", "0"})
              : ::Run("shiftmatch", {plain, "0", "1", lzw, "0", "1", "0", "0", "0", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "0\t0\t0.000000\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Written, LibtiffTableFull, ::testing::ValuesIn(kLibtiffCases),
                         [](const ::testing::TestParamInfo<LibtiffCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- the decoder on hand-made strips ------------------------------------------------

// A Clear and the literal codes 0, 1, 2, ...: `entries` table entries, so
// that the next code is read with the width of next code 258 + entries.
Codes Literals(unsigned entries) {
  return LzwWidths(LzwLiterals(entries));
}

// The bytes Literals(entries) decodes to.
std::string LiteralBytes(unsigned entries) {
  std::string s;
  for (unsigned i = 0; i <= entries; ++i) s += static_cast<char>(i % 256);
  return s;
}

Codes Then(Codes codes, const Codes& tail) {
  codes.insert(codes.end(), tail.begin(), tail.end());
  return codes;
}

struct StripCase {
  const char* name;
  std::string strip;      // the strip's bytes
  std::string decoded;    // the bytes asked for, one by one
  int status;             // exit status
  const char* message;    // the one line on standard error, after "<path> : "; none when null
  uint32_t missing = 0;   // bytes at the strip's end that the file lacks
  bool reversed = false;  // FillOrder 2: the strip's bytes stored bit-reversed
};

void PrintTo(const StripCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Quiet(unsigned entries, const Codes& tail) {
  return PackCodes(Then(Literals(entries), tail));
}

const StripCase kStripCases[] = {
    // Clear, then End at 9 bits and nothing more: a proper end. At 9 bits
    // the Clear falls at every bit position of a byte; at 10, 11 and 12 bits,
    // a full table and one next code short of full are the writers' cases.
    {"clear_end_9_bits_0", Quiet(0, {{kClear, 9}, {kEnd, 9}}), LiteralBytes(0), 0, nullptr},
    {"clear_end_9_bits_1", Quiet(1, {{kClear, 9}, {kEnd, 9}}), LiteralBytes(1), 0, nullptr},
    {"clear_end_9_bits_2", Quiet(2, {{kClear, 9}, {kEnd, 9}}), LiteralBytes(2), 0, nullptr},
    {"clear_end_9_bits_3", Quiet(3, {{kClear, 9}, {kEnd, 9}}), LiteralBytes(3), 0, nullptr},
    {"clear_end_9_bits_4", Quiet(4, {{kClear, 9}, {kEnd, 9}}), LiteralBytes(4), 0, nullptr},
    {"clear_end_9_bits_5", Quiet(5, {{kClear, 9}, {kEnd, 9}}), LiteralBytes(5), 0, nullptr},
    {"clear_end_9_bits_6", Quiet(6, {{kClear, 9}, {kEnd, 9}}), LiteralBytes(6), 0, nullptr},
    {"clear_end_9_bits_7", Quiet(7, {{kClear, 9}, {kEnd, 9}}), LiteralBytes(7), 0, nullptr},
    {"clear_end_10_bits", Quiet(300, {{kClear, 10}, {kEnd, 9}}), LiteralBytes(300), 0, nullptr},
    {"clear_end_11_bits", Quiet(1000, {{kClear, 11}, {kEnd, 9}}), LiteralBytes(1000), 0, nullptr},
    {"clear_end_libtiff_table", Quiet(3835, {{kClear, 12}, {kEnd, 9}}), LiteralBytes(3835), 0,
     nullptr},
    {"clear_end_libtiff_table_odd", Quiet(3836, {{kClear, 12}, {kEnd, 9}}), LiteralBytes(3836), 0,
     nullptr},
    {"clear_end_full_table", Quiet(3838, {{kClear, 12}, {kEnd, 9}}), LiteralBytes(3838), 0,
     nullptr},
    {"clear_end_fill_order_2", ReversedBytes(Quiet(3835, {{kClear, 12}, {kEnd, 9}})),
     LiteralBytes(3835), 0, nullptr, 0, true},
    // A Clear followed by anything but End alone keeps the warning it had.
    {"clear_end_then_a_byte", Quiet(3835, {{kClear, 12}, {kEnd, 9}}) + std::string(1, '\0'),
     LiteralBytes(3835), 0, "LZW too many code (warning)."},
    {"clear_end_then_a_byte_9_bits", Quiet(3, {{kClear, 9}, {kEnd, 9}}) + std::string(1, '\0'),
     LiteralBytes(3), 0, "LZW too many code (warning)."},
    {"clear_then_end_at_12_bits", Quiet(3835, {{kClear, 12}, {kEnd, 12}}), LiteralBytes(3835), 0,
     "LZW too many code (warning)."},
    {"clear_then_end_at_8_bits", Quiet(3835, {{kClear, 12}, {kEnd >> 1, 8}}), LiteralBytes(3835), 0,
     "LZW too many code (warning)."},
    {"clear_then_a_literal", Quiet(3835, {{kClear, 12}, {65, 9}}), LiteralBytes(3835), 0,
     "LZW too many code (warning)."},
    {"clear_then_a_literal_and_end", Quiet(3835, {{kClear, 12}, {65, 9}, {kEnd, 9}}),
     LiteralBytes(3835), 0, "LZW too many code (warning)."},
    {"two_clears_then_end", Quiet(3835, {{kClear, 12}, {kClear, 9}, {kEnd, 9}}), LiteralBytes(3835),
     0, "LZW too many code (warning)."},
    {"clear_end_then_more_codes", Quiet(3835, {{kClear, 12}, {kEnd, 9}, {65, 9}, {kEnd, 9}}),
     LiteralBytes(3835), 0, "LZW too many code (warning)."},
    {"clear_one_bit_narrower_then_end", Quiet(3835, {{kClear, 11}, {kEnd, 9}}), LiteralBytes(3835),
     0, "LZW too many code (warning)."},
    {"literal_then_end", Quiet(3835, {{65, 12}, {kEnd, 9}}), LiteralBytes(3835), 0,
     "LZW too many code (warning)."},
    {"end_then_clear_end", Quiet(3835, {{kEnd, 12}, {kClear, 12}, {kEnd, 9}}), LiteralBytes(3835),
     0, "LZW too many code (warning)."},
    {"clear_alone", Quiet(3835, {{kClear, 12}}), LiteralBytes(3835), 0,
     "LZW missing end of code (warning)."},
    // The End's bytes are counted but the file ends before them: the strip
    // warns as it did, and the end of the file is not reported.
    {"clear_end_beyond_the_file", Quiet(3835, {{kClear, 12}, {kEnd, 9}}), LiteralBytes(3835), 0,
     "LZW too many code (warning).", 1},
    {"clear_end_9_bits_beyond_the_file", Quiet(0, {{kClear, 9}, {kEnd, 9}}), LiteralBytes(0), 0,
     "LZW too many code (warning).", 1},
    // The image wants one more byte after the Clear: a literal gives it, End,
    // a table code or no code at all are the errors they were.
    {"clear_literal_end_one_more_byte", Quiet(3835, {{kClear, 12}, {65, 9}, {kEnd, 9}}),
     LiteralBytes(3835) + "A", 0, nullptr},
    {"clear_end_one_more_byte", Quiet(3835, {{kClear, 12}, {kEnd, 9}}), LiteralBytes(3835) + "A", 1,
     "LZW unexpected end of code."},
    {"clear_table_code_one_more_byte", Quiet(3835, {{kClear, 12}, {300, 9}, {kEnd, 9}}),
     LiteralBytes(3835) + "A", 1, "LZW bad code after clear code."},
    {"clear_alone_one_more_byte", Quiet(3835, {{kClear, 12}}), LiteralBytes(3835) + "A", 1,
     "LZW too few codes."},
};

// In the child: the strip from offset 0 of the file, every byte asked for
// and compared, then the end check. A wrong byte is told on standard error,
// where the test sees it.
void Decode(const std::string& path, const StripCase& c) {
  Tiff.path = path.c_str();
  Tiff.stream = std::fopen(path.c_str(), "rb");
  Tiff.fillOrder = (c.reversed ? kFillOrderReversed : kFillOrderIdentity).data();
  kLzwCodec.start(0, static_cast<uint32_t>(c.strip.size()));
  for (size_t i = 0; i < c.decoded.size(); ++i) {
    if (kLzwCodec.byte() != static_cast<uint8_t>(c.decoded[i])) {
      std::fprintf(stderr, "wrong byte %zu\n", i);
      std::exit(2);
    }
  }
  kLzwCodec.end();
  std::exit(0);
}

class LzwStripEnd : public ::testing::TestWithParam<StripCase> {};

TEST_P(LzwStripEnd, WarnsOrFailsAsBefore) {
  const StripCase& c = GetParam();
  TempDir dir;
  std::string path = dir.Path("strip");
  WriteFile(path, c.strip.substr(0, c.strip.size() - c.missing));
  std::string err = c.message ? path + " : " + c.message + "\n" : "";
  EXPECT_EXIT(Decode(path, c), ::testing::ExitedWithCode(c.status), ::testing::StrEq(err));
}

INSTANTIATE_TEST_SUITE_P(Decoder, LzwStripEnd, ::testing::ValuesIn(kStripCases),
                         [](const ::testing::TestParamInfo<StripCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LzwStripEndThenNext, NextStripStartsAfresh) {
  // After a strip closed by Clear and End, the next strip of the same file
  // decodes from its own first code, at 9 bits.
  std::string first = Quiet(3835, {{kClear, 12}, {kEnd, 9}});
  std::string second = LzwStrip({kClear, 'x', 'y', kEnd});
  TempDir dir;
  std::string path = dir.Path("strips");
  WriteFile(path, first + second);
  auto run = [&] {
    Tiff.path = path.c_str();
    Tiff.stream = std::fopen(path.c_str(), "rb");
    Tiff.fillOrder = kFillOrderIdentity.data();
    kLzwCodec.start(0, static_cast<uint32_t>(first.size()));
    for (size_t i = 0; i < LiteralBytes(3835).size(); ++i) kLzwCodec.byte();
    kLzwCodec.end();
    kLzwCodec.start(static_cast<uint32_t>(first.size()), static_cast<uint32_t>(second.size()));
    unsigned x = kLzwCodec.byte(), y = kLzwCodec.byte();
    kLzwCodec.end();
    std::exit(x == 'x' && y == 'y' ? 0 : 2);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), ::testing::StrEq(""));
}

}  // namespace
