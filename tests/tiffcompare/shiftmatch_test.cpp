// shiftmatch as its users run it: two TIFF images on the command line, the
// RMSD table on standard output, compared line for line with a direct
// computation written here from the definition (every pair of samples that
// meet at a shift, row by row and left to right).
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "samples.h"
#include "support.h"
#include "tiffbytes.h"

namespace {

const char kUsage[] = "usage : shiftmatch TIFF1 base1 step1 TIFF2 base2 step2 {Dx1 Dy1 Dx2 Dy2}";
const char kBadRange[] = "bad range of distance.";

struct Scale {
  double base;
  double step;
};

std::string Line(int dx, int dy, double rmsd) {
  char line[128];
  std::snprintf(line, sizeof line, "%d\t%d\t%lf\n", dx, dy, rmsd);
  return line;
}

// The table for the shifts dx1..dx2, dy1..dy2: sample (x + dx, y + dy) of
// image 1 against sample (x, y) of image 2 wherever both exist.
std::string Table(const Samples& a, Scale sa, const Samples& b, Scale sb, int dx1, int dy1, int dx2,
                  int dy2) {
  const int h1 = static_cast<int>(a.size()), w1 = static_cast<int>(a[0].size());
  const int h2 = static_cast<int>(b.size()), w2 = static_cast<int>(b[0].size());
  std::string out;
  for (int dy = dy1; dy <= dy2; ++dy) {
    for (int dx = dx1; dx <= dx2; ++dx) {
      double sum = 0;
      int64_t pairs = 0;
      for (int y = 0; y < h2; ++y) {
        if (y + dy < 0 || y + dy >= h1) continue;
        for (int x = 0; x < w2; ++x) {
          if (x + dx < 0 || x + dx >= w1) continue;
          double d = (a[y + dy][x + dx] * sa.step + (sa.base - sb.base)) - b[y][x] * sb.step;
          sum += d * d;
          ++pairs;
        }
      }
      out += Line(dx, dy, std::sqrt(sum / static_cast<double>(pairs)));
    }
  }
  return out;
}

std::string DefaultTable(const Samples& a, Scale sa, const Samples& b, Scale sb) {
  int h1 = static_cast<int>(a.size()), w1 = static_cast<int>(a[0].size());
  int h2 = static_cast<int>(b.size()), w2 = static_cast<int>(b[0].size());
  return Table(a, sa, b, sb, 1 - w2, 1 - h2, w1 - 1, h1 - 1);
}

std::string ImageBytes(const Samples& s, unsigned bits, bool bigEndian = false) {
  TiffImage image = GrayImage(static_cast<uint32_t>(s[0].size()), static_cast<uint32_t>(s.size()),
                              bits, {SampleBytes(s, bits, bigEndian)});
  image.bigEndian = bigEndian;
  return TiffBytes(image);
}

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

size_t Lines(const std::string& out) {
  size_t n = 0;
  for (char c : out) n += c == '\n';
  return n;
}

class Shiftmatch : public ::testing::Test {
 protected:
  // Writes the two images; the paths are one() and two().
  void Images(const Samples& a, unsigned bitsA, const Samples& b, unsigned bitsB,
              bool bigEndianB = false) {
    WriteFile(one(), ImageBytes(a, bitsA));
    WriteFile(two(), ImageBytes(b, bitsB, bigEndianB));
  }
  RunResult Match(Scale sa, Scale sb, const std::vector<std::string>& rectangle = {}) {
    std::vector<std::string> args = {one(), Number(sa.base), Number(sa.step),
                                     two(), Number(sb.base), Number(sb.step)};
    args.insert(args.end(), rectangle.begin(), rectangle.end());
    return ::Run("shiftmatch", args);
  }
  std::string one() const { return dir_.Path("one.tif"); }
  std::string two() const { return dir_.Path("two.tif"); }

  TempDir dir_;
};

// ---- the table ---------------------------------------------------------------------

TEST_F(Shiftmatch, DefaultRectangleOfImagesOfUnequalSizesAndScales) {
  // A 12-bit image of 7 x 4 against a big-endian 16-bit image of 5 x 6.
  Samples a = RandomSamples(7, 4, 12, 1), b = RandomSamples(5, 6, 16, 2);
  Scale sa{-3.25, 0.125}, sb{10.5, 0.0078125};
  Images(a, 12, b, 16, true);
  RunResult r = Match(sa, sb);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, DefaultTable(a, sa, b, sb));
  // (w1 + w2 - 1) x (h1 + h2 - 1) lines, from the shift at which only image
  // 1's top-left and image 2's bottom-right sample meet.
  EXPECT_EQ(Lines(r.out), 11u * 9u);
  EXPECT_EQ(r.out.substr(0, r.out.find('\t', r.out.find('\t') + 1)), "-4\t-5");
  double corner = (a[0][0] * sa.step + (sa.base - sb.base)) - b[5][4] * sb.step;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), Line(-4, -5, std::fabs(corner)));
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1).substr(0, 4), "6\t3\t");
}

