// The LZW build of the integer TIFF writer: the worked strips written out,
// every strip decoded code by code (widths, table resets, end code), every
// file byte for byte against one assembled here with a plainly written
// encoder, and read back with libtiff.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graytiff_check.h"
#include "support.h"

using ::testing::ExitedWithCode;

namespace {

// One strip of exactly these bytes: a single row of 8-bit samples.
Samples OneStrip(const std::string& bytes) {
  Samples rows(1);
  for (char c : bytes) rows[0].push_back(static_cast<unsigned char>(c));
  return rows;
}

struct Written {
  std::string file;
  std::string strip;  // the first strip, by its count
};

Written Write(const TempDir& dir, int bits, const Samples& rows, const char* description) {
  std::string path = dir.Path("image.tif");
  Store(path, bits, rows, description);
  Written w;
  w.file = ReadFile(path);
  Layout layout = ParseLayout(w.file);
  IfdEntry offsets = EntryOf(layout, 273);
  IfdEntry counts = EntryOf(layout, 279);
  uint32_t offset = offsets.count == 1 ? offsets.value : Le32At(w.file, offsets.value);
  uint32_t count = counts.count == 1 ? counts.value : Le32At(w.file, counts.value);
  w.strip = w.file.substr(offset, count);
  return w;
}

std::string Distinct(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

}  // namespace

TEST(LzwTiff, OnePixelFile) {
  TempDir dir;
  Written w = Write(dir, 8, {{65}}, nullptr);
  ASSERT_EQ(w.file.size(), 138u);
  EXPECT_EQ(Hex(w.file.substr(0, 12)), "49 49 2A 00 0C 00 00 00 80 10 60 20");
  Layout layout = ParseLayout(w.file);
  EXPECT_EQ(layout.ifd, 12u);
  EXPECT_EQ(layout.entries.size(), 10u);
  EXPECT_EQ(EntryOf(layout, 259).value, 5u);
  EXPECT_EQ(EntryOf(layout, 279).value, 4u);
  EXPECT_EQ(EntryOf(layout, 278).value, 8192u);
  EXPECT_EQ(w.file, ExpectedTiff(8, {{65}}, nullptr, true));
}

TEST(LzwTiff, WorkedStrips) {
  struct Case {
    const char* name;
    std::string data;
    size_t bytes;
    std::vector<LzwCode> tail;  // the last codes of the strip
  };
  const Case cases[] = {
      {"65", "A", 4, {{256, 9}, {65, 9}, {257, 9}}},
      {"65 65", "AA", 5, {{256, 9}, {65, 9}, {65, 9}, {257, 9}}},
      // nextCode is 511 after the last byte; the end advances it to 512.
      {"0 to 253", Distinct(254), 289, {{252, 9}, {253, 9}, {257, 10}}},
      {"0 to 254", Distinct(255), 290, {{253, 9}, {254, 10}, {257, 10}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Written w = Write(dir, 8, OneStrip(c.data), nullptr);
    EXPECT_EQ(w.strip.size(), c.bytes);
    LzwDecoded d = DecodeLzw(w.strip);
    EXPECT_EQ(d.fault, "");
    EXPECT_EQ(d.data, c.data);
    EXPECT_EQ(d.consumed, w.strip.size());
    ASSERT_GE(d.codes.size(), c.tail.size());
    std::vector<LzwCode> tail(d.codes.end() - c.tail.size(), d.codes.end());
    EXPECT_TRUE(tail == c.tail);
    EXPECT_EQ(w.strip, LzwStrip(c.data));
  }
  EXPECT_EQ(Hex(Write(dir, 8, OneStrip("AA"), nullptr).strip), "80 10 48 30 10");
  // The odd strip of five bytes gets its fill byte, counted nowhere.
  Written w = Write(dir, 8, OneStrip("AA"), nullptr);
  EXPECT_EQ(w.file[13], '\0');
  EXPECT_EQ(ParseLayout(w.file).ifd, 14u);
}

// Random bytes make a new string at almost every byte: the width grows at
// the 255th, 767th and 1791st code after each Clear, and once code 4093 is
// taken the next new string writes its prefix and Clear, both in 12 bits,
// and the codes start again at 9 bits.
TEST(LzwTiff, WidthsAndTableResets) {
  TempDir dir;
  std::string data = RandomBytes(40000, 5);
  Written w = Write(dir, 8, OneStrip(data), nullptr);
  LzwDecoded d = DecodeLzw(w.strip);
  ASSERT_EQ(d.fault, "");
  EXPECT_EQ(d.data, data);
  EXPECT_EQ(d.consumed, w.strip.size());
  EXPECT_EQ(w.strip, LzwStrip(data));

  std::vector<size_t> clears;
  for (size_t k = 0; k < d.codes.size(); ++k) {
    if (d.codes[k].code == 256) clears.push_back(k);
  }
  ASSERT_GE(clears.size(), 3u) << "the data must fill the table more than once";
  EXPECT_EQ(clears[0], 0u);
  for (size_t i = 0; i < clears.size(); ++i) {
    SCOPED_TRACE("table " + std::to_string(i));
    size_t c = clears[i];
    EXPECT_EQ(d.codes[c].width, i == 0 ? 9 : 12);
    if (i > 0) {
      EXPECT_EQ(c - clears[i - 1], 3838u) << "3837 codes fill a table";
      EXPECT_EQ(d.codes[c - 1].width, 12);
    }
    if (i + 1 < clears.size()) {
      // The k-th code after Clear is the one written with nextCode 257 + k.
      EXPECT_EQ(d.codes[c + 254].width, 9);
      EXPECT_EQ(d.codes[c + 255].width, 10);
      EXPECT_EQ(d.codes[c + 766].width, 10);
      EXPECT_EQ(d.codes[c + 767].width, 11);
      EXPECT_EQ(d.codes[c + 1790].width, 11);
      EXPECT_EQ(d.codes[c + 1791].width, 12);
    }
  }
  EXPECT_EQ(d.codes.back().code, 257u);
}

// n bytes whose neighbours never pair up twice (0 1 0 2 ... 0 255 1 2 1 3
// ...), so that every byte after the first makes a new string.
std::string DistinctPairs(size_t n) {
  std::string s;
  for (int a = 0; a < 256 && s.size() < n; ++a) {
    for (int b = a + 1; b < 256 && s.size() < n; ++b) {
      s.push_back(static_cast<char>(a));
      if (s.size() < n) s.push_back(static_cast<char>(b));
    }
  }
  return s;
}

int WidthFor(int nextCode) {
  return nextCode < 512 ? 9 : nextCode < 1024 ? 10 : nextCode < 2048 ? 11 : 12;
}

// The end code goes out in the width a decoder has reached, also where the
// last string code is the one that makes it grow, and after a table reset
// at the very last byte.
TEST(LzwTiff, EndCodeWidth) {
  TempDir dir;
  for (int n : {2, 253, 254, 255, 256, 765, 766, 767, 1789, 1790, 1791, 3836, 3837, 3838, 3839}) {
    SCOPED_TRACE(n);
    std::string data = DistinctPairs(n);
    ASSERT_EQ(data.size(), static_cast<size_t>(n));
    Written w = Write(dir, 8, OneStrip(data), nullptr);
    LzwDecoded d = DecodeLzw(w.strip);
    EXPECT_EQ(d.fault, "");
    EXPECT_EQ(d.data, data);
    EXPECT_EQ(d.consumed, w.strip.size());
    EXPECT_EQ(w.strip, LzwStrip(data));
    ASSERT_GE(d.codes.size(), 3u);
    if (n < 3838) {
      // n - 1 new strings: the last string code is written with nextCode
      // 257 + n, the end code with one more.
      EXPECT_EQ(d.codes.size(), static_cast<size_t>(n) + 2);
      EXPECT_EQ(d.codes[d.codes.size() - 2].width, WidthFor(257 + n));
      EXPECT_EQ(d.codes.back().width, WidthFor(258 + n));
    } else {
      EXPECT_EQ(d.codes[3838].code, 256u) << "the table is full at byte 3838";
      EXPECT_EQ(d.codes.back().width, 9);
    }
  }
}

struct ImageCase {
  const char* name;
  int width;
  int height;
  int bits;
  int kind;  // 0 random, 1 constant, 2 ramp, 3 short repeating pattern, 4 noisy ramp
};

Samples Make(const ImageCase& c) {
  std::mt19937 gen(c.width * 31 + c.height * 7 + c.bits);
  uint32_t max = c.bits >= 16 ? 0xFFFFu : (1u << c.bits) - 1;  // a sample holds 16 bits
  Samples rows(c.height, std::vector<uint16_t>(c.width));
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      uint32_t v = 0;
      switch (c.kind) {
        case 0:
          v = gen();
          break;
        case 1:
          v = max;
          break;
        case 2:
          v = x + y;
          break;
        case 3:
          v = (x % 5) * 3 + y % 2;
          break;
        case 4:
          v = x * 3 + y + gen() % 4;
          break;
      }
      rows[y][x] = static_cast<uint16_t>(v & max);
    }
  }
  return rows;
}

// Many shapes of image at every bit depth the programs pass: byte for byte
// against the assembled file, and every sample through libtiff.
TEST(LzwTiff, ImagesReadBack) {
  std::vector<ImageCase> cases = {
      {"16-bit random, many strips, a reset in each", 700, 300, 16, 0},
      {"16-bit noisy ramp", 640, 480, 16, 4},
      {"8-bit constant, long strings", 3000, 40, 8, 1},
      {"8-bit ramp", 256, 256, 8, 2},
      {"12-bit pattern", 999, 77, 12, 3},
      {"1 bit random", 129, 1000, 1, 0},
      {"one row longer than a strip", 20000, 2, 16, 0},
      {"one column", 1, 9000, 16, 0},
      // Four bytes a sample, the upper two zero, as direct callers may ask.
      {"32 bits random", 300, 90, 32, 0},
      {"32 bits noisy ramp", 2049, 5, 32, 4},
  };
  for (int bits = 1; bits <= 16; ++bits) {
    cases.push_back({"every depth, random", 37 + bits, 250, bits, 0});
    cases.push_back({"every depth, noisy ramp", 301, 60, bits, 4});
  }
  TempDir dir;
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", bits " + std::to_string(c.bits));
    Samples rows = Make(c);
    const char* description = "0.000000\t1.000000";
    Written w = Write(dir, c.bits, rows, description);
    EXPECT_TRUE(w.file == ExpectedTiff(c.bits, rows, description, true)) << "bytes differ";
    // libtiff's read-back in the tests holds 16-bit samples at most.
    if (c.bits <= 16)
      ExpectImage(ReadWithLibtiff(dir.Path("image.tif")), c.bits, rows, description, 5);
  }
}

