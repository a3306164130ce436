// LoadTIFF on files written by libtiff, and on hand-made files for what
// libtiff never writes: every result must be exactly the samples stored.
//
// Failures end the process, so these cases hold only files that load; the
// messages and warnings are pinned through shiftmatch in reader_messages_test.
#include <sys/resource.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loadtiff.h"
#include "support.h"
#include "tiffbytes.h"
#include "tiffload.h"
#include "tiffreadback.h"

namespace {

Loaded LoadBytes(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir.Path("image.tif"), bytes);
  return Load(dir.Path("image.tif"));
}

// ---- images and their packing -------------------------------------------------------

// One row as TIFF stores it: a string of bits, most significant first, 8 bits
// one byte, 16 bits one native 16-bit value (libtiff swaps it for the file).
std::vector<uint8_t> PackRow(const std::vector<uint16_t>& row, unsigned bits) {
  if (bits == 16) {
    std::vector<uint8_t> out(row.size() * 2);
    std::memcpy(out.data(), row.data(), out.size());
    return out;
  }
  std::vector<uint8_t> out((row.size() * bits + 7) / 8, 0);
  uint64_t at = 0;
  for (uint16_t v : row) {
    for (int b = static_cast<int>(bits) - 1; b >= 0; --b, ++at)
      if (v >> b & 1) out[at / 8] |= static_cast<uint8_t>(0x80 >> at % 8);
  }
  return out;
}

struct Written {
  const char* name;
  unsigned bits;
  uint16_t compression;
  uint16_t predictor;
  bool bigEndian;
  uint16_t fillOrder;
  uint32_t rowsPerStrip;
  uint32_t width;
  uint32_t height;
};

void PrintTo(const Written& w, std::ostream* os) {
  *os << w.name;
}

// Writes the samples with libtiff, then reads them back with libtiff, so that
// a case whose file does not hold its samples fails as a fault of the test.
void WriteWithLibtiff(const std::string& path, const Written& w, const Samples& samples,
                      const char* description) {
  TIFF* tif = TIFFOpen(path.c_str(), w.bigEndian ? "wb" : "wl");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, w.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, w.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, w.compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, w.rowsPerStrip);
  TIFFSetField(tif, TIFFTAG_FILLORDER, w.fillOrder);
  if (w.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, w.predictor);
  if (description) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description);
  for (uint32_t y = 0; y < w.height; ++y) {
    std::vector<uint8_t> row = PackRow(samples[y], w.bits);  // libtiff may change its buffer
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1) << "row " << y;
  }
  TIFFClose(tif);

  LibtiffImage back = ReadWithLibtiff(path);
  ASSERT_TRUE(back.opened) << back.messages;
  ASSERT_EQ(back.rows.size(), samples.size()) << back.messages;
  for (uint32_t y = 0; y < w.height; ++y) {
    ASSERT_EQ(back.rows[y], std::vector<uint32_t>(samples[y].begin(), samples[y].end()))
        << "libtiff does not read back row " << y;
  }
}

// ---- files written by libtiff -------------------------------------------------------

constexpr uint16_t kNone = COMPRESSION_NONE;
constexpr uint16_t kLzw = COMPRESSION_LZW;
constexpr uint16_t kPackBits = COMPRESSION_PACKBITS;
constexpr uint16_t kMsb = FILLORDER_MSB2LSB;
constexpr uint16_t kLsb = FILLORDER_LSB2MSB;

