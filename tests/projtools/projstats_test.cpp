// projstats as its users run it: projection files are built here, the
// program is spawned on them as a named file and through a pipe, and both
// array files are compared bit for bit with the row means and deviations
// computed in this file from their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Runs the program on projection data and checks its two result files, row means and row
// deviations, against RowStats or against hand-worked numbers. The fixture keeps input and outputs
// in one folder: RunStats writes xp.bin, spawns the program and leaves mean.bin and sd.bin to be
// read back. Refusals must leave neither file, while a failure on the second output must leave the
// first one complete, so the tests also fix the order in which results are written. Outputs
// persist between runs within a test, so ExpectNoOutput fits only tests whose earlier runs all
// failed.
const char kUsage[] = "usage : projstats XP.bin XP_mean XP_SD.bin";
const char kSize[] = "bad projection data size.";
const char kRead[] = "projection data read error.";

// Both vectors have height * projections entries in output order, so they can be passed to
// ExpectArray as they are.
struct Expected {
  std::vector<double> mean;  // [row][projection]
  std::vector<double> sd;
};

// One pass per row in reading order: S and Q summed from 0, then
// mean = S / W and sd = sqrt(Q / W - mean * mean), 0 where rounding drives
// the difference below 0.
Expected RowStats(const std::vector<double>& values, int width, int height, int projections) {
  Expected s;
  s.mean.assign(static_cast<size_t>(height) * projections, 0.0);
  s.sd = s.mean;
  for (int p = 0; p < projections; ++p) {
    for (int r = 0; r < height; ++r) {
      double sum = 0;
      double squares = 0;
      for (int k = 0; k < width; ++k) {
        // The cast makes the whole index size_t arithmetic. Rows lie one after another within a
        // projection: with width 4 and height 3, row 1 of projection 1 starts at (3 + 1) * 4 = 16.
        double v = values[(static_cast<size_t>(p) * height + r) * width + k];
        sum += v;
        squares += v * v;
      }
      double mean = sum / width;
      // For 1, 2, 3: S = 6, Q = 14, mean 2, difference 14 / 3 - 4 = 0.667, deviation 0.816. Keep
      // this order of operations, since an algebraically equal form can round to other bits.
      double difference = squares / width - mean * mean;
      s.mean[static_cast<size_t>(r) * projections + p] = mean;
      // A NaN difference fails the test < 0 and goes through sqrt, so it stays NaN instead of
      // turning into 0.
      s.sd[static_cast<size_t>(r) * projections + p] = difference < 0 ? 0.0 : std::sqrt(difference);
    }
  }
  return s;
}

std::vector<double> RandomValues(size_t count, uint32_t seed) {
  return UniformValues(count, seed, -1000, 1000);
}

class Projstats : public ::testing::Test {
 protected:
  // Runs projstats on the input as a named file, outputs in the folder.
  RunResult RunStats(const std::string& input) {
    // Replaces the previous input; the outputs of an earlier call are not removed first.
    WriteFile(In(), input);
    // Without the :: the name would resolve to the member Run of testing::Test.
    return ::Run("projstats", {In(), Mean(), SD()});
  }
  std::string In() const { return dir_.Path("xp.bin"); }
  std::string Mean() const { return dir_.Path("mean.bin"); }
  std::string SD() const { return dir_.Path("sd.bin"); }
  // Covers both places a result could leak to: the two files and standard output.
  void ExpectNoOutput(const RunResult& r) {
    EXPECT_FALSE(FileExists(Mean()));
    EXPECT_FALSE(FileExists(SD()));
    EXPECT_EQ(r.out, "");
  }

  TempDir dir_;
};

// ---- the values ---------------------------------------------------------------

enum class Source { kNamed, kPipe };

// Has to share the namespace of Source for googletest to find it when it prints a parameter.
void PrintTo(Source source, std::ostream* os) {
  *os << (source == Source::kNamed ? "named" : "pipe");
}

// Adds only the parameter interface, because Projstats already derives from testing::Test;
// TestWithParam would bring in a second Test base. The plain TEST_F tests can thus use the same
// fixture without running twice.
class ProjstatsInput : public Projstats, public ::testing::WithParamInterface<Source> {};

INSTANTIATE_TEST_SUITE_P(Inputs, ProjstatsInput, ::testing::Values(Source::kNamed, Source::kPipe),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           return info.param == Source::kNamed ? "named" : "pipe";
                         });

