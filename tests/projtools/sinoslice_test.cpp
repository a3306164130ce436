// sinoslice as its users run it: projection files are built here, the
// program is spawned on them as a named file and through a pipe, and the
// sinogram is compared bit for bit with the chosen row of every projection,
// picked out in this file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

namespace {

const char kUsage[] = "usage : sinoslice XP.bin slice SG.bin";
const char kSize[] = "bad projection data size.";
const char kSlice[] = "bad slice number.";
const char kRead[] = "projection data read error.";

// Row `slice` of every projection, in projection order.
std::vector<double> Sinogram(const std::vector<double>& values, int width, int height,
                             int projections, int slice) {
  std::vector<double> s;
  for (int p = 0; p < projections; ++p) {
    for (int c = 0; c < width; ++c)
      s.push_back(values[(static_cast<size_t>(p) * height + slice) * width + c]);
  }
  return s;
}

std::vector<double> RandomValues(size_t count, uint32_t seed) {
  return UniformValues(count, seed, -1e6, 1e6);
}

// The worked example: width 2, height 3, projections 2, values 1 to 12.
std::vector<double> OneToTwelve() {
  std::vector<double> v;
  for (int i = 1; i <= 12; ++i) v.push_back(i);
  return v;
}

class Sinoslice : public ::testing::Test {
 protected:
  RunResult Slice(const std::string& input, const std::string& slice) {
    WriteFile(In(), input);
    return ::Run("sinoslice", {In(), slice, Out()});
  }
  std::string In() const { return dir_.Path("xp.bin"); }
  std::string Out() const { return dir_.Path("sg.bin"); }

  TempDir dir_;
};

// ---- the sinogram ---------------------------------------------------------------

TEST_F(Sinoslice, WorkedExample) {
  RunResult r = Slice(ProjectionBytes(2, 3, 2, OneToTwelve()), "1");
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(Out()), ArrayBytes(2, 2, {3, 4, 9, 10}));
}

TEST_F(Sinoslice, EveryRowNamedAndPiped) {
  const int width = 7, height = 5, projections = 4;
  std::vector<double> values = RandomValues(width * height * projections, 5);
  std::string input = ProjectionBytes(width, height, projections, values);
  for (int slice = 0; slice < height; ++slice) {
    SCOPED_TRACE("slice " + std::to_string(slice));
    std::string want =
        ArrayBytes(width, projections, Sinogram(values, width, height, projections, slice));
    RunResult r = Slice(input, std::to_string(slice));
    ExpectSuccess(r);
    EXPECT_EQ(ReadFile(Out()), want);
    // Both ends as pipes.
    r = ::Run("sinoslice", {"-", std::to_string(slice), "-"}, input);
    ExpectSuccess(r);
    EXPECT_EQ(r.out, want);
  }
}

TEST_F(Sinoslice, SliceIsReadLikeAtoi) {
  std::string input = ProjectionBytes(2, 3, 2, OneToTwelve());
  const std::pair<const char*, std::vector<double>> cases[] = {
      {"row", {1, 2, 7, 8}}, {"", {1, 2, 7, 8}}, {"2rows", {5, 6, 11, 12}}, {" +1", {3, 4, 9, 10}}};
  for (const auto& [slice, want] : cases) {
    SCOPED_TRACE(std::string("slice '") + slice + "'");
    ExpectSuccess(Slice(input, slice));
    EXPECT_EQ(ReadFile(Out()), ArrayBytes(2, 2, want));
  }
}

TEST_F(Sinoslice, SingleValues) {
  // One column and one projection: the sinogram is one value.
  ExpectSuccess(Slice(ProjectionBytes(1, 2, 1, {-0.0, 5}), "0"));
  ExpectArray(ReadFile(Out()), 1, 1, {-0.0});
}

TEST_F(Sinoslice, BlankSeparatedHeaderAndSurplusBytes) {
  ExpectSuccess(Slice("2 3 2\n" + DoubleBytes(OneToTwelve()) + DoubleBytes({99}) + "tail", "2"));
  EXPECT_EQ(ReadFile(Out()), ArrayBytes(2, 2, {5, 6, 11, 12}));
}

// ---- refusals, in the order they are checked ----------------------------------------