TEST_F(Shiftmatch, ScalesWithArbitraryDecimals) {
  // Values that do not round evenly: the order of the operations shows in
  // the sixth decimal of some lines.
  Samples a = RandomSamples(9, 8, 16, 3), b = RandomSamples(6, 7, 8, 4);
  Scale sa{0.1, 0.3}, sb{-7.77, 191.1};
  Images(a, 16, b, 8);
  RunResult r = Match(sa, sb);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, DefaultTable(a, sa, b, sb));
}

TEST_F(Shiftmatch, LargeValuesShowTheOrderOfTheOperations) {
  // Values near 10^10 whose differences are small: each product and sum
  // rounds in the last bits, which the six decimals show, so that only the
  // difference formed as (s1 * step1 + (base1 - base2)) - s2 * step2 and
  // summed in order matches.
  Samples a = RandomSamples(6, 5, 16, 14), b = a;
  for (auto& row : b)
    for (auto& v : row) v = static_cast<uint16_t>(v ^ 3);
  Scale sa{9876543210.123, 1000000.1}, sb{9876543200.456, 1000000.3};
  Images(a, 16, b, 16);
  RunResult r = Match(sa, sb);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, DefaultTable(a, sa, b, sb));
}

TEST_F(Shiftmatch, GivenRectangle) {
  Samples a = RandomSamples(8, 6, 8, 5), b = RandomSamples(5, 5, 8, 6);
  Scale sa{1, 2}, sb{0, 2};
  Images(a, 8, b, 8);
  // Dx1 Dy1 Dx2 Dy2 on the command line; x within a line of y.
  RunResult r = Match(sa, sb, {"-2", "-1", "3", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Table(a, sa, b, sb, -2, -1, 3, 2));
  // The widest rectangle allowed is the default one.
  r = Match(sa, sb, {"-4", "-4", "7", "5"});
  EXPECT_EQ(r.out, DefaultTable(a, sa, b, sb));
  // One shift, one line.
  r = Match(sa, sb, {"1", "-3", "1", "-3"});
  EXPECT_EQ(r.out, Table(a, sa, b, sb, 1, -3, 1, -3));
  EXPECT_EQ(Lines(r.out), 1u);
}

TEST_F(Shiftmatch, ImagesOfEveryShape) {
  // Narrow against wide, short against tall, one column or one row: every
  // pairing of the overlaps, in both orders.
  const std::pair<uint32_t, uint32_t> shapes[] = {{1, 1},  {1, 7},  {3, 2},
                                                  {10, 1}, {19, 4}, {40, 3}};
  uint32_t seed = 20;
  for (auto [w1, h1] : shapes) {
    for (auto [w2, h2] : shapes) {
      SCOPED_TRACE(std::to_string(w1) + "x" + std::to_string(h1) + " against " +
                   std::to_string(w2) + "x" + std::to_string(h2));
      Samples a = RandomSamples(w1, h1, 16, ++seed), b = RandomSamples(w2, h2, 16, ++seed);
      Scale sa{0.5, 1.0 / 3}, sb{-1, 0.2};
      Images(a, 16, b, 16);
      RunResult r = Match(sa, sb);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, DefaultTable(a, sa, b, sb));
    }
  }
}

TEST_F(Shiftmatch, DividesByTheOverlapAtEachShift) {
  // Constant images differing by 2: every shift, whatever its overlap, has
  // RMSD 2; a sum divided by an image size would not.
  Samples a(4, std::vector<uint16_t>(6, 10)), b(3, std::vector<uint16_t>(2, 8));
  Images(a, 8, b, 8);
  RunResult r = Match({0, 1}, {0, 1});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (int dy = -2; dy <= 3; ++dy)
    for (int dx = -1; dx <= 5; ++dx) expected += Line(dx, dy, 2);
  EXPECT_EQ(r.out, expected);
}

TEST_F(Shiftmatch, OnePixelImages) {
  Images({{200}}, 8, {{7}}, 8);
  RunResult r = Match({0.5, 0.25}, {3, 1});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\t0\t40.500000\n");
}