TEST_P(ProjstatsInput, EveryRowOfEveryProjection) {
  struct Shape {
    int width, height, projections;
  };
  // The last shapes hold more values than are read from the input at once.
  const Shape shapes[] = {{5, 4, 3},  {1, 3, 2},    {17, 1, 1},  {2, 6, 9},
                          {64, 3, 5}, {3, 3001, 2}, {9000, 2, 1}};
  uint32_t seed = 1;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + " x " +
                 std::to_string(s.projections));
    // The cast comes first so that the product is formed in size_t. The two largest shapes give 3
    // * 3001 * 2 = 18006 and 9000 * 2 = 18000 values, one with many short rows and one with rows
    // that are long themselves.
    std::vector<double> values =
        RandomValues(static_cast<size_t>(s.width) * s.height * s.projections, seed++);
    std::string input = ProjectionBytes(s.width, s.height, s.projections, values);
    RunResult r;
    if (GetParam() == Source::kPipe) {
      // Only the input is piped; the results still go to files, so standard output must be empty
      // for both sources.
      r = ::Run("projstats", {"-", Mean(), SD()}, input);
    } else {
      r = RunStats(input);
    }
    ExpectSuccess(r);
    EXPECT_EQ(r.out, "");
    Expected want = RowStats(values, s.width, s.height, s.projections);
    ExpectArray(ReadFile(Mean()), s.projections, s.height, want.mean);
    ExpectArray(ReadFile(SD()), s.projections, s.height, want.sd);
  }
}

TEST_F(Projstats, RowOneTwoThree) {
  RunResult r = RunStats(ProjectionBytes(3, 1, 1, {1, 2, 3}));
  ExpectSuccess(r);
  ExpectArray(ReadFile(Mean()), 1, 1, {2});
  // Written with the same operations as the formula, so the bits can match; a rounded decimal
  // would not do.
  ExpectArray(ReadFile(SD()), 1, 1, {std::sqrt(14.0 / 3 - 4)});
  std::vector<double> sd = BytesToDoubles(ReadFile(SD()).substr(ArrayLine(1, 1).size()));
  ASSERT_EQ(sd.size(), 1u);
  // Ties the result to a known decimal, independent of the expression used just above.
  EXPECT_NEAR(sd[0], 0.816497, 1e-6);
}

TEST_F(Projstats, WidthOneHasDeviationZero) {
  std::vector<double> values = {-3.25, 1e150, 0.1, 7};
  ExpectSuccess(RunStats(ProjectionBytes(1, 2, 2, values)));
  // Input order is -3.25 and 1e150 for projection 0, then 0.1 and 7 for projection 1; the output
  // puts the projections side by side, so 0.1 moves up to second place. The square of 1e150 is
  // 1e300, still finite, so Q / 1 - mean * mean is exactly 0 rather than NaN.
  ExpectArray(ReadFile(Mean()), 2, 2, {-3.25, 0.1, 1e150, 7});
  ExpectArray(ReadFile(SD()), 2, 2, {0, 0, 0, 0});
}

TEST_F(Projstats, RoundingBelowZeroGivesZeroNotNaN) {
  // Three equal values 0.1: Q / 3 - mean * mean comes out just below 0.
  std::vector<double> row = {0.1, 0.1, 0.1};
  double sum = 0, squares = 0;
  for (double v : row) {
    sum += v;
    squares += v * v;
  }
  double mean = sum / 3;
  // Guards the premise: if this arithmetic did not fall below 0, the test would pass without
  // touching the clamp.
  ASSERT_LT(squares / 3 - mean * mean, 0) << "the row no longer shows the rounding";

  // Next to it a row whose square root is taken, and a row holding a NaN,
  // which stays NaN: only a negative difference is rounding.
  std::vector<double> values = {0.1, 0.1, 0.1, 1, 2, 3, 1, std::nan(""), 3};
  // Width 3, height 3, one projection: three rows, hence one column of three results.
  ExpectSuccess(RunStats(ProjectionBytes(3, 3, 1, values)));
  std::vector<double> sd = BytesToDoubles(ReadFile(SD()).substr(ArrayLine(1, 3).size()));
  ASSERT_EQ(sd.size(), 3u);
  // Comparing bits tells 0.0 from -0.0, which == would treat as equal.
  EXPECT_EQ(Bits(sd[0]), Bits(0.0));
  EXPECT_EQ(Bits(sd[1]), Bits(std::sqrt(14.0 / 3 - 4)));
  // A NaN never equals itself and its payload is not fixed, so it is tested by kind rather than by
  // value.
  EXPECT_TRUE(std::isnan(sd[2]));
  std::vector<double> means = BytesToDoubles(ReadFile(Mean()).substr(ArrayLine(1, 3).size()));
  ASSERT_EQ(means.size(), 3u);
  EXPECT_EQ(Bits(means[0]), Bits(mean));
  EXPECT_EQ(Bits(means[1]), Bits(2.0));
  EXPECT_TRUE(std::isnan(means[2]));
}