// Every strip is a stream of its own: the same rows give the same strips,
// whatever came before.
TEST(LzwTiff, StripsAreIndependent) {
  TempDir dir;
  std::string data = RandomBytes(8192, 11);
  Samples rows(3, OneStrip(data)[0]);
  Written w = Write(dir, 8, rows, nullptr);
  Layout layout = ParseLayout(w.file);
  IfdEntry offsets = EntryOf(layout, 273);
  IfdEntry counts = EntryOf(layout, 279);
  ASSERT_EQ(offsets.count, 3u);
  std::string first;
  for (uint32_t s = 0; s < 3; ++s) {
    std::string strip =
        w.file.substr(Le32At(w.file, offsets.value + 4 * s), Le32At(w.file, counts.value + 4 * s));
    if (s == 0) first = strip;
    EXPECT_EQ(strip, first);
  }
  // A second file starts from a fresh state too.
  std::string again = Write(dir, 8, rows, nullptr).file;
  EXPECT_EQ(again, w.file);
}

// Oversized samples at 8 bits would index the string table with more than
// a byte; only their low byte is encoded.
TEST(LzwTiff, OversizedSamplesStayInTheTable) {
  TempDir dir;
  Samples rows = {{0x1234, 0xFFFF, 0x0100, 0x8041}};
  Written w = Write(dir, 8, rows, nullptr);
  LzwDecoded d = DecodeLzw(w.strip);
  EXPECT_EQ(d.fault, "");
  EXPECT_EQ(Hex(d.data), "34 FF 00 41");
}

TEST(LzwTiffDeathTest, Failures) {
  TempDir dir;
  std::string missing = dir.Path("missing/image.tif");
  EXPECT_EXIT(Store(missing, 16, {{1, 2}}, nullptr), ExitedWithCode(1),
              ::testing::Eq(missing + " : file not stored.\n"));
  EXPECT_EXIT(Store("/dev/full", 16, Samples(50, std::vector<uint16_t>(3000, 9)), "x"),
              ExitedWithCode(1), ::testing::Eq("/dev/full : file not stored.\n"));
}
