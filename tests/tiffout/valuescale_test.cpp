// The value scale shared by projraster and gridraster: its tests in their
// order, the rounding of halves, values that are not numbers, and the
// in-place mapping of a row of doubles to samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "valuerange.h"
#include "valuescale.h"

namespace {

ValueScale Fixed(double base, double step, int bits) {
  ValueScale s;
  s.base = base;
  s.step = step;
  s.maxValue = MaxSample(bits);
  s.upper = s.maxValue * s.step + s.base;
  return s;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(ValueScale, LargestSamples) {
  EXPECT_EQ(MaxSample(1), 1);
  EXPECT_EQ(MaxSample(8), 255);
  EXPECT_EQ(MaxSample(12), 4095);
  EXPECT_EQ(MaxSample(16), 65535);
}

TEST(ValueScale, WorkedValues) {
  ValueScale s = Fixed(0, 1, 8);
  EXPECT_EQ(s.upper, 255.0);
  const double values[] = {-3, 0, 0.49, 0.5, 254.4, 254.6, 255, 300};
  const uint16_t samples[] = {0, 0, 0, 1, 254, 255, 255, 255};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(Sample(s, values[i]), samples[i]);
  }
}

TEST(ValueScale, RoundingAndEnds) {
  ValueScale s = Fixed(10, 0.5, 4);  // 0 at 10, 15 from 17.5 on
  EXPECT_EQ(s.upper, 17.5);
  EXPECT_EQ(Sample(s, 10.25), 1);  // half a unit rounds up
  EXPECT_EQ(Sample(s, 10.24), 0);
  EXPECT_EQ(Sample(s, 17.25), 15);  // 14.5 rounds up to the largest
  EXPECT_EQ(Sample(s, 17.2), 14);
  EXPECT_EQ(Sample(s, 17.5), 15);
  EXPECT_EQ(Sample(s, 1e300), 15);
  EXPECT_EQ(Sample(s, kInf), 15);
  EXPECT_EQ(Sample(s, -kInf), 0);
  ValueScale one = Fixed(0, 1, 1);  // 1 from 0.5 on
  const double values[] = {-1.0, 0.2, 0.49, 0.5, 0.7, 1.0, 2.0};
  const uint16_t samples[] = {0, 0, 0, 1, 1, 1, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Sample(one, values[i]), samples[i]) << values[i];
}

TEST(ValueScale, NotANumber) {
  EXPECT_EQ(Sample(Fixed(0, 1, 16), kNaN), 0);
  // A scale made from values that are not numbers maps everything to 0.
  ValueScale s{kNaN, kNaN, 255, kNaN};
  for (double v : {-1.0, 0.0, 5.0, kNaN, kInf}) EXPECT_EQ(Sample(s, v), 0) << v;
}

// An automatic scale over values that span more than the doubles hold: the
// step is infinite, so every value between base and upper gives the quotient
// 0 and the sample 0. The sanitizer build checks that no sample comes from an
// undefined conversion on the way.
TEST(ValueScale, InfiniteStep) {
  ValueScale s;
  s.base = -1e308;
  s.maxValue = 65535;
  s.step = (1e308 - -1e308) / s.maxValue;
  s.upper = 1e308;
  ASSERT_TRUE(std::isinf(s.step));
  const double values[] = {-1e308, -1.0, 0.0, 1.0, 9e307, 1e308};
  const uint16_t samples[] = {0, 0, 0, 0, 0, 65535};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Sample(s, values[i]), samples[i]) << values[i];
}

TEST(ValueScale, MapRowInPlace) {
  std::vector<double> values = {-3, 0, 0.49, 0.5, 254.4, 254.6, 255, 300, kNaN};
  const uint16_t samples[] = {0, 0, 0, 1, 254, 255, 255, 255, 0};
  void* row = std::malloc(values.size() * sizeof(double));
  ASSERT_NE(row, nullptr);
  std::memcpy(row, values.data(), values.size() * sizeof(double));
  MapRow(Fixed(0, 1, 8), row, values.size());
  std::vector<uint16_t> got(values.size());
  std::memcpy(got.data(), row, got.size() * sizeof(uint16_t));
  std::free(row);
  EXPECT_EQ(got, std::vector<uint16_t>(std::begin(samples), std::end(samples)));
}

