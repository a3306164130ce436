// The four integration programs as their users run them: gradient projection
// files are built here, the programs are spawned on them, and every output is
// compared with a plain computation written in this file (the tables and the
// filter from their formulas, the four matrix products as loops) and with
// the properties the integration has (a derivative of a sine series comes
// back as the series).
//
// The programs multiply their matrices with OpenBLAS, whose results vary in
// the last bits with the thread count and the processor's kernel. Values
// that pass through the products are therefore compared projection by
// projection with a relative tolerance: every value lies within kTolerance
// times the largest magnitude of the expected projection. Everything else
// (headers, messages, statuses, sizes, zeros) is compared exactly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <string>
#include <vector>

#include "support.h"
#include "watched.h"

namespace {

constexpr double kTolerance = 1e-10;
constexpr double kPi = 3.141592653589793;

// ---- the four builds ------------------------------------------------------------

struct Build {
  const char* program;
  bool spline;  // SplineFilter, else the RegularisedFilter with its TOP
  bool sine;    // central difference and sine analysis, else cosine analysis
};

const Build kSlopeint{"slopeint", false, false};
const Build kSpline{"slopeint_spline", true, false};
const Build kSine{"slopeint_sine", false, true};
const Build kSplineSine{"slopeint_spline_sine", true, true};
const Build kBuilds[] = {kSlopeint, kSpline, kSine, kSplineSine};

void PrintTo(const Build& b, std::ostream* os) {
  *os << b.program;
}

std::string Usage(const Build& b) {
  return b.spline ? "usage : slopeint_spline DP.bin {Dx Dy} XP.bin"
                  : "usage : slopeint DP.bin {Dx Dy} TOP XP.bin";
}

// The command line: input, the intervals in the long form, TOP for the
// regularised builds, output.
std::vector<std::string> Args(const Build& b, const std::string& in, const std::string& out,
                              const char* dx = nullptr, const char* dy = nullptr,
                              const char* top = "0") {
  std::vector<std::string> args = {in};
  if (dx) {
    args.push_back(dx);
    args.push_back(dy);
  }
  if (!b.spline) args.push_back(top);
  args.push_back(out);
  return args;
}

// ---- the plain computation --------------------------------------------------------

using Image = std::vector<double>;  // rows of nx values, row-major

// Row k, column j: sin or cos of (j + 1/2) * pi * k / n.
Image Table(int n, bool cosine) {
  Image t(static_cast<size_t>(n) * n);
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) {
      double theta = (j + 0.5) * kPi * k / n;
      t[static_cast<size_t>(k) * n + j] = cosine ? std::cos(theta) : std::sin(theta);
    }
  }
  return t;
}

struct Grid {
  int nx, ny;
  double dx, dy;
};

double Kx(const Grid& g, int k) {
  return k / g.dx / g.nx;
}
double Ky(const Grid& g, int l) {
  return l / g.dy / g.ny;
}

// The filter in closed form; 0 on the first row and column.
Image Filter(const Build& b, const Grid& g, double top) {
  Image w(static_cast<size_t>(g.nx) * g.ny, 0.0);
  double n = static_cast<double>(g.nx) * g.ny;
  for (int l = 1; l < g.ny; ++l) {
    for (int k = 1; k < g.nx; ++k) {
      double kx = Kx(g, k), ky = Ky(g, l);
      double kx2 = kx * kx, ky2 = ky * ky;
      double v;
      if (b.spline) {
        v = -4 * kx * (kx2 + 2 * ky2) / (n * kPi * ky2 * ky2);
      } else {
        v = 4 * kx / (n * kPi * (kx2 + top * ky2));
      }
      if (b.sine) v /= -kPi * kx;
      w[static_cast<size_t>(l) * g.nx + k] = v;
    }
  }
  return w;
}

// Along the rows, the neighbours clamped to the row.
Image CentralDifference(const Image& r, const Grid& g) {
  Image d(r.size());
  for (int y = 0; y < g.ny; ++y) {
    const double* row = &r[static_cast<size_t>(y) * g.nx];
    for (int j = 0; j < g.nx; ++j) {
      double next = row[std::min(j + 1, g.nx - 1)];
      double prev = row[std::max(j - 1, 0)];
      d[static_cast<size_t>(y) * g.nx + j] = (next - prev) / (2 * g.dx);
    }
  }
  return d;
}

