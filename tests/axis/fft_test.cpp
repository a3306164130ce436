// The transform against a plain DFT at every length it takes up to 1024, in
// both directions, and its identities. The DFT sums in long double with the
// angle reduced to (jk mod n) / n, so that its own error is far below that
// of the transform under test.
//
// Tolerance: an output of either the FFT or the DFT is at most the sum of
// the input magnitudes, sum|x|; every FFT output must lie within
// 1e-15 * sum|x| of the DFT (about 4.5 ulps of the largest possible output;
// the errors seen stay below 1.5e-16 * sum|x| at every length). Where the
// result is exact (length 1 and 2, the forward transform of an impulse at 0)
// it is compared exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fft.h"
#include "support.h"

namespace {

constexpr long double kPiL = 3.141592653589793238462643383279502884L;
constexpr double kTolerance = 1e-15;

std::vector<Complex> Table(int n) {
  std::vector<Complex> t(2 * static_cast<size_t>(n));
  TwiddleTable(n, t.data());
  return t;
}

std::vector<Complex> Transform(std::vector<Complex> x, Direction d) {
  int n = static_cast<int>(x.size());
  std::vector<Complex> t = Table(n);
  FFT(n, d, t.data(), x.data());
  return x;
}

// e^(sign 2 pi i m / n), m taken modulo n first.
void Root(int64_t m, int n, int sign, long double* re, long double* im) {
  long double a = 2 * kPiL * static_cast<long double>(m % n) / n;
  *re = std::cos(a);
  *im = sign * std::sin(a);
}

std::vector<Complex> PlainDft(const std::vector<Complex>& x, Direction d) {
  int n = static_cast<int>(x.size());
  int sign = d == Direction::kForward ? -1 : 1;
  std::vector<Complex> out(n);
  for (int k = 0; k < n; ++k) {
    long double sre = 0, sim = 0;
    for (int j = 0; j < n; ++j) {
      long double wre, wim;
      Root(int64_t{j} * k, n, sign, &wre, &wim);
      sre += x[j].re * wre - x[j].im * wim;
      sim += x[j].re * wim + x[j].im * wre;
    }
    out[k] = {static_cast<double>(sre), static_cast<double>(sim)};
  }
  return out;
}

double SumOfMagnitudes(const std::vector<Complex>& x) {
  double s = 0;
  for (const Complex& v : x) s += std::hypot(v.re, v.im);
  return s;
}

void ExpectNear(const std::vector<Complex>& got, const std::vector<Complex>& want, double bound) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    double e = std::hypot(got[k].re - want[k].re, got[k].im - want[k].im);
    if (!(e <= bound)) {
      ADD_FAILURE() << "index " << k << ": got (" << got[k].re << ", " << got[k].im << "), want ("
                    << want[k].re << ", " << want[k].im << "), error " << e << " > " << bound;
      return;
    }
  }
}

std::vector<Complex> RandomValues(int n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Complex> x(n);
  for (Complex& v : x) v = {u(gen), u(gen)};
  return x;
}

class Lengths : public ::testing::TestWithParam<int> {};

TEST_P(Lengths, MatchesThePlainDftInBothDirections) {
  int n = GetParam();
  std::vector<Complex> x = RandomValues(n, static_cast<uint32_t>(n));
  double bound = kTolerance * SumOfMagnitudes(x);
  {
    SCOPED_TRACE("forward");
    ExpectNear(Transform(x, Direction::kForward), PlainDft(x, Direction::kForward), bound);
  }
  {
    SCOPED_TRACE("inverse");
    ExpectNear(Transform(x, Direction::kInverse), PlainDft(x, Direction::kInverse), bound);
  }
}

TEST_P(Lengths, InverseOfForwardIsNTimesTheInput) {
  int n = GetParam();
  std::vector<Complex> x = RandomValues(n, 1000u + static_cast<uint32_t>(n));
  std::vector<Complex> back = Transform(Transform(x, Direction::kForward), Direction::kInverse);
  std::vector<Complex> want(n);
  for (int j = 0; j < n; ++j) want[j] = {n * x[j].re, n * x[j].im};
  ExpectNear(back, want, 2 * n * kTolerance * SumOfMagnitudes(x));
}