namespace {

// The sample of v by the tests in their order, one value at a time, as the
// scale was first written: the reference for the mapping of whole rows.
uint16_t PlainSample(const ValueScale& s, double v) {
  if (!(v > s.base)) return 0;
  if (v >= s.upper) return static_cast<uint16_t>(s.maxValue);
  double q = std::floor((v - s.base) / s.step + 0.5);
  if (!(q >= 0)) return 0;
  if (q >= s.maxValue) return static_cast<uint16_t>(s.maxValue);
  return static_cast<uint16_t>(q);
}

// Values where the tests and the rounding meet their edges, and beyond.
std::vector<double> AwkwardValues() {
  std::vector<double> v = {kNaN,   -kNaN,   kInf,  -kInf, 0.0,     -0.0,  1e308, -1e308,
                           5e-324, -5e-324, 1.0,   -1.0,  0.5,     0.49,  254.5, 255.0,
                           10.25,  10.24,   17.25, 17.5,  65534.5, 65535, 65536, 3.0};
  uint32_t state = 12345;
  for (int i = 0; i < 200; ++i) {
    state = state * 1664525u + 1013904223u;
    v.push_back(static_cast<int32_t>(state) / 65536.0);
  }
  return v;
}

// Scales of every kind the programs make: fixed ones, automatic ones
// (including a step of 0 and an infinite one) and one of no number.
std::vector<ValueScale> AwkwardScales() {
  std::vector<ValueScale> scales = {Fixed(0, 1, 8),           Fixed(10, 0.5, 4),
                                    Fixed(-3.5, 0.0625, 16),  Fixed(0, 1, 1),
                                    Fixed(-1e308, 1e300, 16), Fixed(0, 5e-324, 12)};
  ValueScale flat{2.5, 0, 65535, 2.5};  // gridraster's automatic scale of equal values
  ValueScale wide{-1e308, (1e308 - -1e308) / 65535, 65535, 1e308};
  ValueScale none{kNaN, kNaN, 255, kNaN};
  scales.push_back(flat);
  scales.push_back(wide);
  scales.push_back(none);
  return scales;
}

}  // namespace

// Whole rows, every length up to three vector blocks and beyond (so every
// tail), against the value-by-value reference: the same sample for every
// value of every scale.
TEST(ValueScale, MapRowMatchesThePlainSample) {
  std::vector<double> pool = AwkwardValues();
  int scaleIndex = 0;
  for (const ValueScale& s : AwkwardScales()) {
    SCOPED_TRACE("scale " + std::to_string(scaleIndex++));
    for (size_t width = 0; width <= 27; ++width) {
      for (size_t start = 0; start + width <= pool.size(); start += width + 1) {
        std::vector<double> row(pool.begin() + start, pool.begin() + start + width);
        std::vector<double> mapped = row;
        MapRow(s, mapped.data(), width);
        std::vector<uint16_t> got(width);
        if (width > 0) std::memcpy(got.data(), mapped.data(), width * sizeof(uint16_t));
        for (size_t x = 0; x < width; ++x)
          ASSERT_EQ(got[x], PlainSample(s, row[x])) << "width " << width << ", value " << row[x];
        // Behind the samples the row keeps the bytes of its values.
        if (width > 0) {
          EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(mapped.data()) + 2 * width,
                                reinterpret_cast<const char*>(row.data()) + 2 * width, 6 * width),
                    0);
        }
      }
    }
  }
}

namespace {

// The range taken one value at a time, as valuerange.h's Widen does.
ValueRange PlainRange(const std::vector<double>& v) {
  ValueRange r{v[0], v[0]};
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] < r.low) {
      r.low = v[i];
    } else if (v[i] > r.high) {
      r.high = v[i];
    }
  }
  return r;
}

ValueRange FastRange(const std::vector<double>& v) {
  ValueRange r = RangeStart(v[0]);
  Widen(r, v.data() + 1, v.size() - 1);
  return r;
}

// Both ends in their bits, so that the sign of a zero and a NaN count too.
void ExpectSameRange(const std::vector<double>& v) {
  ValueRange want = PlainRange(v);
  ValueRange got = FastRange(v);
  EXPECT_EQ(std::memcmp(&got.low, &want.low, sizeof(double)), 0) << got.low << " " << want.low;
  EXPECT_EQ(std::memcmp(&got.high, &want.high, sizeof(double)), 0) << got.high << " " << want.high;
}

}  // namespace

TEST(ValueScale, WidenRangeMatchesOneByOne) {
  // Zeros of both signs where the ends are zeros: the first one taken is
  // the end, whichever lane of four it falls in.
  const std::vector<std::vector<double>> cases = {
      {5, 7, -0.0, 7, 7, 0.0, 7, 7, 7, 7},
      {5, 7, 0.0, 7, 7, -0.0, 7, 7, 7, 7},
      {-5, -7, 0.0, -7, -7, -0.0, -7, -7, -7, -7},
      {-5, -7, -0.0, -7, -7, 0.0, -7, -7, -7, -7},
      {0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0},
      {-0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      // Not a number first keeps both ends so; later ones change nothing.
      {kNaN, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
      {1, kNaN, 2, kNaN, 3, kNaN, -kInf, kNaN, kInf, kNaN, 0},
  };
  for (const auto& c : cases) ExpectSameRange(c);

  std::vector<double> pool = AwkwardValues();
  uint32_t state = 99;
  for (int round = 0; round < 3000; ++round) {
    state = state * 1664525u + 1013904223u;
    size_t n = 1 + (state >> 8) % 40;
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i) {
      state = state * 1664525u + 1013904223u;
      // Mostly small numbers and zeros, so that ends are often shared.
      uint32_t pick = (state >> 8) % 10;
      v.push_back(pick < 3   ? pool[(state >> 12) % 24]
                  : pick < 6 ? (pick % 2 ? 0.0 : -0.0)
                             : (state >> 20) % 5 - 2.0);
    }
    SCOPED_TRACE(round);
    ExpectSameRange(v);
  }
}
