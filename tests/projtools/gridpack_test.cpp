// gridpack as its users run it: text arrays are fed on standard input and
// the array file is compared bit for bit with the header numbers and with
// the values strtod makes of the same text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

namespace {

const char kUsage[] = "usage : gridpack binaryArray";
const char kSize[] = "bad array size.";
const char kRead[] = "data read error.";

class Gridpack : public ::testing::Test {
 protected:
  RunResult Pack(const std::string& text) { return ::Run("gridpack", {Out()}, text); }
  std::string Out() const { return dir_.Path("array.bin"); }

  TempDir dir_;
};

TEST_F(Gridpack, SpacingDoesNotMatter) {
  const std::string texts[] = {
      "2 2 1 2 3 4",
      "2\n2\n1\n2\n3\n4\n",
      "  2\t\t2 \r\n 1\v2\f\n\n3    4  \n",
      "2\t2\n1\n2\n3\n4\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ExpectSuccess(Pack(text));
    EXPECT_EQ(ReadFile(Out()), ArrayBytes(2, 2, {1, 2, 3, 4}));
  }
}

TEST_F(Gridpack, ValuesAsStrtodReadsThem) {
  const char* numbers[] = {
      "0.1",     "-2.5e3", "1e-300", "+7",       "-0",    "123456789.987654321",
      "0x1.8p1", ".5",     "5.",     "4.9e-324", "1e308", "2.2250738585072014e-308"};
  std::string text = "3 4";
  std::vector<double> want;
  for (const char* n : numbers) {
    text += std::string(" ") + n;
    want.push_back(std::strtod(n, nullptr));
  }
  ExpectSuccess(Pack(text + "\n"));
  ExpectArray(ReadFile(Out()), 3, 4, want);
}

TEST_F(Gridpack, TextAfterTheLastValueIsNotRead) {
  ExpectSuccess(Pack("1 2 5 6 7 words and more\n"));
  EXPECT_EQ(ReadFile(Out()), ArrayBytes(1, 2, {5, 6}));
}

TEST_F(Gridpack, ZeroOrNegativeSizesGiveTheHeaderAlone) {
  const std::pair<const char*, std::string> cases[] = {
      {"0 5 1 2 3", "0\t5\n"}, {"-1 4 1 2", "-1\t4\n"}, {"3 0", "3\t0\n"}, {"-2 -2", "-2\t-2\n"}};
  for (const auto& [text, header] : cases) {
    SCOPED_TRACE(text);
    ExpectSuccess(Pack(text));
    EXPECT_EQ(ReadFile(Out()), header);
  }
}

TEST_F(Gridpack, StandardOutput) {
  RunResult r = ::Run("gridpack", {"-array"}, "1 3 -1 0 1");
  ExpectSuccess(r);
  EXPECT_EQ(r.out, ArrayBytes(1, 3, {-1, 0, 1}));
}

TEST_F(Gridpack, BadSizesLeaveAnEmptyOutput) {
  const char* texts[] = {
      "",
      "two 2 1 2 3 4",
      "2",
      "2 x 1 2",
      "2 - 1",
      "1.5 2",  // 1 is read, then ".5" is no integer
      // Beyond 32 bits: refused, not wrapped into a plausible size.
      "4294967298 1 7",
      "1 -2147483649",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    RunResult r = Pack(text);
    ExpectFailure(r, kSize);
    EXPECT_EQ(ReadFile(Out()), "");
    r = ::Run("gridpack", {"-"}, text);
    ExpectFailure(r, kSize);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Gridpack, LimitsOfTheSizeRange) {
  // The largest sizes are taken; the values then run out.
  RunResult r = Pack("2147483647 -2147483648");
  ExpectSuccess(r);
  EXPECT_EQ(ReadFile(Out()), "2147483647\t-2147483648\n");
  r = Pack("+2147483647 1 0.5");
  ExpectFailure(r, kRead);
  EXPECT_EQ(ReadFile(Out()), ArrayBytes(2147483647, 1, {0.5}));
}

TEST_F(Gridpack, ShortTextKeepsTheHeaderAndTheValuesRead) {
  const std::pair<const char*, std::vector<double>> cases[] = {
      {"2 3 1.5 -2", {1.5, -2}},
      {"2 3 1.5 -2 x 4", {1.5, -2}},
      {"2 3", {}},
      {"2 3 1 2 3 4 5", {1, 2, 3, 4, 5}},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(text);
    RunResult r = Pack(text);
    ExpectFailure(r, kRead);
    ExpectArray(ReadFile(Out()), 2, 3, written);
    r = ::Run("gridpack", {"-"}, text);
    ExpectFailure(r, kRead);
    ExpectArray(r.out, 2, 3, written);
  }
}

TEST_F(Gridpack, ArgumentsAndOutput) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
    RunResult r = ::Run("gridpack", args, "1 1 1");
    ExpectFailure(r, kUsage);
    EXPECT_EQ(r.out, "");
  }
  // The output is created first: a bad text does not hide an uncreatable one.
  ExpectFailure(::Run("gridpack", {dir_.Path("missing/a.bin")}, "word"), "file not stored.");
}

// An output that cannot take its bytes must not pass for a complete one.
TEST_F(Gridpack, FailedWritesAreReported) {
  ExpectFailure(::Run("gridpack", {"/dev/full"}, "1 1 1"), "/dev/full : file write error.");
  RunResult r = RunWithFullStdout("gridpack", {"-"}, "1 1 1");
  ExpectFailure(r, "- : file write error.");
}

}  // namespace