const Written kWritten[] = {
    // name, bits, compression, predictor, big-endian, fill order, rows per strip, width, height
    {"none_8", 8, kNone, 1, false, kMsb, 64, 37, 23},
    {"none_8_strips", 8, kNone, 1, false, kMsb, 5, 37, 23},
    {"none_16", 16, kNone, 1, false, kMsb, 7, 29, 20},
    {"none_16_big", 16, kNone, 1, true, kMsb, 7, 29, 20},
    {"none_1", 1, kNone, 1, false, kMsb, 4, 45, 17},
    {"none_4", 4, kNone, 1, false, kMsb, 4, 45, 17},
    {"none_12", 12, kNone, 1, false, kMsb, 4, 45, 17},
    {"none_12_big", 12, kNone, 1, true, kMsb, 4, 45, 17},
    {"none_8_fill2", 8, kNone, 1, false, kLsb, 6, 30, 13},
    {"none_12_fill2", 12, kNone, 1, false, kLsb, 6, 31, 13},
    {"lzw_8", 8, kLzw, 1, false, kMsb, 100, 61, 40},
    {"lzw_8_strips", 8, kLzw, 1, false, kMsb, 3, 61, 40},
    {"lzw_8_predictor", 8, kLzw, 2, false, kMsb, 9, 61, 40},
    {"lzw_16", 16, kLzw, 1, false, kMsb, 9, 61, 40},
    {"lzw_16_predictor", 16, kLzw, 2, false, kMsb, 9, 61, 40},
    {"lzw_16_big", 16, kLzw, 1, true, kMsb, 9, 61, 40},
    {"lzw_16_predictor_big", 16, kLzw, 2, true, kMsb, 9, 61, 40},
    {"lzw_8_fill2", 8, kLzw, 1, false, kLsb, 9, 61, 40},
    {"lzw_1", 1, kLzw, 1, false, kMsb, 8, 77, 30},
    {"lzw_4", 4, kLzw, 1, false, kMsb, 8, 77, 30},
    {"lzw_12", 12, kLzw, 1, false, kMsb, 8, 77, 30},
    {"lzw_12_big_fill2", 12, kLzw, 1, true, kLsb, 8, 77, 30},
    {"lzw_8_noise_table_resets", 8, kLzw, 1, false, kMsb, 200, 300, 200},
    {"packbits_8", 8, kPackBits, 1, false, kMsb, 50, 70, 21},
    {"packbits_8_strips", 8, kPackBits, 1, false, kMsb, 4, 70, 21},
    {"packbits_16", 16, kPackBits, 1, false, kMsb, 4, 70, 21},
    {"packbits_16_big", 16, kPackBits, 1, true, kMsb, 4, 70, 21},
    {"packbits_1", 1, kPackBits, 1, false, kMsb, 4, 203, 21},
    {"packbits_4_fill2", 4, kPackBits, 1, false, kLsb, 4, 203, 21},
    {"packbits_12", 12, kPackBits, 1, false, kMsb, 4, 203, 21},
};

class LibtiffFile : public ::testing::TestWithParam<Written> {};

TEST_P(LibtiffFile, GivesTheSamplesWritten) {
  const Written& w = GetParam();
  Samples samples = SamplePattern(w.width, w.height, w.bits, w.bits * 7 + w.compression);
  TempDir dir;
  std::string path = dir.Path("libtiff.tif");
  ASSERT_NO_FATAL_FAILURE(WriteWithLibtiff(path, w, samples, "base\tstep"));
  Loaded r = Load(path);
  EXPECT_EQ(r.width, w.width);
  EXPECT_EQ(r.height, w.height);
  EXPECT_EQ(r.bits, w.bits);
  EXPECT_TRUE(r.hasDescription);
  EXPECT_EQ(r.description, "base\tstep");
  EXPECT_TRUE(r.rows == samples);
}

INSTANTIATE_TEST_SUITE_P(Written, LibtiffFile, ::testing::ValuesIn(kWritten),
                         [](const ::testing::TestParamInfo<Written>& info) {
                           return std::string(info.param.name);
                         });

// Every width from 1 to 16 bits, with a row length that ends inside a byte,
// uncompressed and LZW.
class EveryWidth : public ::testing::TestWithParam<unsigned> {};

TEST_P(EveryWidth, UncompressedAndLzw) {
  unsigned bits = GetParam();
  for (uint16_t compression : {kNone, kLzw}) {
    SCOPED_TRACE(compression == kNone ? "uncompressed" : "LZW");
    Written w{"", bits, compression, 1, false, kMsb, 3, 13, 8};
    Samples samples = SamplePattern(w.width, w.height, bits, bits);
    TempDir dir;
    std::string path = dir.Path("width.tif");
    ASSERT_NO_FATAL_FAILURE(WriteWithLibtiff(path, w, samples, nullptr));
    Loaded r = Load(path);
    EXPECT_EQ(r.bits, bits);
    EXPECT_FALSE(r.hasDescription);
    EXPECT_TRUE(r.rows == samples);
  }
}

INSTANTIATE_TEST_SUITE_P(Bits, EveryWidth, ::testing::Range(1u, 17u));

