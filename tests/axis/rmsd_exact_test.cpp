// The lane form of the transform and the shift RMSD built on it against the
// plain scalar code that they replaced. axisfind's table and its result must
// stay bit for bit what the plain transform gives, so that code is kept
// verbatim in reference_rmsd.inc as the measure: every value must come out
// with the same bits. The lane form only reorders butterflies that are
// independent of each other, so any difference at all (a fused or
// reassociated operation, a skipped multiplication by a twiddle of 1 or 0,
// a twiddle taken from the wrong place, a lane that reads its neighbour) is
// a fault.
//
// Inputs: random, wide-ranging, smooth, constant, signed zeros, impulses,
// integers, subnormal, huge, with an infinity or a NaN; the lanes hold four
// different inputs at once. The lengths reach past one lane block (256
// elements) to those whose later stages go one offset at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fft.h"
#include "rmsd.h"

namespace reference {
#include "reference_rmsd.inc"
}  // namespace reference

namespace {

uint64_t BitsOf(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Values from an integer generator of our own, so that every platform sees
// the same inputs.
struct Source {
  uint64_t state;
  double Next() {  // in [-1, 1)
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(static_cast<int64_t>(state >> 11) - (int64_t{1} << 52)) /
           static_cast<double>(int64_t{1} << 52);
  }
};

constexpr int kKinds = 12;

std::vector<Complex> Values(int kind, int n, Source& s) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Complex> x(n);
  for (int j = 0; j < n; ++j) {
    double t = static_cast<double>(j) / n;
    switch (kind) {
      case 0:
        x[j] = {s.Next(), s.Next()};
        break;
      case 1:
        x[j] = {std::ldexp(s.Next(), j % 97 - 48), std::ldexp(s.Next(), j % 89 - 44)};
        break;
      case 2:
        x[j] = {std::sin(18.84955592153876 * t), std::exp(-40 * (t - 0.5) * (t - 0.5))};
        break;
      case 3:
        x[j] = {0.75, -2.5};
        break;
      case 4:
        x[j] = {j % 3 ? 0.0 : -0.0, j % 2 ? -0.0 : 0.0};
        break;
      case 5:
        x[j] = {j == 0 ? 1.0 : 0.0, j == n / 3 ? -3.0 : -0.0};
        break;
      case 6:
        x[j] = {std::floor(s.Next() * 4096), std::floor(s.Next() * 4096)};
        break;
      case 7:
        x[j] = {s.Next() * 1e-310, s.Next() * 4e-320};
        break;
      case 8:
        x[j] = {s.Next() * 1e300, s.Next() * 1e300};
        break;
      case 9:
        x[j] = {j < n / 2 ? s.Next() : 0.0, j < n / 2 ? s.Next() : 0.0};
        break;
      case 10:
        x[j] = {j == n / 2 ? inf : s.Next(), s.Next()};
        break;
      case 11:
        x[j] = {s.Next(), j == 1 % n ? nan : s.Next()};
        break;
    }
  }
  return x;
}

// ---- the lane form of the transform ----------------------------------------------

struct LaneCase {
  int n;
  bool inverse;
  bool reorder;  // lanes filled in natural order and put in place by LaneReorder
};

void PrintTo(const LaneCase& c, std::ostream* os) {
  *os << "n" << c.n << (c.inverse ? "_inverse" : "_forward") << (c.reorder ? "_reorder" : "");
}

class LaneForm : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneForm, EqualsThePlainTransformBitForBit) {
  const LaneCase& c = GetParam();
  const int n = c.n;
  std::vector<Complex> table(2 * static_cast<size_t>(n));
  TwiddleTable(n, table.data());
  std::vector<reference::Complex> plainTable(2 * static_cast<size_t>(n));
  reference::TwiddleTable(n, plainTable.data());
  const size_t row = 2 * kLanes;
  std::vector<double> storage(row * LaneRowsFor(n) + 2);
  // 16-byte aligned, as the lane form needs.
  double* lanes = storage.data() + (reinterpret_cast<uintptr_t>(storage.data()) % 16 ? 1 : 0);
  Source s{static_cast<uint64_t>(n) * 7919};
  for (int kind = 0; kind < kKinds; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    std::vector<Complex> in[kLanes];
    std::vector<reference::Complex> want[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      in[l] = Values(l == 0 ? kind : (kind + 3 * l) % kKinds, n, s);
      for (const Complex& v : in[l]) want[l].push_back({v.re, v.im});
      reference::FFT(n, c.inverse ? reference::Direction::kInverse : reference::Direction::kForward,
                     plainTable.data(), want[l].data());
    }
    int r = 0;
    for (int i = 0; i < n; ++i) {
      double* e = lanes + LaneIndex(c.reorder ? i : r) * row;
      for (int l = 0; l < kLanes; ++l) {
        e[l] = in[l][i].re;
        e[kLanes + l] = in[l][i].im;
      }
      if (i + 1 < n) r = NextReversed(r, n);
    }
    if (c.reorder) LaneReorder(n, lanes);
    LaneButterflies(n, c.inverse ? Direction::kInverse : Direction::kForward, table.data(), lanes);
    for (int l = 0; l < kLanes; ++l) {
      for (int i = 0; i < n; ++i) {
        const double* e = lanes + LaneIndex(i) * row;
        ASSERT_EQ(BitsOf(e[l]), BitsOf(want[l][i].re)) << "lane " << l << ", index " << i;
        ASSERT_EQ(BitsOf(e[kLanes + l]), BitsOf(want[l][i].im)) << "lane " << l << ", index " << i;
      }
    }
  }
}