TEST_F(Shiftmatch, EqualValuesGiveZero) {
  Samples a = RandomSamples(6, 5, 15, 7);
  Samples doubled = a;
  for (auto& row : doubled)
    for (auto& v : row) v = static_cast<uint16_t>(v * 2);
  // The same image twice, and its samples doubled at half the step.
  Images(a, 16, a, 16);
  RunResult same = Match({4, 0.5}, {4, 0.5}, {"0", "0", "0", "0"});
  EXPECT_EQ(same.out, "0\t0\t0.000000\n");
  Images(a, 16, doubled, 16);
  RunResult scaled = Match({4, 0.5}, {4, 0.25});
  EXPECT_EQ(scaled.out, DefaultTable(a, {4, 0.5}, doubled, {4, 0.25}));
  EXPECT_NE(scaled.out.find("\n0\t0\t0.000000\n"), std::string::npos);
}

TEST_F(Shiftmatch, NumbersThatAreNoNumbersReadAsZero) {
  Samples a = RandomSamples(3, 2, 8, 8), b = RandomSamples(2, 3, 8, 9);
  Images(a, 8, b, 8);
  // base1 "abc" is 0; step2 "x" is 0, so image 2 is 2.5 everywhere; "7q" is 7.
  RunResult r = ::Run("shiftmatch", {one(), "abc", "7q", two(), "2.5", "x"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, DefaultTable(a, {0, 7}, b, {2.5, 0}));
  // Shift numbers the same way: " 1" and "1x" are 1, "y" is 0.
  r = ::Run("shiftmatch", {one(), "0", "1", two(), "0", "1", "y", " 1", "1x", "1"});
  EXPECT_EQ(r.out, Table(a, {0, 1}, b, {0, 1}, 0, 1, 1, 1));
}

TEST_F(Shiftmatch, ImagesFromEveryDecoder) {
  // The same samples uncompressed, LZW and PackBits give the same table.
  Samples a = {{1, 2, 3}, {4, 4, 4}}, b = {{2, 2}, {9, 1}};
  Images(a, 8, b, 8);
  std::string expected = DefaultTable(a, {0, 1}, b, {0, 1});
  EXPECT_EQ(Match({0, 1}, {0, 1}).out, expected);
  WriteFile(one(), TiffBytes(GrayImage(3, 2, 8, {LzwStrip({256, 1, 2, 3, 4, 4, 4, 257})}, 5)));
  EXPECT_EQ(Match({0, 1}, {0, 1}).out, expected);
  WriteFile(one(), TiffBytes(GrayImage(3, 2, 8, {Hex("02 01 02 03 FE 04")}, 32773)));
  EXPECT_EQ(Match({0, 1}, {0, 1}).out, expected);
}

TEST_F(Shiftmatch, ImageSpreadOverFourGiB) {
  // A sparse file of exactly 4 GiB whose directory, strip tables and strips
  // all lie beyond 2 GiB, the last strip in the file's last two bytes: each
  // is found only by a seek to its full 32-bit position, in either byte
  // order. A position cut to 31 bits would fail the seek or read a hole.
  const Samples samples = {{1, 2}, {3, 4}, {5, 6}};
  const uint32_t ifd = 0xFFFFF000u, offsets = 0x90000000u, counts = 0xA0000001u;
  const uint32_t strips[] = {0x80000000u, 0xC0000001u, 0xFFFFFFFEu};
  WriteFile(two(), ImageBytes(samples, 8));
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    auto number = [big](uint32_t v, int size) {
      std::string out;
      for (int i = 0; i < size; ++i) out += static_cast<char>(v >> 8 * (big ? size - 1 - i : i));
      return out;
    };
    auto entry = [&](unsigned tag, unsigned type, uint32_t count, uint32_t value) {
      std::string v = type == kShort ? number(value, 2) + std::string(2, '\0') : number(value, 4);
      return number(tag, 2) + number(type, 2) + number(count, 4) + v;
    };
    std::vector<std::pair<uint32_t, std::string>> pieces = {
        {0, (big ? "MM" : "II") + number(42, 2) + number(ifd, 4)},
        {ifd, number(8, 2) + entry(256, kLong, 1, 2) + entry(257, kLong, 1, 3) +
                  entry(258, kShort, 1, 8) + entry(259, kShort, 1, 1) + entry(262, kShort, 1, 1) +
                  entry(278, kLong, 1, 1) + entry(273, kLong, 3, offsets) +
                  entry(279, kLong, 3, counts) + number(0, 4)},
        {offsets, number(strips[0], 4) + number(strips[1], 4) + number(strips[2], 4)},
        {counts, number(2, 4) + number(2, 4) + number(2, 4)},
    };
    for (size_t k = 0; k < 3; ++k) pieces.push_back({strips[k], SampleBytes({samples[k]}, 8)});
    int fd = open(one().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const auto& [at, bytes] : pieces)
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
                static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(ftruncate(fd, off_t{1} << 32), 0);
    close(fd);

    RunResult r = Match({0, 1}, {0, 1});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, DefaultTable(samples, {0, 1}, samples, {0, 1}));
  }
}