TEST(LibtiffLong, LzwStringsFillTheRing) {
  // A constant strip of 8 MiB: every LZW code after the first extends the
  // previous string, so strings grow to the longest a 12-bit table holds and
  // the ring wraps many times.
  Written w{"", 8, kLzw, 1, false, kMsb, 2048, 4096, 2048};
  Samples samples(w.height, std::vector<uint16_t>(w.width, 0x5A));
  samples[w.height - 1][w.width - 1] = 0x01;
  TempDir dir;
  std::string path = dir.Path("constant.tif");
  ASSERT_NO_FATAL_FAILURE(WriteWithLibtiff(path, w, samples, nullptr));
  EXPECT_TRUE(Load(path).rows == samples);
}

// ---- hand-made files ---------------------------------------------------------------

Samples Rows(std::initializer_list<std::vector<uint16_t>> rows) {
  return Samples(rows);
}

TEST(HandMade, SixteenBitsInEitherByteOrder) {
  TiffImage mm = GrayImage(1, 1, 16, {Hex("12 34")});
  mm.bigEndian = true;
  EXPECT_TRUE(LoadBytes(TiffBytes(mm)).rows == Rows({{0x1234}}));
  TiffImage ii = GrayImage(1, 1, 16, {Hex("12 34")});
  EXPECT_TRUE(LoadBytes(TiffBytes(ii)).rows == Rows({{0x3412}}));
}

TEST(HandMade, BitStrings) {
  // 12 bits: the last four bits of a row are dropped, the next row starts on
  // a new byte; 1 bit: nine samples from two bytes.
  EXPECT_TRUE(
      LoadBytes(TiffBytes(GrayImage(3, 2, 12, {Hex("AB C1 23 45 6F 45 61 23 AB CF")}))).rows ==
      Rows({{0xABC, 0x123, 0x456}, {0x456, 0x123, 0xABC}}));
  EXPECT_TRUE(LoadBytes(TiffBytes(GrayImage(9, 1, 1, {Hex("B1 80")}))).rows ==
              Rows({{1, 0, 1, 1, 0, 0, 0, 1, 1}}));
  // 15 bits straddle three bytes: 7FFF 0001 4000 5555.
  EXPECT_TRUE(LoadBytes(TiffBytes(GrayImage(4, 1, 15, {Hex("FF FE 00 06 00 05 55 50")}))).rows ==
              Rows({{0x7FFF, 0x0001, 0x4000, 0x5555}}));
}

TEST(HandMade, HorizontalPredictorWrapsWithinTheBits) {
  TiffImage eight = GrayImage(3, 1, 8, {Hex("10 01 FF")});
  eight.fields.push_back({317, kShort, 1, {2}, ""});
  EXPECT_TRUE(LoadBytes(TiffBytes(eight)).rows == Rows({{16, 17, 16}}));
  TiffImage four = GrayImage(2, 2, 4, {Hex("89 F3")});
  four.fields.push_back({317, kShort, 1, {2}, ""});
  EXPECT_TRUE(LoadBytes(TiffBytes(four)).rows == Rows({{8, 1}, {15, 2}}));
}

TEST(HandMade, FillOrderTwoReversesStripBytesOnly) {
  TiffImage image = GrayImage(2, 1, 8, {Hex("01 06")});
  image.bigEndian = true;  // the directory is read as it stands
  image.fields.push_back({266, kShort, 1, {2}, ""});
  EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows == Rows({{0x80, 0x60}}));
}

TEST(HandMade, LzwCodesThatDefineThemselves) {
  // 65, then 258 and 259 as the codes being defined: "AA" and "AAA".
  std::string strip = LzwStrip({256, 65, 258, 259, 257});
  EXPECT_TRUE(LoadBytes(TiffBytes(GrayImage(6, 1, 8, {strip}, 5))).rows ==
              Rows({{65, 65, 65, 65, 65, 65}}));
  // Without a leading Clear, and with two Clears in a row, the same.
  EXPECT_TRUE(LoadBytes(TiffBytes(GrayImage(6, 1, 8, {LzwStrip({65, 258, 259, 257})}, 5))).rows ==
              Rows({{65, 65, 65, 65, 65, 65}}));
  EXPECT_TRUE(
      LoadBytes(TiffBytes(GrayImage(6, 1, 8, {LzwStrip({256, 256, 65, 258, 259, 257})}, 5))).rows ==
      Rows({{65, 65, 65, 65, 65, 65}}));
}

TEST(HandMade, LzwStringsCrossRows) {
  // "ABABABABA" as A, B, AB, ABA (the code being defined) and BA, three
  // bytes to a row.
  std::string strip = LzwStrip({256, 'A', 'B', 258, 260, 259, 257});
  EXPECT_TRUE(LoadBytes(TiffBytes(GrayImage(3, 3, 8, {strip}, 5))).rows ==
              Rows({{'A', 'B', 'A'}, {'B', 'A', 'B'}, {'A', 'B', 'A'}}));
}