// ---- the header ---------------------------------------------------------------

TEST_F(Projstats, TwoNumbersMeanOneProjection) {
  std::vector<double> values = {1, 2, 4, -1, 0, 1};
  // Sets the reference outputs that the header variants below must reproduce byte for byte.
  RunStats(ProjectionBytes(3, 2, 1, values));
  std::string mean = ReadFile(Mean());
  std::string sd = ReadFile(SD());
  // Two numbers with a tab, three with blanks, and two with leading and repeated blanks and a
  // carriage return before the newline.
  for (const std::string& header :
       {std::string("3\t2\n"), std::string("3 2 1\n"), std::string("  3   2\r\n")}) {
    SCOPED_TRACE(header);
    ExpectSuccess(RunStats(header + DoubleBytes(values)));
    EXPECT_EQ(ReadFile(Mean()), mean);
    EXPECT_EQ(ReadFile(SD()), sd);
  }
  // Checks the reference itself: (1 + 2 + 4) / 3 and (-1 + 0 + 1) / 3. The deviation file is held
  // to its size, the 4-byte line "1\t2\n" and two doubles.
  ExpectArray(mean, 1, 2, {7.0 / 3, 0});
  EXPECT_EQ(sd.substr(0, 4), "1\t2\n");
  EXPECT_EQ(sd.size(), 4 + 2 * sizeof(double));
}

TEST_F(Projstats, BadHeadersLeaveNoOutput) {
  // A missing, non-numeric, zero or negative size is refused. In the last header the width exceeds
  // a 32-bit int, but height 0 makes it bad however the width is read.
  const std::string headers[] = {
      "",        "\n",       "3\n",      "x 3 2\n", "0 2 1\n",          "3 0 1\n",
      "3 2 0\n", "3 2 -1\n", "-3 2 1\n", "3 -2\n",  "99999999999 0 1\n"};
  for (const std::string& header : headers) {
    SCOPED_TRACE("header " + header);
    // Six values follow the header, so data for a 3 x 2 projection is present and the complaint
    // must be about the sizes.
    RunResult r = RunStats(header + DoubleBytes({1, 2, 3, 4, 5, 6}));
    ExpectFailure(r, kSize);
    ExpectNoOutput(r);
  }
}

TEST_F(Projstats, SizesBeyondMemory) {
  // 2^62 rows of 8 bytes cannot be addressed at all; 2^60 can be asked for
  // but never given.
  RunResult r = RunStats("1\t2147483647\t2147483647\n");
  ExpectFailure(r, kSize);
  ExpectNoOutput(r);
  r = WithoutSanitizerWarnings(RunStats("1\t1073741824\t1073741824\n"));
  ExpectFailure(r, "memory allocation error.");
  ExpectNoOutput(r);
}

// ---- arguments and inputs -------------------------------------------------------

TEST_F(Projstats, ArgumentCountAndMissingInput) {
  // Exactly three arguments are accepted; the lists hold zero, one, two and four.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "b"}, {"a", "b", "c", "d"}}) {
    RunResult r = ::Run("projstats", args);
    ExpectFailure(r, kUsage);
    EXPECT_EQ(r.out, "");
  }
  RunResult r = ::Run("projstats", {dir_.Path("missing.bin"), Mean(), SD()});
  ExpectFailure(r, "file not found.");
  ExpectNoOutput(r);
}

