// The shift RMSD against a direct summation over each overlap, in long
// double, for random images of unequal sizes and every kind of range on
// either axis; the axis set-up with its worked examples; the zero rule; and
// the ranges that get no table.
//
// Tolerance: the FFT sums carry an error relative to the energy E of the
// used parts of both images (sum of a^2 + b^2), not to the overlap alone, so
// at every shift the square of the value must lie within
// 1e-14 * E / (Wo * Ho) of the square of the direct one (the errors seen
// stay below 1e-15 * E / (Wo * Ho)). Squares are compared so that values near 0, where
// the root magnifies rounding, are held to the same bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "rmsd.h"

namespace {

constexpr double kTolerance = 1e-14;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Image {
  int width = 0;
  int height = 0;
  std::vector<double> values;  // row by row
  std::vector<const double*> rows;

  double At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

void Index(Image& im) {
  im.rows.clear();
  for (int y = 0; y < im.height; ++y) im.rows.push_back(im.values.data() + size_t(y) * im.width);
}

Image MakeImage(int width, int height) {
  Image im;
  im.width = width;
  im.height = height;
  im.values.assign(static_cast<size_t>(width) * height, 0.0);
  Index(im);
  return im;
}

// The places [begin, end) of image 1 (first) or image 2 along one axis that
// meet a place of the other image at some shift of min .. max.
struct Span {
  int begin, end;
};

Span Taking(int size1, int size2, int min, int max, bool first) {
  if (first) return {std::max(0, min), std::min(size1, size2 + max)};
  return {std::max(0, -max), std::min(size2, size1 - min)};
}

// Random values where the image takes part in some shift; NaN everywhere
// else, which would spread through the whole table if any of it were read.
void Fill(Image& im, Span x, Span y, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1, 2);
  for (int row = 0; row < im.height; ++row) {
    for (int col = 0; col < im.width; ++col) {
      bool used = col >= x.begin && col < x.end && row >= y.begin && row < y.end;
      im.values[static_cast<size_t>(row) * im.width + col] = used ? u(gen) : kNaN;
    }
  }
}

struct Direct {
  long double squared;  // mean squared deviation over the overlap
  int wo, ho;
};

Direct DirectValue(const Image& a, const Image& b, int sx, int sy) {
  long double sum = 0;
  int wo = 0, ho = 0;
  for (int y = 0; y < b.height; ++y) {
    if (y + sy < 0 || y + sy >= a.height) continue;
    ++ho;
    wo = 0;
    for (int x = 0; x < b.width; ++x) {
      if (x + sx < 0 || x + sx >= a.width) continue;
      ++wo;
      long double d = static_cast<long double>(a.At(x + sx, y + sy)) - b.At(x, y);
      sum += d * d;
    }
  }
  return {sum / (static_cast<long double>(wo) * ho), wo, ho};
}

double Energy(const Image& im) {
  double e = 0;
  for (double v : im.values)
    if (!std::isnan(v)) e += v * v;
  return e;
}

struct Range {
  int xmin, ymin, xmax, ymax;
};

// The table from RMSD, as a vector; empty when no table came back.
std::vector<double> Table(const Image& a, const Image& b, Range r) {
  double* t = RMSD(a.width, a.height, a.rows.data(), b.width, b.height, b.rows.data(), r.xmin,
                   r.ymin, r.xmax, r.ymax);
  if (!t) return {};
  size_t n = static_cast<size_t>(r.xmax - r.xmin + 1) * (r.ymax - r.ymin + 1);
  std::vector<double> v(t, t + n);
  std::free(t);
  return v;
}

// Every entry against the direct value at its shift, in table order.
void ExpectDirectValues(const Image& a, const Image& b, Range r) {
  std::vector<double> t = Table(a, b, r);
  ASSERT_FALSE(t.empty()) << "no table";
  double energy = Energy(a) + Energy(b);
  size_t e = 0;
  for (int sy = r.ymin; sy <= r.ymax; ++sy) {
    for (int sx = r.xmin; sx <= r.xmax; ++sx, ++e) {
      Direct d = DirectValue(a, b, sx, sy);
      ASSERT_FALSE(std::isnan(static_cast<double>(d.squared))) << "the oracle read an unused value";
      double got = t[e];
      double bound = kTolerance * energy / (static_cast<double>(d.wo) * d.ho);
      ASSERT_TRUE(got >= 0) << "shift " << sx << ", " << sy << ": " << got;
      ASSERT_LE(std::fabs(static_cast<double>(got * got - d.squared)), bound)
          << "shift " << sx << ", " << sy << ": got " << got << ", want "
          << std::sqrt(static_cast<double>(d.squared));
    }
  }
}

struct Case {
  const char* name;
  int w1, h1, w2, h2;
  Range range;
};

// Names the case in test listings.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Shifts : public ::testing::TestWithParam<Case> {};

TEST_P(Shifts, MatchDirectSummation) {
  const Case& c = GetParam();
  std::mt19937 gen(static_cast<uint32_t>(c.w1 * 1000 + c.h2 * 7 + c.range.xmin));
  const Range& r = c.range;
  Image a = MakeImage(c.w1, c.h1);
  Image b = MakeImage(c.w2, c.h2);
  Fill(a, Taking(c.w1, c.w2, r.xmin, r.xmax, true), Taking(c.h1, c.h2, r.ymin, r.ymax, true), gen);
  Fill(b, Taking(c.w1, c.w2, r.xmin, r.xmax, false), Taking(c.h1, c.h2, r.ymin, r.ymax, false),
       gen);
  ExpectDirectValues(a, b, c.range);
}

INSTANTIATE_TEST_SUITE_P(Ranges, Shifts,
                         ::testing::Values(
                             // name, width1, height1, width2, height2, {xmin, ymin, xmax, ymax}
                             Case{"both_signs_widest", 13, 7, 9, 11, {-8, -10, 12, 6}},
                             Case{"both_signs_inner", 13, 7, 9, 11, {-3, -2, 5, 1}},
                             Case{"both_signs_lopsided", 21, 16, 30, 9, {-1, -8, 17, 0}},
                             Case{"x_negative_y_both", 10, 6, 10, 8, {-5, -4, -3, 2}},
                             Case{"x_positive_y_both", 10, 6, 10, 8, {3, -4, 5, 2}},
                             Case{"x_both_y_negative", 12, 9, 7, 14, {-4, -9, 6, -2}},
                             Case{"x_both_y_positive", 12, 9, 7, 14, {-4, 1, 6, 8}},
                             Case{"x_negative_y_positive", 8, 11, 15, 5, {-14, 2, -1, 10}},
                             Case{"x_positive_y_negative", 15, 5, 8, 11, {1, -10, 14, -1}},
                             Case{"one_shift_zero", 9, 6, 11, 4, {0, 0, 0, 0}},
                             Case{"one_shift_positive_negative", 9, 6, 11, 4, {3, -2, 3, -2}},
                             Case{"one_shift_negative_positive", 9, 6, 11, 4, {-7, 5, -7, 5}},
                             Case{"nx2_one_column", 1, 5, 1, 3, {0, -2, 0, 4}},
                             Case{"ny2_one_row", 6, 1, 4, 1, {-3, 0, 5, 0}},
                             Case{"nx2_ny2_one_value", 1, 1, 1, 1, {0, 0, 0, 0}},
                             Case{"larger_unequal", 37, 29, 41, 23, {-20, -11, 30, 15}},
                             Case{"axisfind_like", 64, 24, 64, 24, {-12, -2, 12, 2}}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Image 2 is image 1 displaced by (dx, dy): at that shift the overlap holds
// equal values, so the value is 0 up to rounding, and the smallest.
TEST(RMSD, DisplacedCopyIsFoundAtItsShift) {
  const int dx = 4, dy = -3;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0, 1);
  Image a = MakeImage(40, 30);
  for (double& v : a.values) v = u(gen);
  Image b = MakeImage(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      bool inside = x + dx < 40 && y + dy >= 0;
      b.values[size_t(y) * 40 + x] = inside ? a.At(x + dx, y + dy) : u(gen);
    }
  Range r = {-6, -5, 6, 5};
  std::vector<double> t = Table(a, b, r);
  ASSERT_FALSE(t.empty());
  size_t at = static_cast<size_t>(dy - r.ymin) * 13 + (dx - r.xmin);
  EXPECT_LT(t[at], 1e-6);
  EXPECT_EQ(std::min_element(t.begin(), t.end()) - t.begin(), static_cast<ptrdiff_t>(at));
  ExpectDirectValues(a, b, r);
}

// Identical images: every value at (0, 0) is 0 up to rounding; where
// rounding leaves S' - 2K' at or below 0 the zero rule makes it exactly 0,
// never a value that is no number.
TEST(RMSD, IdenticalImagesGiveZeroAtTheZeroShift) {
  int exact = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    int w = 5 + static_cast<int>(seed % 17), h = 3 + static_cast<int>(seed % 11);
    Image a = MakeImage(w, h);
    for (double& v : a.values) v = u(gen);
    std::vector<double> t = Table(a, a, {-2, -1, 2, 1});
    ASSERT_EQ(t.size(), 15u);
    double zero = t[7];
    EXPECT_TRUE(zero >= 0 && zero < 1e-6) << "seed " << seed << ": " << zero;
    if (zero == 0) ++exact;
  }
  EXPECT_GT(exact, 0) << "no case reached the zero rule";
}

TEST(RMSD, ZeroImagesGiveExactlyZeroEverywhere) {
  Image a = MakeImage(7, 5);
  Image b = MakeImage(6, 8);
  std::vector<double> t = Table(a, b, {-5, -7, 6, 4});
  ASSERT_EQ(t.size(), 12u * 12u);
  for (double v : t) ASSERT_EQ(v, 0.0);
}

// ---- axis set-up ----------------------------------------------------------------

struct SetUpCase {
  int size1, size2, min, max;
  ShiftAxis want;
};

TEST(SetUpAxis, WorkedExamples) {
  const SetUpCase cases[] = {
      // Shifts of one sign on images 10 columns wide.
      {10, 10, 3, 5, {3, 0, 7, 7, 0, 2, 16}},
      {10, 10, -5, -3, {0, 3, 7, 7, -2, 0, 16}},
      // 1000 columns, -100 .. 100: span 101.
      {1000, 1000, -100, 100, {0, 0, 1000, 1000, -100, 100, 2048}},
      // One column, one shift: the shortest transform.
      {1, 1, 0, 0, {0, 0, 1, 1, 0, 0, 2}},
      // Unequal sizes: only the columns that meet some shift are used.
      {13, 9, -8, 12, {0, 0, 13, 9, -8, 12, 32}},
      {13, 9, -3, 5, {0, 0, 13, 9, -3, 5, 32}},
      {20, 6, 2, 4, {2, 0, 8, 6, 0, 2, 16}},
      {6, 20, -4, -2, {0, 2, 6, 8, -2, 0, 16}},
      // axisfind's call: W = 1024, R = 102.
      {1024, 1024, -102, 102, {0, 0, 1024, 1024, -102, 102, 2048}},
      // The longest axis that can be had, and one beyond it.
      {1 << 29, 1 << 29, -1, 1, {0, 0, 1 << 29, 1 << 29, -1, 1, kMaxTransform}},
      {1 << 30, 1 << 30, -1, 1, {0, 0, 1 << 30, 1 << 30, -1, 1, 2 * kMaxTransform}},
  };
  for (const SetUpCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.size1) + " " + std::to_string(c.size2) + " " +
                 std::to_string(c.min) + " .. " + std::to_string(c.max));
    ShiftAxis a = SetUpAxis(c.size1, c.size2, c.min, c.max);
    EXPECT_EQ(a.first1, c.want.first1);
    EXPECT_EQ(a.first2, c.want.first2);
    EXPECT_EQ(a.used1, c.want.used1);
    EXPECT_EQ(a.used2, c.want.used2);
    EXPECT_EQ(a.lowest, c.want.lowest);
    EXPECT_EQ(a.highest, c.want.highest);
    EXPECT_EQ(a.length, c.want.length);
  }
}

