// gridunpack as its users run it: array files are built here, the program
// is spawned on them as a named file and through a pipe, and the text on
// standard output is compared line for line with the values printed in this
// file; then a round trip through gridpack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

const char kUsage[] = "usage : gridunpack binaryArray {format}";
const char kSize[] = "bad array size.";
const char kRead[] = "data read error.";

// The default form of a value: fixed point, six decimals.
std::string Fixed(double v) {
  char text[512];
  std::snprintf(text, sizeof text, "%lf", v);
  return text;
}

class Gridunpack : public ::testing::Test {
 protected:
  RunResult Unpack(const std::string& bytes, const std::vector<std::string>& format = {}) {
    WriteFile(In(), bytes);
    std::vector<std::string> args = {In()};
    args.insert(args.end(), format.begin(), format.end());
    return ::Run("gridunpack", args);
  }
  std::string In() const { return dir_.Path("array.bin"); }

  TempDir dir_;
};

// ---- the text ---------------------------------------------------------------------

TEST_F(Gridunpack, DefaultFormat) {
  RunResult r = Unpack(ArrayBytes(2, 1, {0.5, -2}));
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "2\t1\n0.500000\n-2.000000\n");
}

TEST_F(Gridunpack, ExponentFormat) {
  RunResult r = Unpack(ArrayBytes(2, 1, {0.5, -2}), {"%.3e"});
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "2\t1\n5.000e-01\n-2.000e+00\n");
}

TEST_F(Gridunpack, AcceptedFormats) {
  struct Case {
    const char* format;
    std::string line;  // the value line of 0.5, without its line feed
  };
  const Case cases[] = {
      {"%lf", "0.500000"},
      {"%f", "0.500000"},
      {"%F", "0.500000"},
      {"%+08.2f", "+0000.50"},
      {"%-8.1f|", "0.5     |"},
      {"% .1f", " 0.5"},
      {"%#.0f", "0."},
      {"%.f", "0"},
      {"%.0e", "5e-01"},
      {"%E", "5.000000E-01"},
      {"%g", "0.5"},
      {"%10G", "       0.5"},
      {"%a", "0x1p-1"},
      {"%A", "0X1P-1"},
      {"%-+ #0lg", "+0.500000"},
      {"%.20lf", "0.50000000000000000000"},
      {"v = %.2f %%", "v = 0.50 %"},
      {"%%%g%%", "%0.5%"},
      {"100%% sure", "100% sure"},
      {"no conversion", "no conversion"},
      {"", ""},
      {"%%d %%s", "%d %s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("format '") + c.format + "'");
    RunResult r = Unpack(ArrayBytes(1, 2, {0.5, 0.5}), {c.format});
    ExpectSuccess(r);
    EXPECT_EQ(r.out, "1\t2\n" + c.line + "\n" + c.line + "\n");
  }
}

TEST_F(Gridunpack, RefusedFormatsPrintNothing) {
  const char* formats[] = {
      "%f%f",
      "%f %e",
      "%d",
      "%i",
      "%s",
      "%c",
      "%p",
      "%n",
      "%x",
      "%u",
      "%",
      "abc%",
      "%5",
      "%.3",
      "%5%",
      "%*f",
      "%.*f",
      "%Lf",
      "%hf",
      "%llf",
      "%lld",
      "%1$f",
      "%'f",
      "%lF%",
      "%%%",
      "%l",
      "%.3.3f",
      "%-",
      "%q",
      "%zf",
      // Widths and precisions whose text printf could not count.
      "%99999999999f",
      "%.99999999999f",
      "%2147483648f",
      "%1073741824f",
      "%.1073741824e",
  };
  for (const char* format : formats) {
    SCOPED_TRACE(std::string("format '") + format + "'");
    RunResult r = Unpack(ArrayBytes(1, 1, {0.5}), {format});
    ExpectFailure(r, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Gridunpack, EveryValueInFileOrder) {
  std::vector<double> values = UniformValues(5 * 7, 4, -1e4, 1e4);
  std::string want = "5\t7\n";
  for (double v : values) want += Fixed(v) + "\n";
  std::string bytes = ArrayBytes(5, 7, values);
  RunResult r = Unpack(bytes);
  ExpectSuccess(r);
  EXPECT_EQ(r.out, want);
  r = ::Run("gridunpack", {"-in"}, bytes);
  ExpectSuccess(r);
  EXPECT_EQ(r.out, want);
}

TEST_F(Gridunpack, OnlyTheValuesOfTheHeaderAreRead) {
  // A projection file: the third number is ignored, and so is the second
  // projection; surplus bytes likewise.
  RunResult r = Unpack(ProjectionBytes(2, 1, 2, {1, 2, 3, 4}));
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "2\t1\n1.000000\n2.000000\n");
  r = Unpack("1 1\n" + DoubleBytes({-7, 8}) + "tail");
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "1\t1\n-7.000000\n");
}

TEST_F(Gridunpack, ZeroOrNegativeSizesPrintTheHeaderAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"0 5\n", "0\t5\n"}, {"-1 4\n", "-1\t4\n"}, {"3 -2 9\n", "3\t-2\n"}};
  for (const auto& [header, out] : cases) {
    SCOPED_TRACE(header);
    RunResult r = Unpack(header + DoubleBytes({1, 2}));
    ExpectSuccess(r);
    EXPECT_EQ(r.out, out);
  }
}

