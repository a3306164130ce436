// Both builds of projmoment as their users run them: projection files are
// built here, each build is spawned on them as a named file and through a
// pipe, and the array file is compared bit for bit with the row reductions
// computed in this file: the first moment about the row centre with weights
// (W - 1) / 2 - k scaled by Dr squared, or the row sum scaled by Dr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Spawns the build named by the test parameter on small hand-made or random projection files and
// judges it by its exit, its message and its output bytes. Values go through ProjectionBytes into
// xp.bin or standard input, and the result is read back from sp.bin or standard output and held
// against worked numbers or against Reduced. The refusal tests instead look for an exact message
// and no output at all. They share the fixture's folder between runs, so a check that sp.bin is
// absent holds only while no earlier run in the same test has succeeded.
const char kUsage[] = "usage : projmoment XP_3D.bin {Dr} SP_2D.bin";
const char kSize[] = "bad projection data size.";
const char kRead[] = "projection data read error.";

enum class Build { kFirstMoment, kRowSum };

const char* Program(Build b) {
  return b == Build::kFirstMoment ? "projmoment" : "projmoment_rowsum";
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Build;
// without it a failing parameter prints as raw bytes.
void PrintTo(Build b, std::ostream* os) {
  *os << Program(b);
}

// The reduction of every row, [row][projection]; dr is nullptr without Dr.
std::vector<double> Reduced(Build build, const std::vector<double>& values, int width, int height,
                            int projections, const char* dr) {
  double scale = 1.0;
  // The moment takes Dr squared, so its sign is lost: "-0.5" scales the moment by 0.25 but the sum
  // by -0.5. atof gives 0 for text that is no number.
  if (dr) scale = build == Build::kFirstMoment ? std::atof(dr) * std::atof(dr) : std::atof(dr);
  std::vector<double> out(static_cast<size_t>(height) * projections);
  for (int p = 0; p < projections; ++p) {
    for (int r = 0; r < height; ++r) {
      double a = 0;
      for (int k = 0; k < width; ++k) {
        // Input order is projection, then row, then k. With width 3 and height 2, projection 1
        // starts at (1 * 2 + 0) * 3 = 6.
        double v = values[(static_cast<size_t>(p) * height + r) * width + k];
        // The 2.0 keeps the centre fractional: width 2 gives weights 0.5 and -0.5, where integer
        // division would give 0 and -1.
        a += build == Build::kFirstMoment ? v * ((width - 1) / 2.0 - k) : v;
      }
      // Scaling comes once, after the sum; scaling the terms one by one could round differently
      // and break the bitwise comparison. The index swaps the input order, so projections run
      // across.
      out[static_cast<size_t>(r) * projections + p] = a * scale;
    }
  }
  return out;
}

std::vector<double> RandomValues(size_t count, uint32_t seed) {
  return UniformValues(count, seed, -100, 100);
}

class Projmoment : public ::testing::TestWithParam<Build> {
 protected:
  // Runs the build on the input as a named file; dr is left out when null.
  RunResult Moment(const std::string& input, const char* dr = nullptr) {
    // The input file is replaced on each call, but an sp.bin from an earlier call stays until the
    // program overwrites it.
    WriteFile(In(), input);
    // The leading :: is needed because testing::Test has a member named Run that would hide the
    // helper. Dr goes between the two paths.
    if (dr) return ::Run(Program(GetParam()), {In(), dr, Out()});
    return ::Run(Program(GetParam()), {In(), Out()});
  }
  bool First() const { return GetParam() == Build::kFirstMoment; }
  std::string In() const { return dir_.Path("xp.bin"); }
  std::string Out() const { return dir_.Path("sp.bin"); }

  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Builds, Projmoment, ::testing::Values(Build::kFirstMoment, Build::kRowSum),
                         [](const ::testing::TestParamInfo<Build>& info) {
                           return info.param == Build::kFirstMoment ? "first_moment" : "row_sum";
                         });

// ---- the reductions -------------------------------------------------------------

TEST_P(Projmoment, RowOneTwoFour) {
  // Weights 1, 0, -1: the first moment is -3; the sum is 7.
  std::string input = ProjectionBytes(3, 1, 1, {1, 2, 4});
  ExpectSuccess(Moment(input));
  ExpectArray(ReadFile(Out()), 1, 1, {First() ? -3.0 : 7.0});
  // Dr 2 multiplies the moment by 4, -3 to -12, but the sum by 2, 7 to 14.
  ExpectSuccess(Moment(input, "2"));
  ExpectArray(ReadFile(Out()), 1, 1, {First() ? -12.0 : 14.0});
}

TEST_P(Projmoment, SmallRowsAndNegativeDr) {
  struct Case {
    const char* name;
    int width;
    std::vector<double> row;
    const char* dr;
    double firstMoment, rowSum;
  };
  // Worked: 3 * 0.5 - 8 * 0.5 = -2.5; with Dr -0.5 the moment is -3 * 0.25 = -0.75 and the sum 7 *
  // -0.5 = -3.5. In the last case -3 * 0 is negative zero, which has other bits than 0, hence the
  // -0.0.
  const Case cases[] = {
      {"width 2 weighs +0.5 and -0.5", 2, {3, 8}, nullptr, -2.5, 11},
      {"width 1 weighs 0", 1, {6.5}, "3", 0, 19.5},
      {"negative Dr", 3, {1, 2, 4}, "-0.5", -0.75, -3.5},
      {"Dr no number reads as 0", 3, {1, 2, 4}, "wide", -0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSuccess(Moment(ProjectionBytes(c.width, 1, 1, c.row), c.dr));
    ExpectArray(ReadFile(Out()), 1, 1, {First() ? c.firstMoment : c.rowSum});
  }
}

TEST_P(Projmoment, OneColumnPerProjectionNamedAndPiped) {
  struct Shape {
    int width, height, projections;
    const char* dr;
  };
  const Shape shapes[] = {{5, 2, 3, nullptr},
                          {8, 4, 1, "0.37"},
                          {1, 3, 4, "1e-3"},
                          {33, 6, 7, "-2.5"},
                          // More values than are read from the input at once.
                          {1001, 9, 2, "3"},
                          {2, 5000, 1, nullptr}};
  uint32_t seed = 21;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + " x " +
                 std::to_string(s.projections));
    std::vector<double> values =
        RandomValues(static_cast<size_t>(s.width) * s.height * s.projections, seed++);
    std::string input = ProjectionBytes(s.width, s.height, s.projections, values);
    // The array header names projections first, then height, matching the layout Reduced returns.
    std::string want =
        ArrayBytes(s.projections, s.height,
                   Reduced(GetParam(), values, s.width, s.height, s.projections, s.dr));
    ExpectSuccess(Moment(input, s.dr));
    EXPECT_EQ(ReadFile(Out()), want);
    std::vector<std::string> args = {"-", "-"};
    // Dr must land between the two dashes, the same place it has in the named form.
    if (s.dr) args.insert(args.begin() + 1, s.dr);
    RunResult r = ::Run(Program(GetParam()), args, input);
    ExpectSuccess(r);
    EXPECT_EQ(r.out, want);
  }
}