// ---- the command line ---------------------------------------------------------------

TEST_F(Shiftmatch, WrongArgumentCounts) {
  Images({{1}}, 8, {{1}}, 8);
  std::vector<std::string> all = {one(), "0", "1", two(), "0", "1", "0", "0", "0", "0", "0", "0"};
  for (size_t n : {0, 1, 5, 7, 8, 9, 11, 12}) {
    SCOPED_TRACE(std::to_string(n) + " arguments");
    RunResult r = ::Run("shiftmatch", std::vector<std::string>(all.begin(), all.begin() + n));
    ExpectFailure(r, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Shiftmatch, RectangleLimits) {
  // Image 1 is 4 x 3, image 2 is 2 x 5: x shifts -1..3, y shifts -4..2.
  Images(RandomSamples(4, 3, 8, 10), 8, RandomSamples(2, 5, 8, 11), 8);
  struct Rectangle {
    std::vector<std::string> values;  // Dx1 Dy1 Dx2 Dy2
    bool accepted;
  };
  const Rectangle cases[] = {
      {{"-1", "-4", "3", "2"}, true},
      {{"-2", "0", "0", "0"}, false},
      {{"0", "0", "4", "0"}, false},
      {{"1", "0", "0", "0"}, false},
      {{"0", "-5", "0", "0"}, false},
      {{"0", "0", "0", "3"}, false},
      {{"0", "1", "0", "0"}, false},
      {{"3", "2", "3", "2"}, true},
      {{"-99999999999", "0", "0", "0"}, false},
      {{"0", "0", "99999999999", "0"}, false},
      {{"0", "0", "0", "-99999999999"}, false},
      {{"-1", "-4", "-1", "-4"}, true},
  };
  for (const Rectangle& c : cases) {
    SCOPED_TRACE(c.values[0] + " " + c.values[1] + " " + c.values[2] + " " + c.values[3]);
    RunResult r = Match({0, 1}, {0, 1}, c.values);
    if (c.accepted) {
      ExpectSuccess(r);
      EXPECT_NE(r.out, "");
    } else {
      ExpectFailure(r, kBadRange);
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(Shiftmatch, ImagesAreReadBeforeTheNumbers) {
  WriteFile(two(), ImageBytes({{1}}, 8));
  std::string missing = dir_.Path("missing.tif");
  std::string bad = dir_.Path("bad.tif");
  WriteFile(bad, std::string("II+\0\x08\0\0\0", 8));
  const std::vector<std::string> badRange = {"5", "5", "-5", "-5"};
  struct Order {
    std::string first, second, report;
  };
  const Order cases[] = {
      {missing, two(), missing + " : file not found."},
      {two(), missing, missing + " : file not found."},
      {missing, bad, missing + " : file not found."},
      {bad, missing, bad + " : bad magic number."},
      {two(), two(), kBadRange},
  };
  for (const Order& c : cases) {
    SCOPED_TRACE(c.first + " " + c.second);
    std::vector<std::string> args = {c.first, "0", "1", c.second, "0", "1"};
    args.insert(args.end(), badRange.begin(), badRange.end());
    RunResult r = ::Run("shiftmatch", args);
    ExpectFailure(r, c.report);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Shiftmatch, PathsStartingWithADashAreFileNames) {
  Samples a = {{3, 1}}, b = {{2}};
  WriteFile(dir_.Path("-one.tif"), ImageBytes(a, 8));
  WriteFile(dir_.Path("-"), ImageBytes(b, 8));
  RunResult r = RunIn(dir_, "shiftmatch", {"-one.tif", "0", "1", "-", "0", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, DefaultTable(a, {0, 1}, b, {0, 1}));
}

TEST_F(Shiftmatch, FullStandardOutputIsReported) {
  Images(RandomSamples(4, 4, 8, 12), 8, RandomSamples(4, 4, 8, 13), 8);
  ExpectFailure(RunWithFullStdout("shiftmatch", {one(), "0", "1", two(), "0", "1"}),
                "- : file write error.");
}

}  // namespace