// Syt * (w o (Sy * G * Xt)) * Sx with plain loops.
Image Integrate(const Build& b, const Grid& g, double top, const Image& gradient) {
  const int nx = g.nx, ny = g.ny;
  Image sx = Table(nx, false), sy = Table(ny, false);
  Image x = b.sine ? sx : Table(nx, true);
  Image w = Filter(b, g, top);
  Image in = b.sine ? CentralDifference(gradient, g) : gradient;
  auto at = [nx](int row, int col) { return static_cast<size_t>(row) * nx + col; };
  Image t(in.size(), 0.0), s(in.size(), 0.0), u(in.size(), 0.0), out(in.size(), 0.0);
  for (int r = 0; r < ny; ++r)
    for (int k = 0; k < nx; ++k)
      for (int j = 0; j < nx; ++j) t[at(r, k)] += x[at(k, j)] * in[at(r, j)];
  for (int l = 0; l < ny; ++l)
    for (int k = 0; k < nx; ++k)
      for (int r = 0; r < ny; ++r) s[at(l, k)] += sy[static_cast<size_t>(l) * ny + r] * t[at(r, k)];
  for (size_t i = 0; i < s.size(); ++i) s[i] *= w[i];
  for (int l = 0; l < ny; ++l)
    for (int j = 0; j < nx; ++j)
      for (int k = 0; k < nx; ++k) u[at(l, j)] += s[at(l, k)] * sx[at(k, j)];
  for (int r = 0; r < ny; ++r)
    for (int j = 0; j < nx; ++j)
      for (int l = 0; l < ny; ++l)
        out[at(r, j)] += sy[static_cast<size_t>(l) * ny + r] * u[at(l, j)];
  return out;
}

// ---- inputs and checks --------------------------------------------------------------

std::vector<double> RandomValues(size_t count, uint32_t seed) {
  return UniformValues(count, seed, -1.0, 1.0);
}

// Projection p of a stack of them.
Image Slice(const std::vector<double>& values, size_t n, int p) {
  return Image(values.begin() + n * p, values.begin() + n * (p + 1));
}

void ExpectClose(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size()) << "number of values";
  double scale = 0;
  for (double v : want) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 0) << "the expected projection is all zeros";
  for (size_t i = 0; i < got.size(); ++i) {
    if (!(std::fabs(got[i] - want[i]) <= kTolerance * scale)) {
      ADD_FAILURE() << "first difference at value " << i << ": got " << std::setprecision(17)
                    << got[i] << ", want " << want[i] << " (largest expected " << scale << ")";
      return;
    }
  }
}

// The whole output: the header line announcing np projections, then the
// projections of `want` (all np of them unless the run failed), each close to
// its expected one, nothing after.
void ExpectIntegrated(const std::string& bytes, int nx, int ny, int np,
                      const std::vector<double>& want) {
  Projection got = ParseProjection(bytes);
  EXPECT_EQ(got.headerLine, ProjectionLine(nx, ny, np));
  EXPECT_EQ(got.trailingBytes, 0u);
  ASSERT_EQ(got.values.size(), want.size()) << "number of values";
  size_t n = static_cast<size_t>(nx) * ny;
  for (int p = 0; p < static_cast<int>(want.size() / n); ++p) {
    SCOPED_TRACE("projection " + std::to_string(p));
    ExpectClose(Slice(got.values, n, p), Slice(want, n, p));
  }
}