// The bytes LzwLiterals(entries) decodes to.
std::vector<uint16_t> LiteralBytes(unsigned entries) {
  std::vector<uint16_t> bytes;
  for (unsigned i = 0; i <= entries; ++i) bytes.push_back(static_cast<uint16_t>(i % 256));
  return bytes;
}

TEST(HandMade, LzwWidthGrowsOneCodeEarly) {
  // After the entry for 510 (253 entries), next code is 511 and codes are
  // read with 10 bits; the same at 1023 and 2047, and 12 bits stay 12 up to a
  // full table, which a Clear empties. The codes at the end come out right
  // only when every width was.
  for (unsigned entries : {252u, 253u, 254u, 764u, 765u, 1788u, 1789u, 3836u, 3837u}) {
    SCOPED_TRACE(std::to_string(entries) + " entries");
    std::vector<unsigned> codes = LzwLiterals(entries);
    std::vector<uint16_t> expected = LiteralBytes(entries);
    // The string of code 258 (bytes 0 and 1), then a Clear and 'Z'.
    codes.insert(codes.end(), {258, 256, 'Z', 257});
    expected.insert(expected.end(), {0, 1, 'Z'});
    TiffImage image = GrayImage(static_cast<uint32_t>(expected.size()), 1, 8, {LzwStrip(codes)}, 5);
    EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows[0] == expected);
  }
}

TEST(HandMade, LzwEndAtTheCurrentWidthOrOneBitNarrower) {
  // 253 entries: the width has just grown to 10 bits. End at 10 bits and at 9
  // bits both close the strip without a warning (the messages test pins the
  // silence); the samples are the same.
  std::vector<unsigned> codes = LzwLiterals(253);
  auto widths = LzwWidths(codes);
  std::vector<uint16_t> expected = LiteralBytes(253);
  for (unsigned endWidth : {10u, 9u}) {
    auto all = widths;
    all.push_back({257, endWidth});
    TiffImage image = GrayImage(static_cast<uint32_t>(expected.size()), 1, 8, {PackCodes(all)}, 5);
    EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows[0] == expected) << endWidth << " bits";
  }
}

TEST(HandMade, PackBitsHeaders) {
  // 0: one literal; 127: 128 literals; 128: nothing; 129: 128 copies; 255: 2
  // copies. The run of 128 copies reaches into the second row.
  std::string strip =
      Hex("00 07 80") + Hex("7F") + std::string(128, '\x11') + Hex("81 22 80 FF 33 00 44");
  std::vector<uint16_t> all = {7};
  all.insert(all.end(), 128, 0x11);
  all.insert(all.end(), 128, 0x22);
  all.insert(all.end(), {0x33, 0x33, 0x44});
  TiffImage image = GrayImage(130, 2, 8, {strip}, 32773);
  Samples expected = {std::vector<uint16_t>(all.begin(), all.begin() + 130),
                      std::vector<uint16_t>(all.begin() + 130, all.end())};
  EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows == expected);
}

TEST(HandMade, StripTablesInTheEntryOrAtAnOffset) {
  // Two SHORT strips and one LONG strip stand in their entries, three SHORT
  // strips lie at an offset; RowsPerStrip as SHORT.
  for (unsigned strips : {1u, 2u, 3u}) {
    for (unsigned type : {kShort, kLong}) {
      SCOPED_TRACE(std::to_string(strips) + (type == kShort ? " SHORT" : " LONG"));
      std::vector<std::string> data;
      Samples expected;
      for (unsigned k = 0; k < strips; ++k) {
        data.push_back(std::string(1, static_cast<char>(10 + k)) + static_cast<char>(20 + k));
        expected.push_back({static_cast<uint16_t>(10 + k), static_cast<uint16_t>(20 + k)});
      }
      TiffImage image = GrayImage(2, strips, 8, data);
      image.fields.push_back({278, kShort, 1, {1}, ""});
      image.stripType = type;
      EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows == expected);
    }
  }
}

TEST(HandMade, RowsPerStripOfTheWholeImageOrMore) {
  for (uint32_t rows : {0u, 3u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(rows);
    TiffImage image = GrayImage(1, 3, 8, {Hex("01 02 03")}, 1, rows);
    EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows == Rows({{1}, {2}, {3}}));
  }
}