TEST_P(Projmoment, RowsDownProjectionsAcross) {
  // Height 2 and 3 projections: row r of projection p lands at r * 3 + p.
  std::vector<double> values;
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < 2; ++r) {
      // The second value of the pair is 0, so the result is just the first value times its weight:
      // 0.5 for the moment, 1 for the sum. The value 10 * r + p tells which row and projection it
      // came from.
      values.push_back(10 * r + p);
      values.push_back(0);
    }
  }
  ExpectSuccess(Moment(ProjectionBytes(2, 2, 3, values)));
  double w = First() ? 0.5 : 1;
  // An output left in input order would read 0, 10, 1, 11, 2, 12 times w and fail here.
  ExpectArray(ReadFile(Out()), 3, 2, {0 * w, 1 * w, 2 * w, 10 * w, 11 * w, 12 * w});
}

TEST_P(Projmoment, SurplusBytesAndBlankSeparatedHeader) {
  std::vector<double> values = RandomValues(12, 3);
  ExpectSuccess(Moment(ProjectionBytes(3, 2, 2, values)));
  std::string want = ReadFile(Out());
  // The extra 1e300 would swamp any sum it leaked into, and "tail" is not even a whole double. The
  // wanted bytes were read before this run overwrites them.
  ExpectSuccess(Moment("3 2 2\n" + DoubleBytes(values) + DoubleBytes({1e300}) + "tail"));
  EXPECT_EQ(ReadFile(Out()), want);
}