TEST_F(Sinoslice, RefusalsLeaveNoOutput) {
  std::string good = ProjectionBytes(2, 3, 2, OneToTwelve());
  struct Case {
    const char* name;
    std::string input;
    std::string slice;
    const char* message;
  };
  const Case cases[] = {
      {"slice equal to height", good, "3", kSlice},
      {"negative slice", good, "-1", kSlice},
      {"huge slice", good, "99999999999", kSlice},
      {"two numbers", "2\t3\n" + DoubleBytes(OneToTwelve()), "1", kSize},
      {"empty input", "", "1", kSize},
      {"one number", "2\n", "0", kSize},
      {"word", "two 3 2\n", "0", kSize},
      {"zero width", "0 3 2\n", "0", kSize},
      {"zero height", "2 0 2\n", "0", kSize},
      {"negative projections", "2 3 -2\n", "0", kSize},
      // The header is refused before the slice is looked at.
      {"bad header and bad slice", "2 3 0\n", "7", kSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Out().c_str());
    RunResult r = Slice(c.input, c.slice);
    ExpectFailure(r, c.message);
    EXPECT_FALSE(FileExists(Out()));
    r = ::Run("sinoslice", {"-", c.slice, "-"}, c.input);
    ExpectFailure(r, c.message);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Sinoslice, ArgumentsInputAndOutput) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"a", "1"}, {"a", "1", "b", "c"}}) {
    ExpectFailure(::Run("sinoslice", args), kUsage);
  }
  RunResult r = ::Run("sinoslice", {dir_.Path("missing.bin"), "-1", Out()});
  ExpectFailure(r, "file not found.");
  EXPECT_FALSE(FileExists(Out()));

  WriteFile(In(), ProjectionBytes(2, 3, 2, OneToTwelve()));
  // The slice is checked before the output is opened.
  ExpectFailure(::Run("sinoslice", {In(), "3", dir_.Path("missing/sg.bin")}), kSlice);
  ExpectFailure(::Run("sinoslice", {In(), "1", dir_.Path("missing/sg.bin")}), "file not open.");
}

// ---- short input ---------------------------------------------------------------------

TEST_F(Sinoslice, ShortInputKeepsWhatWasWritten) {
  std::string full = ProjectionBytes(2, 3, 2, OneToTwelve());
  size_t header = ProjectionBytes(2, 3, 2, {}).size();
  struct Case {
    const char* name;
    size_t keep;  // values of the input kept
    std::vector<double> written;
  };
  const Case cases[] = {
      // Ends right after row 1 of the last projection: the sinogram is
      // complete, yet the file is not the one its header announces.
      {"after the chosen row", 10, {3, 4, 9, 10}},
      {"inside the chosen row", 9, {3, 4, 9}},
      {"before the chosen row", 7, {3, 4}},
      {"one value short", 11, {3, 4, 9, 10}},
      {"no values", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = full.substr(0, header + c.keep * sizeof(double));
    RunResult r = Slice(input, "1");
    ExpectFailure(r, kRead);
    ExpectArray(ReadFile(Out()), 2, 2, c.written);
    r = ::Run("sinoslice", {"-", "1", "-"}, input);
    ExpectFailure(r, kRead);
    ExpectArray(r.out, 2, 2, c.written);
  }
  // A value cut in the middle is no value.
  RunResult r = Slice(full.substr(0, full.size() - 1), "1");
  ExpectFailure(r, kRead);
  ExpectArray(ReadFile(Out()), 2, 2, {3, 4, 9, 10});
}

TEST_F(Sinoslice, ShortLargeInputKeepsEveryValueTakenBeforeItsEnd) {
  // More values than are read from the input at once; the input ends in
  // the second projection's chosen row.
  const int width = 100, height = 50, projections = 4, slice = 7;
  std::vector<double> values = RandomValues(width * height * projections, 13);
  const size_t kept = 5000 + 7 * 100 + 45;
  std::string input = ProjectionBytes(width, height, projections, values)
                          .substr(0, ProjectionBytes(width, height, projections, {}).size() +
                                         kept * sizeof(double));
  std::vector<double> all = Sinogram(values, width, height, projections, slice);
  std::vector<double> written(all.begin(), all.begin() + 145);
  RunResult r = Slice(input, std::to_string(slice));
  ExpectFailure(r, kRead);
  ExpectArray(ReadFile(Out()), width, projections, written);
  r = ::Run("sinoslice", {"-", std::to_string(slice), "-"}, input);
  ExpectFailure(r, kRead);
  ExpectArray(r.out, width, projections, written);
}

// An output that cannot take its bytes must not pass for a complete one.
TEST_F(Sinoslice, FailedWritesAreReported) {
  WriteFile(In(), ProjectionBytes(2, 3, 2, OneToTwelve()));
  ExpectFailure(::Run("sinoslice", {In(), "1", "/dev/full"}), "/dev/full : file write error.");
  RunResult r = RunWithFullStdout("sinoslice", {In(), "1", "-sg"});
  ExpectFailure(r, "-sg : file write error.");
}

}  // namespace