// ---- refusals, in the order they are checked ------------------------------------------

TEST_F(Gridunpack, ArgumentsInputFormatHeader) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"a", "%f", "b"}}) {
    ExpectFailure(::Run("gridunpack", args), kUsage);
  }
  // The input is opened before the format is looked at, and the format is
  // checked before the header.
  ExpectFailure(::Run("gridunpack", {dir_.Path("missing.bin"), "%d"}), "file not found.");
  RunResult r = Unpack("", {"%d"});
  ExpectFailure(r, kUsage);
  for (const std::string& header : {std::string(""), std::string("\n"), std::string("7\n"),
                                    std::string("x 1\n"), std::string("1 y\n")}) {
    SCOPED_TRACE("header '" + header + "'");
    r = Unpack(header + DoubleBytes({1, 2}));
    ExpectFailure(r, kSize);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Gridunpack, ShortInputKeepsTheLinesPrinted) {
  std::string full = ArrayBytes(2, 2, {1, 2, 3, 4});
  const std::pair<size_t, const char*> cases[] = {
      {8, "2\t2\n1.000000\n2.000000\n3.000000\n"},
      {1, "2\t2\n1.000000\n2.000000\n3.000000\n"},
      {32, "2\t2\n"},
  };
  for (const auto& [missing, out] : cases) {
    SCOPED_TRACE(std::to_string(missing) + " bytes missing");
    std::string bytes = full.substr(0, full.size() - missing);
    RunResult r = Unpack(bytes);
    ExpectFailure(r, kRead);
    EXPECT_EQ(r.out, out);
    r = ::Run("gridunpack", {"-"}, bytes);
    ExpectFailure(r, kRead);
    EXPECT_EQ(r.out, out);
  }
}

// Standard output that cannot take the text must not pass for a complete one.
TEST_F(Gridunpack, FailedWritesAreReported) {
  WriteFile(In(), ArrayBytes(1, 1, {0.5}));
  ExpectFailure(RunWithFullStdout("gridunpack", {In()}), "- : file write error.");
}

// ---- the round trip -------------------------------------------------------------------------

TEST_F(Gridunpack, RoundTripKeepsSixDecimals) {
  std::mt19937 gen(8);
  std::uniform_real_distribution<double> value(-1e3, 1e3);
  std::vector<double> values = {1.23456789, 0.0000001, -0.0000004, 2.5e-7, 1e15 / 3};
  while (values.size() < 4 * 6) values.push_back(value(gen));
  std::vector<double> want;
  for (double v : values) want.push_back(std::strtod(Fixed(v).c_str(), nullptr));
  EXPECT_EQ(want[0], 1.234568);
  EXPECT_EQ(want[1], 0);

  RunResult text = Unpack(ArrayBytes(4, 6, values));
  ExpectSuccess(text);
  RunResult packed = ::Run("gridpack", {"-"}, text.out);
  ExpectSuccess(packed);
  ExpectArray(packed.out, 4, 6, want);
}

}  // namespace