// ---- no table ---------------------------------------------------------------------

// Rows that must never be read: the refusals come before any value is.
const double kNever[1] = {kNaN};
const double* const kNeverRows[1] = {kNever};

TEST(RMSD, AxisLongerThanTheLongestTransformGetsNoTable) {
  EXPECT_EQ(RMSD(1 << 30, 1, kNeverRows, 1 << 30, 1, kNeverRows, -1, 0, 1, 0), nullptr);
  EXPECT_EQ(RMSD(1, 1 << 30, kNeverRows, 1, 1 << 30, kNeverRows, 0, -1, 0, 1), nullptr);
  EXPECT_EQ(
      RMSD(2147483647, 1, kNeverRows, 2147483647, 1, kNeverRows, -2147483646, 0, 2147483646, 0),
      nullptr);
}

// Both lengths at the limit: the grid alone would be 2^64 bytes.
TEST(RMSD, GridBeyondAnyMemoryGetsNoTable) {
  EXPECT_EQ(RMSD(1 << 29, 1 << 29, kNeverRows, 1 << 29, 1 << 29, kNeverRows, -1, -1, 1, 1),
            nullptr);
}

TEST(RMSD, RangesWithoutAnOverlapEverywhereGetNoTable) {
  Image a = MakeImage(5, 4);
  Image b = MakeImage(3, 6);
  const Range bad[] = {
      {1, 0, 0, 0},    // empty horizontally
      {0, 1, 0, 0},    // empty vertically
      {-3, 0, 0, 0},   // xmin at -width2
      {0, 0, 5, 0},    // xmax at width1
      {0, -6, 0, 0},   // ymin at -height2
      {0, 0, 0, 4},    // ymax at height1
      {-9, -9, 9, 9},  // beyond on every side
  };
  for (const Range& r : bad) {
    SCOPED_TRACE(std::to_string(r.xmin) + " " + std::to_string(r.ymin) + " " +
                 std::to_string(r.xmax) + " " + std::to_string(r.ymax));
    EXPECT_TRUE(Table(a, b, r).empty());
  }
  EXPECT_EQ(RMSD(0, 4, a.rows.data(), 3, 6, b.rows.data(), 0, 0, 0, 0), nullptr);
  EXPECT_EQ(RMSD(5, 4, a.rows.data(), 3, 0, b.rows.data(), 0, 0, 0, 0), nullptr);
  // The extreme shifts that still overlap in one corner value are fine.
  EXPECT_EQ(Table(a, b, {-2, -5, 4, 3}).size(), 7u * 9u);
}

}  // namespace