// ---- refusals --------------------------------------------------------------------

TEST_P(Projmoment, RefusedHeadersLeaveNoOutput) {
  struct Case {
    const char* name;
    std::string input;
    const char* message;
  };
  // Three numbers are required here, even though the first case carries enough values for 3 x 2 x
  // 1. The last two cases part the two size failures: about 2^62 results of 8 bytes pass 64-bit
  // sizes, while 2^60 results make 2^63 bytes, a size that can be expressed but not allocated.
  const Case cases[] = {
      {"two numbers", "3\t2\n" + DoubleBytes({1, 2, 3, 4, 5, 6}), kSize},
      {"empty input", "", kSize},
      {"word", "x\n", kSize},
      {"zero width", "0 2 1\n", kSize},
      {"negative height", "3 -2 1\n", kSize},
      {"zero projections", "3 2 0\n", kSize},
      {"result beyond any address", "1 2147483647 2147483647\n", kSize},
      {"result beyond memory", "1 1073741824 1073741824\n", "memory allocation error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sanitizer's allocator may print its own warning about the huge request, so the result is
    // filtered before the message is compared.
    RunResult r = WithoutSanitizerWarnings(Moment(c.input, "2"));
    ExpectFailure(r, c.message);
    EXPECT_FALSE(FileExists(Out()));
    // This run also leaves Dr out, so both argument forms meet the refusal.
    r = WithoutSanitizerWarnings(::Run(Program(GetParam()), {"-", "-"}, c.input));
    ExpectFailure(r, c.message);
    EXPECT_EQ(r.out, "");
  }
}

TEST_P(Projmoment, ShortInputLeavesNoOutput) {
  std::string full = ProjectionBytes(3, 2, 2, RandomValues(12, 9));
  // One whole value missing, the last value cut by a byte, and all 12 values missing so that only
  // the header is left.
  for (size_t missing : {size_t{8}, size_t{1}, size_t{12 * 8}}) {
    SCOPED_TRACE(std::to_string(missing) + " bytes missing");
    std::string input = full.substr(0, full.size() - missing);
    RunResult r = Moment(input);
    ExpectFailure(r, kRead);
    EXPECT_FALSE(FileExists(Out()));
    r = ::Run(Program(GetParam()), {"-", "-"}, input);
    ExpectFailure(r, kRead);
    EXPECT_EQ(r.out, "");
  }
}

TEST_P(Projmoment, ArgumentsInputAndOutput) {
  // Zero, one and four arguments: the counts just outside the accepted two and three, and none at
  // all.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "1", "b", "c"}}) {
    ExpectFailure(::Run(Program(GetParam()), args), kUsage);
  }
  ExpectFailure(::Run(Program(GetParam()), {dir_.Path("missing.bin"), Out()}), "file not found.");
  EXPECT_FALSE(FileExists(Out()));
  WriteFile(In(), ProjectionBytes(3, 1, 1, {1, 2, 4}));
  // The input is valid here, so the only obstacle is the folder of the output, which does not
  // exist.
  ExpectFailure(::Run(Program(GetParam()), {In(), "2", dir_.Path("missing/sp.bin")}),
                "file not open.");
}

// An output that cannot take its bytes must not pass for a complete one.
TEST_P(Projmoment, FailedWritesAreReported) {
  WriteFile(In(), ProjectionBytes(3, 1, 1, {1, 2, 4}));
  // /dev/full opens normally and refuses the bytes with a no-space error. With buffered output so
  // few bytes may reach it only at the flush or close, so that result has to be checked too.
  ExpectFailure(::Run(Program(GetParam()), {In(), "/dev/full"}), "/dev/full : file write error.");
  ExpectFailure(RunWithFullStdout(Program(GetParam()), {In(), "2", "-"}), "- : file write error.");
}

}  // namespace
