// The uncompressed build of the integer TIFF writer: the file byte for byte
// against one assembled here from the layout rules, the worked examples and
// the strip geometry limits written out, every bit depth read back with
// libtiff, and the writer's refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graytiff_check.h"
#include "support.h"

using ::testing::ExitedWithCode;

namespace {

std::string Written(const TempDir& dir, int bits, const Samples& rows, const char* description) {
  std::string path = dir.Path("image.tif");
  Store(path, bits, rows, description);
  return ReadFile(path);
}

// Offset of the first strip, from the StripOffsets entry or its table.
uint32_t FirstStrip(const std::string& file) {
  IfdEntry e = EntryOf(ParseLayout(file), 273);
  return e.count == 1 ? e.value : Le32At(file, e.value);
}

}  // namespace

TEST(PlainTiff, OnePixelFile) {
  TempDir dir;
  std::string file = Written(dir, 8, {{65}}, nullptr);
  ASSERT_EQ(file.size(), 136u);
  EXPECT_EQ(Hex(file.substr(0, 10)), "49 49 2A 00 0A 00 00 00 41 00");
  Layout layout = ParseLayout(file);
  ASSERT_TRUE(layout.ok);
  EXPECT_EQ(layout.ifd, 10u);
  EXPECT_EQ(layout.entries.size(), 10u);
  EXPECT_EQ(layout.next, 0u);
  EXPECT_EQ(EntryOf(layout, 279).value, 1u);
  EXPECT_EQ(EntryOf(layout, 278).value, 8192u);
  EXPECT_EQ(EntryOf(layout, 259).value, 1u);
  EXPECT_EQ(Hex(file), Hex(ExpectedTiff(8, {{65}}, nullptr, false)));
}

// Every entry in its order, with the field types of the format.
TEST(PlainTiff, EntriesInOrder) {
  TempDir dir;
  std::string file = Written(dir, 12, RandomSamples(3, 2, 12, 1), "scale");
  Layout layout = ParseLayout(file);
  ASSERT_TRUE(layout.ok);
  std::vector<std::vector<uint32_t>> got;
  for (const IfdEntry& e : layout.entries) got.push_back({e.tag, e.type, e.count, e.value});
  std::vector<std::vector<uint32_t>> want = {{256, 3, 1, 3},  {257, 3, 1, 2}, {258, 3, 1, 12},
                                             {259, 3, 1, 1},  {262, 3, 1, 1}, {270, 2, 6, 8},
                                             {273, 4, 1, 14}, {277, 3, 1, 1}, {278, 4, 1, 1638},
                                             {279, 4, 1, 10}, {284, 3, 1, 1}};
  EXPECT_EQ(got, want);
}

struct Geometry {
  const char* name;
  int width;
  int height;
  int bits;
  uint32_t rowsPerStrip;
  uint32_t strips;
};

// Strip geometry: whole rows up to 8192 bytes, at least one row; SHORT or
// LONG sizes; odd strips with their fill byte. Each file must equal the
// assembled one and read back through libtiff.
TEST(PlainTiff, StripGeometry) {
  const Geometry cases[] = {
      {"rows of 8192 bytes", 8192, 3, 8, 1, 3},
      {"rows of 4096 bytes", 4096, 5, 8, 2, 3},
      {"rows of 8193 bytes, odd strips", 8193, 2, 8, 1, 2},
      {"rows of 3 bytes", 3, 2730, 8, 2730, 1},
      {"rows of 3 bytes, one row more", 3, 2731, 8, 2730, 2},
      {"12 bits, 5 bytes a row", 3, 4000, 12, 1638, 3},
      {"width 65535 is SHORT", 65535, 2, 1, 1, 2},
      {"width 65536 is LONG", 65536, 2, 1, 1, 2},
      {"height 65535 is SHORT", 1, 65535, 1, 8192, 8},
      {"height 65536 is LONG", 1, 65536, 1, 8192, 8},
      {"height 65537, a last strip of one row", 1, 65537, 1, 8192, 9},
      {"32 bits", 5, 900, 32, 409, 3},
  };
  TempDir dir;
  for (const Geometry& g : cases) {
    SCOPED_TRACE(g.name);
    Samples rows = RandomSamples(g.width, g.height, g.bits, g.width + g.height);
    std::string file = Written(dir, g.bits, rows, nullptr);
    Layout layout = ParseLayout(file);
    ASSERT_TRUE(layout.ok);
    EXPECT_EQ(EntryOf(layout, 278).value, g.rowsPerStrip);
    EXPECT_EQ(EntryOf(layout, 273).count, g.strips);
    EXPECT_EQ(EntryOf(layout, 256).type, g.width > 65535 ? 4 : 3);
    EXPECT_EQ(EntryOf(layout, 257).type, g.height > 65535 ? 4 : 3);
    EXPECT_EQ(FirstStrip(file), 8u);
    EXPECT_TRUE(file == ExpectedTiff(g.bits, rows, nullptr, false)) << "bytes differ";
    EXPECT_EQ(layout.ifd % 2, 0u);
    if (g.bits <= 16) {
      ExpectImage(ReadWithLibtiff(dir.Path("image.tif")), g.bits, rows, nullptr, 1);
    }
  }
}