TEST_P(Lengths, ImpulseAtZeroGivesOnesAndBack) {
  int n = GetParam();
  std::vector<Complex> x(n, Complex{0, 0});
  x[0] = {1, 0};
  std::vector<Complex> ones = Transform(x, Direction::kForward);
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(ones[k].re, 1.0) << k;
    EXPECT_EQ(ones[k].im, 0.0) << k;
  }
  std::vector<Complex> want(n, Complex{0, 0});
  want[0] = {static_cast<double>(n), 0};
  ExpectNear(Transform(ones, Direction::kInverse), want, kTolerance * n);
}

// The sign convention: forward takes e^(+2 pi i j k0 / n) to n at k0, and
// inverse takes an impulse at k0 to e^(+2 pi i j k0 / n).
TEST_P(Lengths, PureFrequencyAndImpulseAtEveryIndex) {
  int n = GetParam();
  for (int k0 = 0; k0 < n; ++k0) {
    SCOPED_TRACE("k0 = " + std::to_string(k0));
    std::vector<Complex> wave(n);
    for (int j = 0; j < n; ++j) {
      long double re, im;
      Root(int64_t{j} * k0, n, 1, &re, &im);
      wave[j] = {static_cast<double>(re), static_cast<double>(im)};
    }
    std::vector<Complex> spike(n, Complex{0, 0});
    spike[k0] = {static_cast<double>(n), 0};
    ExpectNear(Transform(wave, Direction::kForward), spike, kTolerance * n);

    std::vector<Complex> unit(n, Complex{0, 0});
    unit[k0] = {1, 0};
    ExpectNear(Transform(unit, Direction::kInverse), wave, kTolerance);
    if (n > 64 && k0 > 8) break;  // every index up to 64, a few beyond
  }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, Lengths,
                         ::testing::Values(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "n" + std::to_string(info.param);
                         });

TEST(FFT, LengthOneLeavesTheValueInBothDirections) {
  Complex t[2];
  TwiddleTable(1, t);
  for (Direction d : {Direction::kForward, Direction::kInverse}) {
    Complex x = {0.1, -7.25};
    FFT(1, d, t, &x);
    EXPECT_EQ(Bits(x.re), Bits(0.1));
    EXPECT_EQ(Bits(x.im), Bits(-7.25));
  }
}

TEST(FFT, LengthTwoIsOneButterfly) {
  Complex t[4];
  TwiddleTable(2, t);
  for (Direction d : {Direction::kForward, Direction::kInverse}) {
    Complex x[2] = {{1.5, -2}, {0.25, 3}};
    FFT(2, d, t, x);
    EXPECT_EQ(x[0].re, 1.75);
    EXPECT_EQ(x[0].im, 1.0);
    EXPECT_EQ(x[1].re, 1.25);
    EXPECT_EQ(x[1].im, -5.0);
  }
}

// Entry k is (cos, sin) of (k * pi) / n in binary64, product first; entry
// k + n is exactly its negation.
TEST(TwiddleTable, EntriesAndTheirNegations) {
  const double pi = 3.141592653589793;
  for (int n : {1, 2, 4, 8, 1024, 4096}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    std::vector<Complex> t = Table(n);
    for (int k = 0; k < n; ++k) {
      double angle = static_cast<double>(k) * pi;
      angle /= n;
      ASSERT_EQ(Bits(t[k].re), Bits(std::cos(angle))) << k;
      ASSERT_EQ(Bits(t[k].im), Bits(std::sin(angle))) << k;
      ASSERT_EQ(Bits(t[k + n].re), Bits(-t[k].re)) << k;
      ASSERT_EQ(Bits(t[k + n].im), Bits(-t[k].im)) << k;
    }
  }
}

}  // namespace