TEST(HandMade, LastStripHoldsTheRowsLeft) {
  TiffImage image =
      GrayImage(2, 5, 8, {Hex("01 02 03 04"), Hex("05 06 07 08"), Hex("09 0A")}, 1, 2);
  EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows == Rows({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}));
}

TEST(HandMade, DirectoryEntriesInAnyOrderAndOtherTagsIgnored) {
  TiffImage image = GrayImage(2, 1, 8, {Hex("05 06")});
  std::reverse(image.fields.begin(), image.fields.end());
  image.fields.insert(image.fields.begin() + 1, {305, kAscii, 9, {}, std::string("software\0", 9)});
  image.fields.push_back({282, 5, 1, {72, 1}, ""});  // a RATIONAL at an offset
  EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows == Rows({{5, 6}}));
}

TEST(HandMade, FirstEntryOfATagWins) {
  TiffImage image = GrayImage(2, 1, 8, {Hex("05")});
  image.fields.insert(image.fields.begin(), {256, kShort, 1, {1}, ""});
  Loaded r = LoadBytes(TiffBytes(image));
  EXPECT_EQ(r.width, 1u);
  EXPECT_TRUE(r.rows == Rows({{5}}));
}

TEST(HandMade, SizesAsShortOrLong) {
  TiffImage image = GrayImage(2, 1, 8, {Hex("05 06")});
  SetField(image, {256, kShort, 1, {2}, ""});
  SetField(image, {257, kShort, 1, {1}, ""});
  Loaded r = LoadBytes(TiffBytes(image));
  EXPECT_EQ(r.width, 2u);
  EXPECT_EQ(r.height, 1u);
  EXPECT_TRUE(r.rows == Rows({{5, 6}}));
}

TEST(HandMade, BitsPerSampleAbsentOrLongMeansOneBit) {
  TiffImage absent = GrayImage(8, 1, 8, {Hex("A5")});
  DropField(absent, 258);
  Loaded r = LoadBytes(TiffBytes(absent));
  EXPECT_EQ(r.bits, 1u);
  EXPECT_TRUE(r.rows == Rows({{1, 0, 1, 0, 0, 1, 0, 1}}));
  TiffImage asLong = GrayImage(8, 1, 8, {Hex("A5")});
  SetField(asLong, {258, kLong, 1, {8}, ""});
  EXPECT_EQ(LoadBytes(TiffBytes(asLong)).bits, 1u);
}

TEST(HandMade, PhotometricValuesAcceptedAndSamplesAsStored) {
  for (uint32_t photometric : {0u, 1u, 3u, 4u}) {
    SCOPED_TRACE(photometric);
    TiffImage image = GrayImage(2, 1, 8, {Hex("00 FF")});
    SetField(image, {262, kShort, 1, {photometric}, ""});
    EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows == Rows({{0, 255}}));
  }
}

TEST(HandMade, DescriptionInTheEntryOrAtAnOffset) {
  for (const std::string& text : {std::string(), std::string("abc"), std::string("abcd"),
                                  std::string("a longer text\twith a tab")}) {
    SCOPED_TRACE(text);
    TiffImage image = GrayImage(1, 1, 8, {Hex("07")});
    std::string stored = text + '\0';
    image.fields.push_back({270, kAscii, static_cast<uint32_t>(stored.size()), {}, stored});
    Loaded r = LoadBytes(TiffBytes(image));
    EXPECT_TRUE(r.hasDescription);
    EXPECT_EQ(r.description, text);
  }
  // A description of another type is none.
  TiffImage image = GrayImage(1, 1, 8, {Hex("07")});
  image.fields.push_back({270, 1, 4, {}, "abc"});
  EXPECT_FALSE(LoadBytes(TiffBytes(image)).hasDescription);
}

TEST(HandMade, DescriptionKeepsBytesAfterAnEmbeddedNul) {
  // The count covers every byte; the copy gets one more NUL behind them.
  TempDir dir;
  TiffImage image = GrayImage(1, 1, 8, {Hex("07")});
  image.fields.push_back({270, kAscii, 6, {}, std::string("ab\0cd!", 6)});
  WriteFile(dir.Path("d.tif"), TiffBytes(image));
  char* text = nullptr;
  LoadTIFF(dir.Path("d.tif").c_str(), nullptr, nullptr, nullptr, nullptr, &text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, 7), std::string("ab\0cd!\0", 7));
  std::free(text);
}