// With several strips the tables lie right behind the last strip and its
// fill byte, the counts 4N bytes later, the IFD 8N bytes behind them.
TEST(PlainTiff, StripTables) {
  TempDir dir;
  Samples rows = RandomSamples(8193, 3, 8, 7);
  std::string file = Written(dir, 8, rows, nullptr);
  uint32_t t = 8 + 3 * 8194;
  Layout layout = ParseLayout(file);
  EXPECT_EQ(EntryOf(layout, 273).value, t);
  EXPECT_EQ(EntryOf(layout, 279).value, t + 12);
  EXPECT_EQ(layout.ifd, t + 24);
  for (uint32_t s = 0; s < 3; ++s) {
    EXPECT_EQ(Le32At(file, t + 4 * s), 8 + 8194 * s);
    EXPECT_EQ(Le32At(file, t + 12 + 4 * s), 8193u);
    EXPECT_EQ(file[8 + 8194 * s + 8193], '\0') << "fill byte of strip " << s;
  }
}

TEST(PlainTiff, DescriptionPlacement) {
  struct Case {
    const char* text;
    uint32_t count;
    uint32_t value;      // value field of ImageDescription
    uint32_t dataStart;  // offset of the strip
  };
  const Case cases[] = {
      {"", 1, 0, 8},       {"abc", 4, 0x00636261, 8},           {"abcd", 5, 8, 14},
      {"abcde", 6, 8, 14}, {"0.000000\t255.000000", 20, 8, 28},
  };
  TempDir dir;
  Samples rows = {{1, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string file = Written(dir, 8, rows, c.text);
    Layout layout = ParseLayout(file);
    EXPECT_EQ(layout.entries.size(), 11u);
    IfdEntry e = EntryOf(layout, 270);
    EXPECT_EQ(e.type, 2);
    EXPECT_EQ(e.count, c.count);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(EntryOf(layout, 273).value, c.dataStart);
    if (c.count > 4) {
      EXPECT_EQ(file.substr(8, c.count), std::string(c.text, c.count));
      if (c.count % 2) {
        EXPECT_EQ(file[8 + c.count], '\0');
      }
    }
    EXPECT_TRUE(file == ExpectedTiff(8, rows, c.text, false)) << "bytes differ";
    ExpectImage(ReadWithLibtiff(dir.Path("image.tif")), 8, rows, c.text, 1);
  }
  std::string none = Written(dir, 8, rows, nullptr);
  EXPECT_EQ(ParseLayout(none).entries.size(), 10u);
  EXPECT_EQ(EntryOf(ParseLayout(none), 273).value, 8u);
}

TEST(PlainTiff, SamplePacking) {
  struct Case {
    int bits;
    std::vector<uint16_t> samples;
    const char* bytes;
  };
  const Case cases[] = {
      {12, {0xABC, 0x123, 0x456}, "AB C1 23 45 60"},
      {1, {1, 0, 1, 1, 0, 0, 0, 1, 1}, "B1 80"},
      {16, {0x1234, 0xABCD}, "34 12 CD AB"},
      {32, {0x1234}, "34 12 00 00"},
      {8, {0x00, 0x7F, 0xFF}, "00 7F FF"},
      {4, {0xA, 0xB, 0xC}, "AB C0"},
      {3, {7, 0, 5}, "E2 80"},
      {24, {0xABCD}, "00 AB CD"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    std::string file = Written(dir, c.bits, {c.samples}, nullptr);
    uint32_t count = EntryOf(ParseLayout(file), 279).value;
    EXPECT_EQ(Hex(file.substr(8, count)), c.bytes);
    EXPECT_EQ(Hex(PackRow(c.samples, c.bits)), c.bytes);
  }
}

// Every width of sample the programs pass, on rows of many lengths, so that
// rows end on every bit position.
TEST(PlainTiff, EveryBitDepthReadsBack) {
  TempDir dir;
  for (int bits = 1; bits <= 16; ++bits) {
    for (int width : {1, 7, 33, 1000}) {
      SCOPED_TRACE("bits " + std::to_string(bits) + ", width " + std::to_string(width));
      int height = width == 1000 ? 70 : 5;
      Samples rows = RandomSamples(width, height, bits, bits * 1000 + width);
      std::string file = Written(dir, bits, rows, "d");
      EXPECT_TRUE(file == ExpectedTiff(bits, rows, "d", false)) << "bytes differ";
      ExpectImage(ReadWithLibtiff(dir.Path("image.tif")), bits, rows, "d", 1);
    }
  }
}

// Bits 17 to 31 are packed like the narrow widths, the samples widened.
TEST(PlainTiff, WideSamplesArePacked) {
  TempDir dir;
  for (int bits = 17; bits <= 31; ++bits) {
    SCOPED_TRACE(bits);
    Samples rows = RandomSamples(9, 2, 16, bits);
    std::string file = Written(dir, bits, rows, nullptr);
    EXPECT_TRUE(file == ExpectedTiff(bits, rows, nullptr, false)) << "bytes differ";
  }
}

// Samples above the bits per sample break the callers' contract; the
// writer still stays inside its rows and keeps the layout.
TEST(PlainTiff, OversizedSamplesKeepTheLayout) {
  TempDir dir;
  std::string file = Written(dir, 8, {{0x1234, 0xFFFF}}, nullptr);
  EXPECT_EQ(Hex(file.substr(8, 2)), "34 FF");
  file = Written(dir, 4, {{0x1F, 0x2}}, nullptr);
  EXPECT_EQ(Hex(file.substr(8, 1)), "F2");
}

TEST(PlainTiff, DashNamesAFile) {
  TempDir dir;
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Store("-", 8, {{65}}, nullptr);
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(ReadFile(dir.Path("-")), ExpectedTiff(8, {{65}}, nullptr, false));
}

TEST(PlainTiff, ReplacesAnExistingFile) {
  TempDir dir;
  WriteFile(dir.Path("image.tif"), std::string(5000, 'x'));
  EXPECT_EQ(Written(dir, 8, {{65}}, nullptr), ExpectedTiff(8, {{65}}, nullptr, false));
}

TEST(PlainTiffDeathTest, Failures) {
  TempDir dir;
  std::string missing = dir.Path("no/such/folder/image.tif");
  EXPECT_EXIT(Store(missing, 8, {{1}}, nullptr), ExitedWithCode(1),
              ::testing::Eq(missing + " : file not stored.\n"));
  // A full disk: the open succeeds, the writes fail.
  EXPECT_EXIT(Store("/dev/full", 8, {{1}}, "a description"), ExitedWithCode(1),
              ::testing::Eq("/dev/full : file not stored.\n"));
  EXPECT_EXIT(Store("/dev/full", 16, Samples(100, std::vector<uint16_t>(5000, 7)), nullptr),
              ExitedWithCode(1), ::testing::Eq("/dev/full : file not stored.\n"));
}

// 65536 x 32768 samples of 16 bits are 4 GiB of strips: the offsets could
// not describe them. The refusal comes before the file is touched.
TEST(PlainTiffDeathTest, FourGibibytesAreRefused) {
  TempDir dir;
  std::string path = dir.Path("large.tif");
  WriteFile(path, "keep");
  std::vector<uint16_t> row(65536, 1);
  std::vector<const uint16_t*> rows(32768, row.data());
  EXPECT_EXIT(StoreImageFile(path.c_str(), 65536, 32768, 16, rows.data(), nullptr),
              ExitedWithCode(1), ::testing::Eq(path + " : file not stored.\n"));
  EXPECT_EQ(ReadFile(path), "keep");
  // A single row beyond the limit, 2^31 - 1 samples of 32 bits: its size is
  // formed without wrap-around.
  std::vector<const uint16_t*> one(1, row.data());
  EXPECT_EXIT(StoreImageFile(path.c_str(), 2147483647, 1, 32, one.data(), nullptr),
              ExitedWithCode(1), ::testing::Eq(path + " : file not stored.\n"));
  EXPECT_EQ(ReadFile(path), "keep");
}