// Each projection of the stack through the plain computation.
std::vector<double> IntegrateAll(const Build& b, const Grid& g, double top,
                                 const std::vector<double>& values, int np) {
  size_t n = static_cast<size_t>(g.nx) * g.ny;
  std::vector<double> all;
  for (int p = 0; p < np; ++p) {
    Image one = Integrate(b, g, top, Slice(values, n, p));
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// ---- values -------------------------------------------------------------------------

enum Header { kThreeNumbers, kTwoNumbers };
enum Input { kNamed, kStdin };

struct ValueCase {
  const char* name;
  Build build;
  int nx, ny, np;
  const char* dx;  // nullptr: the short form
  const char* dy;
  const char* top;  // read as atof reads it
  Header header;
  Input input;
  uint32_t seed;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class SlopeintValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SlopeintValues, MatchThePlainComputation) {
  const ValueCase& c = GetParam();
  size_t n = static_cast<size_t>(c.nx) * c.ny;
  std::vector<double> values = RandomValues(n * c.np, c.seed);
  std::string bytes = c.header == kTwoNumbers ? std::to_string(c.nx) + "\t" + std::to_string(c.ny) +
                                                    "\n" + DoubleBytes(values)
                                              : ProjectionBytes(c.nx, c.ny, c.np, values);
  // Surplus values behind the last projection are never read.
  bytes += DoubleBytes(RandomValues(5, c.seed + 1000));

  TempDir dir;
  bool fromStdin = c.input == kStdin;
  std::string in = fromStdin ? "-" : dir.Path("dp.bin");
  if (!fromStdin) WriteFile(in, bytes);
  RunResult r =
      ::Run(c.build.program, Args(c.build, in, "-", c.dx, c.dy, c.top), fromStdin ? bytes : "");
  ExpectSuccess(r);

  Grid g{c.nx, c.ny, c.dx ? std::atof(c.dx) : 1.0, c.dy ? std::atof(c.dy) : 1.0};
  double top = c.build.spline ? 0 : std::atof(c.top);
  ExpectIntegrated(r.out, c.nx, c.ny, c.np, IntegrateAll(c.build, g, top, values, c.np));
}

INSTANTIATE_TEST_SUITE_P(Builds, SlopeintValues,
                         ::testing::Values(
                             // name, build, nx, ny, np, Dx, Dy, TOP, header, input, seed
                             ValueCase{"cosine_9x6_top0", kSlopeint, 9, 6, 3, nullptr, nullptr, "0",
                                       kThreeNumbers, kNamed, 1},
                             ValueCase{"cosine_7x10_long_top1", kSlopeint, 7, 10, 2, "0.5", "2",
                                       "1", kThreeNumbers, kNamed, 2},
                             ValueCase{"cosine_16x5_top2.5_stdin", kSlopeint, 16, 5, 2, nullptr,
                                       nullptr, "2.5", kThreeNumbers, kStdin, 3},
                             ValueCase{"cosine_5x8_two_numbers_top100", kSlopeint, 5, 8, 1, "3",
                                       "0.25", "100", kTwoNumbers, kNamed, 4},
                             ValueCase{"cosine_top_word", kSlopeint, 6, 4, 2, nullptr, nullptr,
                                       "flat", kThreeNumbers, kNamed, 5},
                             // Square: the two axes share one sine table.
                             ValueCase{"cosine_8x8_square", kSlopeint, 8, 8, 2, "0.5", "0.25",
                                       "1.5", kThreeNumbers, kNamed, 15},
                             ValueCase{"sine_8x8_square", kSine, 8, 8, 2, nullptr, nullptr, "0.5",
                                       kThreeNumbers, kStdin, 16},
                             ValueCase{"spline_sine_6x6_square", kSplineSine, 6, 6, 1, "1", "2",
                                       nullptr, kThreeNumbers, kNamed, 17},
                             ValueCase{"sine_9x6_top0", kSine, 9, 6, 3, nullptr, nullptr, "0",
                                       kThreeNumbers, kNamed, 6},
                             ValueCase{"sine_7x10_long_top1", kSine, 7, 10, 2, "0.5", "2", "1",
                                       kThreeNumbers, kStdin, 7},
                             ValueCase{"sine_13x3_top0.01", kSine, 13, 3, 2, nullptr, nullptr,
                                       "0.01", kThreeNumbers, kNamed, 8},
                             ValueCase{"sine_5x8_two_numbers_long_top7", kSine, 5, 8, 1, "1.5", "4",
                                       "7", kTwoNumbers, kNamed, 9},
                             ValueCase{"spline_9x6", kSpline, 9, 6, 3, nullptr, nullptr, nullptr,
                                       kThreeNumbers, kNamed, 10},
                             ValueCase{"spline_7x10_long", kSpline, 7, 10, 2, "0.5", "2", nullptr,
                                       kThreeNumbers, kStdin, 11},
                             ValueCase{"spline_12x4_two_numbers", kSpline, 12, 4, 1, nullptr,
                                       nullptr, nullptr, kTwoNumbers, kNamed, 12},
                             ValueCase{"spline_sine_9x6", kSplineSine, 9, 6, 3, nullptr, nullptr,
                                       nullptr, kThreeNumbers, kNamed, 13},
                             ValueCase{"spline_sine_11x7_long", kSplineSine, 11, 7, 2, "2", "0.75",
                                       nullptr, kThreeNumbers, kStdin, 14}),
                         [](const ::testing::TestParamInfo<ValueCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// ---- what the integration does ------------------------------------------------------------

class SlopeintBuilds : public ::testing::TestWithParam<Build> {};

std::string BuildName(const ::testing::TestParamInfo<Build>& info) {
  return info.param.program;
}

// With nx = ny = 2 the filter has one non-zero value, at frequency (1, 1);
// its worked value times the spectrum coefficient there, spread over the
// sine rows 1 of both axes, is the whole output.
TEST_P(SlopeintBuilds, TwoByTwoKeepsTheOneFrequencyWithItsWorkedWeight) {
  const Build& b = GetParam();
  double w11 =
      b.spline ? (b.sine ? 12 / (kPi * kPi) : -6 / kPi) : (b.sine ? -2 / (kPi * kPi) : 1 / kPi);
  Image in = {0.3, -1.25, 2.0, 0.5};
  Grid g{2, 2, 1, 1};
  Image a = b.sine ? CentralDifference(in, g) : in;
  Image x = Table(2, !b.sine), s = Table(2, false);
  double c11 = 0;
  for (int r = 0; r < 2; ++r)
    for (int j = 0; j < 2; ++j) c11 += s[2 + r] * a[r * 2 + j] * x[2 + j];
  Image want(4);
  for (int r = 0; r < 2; ++r)
    for (int j = 0; j < 2; ++j) want[r * 2 + j] = w11 * c11 * s[2 + r] * s[2 + j];

  RunResult r =
      ::Run(b.program, Args(b, "-", "-", nullptr, nullptr, "1"), ProjectionBytes(2, 2, 1, in));
  ExpectSuccess(r);
  ExpectIntegrated(r.out, 2, 2, 1, want);
}

// The input is the exact first-axis derivative of a double sine series
// sum a[l][k] Sy[l][r] Sx[k][j]: sum a[l][k] Sy[l][r] pi kx Cx[k][j]. It comes
// back as the series with every coefficient weighted by the filter's factor:
// kx^2 / (kx^2 + TOP ky^2), or -kx^2 (kx^2 + 2 ky^2) / ky^4 for the spline.
// The central difference of a cosine row k is exactly -sin(pi k / nx) / Dx
// times the sine row, so the sine builds add the factor sin(x) / x with
// x = pi k / nx.
TEST_P(SlopeintBuilds, DerivativeOfASineSeriesComesBackAsTheSeries) {
  const Build& b = GetParam();
  struct Case {
    int nx, ny;
    const char *dx, *dy, *top;
  };
  const Case cases[] = {{10, 7, "1", "1", "0"}, {6, 9, "0.5", "3", "2"}, {15, 4, "2", "0.5", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny) + ", Dx " + c.dx + ", Dy " +
                 c.dy + ", TOP " + c.top);
    Grid g{c.nx, c.ny, std::atof(c.dx), std::atof(c.dy)};
    double top = std::atof(c.top);
    Image sx = Table(c.nx, false), cx = Table(c.nx, true), sy = Table(c.ny, false);
    std::vector<double> a = RandomValues(static_cast<size_t>(c.nx) * c.ny, c.nx * 100 + c.ny);
    Image gradient(a.size(), 0.0), want(a.size(), 0.0);
    for (int l = 1; l < c.ny; ++l) {
      for (int k = 1; k < c.nx; ++k) {
        double kx = Kx(g, k), ky2 = Ky(g, l) * Ky(g, l);
        double coefficient = a[l * c.nx + k];
        double factor = b.spline ? -kx * kx * (kx * kx + 2 * ky2) / (ky2 * ky2)
                                 : kx * kx / (kx * kx + top * ky2);
        if (b.sine) factor *= std::sin(kPi * k / c.nx) / (kPi * k / c.nx);
        for (int r = 0; r < c.ny; ++r) {
          for (int j = 0; j < c.nx; ++j) {
            double syr = sy[l * c.ny + r];
            gradient[r * c.nx + j] += coefficient * syr * kPi * kx * cx[k * c.nx + j];
            want[r * c.nx + j] += coefficient * factor * syr * sx[k * c.nx + j];
          }
        }
      }
    }
    RunResult r = ::Run(b.program, Args(b, "-", "-", c.dx, c.dy, c.top),
                        ProjectionBytes(c.nx, c.ny, 1, gradient));
    ExpectSuccess(r);
    ExpectIntegrated(r.out, c.nx, c.ny, 1, want);
  }
}

// A single row or a single column has no represented frequency on that
// axis: the output is all zeros, but the whole input is still read.
TEST_P(SlopeintBuilds, WidthOrHeightOneGivesZeros) {
  const Build& b = GetParam();
  for (auto [nx, ny] : {std::pair{1, 6}, std::pair{7, 1}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(nx) + " x " + std::to_string(ny));
    size_t n = static_cast<size_t>(nx) * ny;
    std::vector<double> values = RandomValues(n * 3, 77);
    RunResult r =
        ::Run(b.program, Args(b, "-", "-", "2", "3", "1.5"), ProjectionBytes(nx, ny, 3, values));
    ExpectSuccess(r);
    Projection got = ParseProjection(r.out);
    EXPECT_EQ(got.headerLine, ProjectionLine(nx, ny, 3));
    EXPECT_EQ(got.trailingBytes, 0u);
    EXPECT_EQ(got.values, std::vector<double>(n * 3, 0.0));

    values.pop_back();
    r = ::Run(b.program, Args(b, "-", "-", "2", "3", "1.5"), ProjectionBytes(nx, ny, 3, values));
    ExpectFailure(r, "projection data read error.");
    EXPECT_EQ(r.out, ProjectionLine(nx, ny, 3) + DoubleBytes(std::vector<double>(n * 2, 0.0)));
  }
}

// Input that ends inside a projection: the complete projections before it
// are in the output, nothing of the broken one.
TEST_P(SlopeintBuilds, ShortInputKeepsTheCompleteProjections) {
  const Build& b = GetParam();
  const int nx = 6, ny = 5, np = 4;
  const size_t n = nx * ny;
  std::vector<double> values = RandomValues(n * np, 91);
  Grid g{nx, ny, 1, 1};
  std::vector<double> want = IntegrateAll(b, g, 0.5, values, 2);
  for (size_t keep : {n * 2, n * 3 - 1, n * 2 + 1}) {
    SCOPED_TRACE("values in the file: " + std::to_string(keep));
    std::string bytes =
        ProjectionBytes(nx, ny, np, std::vector<double>(values.begin(), values.begin() + keep));
    for (bool fromStdin : {false, true}) {
      SCOPED_TRACE(fromStdin ? "standard input" : "named input");
      TempDir dir;
      std::string in = fromStdin ? "-" : dir.Path("dp.bin");
      if (!fromStdin) WriteFile(in, bytes);
      RunResult r = ::Run(b.program, Args(b, in, dir.Path("xp.bin"), nullptr, nullptr, "0.5"),
                          fromStdin ? bytes : "");
      ExpectFailure(r, "projection data read error.");
      ExpectIntegrated(ReadFile(dir.Path("xp.bin")), nx, ny, np, want);
    }
  }
}

// A header that claims 5000 x 5000 values, in a file of a few bytes: the
// read error comes before the tables and the filter (200 MB each) are
// built, so the run touches a few MiB and a larger claim cannot exhaust the
// machine. The output header is already out, as it is for any short input.
// The claim is no larger because the address sanitizer writes bookkeeping
// for every block it hands out in proportion to the block's size.
TEST_P(SlopeintBuilds, HeaderClaimingMoreThanItsFileTouchesNoTableMemory) {
  constexpr long kTouchedKiB = 64 * 1024;
  const Build& b = GetParam();
  const std::string header = ProjectionLine(5000, 5000, 2);
  const std::string bytes = header + DoubleBytes({0.5, -1, 2}) + "abc";
  ASSERT_LT(LargestChildKiB(), kTouchedKiB) << "an earlier child was already this large";
  for (bool fromStdin : {false, true}) {
    SCOPED_TRACE(fromStdin ? "standard input" : "named input");
    TempDir dir;
    std::string in = fromStdin ? "-" : dir.Path("dp.bin");
    if (!fromStdin) WriteFile(in, bytes);
    RunResult r = RunWatched(b.program, Args(b, in, dir.Path("xp.bin"), "2", "0.5", "1"),
                             fromStdin ? bytes : "");
    ExpectFailure(r, "projection data read error.");
    EXPECT_LT(LargestChildKiB(), kTouchedKiB);
    EXPECT_EQ(ReadFile(dir.Path("xp.bin")), header);
  }
}

// With TOP = 0 the regularised filter no longer looks at the second axis,
// and a gradient sampled twice as far apart integrates to twice the values.
TEST(SlopeintIntervals, WithTopZeroDxScalesTheOutputAndDyDoesNothing) {
  const int nx = 8, ny = 6;
  std::vector<double> values = RandomValues(nx * ny * 2, 101);
  std::string bytes = ProjectionBytes(nx, ny, 2, values);
  for (const Build& b : {kSlopeint, kSine}) {
    SCOPED_TRACE(b.program);
    RunResult base = ::Run(b.program, Args(b, "-", "-", nullptr, nullptr, "0"), bytes);
    RunResult scaled = ::Run(b.program, Args(b, "-", "-", "2", "5", "0"), bytes);
    ExpectSuccess(base);
    ExpectSuccess(scaled);
    std::vector<double> doubled = ParseProjection(base.out).values;
    for (double& v : doubled) v *= 2;
    ExpectIntegrated(scaled.out, nx, ny, 2, doubled);
  }
}

// projslope continues each row by its negated edge values, which is how a
// sine row continues: its central difference of sine row k is exactly
// sin(pi k / nx) / Dr times cosine row k. A double sine series through
// projslope and then slopeint with Dx = Dr therefore comes back with each
// coefficient times s = sin(x) / x, x = pi k / nx (s^2 in the sine scheme,
// whose own central difference adds the same factor), and the TOP factor.
TEST(SlopeintWithProjslope, ASineSeriesComesBackThroughThePair) {
  struct Case {
    Build build;
    const char* top;
  };
  const int nx = 12, ny = 7;
  const char* dr = "0.6";
  Grid g{nx, ny, 0.6, 1};
  Image sx = Table(nx, false), sy = Table(ny, false);
  std::vector<double> a = RandomValues(nx * ny, 131);
  for (const Case& c : {Case{kSlopeint, "0"}, Case{kSlopeint, "1"}, Case{kSine, "0"}}) {
    SCOPED_TRACE(std::string(c.build.program) + ", TOP " + c.top);
    double top = std::atof(c.top);
    Image series(nx * ny, 0.0), want(nx * ny, 0.0);
    for (int l = 1; l < ny; ++l) {
      for (int k = 1; k < nx; ++k) {
        double x = kPi * k / nx;
        double s = c.build.sine ? std::pow(std::sin(x) / x, 2) : std::sin(x) / x;
        double kx2 = Kx(g, k) * Kx(g, k), ky2 = Ky(g, l) * Ky(g, l);
        double factor = s * kx2 / (kx2 + top * ky2);
        for (int r = 0; r < ny; ++r) {
          for (int j = 0; j < nx; ++j) {
            double v = a[l * nx + k] * sy[l * ny + r] * sx[k * nx + j];
            series[r * nx + j] += v;
            want[r * nx + j] += factor * v;
          }
        }
      }
    }
    RunResult slopes = ::Run("projslope", {"-", dr, "-"}, ProjectionBytes(nx, ny, 1, series));
    ExpectSuccess(slopes);
    RunResult r = ::Run(c.build.program, Args(c.build, "-", "-", dr, "1", c.top), slopes.out);
    ExpectSuccess(r);
    ExpectIntegrated(r.out, nx, ny, 1, want);
  }
}

// A negative TOP can make the regularised denominator exactly 0: for
// nx = ny = 2 and unit intervals kx^2 = ky^2 = 1/4, so TOP = -1 does. The
// infinite weight reaches every value; the run still succeeds.
TEST(SlopeintTop, ZeroDenominatorGivesNonFiniteValuesAndSucceeds) {
  for (const Build& b : {kSlopeint, kSine}) {
    SCOPED_TRACE(b.program);
    RunResult r = ::Run(b.program, Args(b, "-", "-", nullptr, nullptr, "-1"),
                        ProjectionBytes(2, 2, 1, {0.25, 1, -3, 2}));
    ExpectSuccess(r);
    Projection got = ParseProjection(r.out);
    EXPECT_EQ(got.headerLine, ProjectionLine(2, 2, 1));
    ASSERT_EQ(got.values.size(), 4u);
    for (double v : got.values) EXPECT_FALSE(std::isfinite(v)) << v;
  }
}

// ---- command line and messages ---------------------------------------------------------

TEST_P(SlopeintBuilds, OtherArgumentCountsGiveTheUsage) {
  const Build& b = GetParam();
  // The input does not exist: the count is checked before anything else.
  std::vector<std::string> all = {"missing.bin", "1", "1", "1", "1", "1", "1"};
  std::vector<size_t> counts =
      b.spline ? std::vector<size_t>{0, 1, 3, 5, 6} : std::vector<size_t>{0, 1, 2, 4, 6, 7};
  for (size_t n : counts) {
    SCOPED_TRACE(n);
    RunResult r = ::Run(b.program, std::vector<std::string>(all.begin(), all.begin() + n));
    ExpectFailure(r, Usage(b));
    EXPECT_EQ(r.out, "");
  }
}

// Dx, then Dy, then the input: a refused interval leaves even a missing
// input unopened, and no output is made.
TEST_P(SlopeintBuilds, IntervalsAreCheckedBeforeTheInput) {
  const Build& b = GetParam();
  struct Case {
    const char *dx, *dy;
    const char* message;
  };
  const Case cases[] = {
      {"0", "1", "bad detector interval."},      {"-2", "1", "bad detector interval."},
      {"wide", "1", "bad detector interval."},   {"", "1", "bad detector interval."},
      {"nan", "1", "bad detector interval."},    {"0", "-1", "bad detector interval."},
      {"1", "0", "bad detector interval."},      {"1", "-0.5", "bad detector interval."},
      {"0.5", "tall", "bad detector interval."}, {"1e-300", "7", "file not found."},
      {" 2.5", "+3", "file not found."},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Dx '") + c.dx + "', Dy '" + c.dy + "'");
    RunResult r =
        ::Run(b.program, Args(b, dir.Path("missing.bin"), dir.Path("xp.bin"), c.dx, c.dy, "1"));
    ExpectFailure(r, c.message);
    EXPECT_FALSE(FileExists(dir.Path("xp.bin")));
  }
}

// Headers that are refused, with the output in a folder that does not exist:
// the header is judged before the output is opened.
TEST_P(SlopeintBuilds, BadHeadersAreRefusedBeforeTheOutputIsOpened) {
  const Build& b = GetParam();
  const char* headers[] = {
      "",
      "\n",
      "4\n",
      "four three\n",
      "4 0 1\n",
      "0 3\n",
      "4 -3 2\n",
      "4 3 0\n",
      "4 3 -1\n",
      // the tables of the first or the second axis would need more than
      // 2^64 bytes
      "2147483647\t1\t1\n",
      "1\t2147483647\t1\n",
      "1518500250\t1\t1\n",
      "99999999999\t2\t1\n",
  };
  TempDir dir;
  for (const char* h : headers) {
    SCOPED_TRACE(std::string("header '") + h + "'");
    WriteFile(dir.Path("dp.bin"), std::string(h) + DoubleBytes(RandomValues(24, 5)));
    for (const std::string& out : {dir.Path("missing/xp.bin"), dir.Path("xp.bin")}) {
      RunResult r = ::Run(b.program, Args(b, dir.Path("dp.bin"), out, nullptr, nullptr, "1"));
      ExpectFailure(r, "bad projection data size.");
      EXPECT_FALSE(FileExists(out));
    }
  }
}

// Sizes that can be written down but not held (8 TiB for the first table,
// or 2^64 bytes less a little): the first table already fails, before the
// output is opened.
TEST_P(SlopeintBuilds, UnallocatableSizesAreRefusedBeforeTheOutputIsOpened) {
  const Build& b = GetParam();
  TempDir dir;
  for (const char* h : {"1048576\t1\t1\n", "1\t1048576\t1\n", "1518500249 2\n"}) {
    SCOPED_TRACE(std::string("header '") + h + "'");
    WriteFile(dir.Path("dp.bin"), h);
    for (const std::string& out : {dir.Path("missing/xp.bin"), dir.Path("xp.bin")}) {
      RunResult r = WithoutSanitizerWarnings(
          ::Run(b.program, Args(b, dir.Path("dp.bin"), out, nullptr, nullptr, "1")));
      ExpectFailure(r, "memory allocation error.");
      EXPECT_FALSE(FileExists(out));
    }
  }
}

TEST_P(SlopeintBuilds, UncreatableOutputIsReportedWithoutItsPath) {
  const Build& b = GetParam();
  TempDir dir;
  WriteFile(dir.Path("dp.bin"), ProjectionBytes(3, 2, 1, RandomValues(6, 8)));
  RunResult r =
      ::Run(b.program, Args(b, dir.Path("dp.bin"), dir.Path("missing/xp.bin"), "1", "1", "1"));
  ExpectFailure(r, "file not open.");
  EXPECT_EQ(r.out, "");
}

// An output that cannot take its bytes must not pass for a complete one.
TEST_P(SlopeintBuilds, AFailedWriteIsReported) {
  const Build& b = GetParam();
  std::string bytes = ProjectionBytes(4, 3, 2, RandomValues(24, 9));
  RunResult r = ::Run(b.program, Args(b, "-", "/dev/full"), bytes);
  ExpectFailure(r, "/dev/full : file write error.");
  r = RunWithFullStdout(b.program, Args(b, "-", "-out"), bytes);
  ExpectFailure(r, "-out : file write error.");
}

// ---- pipes ------------------------------------------------------------------------------

// Waits for a pipe to become readable. The limit only keeps a broken build
// from hanging the test run; nothing here measures time.
constexpr int kHangGuardMs = 60000;

bool ReadSome(int fd, std::string* sink) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, kHangGuardMs)) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return false;
  char buf[4096];
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return false;
  sink->append(buf, got);
  return true;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    ASSERT_GT(w, 0) << "the program stopped reading";
    done += w;
  }
}

// In a pipeline the output header leaves before the first projection has
// arrived: the input's header line alone is handed over, and only once the
// output header line is out do the values follow.
TEST_P(SlopeintBuilds, OutputHeaderLeavesBeforeTheFirstProjectionArrives) {
  const Build& b = GetParam();
  const int nx = 5, ny = 4, np = 2;
  std::vector<double> values = RandomValues(nx * ny * np, 111);
  std::string path = BinPath(b.program);
  std::vector<std::string> args = Args(b, "-", "-", "1", "2", "0.5");
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);

  std::string got;
  WriteAll(in[1], ProjectionLine(nx, ny, np));
  while (got.find('\n') == std::string::npos && ReadSome(out[0], &got)) {
  }
  EXPECT_EQ(got, ProjectionLine(nx, ny, np)) << "output before the values were sent";
  WriteAll(in[1], DoubleBytes(values));
  close(in[1]);
  while (ReadSome(out[0], &got)) {
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ExpectIntegrated(got, nx, ny, np, IntegrateAll(b, Grid{nx, ny, 1, 2}, 0.5, values, np));
}

INSTANTIATE_TEST_SUITE_P(All, SlopeintBuilds, ::testing::ValuesIn(kBuilds), BuildName);

}  // namespace