// The description is not asked for by shiftmatch, so its failures are
// watched here, in a child process.
TEST(HandMadeDeathTest, DescriptionShorterThanItsCount) {
  TempDir dir;
  std::string path = dir.Path("d.tif");
  TiffImage image = GrayImage(1, 1, 8, {Hex("07")});
  image.fields.push_back({270, kAscii, 5000, {}, std::string("abcdefgh", 8)});
  WriteFile(path, TiffBytes(image));
  char* text = nullptr;
  EXPECT_EXIT(LoadTIFF(path.c_str(), nullptr, nullptr, nullptr, nullptr, &text),
              ::testing::ExitedWithCode(1),
              ::testing::StrEq(path + " : missing image description.\n"));
  // Without the description the same file loads.
  uint32_t width = 0;
  LoadTIFF(path.c_str(), &width, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(width, 1u);
}

TEST(HandMadeDeathTest, DescriptionOffsetBeyondTheEnd) {
  TempDir dir;
  std::string path = dir.Path("d.tif");
  TiffImage image = GrayImage(1, 1, 8, {Hex("07")});
  image.fields.push_back({270, kAscii, 8, {0x10000}, ""});  // LONG bytes: the offset
  WriteFile(path, TiffBytes(image));
  char* text = nullptr;
  EXPECT_EXIT(LoadTIFF(path.c_str(), nullptr, nullptr, nullptr, nullptr, &text),
              ::testing::ExitedWithCode(1),
              ::testing::StrEq(path + " : missing image description.\n"));
}

#if !defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer, which needs far more address space than such a
// limit leaves, the same code path is not tried.
void LoadDescriptionInOneGiB(const std::string& path) {
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
  setrlimit(RLIMIT_AS, &limit);
  char* text = nullptr;
  LoadTIFF(path.c_str(), nullptr, nullptr, nullptr, nullptr, &text);
}

TEST(HandMadeDeathTest, DescriptionThatCannotBeHeld) {
  // A count of 2^32 - 1 in a process given 1 GiB of address space.
  TempDir dir;
  std::string path = dir.Path("d.tif");
  TiffImage image = GrayImage(1, 1, 8, {Hex("07")});
  image.fields.push_back({270, kAscii, 0xFFFFFFFFu, {8}, ""});
  WriteFile(path, TiffBytes(image));
  EXPECT_EXIT(LoadDescriptionInOneGiB(path), ::testing::ExitedWithCode(1),
              ::testing::StrEq(path + " : no allocatable memory for image description.\n"));
}
#endif

TEST(HandMade, SecondImageIsNeverVisited) {
  TiffImage image = GrayImage(2, 1, 8, {Hex("05 06")});
  // A second directory that would fail every check.
  image.second = {{256, kLong, 1, {0}, ""}, {258, kShort, 1, {99}, ""}};
  EXPECT_TRUE(LoadBytes(TiffBytes(image)).rows == Rows({{5, 6}}));
}

TEST(HandMade, WithoutRowsTheDecodingTagsAreNotLookedAt) {
  // No PhotometricInterpretation, an unknown compression, no strips: the
  // sizes and the description still come.
  TiffImage image = GrayImage(7, 3, 12, {});
  DropField(image, 262);
  SetField(image, {259, kShort, 1, {7}, ""});
  image.stripTables = false;
  image.fields.push_back({270, kAscii, 3, {}, std::string("ok\0", 3)});
  TempDir dir;
  WriteFile(dir.Path("s.tif"), TiffBytes(image));
  uint32_t width = 0, height = 0;
  unsigned bits = 0;
  char* text = nullptr;
  LoadTIFF(dir.Path("s.tif").c_str(), &width, &height, &bits, nullptr, &text);
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(height, 3u);
  EXPECT_EQ(bits, 12u);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ok");
  std::free(text);
}

TEST(HandMade, LoadsOneFileAfterAnother) {
  // Nothing of one image (byte order, fill order, decoder state) carries
  // over into the next.
  TiffImage first = GrayImage(2, 1, 16, {Hex("12 34 56 78")}, 1);
  first.bigEndian = true;
  first.fields.push_back({266, kShort, 1, {2}, ""});
  TiffImage second = GrayImage(2, 1, 16, {Hex("12 34 56 78")}, 1);
  EXPECT_TRUE(LoadBytes(TiffBytes(first)).rows == Rows({{0x482C, 0x6A1E}}));
  EXPECT_TRUE(LoadBytes(TiffBytes(second)).rows == Rows({{0x3412, 0x7856}}));
}

}  // namespace
