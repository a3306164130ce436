// projslope as its users run it: projection files are built here, the
// program is spawned on them as named files and through pipes, and every
// output is compared bit for bit with a plain computation of the central
// difference written in this file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <string>
#include <vector>

#include "support.h"

namespace {

const char kUsage[] = "usage : projslope XP.bin {Dr} DP.bin";

// ---- the plain computation --------------------------------------------------------

// Each row continued beyond its ends by its negated edge values:
// x[-1] = -x[0] and x[width] = -x[width - 1].
std::vector<double> Slopes(const std::vector<double>& values, int width, double dr) {
  std::vector<double> d(values.size());
  for (size_t start = 0; start + width <= values.size(); start += width) {
    const double* x = &values[start];
    for (int k = 0; k < width; ++k) {
      double next = k == width - 1 ? -x[width - 1] : x[k + 1];
      double prev = k == 0 ? -x[0] : x[k - 1];
      d[start + k] = (next - prev) * 0.5 / dr;
    }
  }
  return d;
}

// ---- checks -----------------------------------------------------------------------------

// Bit for bit, but a NaN matches any NaN, whose sign and payload the
// processor chooses.
void ExpectSameValuesAnyNaN(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size()) << "number of values";
  for (size_t i = 0; i < got.size(); ++i) {
    bool same = Bits(got[i]) == Bits(want[i]) || (std::isnan(got[i]) && std::isnan(want[i]));
    if (!same) {
      ADD_FAILURE() << "first difference at value " << i << ": got " << std::setprecision(17)
                    << got[i] << ", want " << want[i];
      return;
    }
  }
}

// The whole output: the header line, then exactly the values (any NaN for a
// NaN), nothing after.
void ExpectProjectionAnyNaN(const std::string& bytes, int width, int height, int projections,
                            const std::vector<double>& values) {
  Projection got = ParseProjection(bytes);
  EXPECT_EQ(got.headerLine, ProjectionLine(width, height, projections));
  EXPECT_EQ(got.trailingBytes, 0u);
  ExpectSameValuesAnyNaN(got.values, values);
}

std::vector<double> RandomValues(size_t count, uint32_t seed) {
  return UniformValues(count, seed, -100.0, 100.0);
}

// The two forms of the command line: Dr given or not.
std::vector<std::string> Args(const std::string& in, const std::string& out,
                              const char* dr = nullptr) {
  if (dr) return {in, dr, out};
  return {in, out};
}

// ---- values -------------------------------------------------------------------------

