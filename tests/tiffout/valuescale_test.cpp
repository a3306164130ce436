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