TEST_F(Projstats, ShortInputLeavesNoOutput) {
  std::vector<double> values = RandomValues(24, 7);
  std::string full = ProjectionBytes(4, 3, 2, values);
  std::string large = ProjectionBytes(100, 90, 2, RandomValues(18000, 8));
  // The small input loses one value, part of a value, or all 24. The large one loses its last
  // value or its last 9000, which is exactly the second projection, so the input ends cleanly
  // between projections and must still be refused.
  const std::pair<std::string, size_t> cases[] = {
      {full, 8}, {full, 3}, {full, 24 * 8}, {large, 8}, {large, 8 * 9000}};
  for (const auto& [bytes, missing] : cases) {
    SCOPED_TRACE(std::to_string(missing) + " bytes missing of " + std::to_string(bytes.size()));
    std::string input = bytes.substr(0, bytes.size() - missing);
    RunResult r = RunStats(input);
    ExpectFailure(r, kRead);
    ExpectNoOutput(r);
    // With both results on standard output, any mean written before the input was read to its end
    // would show up here.
    r = ::Run("projstats", {"-", "-", "-"}, input);
    ExpectFailure(r, kRead);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Projstats, SurplusBytesAreIgnored) {
  std::vector<double> values = RandomValues(12, 3);
  ExpectSuccess(RunStats(ProjectionBytes(3, 2, 2, values)));
  std::string mean = ReadFile(Mean());
  std::string sd = ReadFile(SD());
  // The added 1e308 would overflow when squared, so reading it as data could not go unnoticed.
  ExpectSuccess(RunStats(ProjectionBytes(3, 2, 2, values) + DoubleBytes({1e308, -5}) + "tail"));
  EXPECT_EQ(ReadFile(Mean()), mean);
  EXPECT_EQ(ReadFile(SD()), sd);
}

// ---- the outputs ------------------------------------------------------------------

TEST_F(Projstats, BothOutputsOnStandardOutputMeansFirst) {
  std::vector<double> values = RandomValues(30, 11);
  Expected want = RowStats(values, 5, 3, 2);
  RunResult r = ::Run("projstats", {"-", "-", "--"}, ProjectionBytes(5, 3, 2, values));
  ExpectSuccess(r);
  std::string first = ArrayBytes(2, 3, want.mean);
  // Must come before the split: substr throws when its start lies beyond the end of the string.
  ASSERT_GE(r.out.size(), first.size());
  ExpectArray(r.out.substr(0, first.size()), 2, 3, want.mean);
  ExpectArray(r.out.substr(first.size()), 2, 3, want.sd);
}

TEST_F(Projstats, UncreatableOutputs) {
  std::string input = ProjectionBytes(3, 1, 1, {1, 2, 3});
  // The whole path is printed, however long.
  std::string bad = dir_.Path("missing/" + std::string(3000, 'm') + ".bin");
  WriteFile(In(), input);
  RunResult r = ::Run("projstats", {In(), bad, SD()});
  ExpectFailure(r, bad + " : file not open.");
  // The mean file is opened first, so its failure must stop the program before the deviation file
  // is created.
  EXPECT_FALSE(FileExists(SD()));

  r = ::Run("projstats", {In(), Mean(), bad});
  ExpectFailure(r, bad + " : file not open.");
  // The means were already written when the second output failed, and they stay as a complete
  // file.
  ExpectArray(ReadFile(Mean()), 1, 1, {2});
}

// An output that cannot take its bytes must not pass for a complete one.
TEST_F(Projstats, FailedWritesAreReported) {
  WriteFile(In(), ProjectionBytes(3, 1, 1, {1, 2, 3}));
  // The same order holds for write errors: a failed mean file means no deviation file, while a
  // failed deviation file leaves the means whole.
  RunResult r = ::Run("projstats", {In(), "/dev/full", SD()});
  ExpectFailure(r, "/dev/full : file write error.");
  EXPECT_FALSE(FileExists(SD()));

  r = ::Run("projstats", {In(), Mean(), "/dev/full"});
  ExpectFailure(r, "/dev/full : file write error.");
  ExpectArray(ReadFile(Mean()), 1, 1, {2});

  // Names beginning with a dash stand for standard output, and the message repeats the argument as
  // given, "-m" or "-s", which tells the two outputs apart.
  r = RunWithFullStdout("projstats", {In(), "-m", SD()});
  ExpectFailure(r, "-m : file write error.");
  EXPECT_FALSE(FileExists(SD()));
  r = RunWithFullStdout("projstats", {In(), Mean(), "-s"});
  ExpectFailure(r, "-s : file write error.");
}

}  // namespace