std::vector<LaneCase> LaneCases() {
  std::vector<LaneCase> cases;
  for (int n = 1; n <= 65536; n *= 2)
    for (bool inverse : {false, true})
      for (bool reorder : {false, true}) cases.push_back({n, inverse, reorder});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, LaneForm, ::testing::ValuesIn(LaneCases()),
                         [](const ::testing::TestParamInfo<LaneCase>& info) {
                           std::string name = "n" + std::to_string(info.param.n);
                           name += info.param.inverse ? "_inverse" : "_forward";
                           return name + (info.param.reorder ? "_reorder" : "");
                         });

// ---- the shift RMSD ---------------------------------------------------------------

struct Image {
  int width, height;
  std::vector<double> values;
  std::vector<const double*> rows;
};

constexpr int kImageKinds = 6;

Image MakeImage(int width, int height, int kind, Source& s) {
  Image im{width, height, std::vector<double>(static_cast<size_t>(width) * height), {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      double v = 0;
      switch (kind) {
        case 0:
          v = 1.5 * s.Next() + 0.5;
          break;
        case 1:
          v = std::sin(7 * fx) * std::cos(3 * fy) + 2;
          break;
        case 2:
          v = 1.5;
          break;
        case 3:
          v = 0;
          break;
        case 4:
          v = std::floor(s.Next() * 1000);
          break;
        case 5:
          v = s.Next() * 1e120;
          break;
      }
      im.values[static_cast<size_t>(y) * width + x] = v;
    }
  }
  for (int y = 0; y < height; ++y)
    im.rows.push_back(im.values.data() + static_cast<size_t>(y) * width);
  return im;
}

struct ShiftCase {
  const char* name;
  int w1, h1, w2, h2;
  int xmin, ymin, xmax, ymax;
};

void PrintTo(const ShiftCase& c, std::ostream* os) {
  *os << c.name;
}

class ExactShifts : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ExactShifts, TableEqualsThePlainComputationBitForBit) {
  const ShiftCase& c = GetParam();
  const size_t entries = static_cast<size_t>(c.xmax - c.xmin + 1) * (c.ymax - c.ymin + 1);
  Source s{static_cast<uint64_t>(c.w1) * 1000003 + c.h2};
  for (int k1 = 0; k1 < kImageKinds; ++k1) {
    for (int k2 : {k1, (k1 + 1) % kImageKinds}) {
      SCOPED_TRACE("kinds " + std::to_string(k1) + "/" + std::to_string(k2));
      Image a = MakeImage(c.w1, c.h1, k1, s);
      Image b = MakeImage(c.w2, c.h2, k2, s);
      double* got = RMSD(a.width, a.height, a.rows.data(), b.width, b.height, b.rows.data(), c.xmin,
                         c.ymin, c.xmax, c.ymax);
      double* want = reference::RMSD(a.width, a.height, a.rows.data(), b.width, b.height,
                                     b.rows.data(), c.xmin, c.ymin, c.xmax, c.ymax);
      ASSERT_NE(got, nullptr);
      ASSERT_NE(want, nullptr);
      size_t e = 0;
      while (e < entries && BitsOf(got[e]) == BitsOf(want[e])) ++e;
      if (e < entries) ADD_FAILURE() << "entry " << e << ": got " << got[e] << ", want " << want[e];
      std::free(got);
      std::free(want);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ExactShifts,
    ::testing::Values(
        // name, width1, height1, width2, height2, xmin, ymin, xmax, ymax
        ShiftCase{"both_signs_widest", 13, 7, 9, 11, -8, -10, 12, 6},
        ShiftCase{"both_signs_lopsided", 21, 16, 30, 9, -1, -8, 17, 0},
        ShiftCase{"x_negative_y_both", 10, 6, 10, 8, -5, -4, -3, 2},
        ShiftCase{"x_positive_y_negative", 15, 5, 8, 11, 1, -10, 14, -1},
        ShiftCase{"one_shift_zero", 9, 6, 11, 4, 0, 0, 0, 0},
        ShiftCase{"nx2_one_column", 1, 5, 1, 3, 0, -2, 0, 4},
        ShiftCase{"ny2_one_row", 6, 1, 4, 1, -3, 0, 5, 0},
        ShiftCase{"nx2_ny2_one_value", 1, 1, 1, 1, 0, 0, 0, 0},
        ShiftCase{"nx4_one_middle_column", 2, 3, 2, 3, -1, -1, 1, 1},
        ShiftCase{"rows_not_a_multiple_of_the_lanes", 45, 7, 45, 7, -9, -3, 9, 3},
        ShiftCase{"larger_unequal", 37, 29, 41, 23, -20, -11, 30, 15},
        // Past one lane block (256 elements) on either axis.
        ShiftCase{"axisfind_like", 1000, 130, 1000, 130, -100, -6, 100, 6},
        ShiftCase{"tall_unequal", 3, 700, 2, 650, -1, -300, 2, 200},
        ShiftCase{"one_sign_big", 300, 100, 280, 120, 20, -60, 90, -5}),
    [](const ::testing::TestParamInfo<ShiftCase>& info) { return std::string(info.param.name); });

}  // namespace