TEST(ProjslopeRows, WorkedRows) {
  struct Case {
    const char* name;
    std::vector<double> row;
    const char* dr;  // nullptr: not given, 1
    std::vector<double> want;
  };
  const Case cases[] = {
      {"1 2 4", {1, 2, 4}, "1", {1.5, 1.5, -3}},
      {"1 2 4, no Dr", {1, 2, 4}, nullptr, {1.5, 1.5, -3}},
      {"1 2 4, Dr 2", {1, 2, 4}, "2", {0.75, 0.75, -1.5}},
      {"width 1", {5.5}, "3", {0}},
      {"width 1, negative", {-0.25}, nullptr, {0}},
      {"constant", {2, 2, 2, 2}, "0.5", {4, 0, 0, -4}},
      {"width 2", {3, 10}, nullptr, {6.5, -6.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int width = static_cast<int>(c.row.size());
    RunResult r = ::Run("projslope", Args("-", "-", c.dr), ProjectionBytes(width, 1, 1, c.row));
    ExpectSuccess(r);
    ExpectProjectionAnyNaN(r.out, width, 1, 1, c.want);
  }
}

enum Header { kThreeNumbers, kTwoNumbers };
enum Input { kNamed, kStdin };

struct ValueCase {
  const char* name;
  int width, height, projections;
  const char* dr;  // nullptr: the short form; otherwise read as atof reads it
  Header header;
  Input input;
  uint32_t seed;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class ProjslopeValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ProjslopeValues, MatchThePlainComputation) {
  const ValueCase& c = GetParam();
  size_t n = static_cast<size_t>(c.width) * c.height * c.projections;
  std::vector<double> values = RandomValues(n, c.seed);
  std::string bytes =
      c.header == kTwoNumbers
          ? std::to_string(c.width) + " " + std::to_string(c.height) + "\r\n" + DoubleBytes(values)
          : ProjectionBytes(c.width, c.height, c.projections, values);
  // Bytes behind the last value are never read: not even a whole double.
  bytes += "\x01\x02\x03";

  TempDir dir;
  bool fromStdin = c.input == kStdin;
  std::string in = fromStdin ? "-in" : dir.Path("xp.bin");
  if (!fromStdin) WriteFile(in, bytes);
  RunResult r = ::Run("projslope", Args(in, dir.Path("dp.bin"), c.dr), fromStdin ? bytes : "");
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "");
  double dr = c.dr ? std::atof(c.dr) : 1.0;
  ExpectProjectionAnyNaN(ReadFile(dir.Path("dp.bin")), c.width, c.height, c.projections,
                         Slopes(values, c.width, dr));
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, ProjslopeValues,
    ::testing::Values(
        // name, width, height, projections, Dr, header, input, seed
        ValueCase{"w7h5p3", 7, 5, 3, nullptr, kThreeNumbers, kNamed, 1},
        ValueCase{"w7h5p3_dr", 7, 5, 3, "0.37", kThreeNumbers, kNamed, 2},
        ValueCase{"w13h2p4_stdin", 13, 2, 4, "3", kThreeNumbers, kStdin, 3},
        ValueCase{"w1h6p2", 1, 6, 2, "0.1", kThreeNumbers, kNamed, 4},
        ValueCase{"w2h1p5_stdin", 2, 1, 5, nullptr, kThreeNumbers, kStdin, 5},
        ValueCase{"two_numbers", 9, 4, 1, "-2", kTwoNumbers, kNamed, 6},
        ValueCase{"two_numbers_stdin", 9, 4, 1, nullptr, kTwoNumbers, kStdin, 7},
        ValueCase{"wide", 5000, 3, 2, "1e-3", kThreeNumbers, kStdin, 8},
        // Dr is not checked: 0 or text that is no number divide by 0.
        ValueCase{"dr_zero", 6, 3, 2, "0", kThreeNumbers, kNamed, 9},
        ValueCase{"dr_word", 6, 3, 1, "fine", kThreeNumbers, kStdin, 10}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// The difference is halved before it is divided by Dr: the other order
// overflows here, and loses the smallest subnormal difference differently.
TEST(ProjslopeRows, DifferenceIsHalvedBeforeTheDivision) {
  struct Case {
    std::vector<double> row;
    const char* dr;
    double dr_value;
  };
  const double tiny = std::ldexp(1.0, -1074);
  const Case cases[] = {{{0, 1.5e308, 0}, "0.8", 0.8}, {{0, tiny, tiny, 0}, "0.5", 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dr);
    int width = static_cast<int>(c.row.size());
    RunResult r = ::Run("projslope", Args("-", "-", c.dr), ProjectionBytes(width, 1, 1, c.row));
    ExpectSuccess(r);
    std::vector<double> want = Slopes(c.row, width, c.dr_value);
    ASSERT_TRUE(std::isfinite(want[0]));
    ExpectProjectionAnyNaN(r.out, width, 1, 1, want);
  }
}

// Division by a zero Dr gives what IEEE arithmetic gives: infinities of the
// difference's sign, and NaN where the difference is 0.
TEST(ProjslopeRows, ZeroSpacingGivesInfinitiesAndNaN) {
  RunResult r = ::Run("projslope", Args("-", "-", "0"), ProjectionBytes(3, 1, 1, {2, 2, 2}));
  ExpectSuccess(r);
  std::vector<double> got = ParseProjection(r.out).values;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], HUGE_VAL);
  EXPECT_TRUE(std::isnan(got[1]));
  EXPECT_EQ(got[2], -HUGE_VAL);
}

TEST(ProjslopeStreams, DashMeansTheStandardStreamsAtBothEnds) {
  std::vector<double> values = RandomValues(4 * 3 * 2, 21);
  std::string bytes = ProjectionBytes(4, 3, 2, values);
  for (auto [in, out] : {std::pair{"-", "-"}, std::pair{"--", "-x"}}) {
    SCOPED_TRACE(std::string(in) + " " + out);
    RunResult r = ::Run("projslope", Args(in, out, "1.5"), bytes);
    ExpectSuccess(r);
    ExpectProjectionAnyNaN(r.out, 4, 3, 2, Slopes(values, 4, 1.5));
  }
}

// ---- failures ---------------------------------------------------------------------------

TEST(ProjslopeArguments, OtherCountsThanTwoOrThreeGiveTheUsage) {
  // The input does not exist: the count is checked before anything else.
  std::vector<std::string> all = {"missing.bin", "1", "dp.bin", "x", "y"};
  for (size_t n : {0, 1, 4, 5}) {
    SCOPED_TRACE(n);
    RunResult r = ::Run("projslope", std::vector<std::string>(all.begin(), all.begin() + n));
    ExpectFailure(r, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

// Every refusal before the output is opened leaves no output file, even when
// the output could not be created anyway.
TEST(ProjslopeArguments, InputFaultsComeBeforeTheOutput) {
  struct Case {
    const char* name;
    const char* input;  // nullptr: the input does not exist
    const char* message;
  };
  const Case cases[] = {
      {"missing input", nullptr, "file not found."},
      {"empty input", "", "bad projection data size."},
      {"empty line", "\n", "bad projection data size."},
      {"one number", "4\n", "bad projection data size."},
      {"words", "width height\n", "bad projection data size."},
      {"width 0", "0 3 1\n", "bad projection data size."},
      {"height negative", "4 -3\n", "bad projection data size."},
      {"projections 0", "4 3 0\n", "bad projection data size."},
      {"projections negative", "4\t3\t-2\n", "bad projection data size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.input) WriteFile(dir.Path("xp.bin"), c.input);
    for (const std::string& out : {dir.Path("dp.bin"), dir.Path("missing/dp.bin")}) {
      RunResult r = ::Run("projslope", Args(dir.Path("xp.bin"), out, "2"));
      ExpectFailure(r, c.message);
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(FileExists(out));
    }
  }
}

TEST(ProjslopeArguments, UncreatableOutputIsReportedWithoutItsPath) {
  TempDir dir;
  WriteFile(dir.Path("xp.bin"), ProjectionBytes(3, 2, 1, RandomValues(6, 31)));
  RunResult r = ::Run("projslope", Args(dir.Path("xp.bin"), dir.Path("missing/dp.bin")));
  ExpectFailure(r, "file not open.");
  EXPECT_EQ(r.out, "");
}

// A row that cannot be held: one row of 10^8 values takes 800 MB, and the
// program is given about 200 MB.
TEST(ProjslopeArguments, RowThatCannotBeHeldIsRefusedBeforeTheOutput) {
  TempDir dir;
  WriteFile(dir.Path("xp.bin"), "100000000\t1\t1\n");
  RunResult r =
      RunWithLittleMemory("projslope", {dir.Path("xp.bin"), dir.Path("dp.bin")}, {200000, 200});
  ExpectFailure(r, "memory allocation error.");
  EXPECT_FALSE(FileExists(dir.Path("dp.bin")));
}

// Input that ends inside a row: the output holds the header and every
// complete row before it, nothing of the broken row.
TEST(ProjslopeStreams, ShortInputKeepsTheCompleteRows) {
  const int width = 5, height = 3, projections = 2;
  std::vector<double> values = RandomValues(width * height * projections, 41);
  for (size_t keep : {size_t{0}, size_t{4}, size_t{width * 4}, values.size() - 1}) {
    SCOPED_TRACE("values in the input: " + std::to_string(keep));
    std::vector<double> kept(values.begin(), values.begin() + keep);
    std::string bytes = ProjectionBytes(width, height, projections, kept);
    if (keep > 0) bytes += "\x07\x07";  // part of one more value
    std::vector<double> complete(kept.begin(), kept.begin() + keep / width * width);
    for (bool fromStdin : {false, true}) {
      SCOPED_TRACE(fromStdin ? "standard input" : "named input");
      TempDir dir;
      std::string in = fromStdin ? "-" : dir.Path("xp.bin");
      if (!fromStdin) WriteFile(in, bytes);
      RunResult r = ::Run("projslope", Args(in, dir.Path("dp.bin"), "0.5"), fromStdin ? bytes : "");
      ExpectFailure(r, "projection data read error.");
      std::string header = ProjectionLine(width, height, projections);
      EXPECT_EQ(ReadFile(dir.Path("dp.bin")), header + DoubleBytes(Slopes(complete, width, 0.5)));
    }
  }
}

// An output that cannot take its bytes must not pass for a complete one.
TEST(ProjslopeStreams, AFailedWriteIsReported) {
  std::string bytes = ProjectionBytes(4, 3, 2, RandomValues(24, 51));
  RunResult r = ::Run("projslope", Args("-", "/dev/full"), bytes);
  ExpectFailure(r, "/dev/full : file write error.");
  r = RunWithFullStdout("projslope", Args("-", "-dp", "2"), bytes);
  ExpectFailure(r, "-dp : file write error.");
}

}  // namespace
