// axisfind as its users run it: projection files are built here, the
// program is spawned on them, and its messages, result lines and RMSD table
// are checked: the table against a direct summation over each overlap of the
// first image and the mirrored second one, the result lines against pairs
// whose axis is known, down to a synthetic measurement passed through
// fringefold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

const char kUsage[] = "usage : axisfind 0.bin 180.bin {y1 y2} Rx Ry {RMSD.txt}";

// testing::Test has a Run of its own, which would hide the support one.
RunResult Axisfind(const std::vector<std::string>& args, const std::string& input = "") {
  return ::Run("axisfind", args, input);
}

// The support check, and nothing on standard output.
void ExpectFailureNoOutput(const RunResult& r, const std::string& line) {
  ExpectFailure(r, line);
  EXPECT_EQ(r.out, "");
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<double> values;  // row by row

  double At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// A value in [0, 1) for every integer place (t, y), the same on every run.
double Hash(int64_t t, int64_t y) {
  uint64_t z = static_cast<uint64_t>(t) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(y) << 32;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// The views of an object whose rotation axis stands at column axis2 / 2: at
// 0 degrees f(x, y), at 180 degrees the mirror f(axis2 - x, y + by). The
// mirrored second image then equals the first at the horizontal shift
// axis2 - (W - 1) and the vertical shift by.
struct Pair {
  Image zero, half;
};

Pair MirrorPair(int width, int height, int axis2, int by) {
  Pair p;
  p.zero = {width, height, {}};
  p.half = {width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.zero.values.push_back(Hash(x, y));
      p.half.values.push_back(Hash(axis2 - x, y + by));
    }
  }
  return p;
}

std::string Bytes(const Image& im, int projections = 1) {
  std::vector<double> v;
  for (int p = 0; p < projections; ++p) {
    // Later projections differ, so that reading one in place of the first shows.
    for (double x : im.values) v.push_back(p == 0 ? x : 100 + p + x);
  }
  return ProjectionBytes(im.width, im.height, projections, v);
}

std::string TwoNumberBytes(const Image& im) {
  return std::to_string(im.width) + "\t" + std::to_string(im.height) + "\n" +
         DoubleBytes(im.values);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The direct RMSD between the first image at (x + sx, y0 + y + sy) and the
// mirrored second image at (x, y0 + y), over the rows y0 .. y0 + c - 1.
double Direct(const Image& a, const Image& b, int y0, int c, int sx, int sy) {
  long double sum = 0;
  long n = 0;
  int w = a.width;
  for (int y = 0; y < c; ++y) {
    if (y + sy < 0 || y + sy >= c) continue;
    for (int x = 0; x < w; ++x) {
      if (x + sx < 0 || x + sx >= w) continue;
      long double d = static_cast<long double>(a.At(x + sx, y0 + y + sy)) - b.At(w - 1 - x, y0 + y);
      sum += d * d;
      ++n;
    }
  }
  return std::sqrt(static_cast<double>(sum / n));
}

struct Table {
  std::vector<int> sx, sy;
  std::vector<double> value;
};

// Parses RmsdTable lines, checking each against "%d\t%d\t%lf\n" printed back.
Table ParseTable(const std::vector<std::string>& lines) {
  Table t;
  for (const std::string& line : lines) {
    int x, y;
    double v;
    char tail;
    if (std::sscanf(line.c_str(), "%d\t%d\t%lf%c", &x, &y, &v, &tail) != 3) {
      ADD_FAILURE() << "not a table line: " << line;
      continue;
    }
    char back[64];
    std::snprintf(back, sizeof back, "%d\t%d\t%.6f", x, y, v);
    EXPECT_EQ(line, back);
    t.sx.push_back(x);
    t.sy.push_back(y);
    t.value.push_back(v);
  }
  return t;
}

// Every line in table order, each within printing and rounding of the
// direct value.
void ExpectDirectTable(const std::vector<std::string>& lines, const Image& a, const Image& b,
                       int y0, int c, int r, int d) {
  Table t = ParseTable(lines);
  ASSERT_EQ(t.value.size(), static_cast<size_t>(2 * r + 1) * (2 * d + 1));
  size_t e = 0;
  for (int sy = -d; sy <= d; ++sy) {
    for (int sx = -r; sx <= r; ++sx, ++e) {
      ASSERT_EQ(t.sx[e], sx);
      ASSERT_EQ(t.sy[e], sy);
      ASSERT_NEAR(t.value[e], Direct(a, b, y0, c, sx, sy), 6e-7) << "shift " << sx << ", " << sy;
    }
  }
}

// ---- results --------------------------------------------------------------------

// W = 1024, Rx = 0.1 (R = 102), axis at 516.5, so the best shift is 10.
TEST(AxisfindResult, WorkedExampleWidth1024) {
  Pair p = MirrorPair(1024, 3, 1033, 0);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  RunResult r = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.1", "0.5"});
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "460.5\t562.5\t516.5\n-1\t1\t0\n");
}

// The vertical shift found, and the 180-degree file with a header of three
// numbers and more than one projection, of which only the first is read.
TEST(AxisfindResult, VerticalShiftFound) {
  Pair p = MirrorPair(50, 40, 57, -3);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero, 4));
  WriteFile(dir.Path("180.bin"), Bytes(p.half, 3));
  RunResult r = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.3", "0.2"});
  ExpectSuccess(r);
  // R = 15, D = 8, best shift 57 - 49 = 8.
  EXPECT_EQ(r.out, "17\t32\t28.5\n-8\t8\t-3\n");
}

// The table against direct summation, with a slice range: rows count from
// y1, and the second image is mirrored.
TEST(AxisfindResult, TableMatchesDirectSummationOverTheSlice) {
  Pair p = MirrorPair(11, 9, 12, 1);
  for (double& v : p.half.values) v += 0.01 * std::sin(v * 50);  // no exact match anywhere
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  RunResult r =
      Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "2", "6", "0.5", "0.5", dir.Path("t.txt")});
  ExpectSuccess(r);
  // c = 5: R = 5, D = 2.
  ExpectDirectTable(Lines(ReadFile(dir.Path("t.txt"))), p.zero, p.half, 2, 5, 5, 2);
  std::vector<std::string> out = Lines(r.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "2.5\t7.5\t6");
  EXPECT_EQ(out[1], "-2\t2\t1");
}

// RMSD.txt as "-": the (2R + 1)(2D + 1) table lines first, then the result.
TEST(AxisfindResult, TableOnStandardOutputComesFirst) {
  Pair p = MirrorPair(20, 6, 21, 0);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  RunResult file = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.25", "0.5", dir.Path("t")});
  RunResult out = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.25", "0.5", "-"});
  ExpectSuccess(file);
  ExpectSuccess(out);
  // R = 5, D = 3: 11 * 7 lines.
  std::string table = ReadFile(dir.Path("t"));
  EXPECT_EQ(Lines(table).size(), 77u);
  EXPECT_EQ(out.out, table + file.out);
  EXPECT_EQ(file.out, "7\t12\t10.5\n-3\t3\t0\n");
  ExpectDirectTable(Lines(table), p.zero, p.half, 0, 6, 5, 3);
}

// Rows mirror-symmetric about (W - 1) / 2, the same file given twice.
TEST(AxisfindResult, MirrorSymmetricImageIsFoundAtItsCentre) {
  for (int w : {16, 17}) {
    SCOPED_TRACE("width " + std::to_string(w));
    Image im{w, 5, {}};
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < w; ++x) im.values.push_back(Hash(std::abs(2 * x - (w - 1)), y));
    TempDir dir;
    WriteFile(dir.Path("s.bin"), Bytes(im));
    RunResult r = Axisfind({dir.Path("s.bin"), dir.Path("s.bin"), "0.3", "0.5", dir.Path("t")});
    ExpectSuccess(r);
    char want[64];
    std::snprintf(want, sizeof want, "%g\t%g\t%g\n-2\t2\t0\n", (w - 1 - (3 * w / 10)) / 2.0,
                  (w - 1 + (3 * w / 10)) / 2.0, (w - 1) / 2.0);
    EXPECT_EQ(r.out, want);
    Table t = ParseTable(Lines(ReadFile(dir.Path("t"))));
    int r0 = 3 * w / 10;
    EXPECT_EQ(t.value[static_cast<size_t>(2) * (2 * r0 + 1) + r0], 0.0);  // (0, 0)
  }
}

// Search half-ranges below one: only the shift 0, and the axis at (W - 1) / 2.
TEST(AxisfindResult, RangesBelowOneShift) {
  Pair p = MirrorPair(9, 4, 10, 0);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  RunResult r = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.1", "0.2", "-"});
  ExpectSuccess(r);
  std::vector<std::string> out = Lines(r.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], "4\t4\t4");
  EXPECT_EQ(out[2], "0\t0\t0");
  ExpectDirectTable({out[0]}, p.zero, p.half, 0, 4, 0, 0);
  // One row: D = 0 whatever Ry.
  r = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "2", "2", "0.5", "0.99"});
  ExpectSuccess(r);
  EXPECT_EQ(Lines(r.out)[1], "0\t0\t0");
}

// All values equal (zero): the first entry in table order is the smallest,
// at the smallest vertical and then the smallest horizontal shift.
TEST(AxisfindResult, TiesGoToTheFirstEntryInTableOrder) {
  Image zero{30, 10, std::vector<double>(300, 0.0)};
  TempDir dir;
  WriteFile(dir.Path("z.bin"), Bytes(zero));
  RunResult r = Axisfind({dir.Path("z.bin"), dir.Path("z.bin"), "0.5", "0.3", dir.Path("t")});
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "7\t22\t7\n-3\t3\t-3\n");
  for (const std::string& line : Lines(ReadFile(dir.Path("t"))))
    ASSERT_EQ(line.substr(line.rfind('\t')), "\t0.000000");
}

// Numbers of atof and atoi: text after a number is ignored, text that is no
// number reads as 0.
TEST(AxisfindResult, NumbersAreReadLikeAtoiAndAtof) {
  Pair p = MirrorPair(20, 8, 23, 0);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  RunResult a = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "x", "7z", "0.25xyz", ".5"});
  RunResult b = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0", "7", "0.25", "0.5"});
  ExpectSuccess(a);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out, "7\t12\t11.5\n-4\t4\t0\n");
}

// ---- standard input ---------------------------------------------------------------

// Both inputs on standard input: with three numbers in the first header its
// other projections are skipped before the second header is read; with two
// the second header follows the first image directly. Any path starting with
// '-' is standard input.
TEST(AxisfindStandardInput, BothInputsInOneStream) {
  Pair p = MirrorPair(24, 10, 29, 2);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  RunResult named = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.3", "0.3", "-"});
  ExpectSuccess(named);
  EXPECT_EQ(Lines(named.out).back(), "-3\t3\t2");
  struct Case {
    const char* name;
    std::string stream;
  } cases[] = {
      {"three projections", Bytes(p.zero, 3) + Bytes(p.half, 2)},
      {"one projection", Bytes(p.zero, 1) + Bytes(p.half)},
      {"projections 0", ProjectionBytes(24, 10, 0, p.zero.values) + Bytes(p.half)},
      {"two numbers", TwoNumberBytes(p.zero) + TwoNumberBytes(p.half)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Axisfind({"-", "-x", "0.3", "0.3", "-"}, c.stream);
    ExpectSuccess(r);
    EXPECT_EQ(r.out, named.out);
  }
  // One input on standard input, the other named: nothing is skipped.
  RunResult first = Axisfind({"-", dir.Path("180.bin"), "0.3", "0.3", "-"}, Bytes(p.zero, 5));
  ExpectSuccess(first);
  EXPECT_EQ(first.out, named.out);
  WriteFile(dir.Path("0.bin"), Bytes(p.zero, 5));
  RunResult second = Axisfind({dir.Path("0.bin"), "-", "0.3", "0.3", "-"}, Bytes(p.half));
  ExpectSuccess(second);
  EXPECT_EQ(second.out, named.out);
}

TEST(AxisfindStandardInput, ShortStreamsNameTheirPath) {
  Pair p = MirrorPair(6, 4, 5, 0);
  std::string zero3 = Bytes(p.zero, 3);
  std::string half = Bytes(p.half);
  // Inside the first image, inside the skipped projections, and inside the
  // second image.
  ExpectFailureNoOutput(Axisfind({"-a", "-b", "0.5", "0.5"}, zero3.substr(0, zero3.size() / 3 - 8)),
                        "-a : projection image data read error.");
  ExpectFailureNoOutput(Axisfind({"-a", "-b", "0.5", "0.5"}, zero3.substr(0, zero3.size() - 8)),
                        "-a : projection image data read error.");
  ExpectFailureNoOutput(
      Axisfind({"-a", "-b", "0.5", "0.5"}, zero3 + half.substr(0, half.size() - 1)),
      "-b : projection image data read error.");
  // Skipping stops after the last projection: the second header must follow.
  ExpectFailureNoOutput(Axisfind({"-a", "-b", "0.5", "0.5"}, zero3),
                        "-b : projection image size not match.");
}

// ---- messages ---------------------------------------------------------------------

TEST(AxisfindMessages, OtherArgumentCountsGiveTheUsage) {
  std::vector<std::string> args;
  for (int n : {0, 1, 2, 3, 8, 9}) {
    SCOPED_TRACE(n);
    args.assign(n, "0.5");
    RunResult r = Axisfind(args);
    ExpectFailure(r, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

// Refused before any file is opened (the files here do not exist), Rx first.
TEST(AxisfindMessages, BadDistanceRatio) {
  const char* bad[] = {"1", "0", "-0.2", "1.5", "abc", "nan", "inf", "-inf", "1e-400", ""};
  for (const char* v : bad) {
    SCOPED_TRACE(v);
    ExpectFailureNoOutput(Axisfind({"/no/such/0.bin", "/no/such/180.bin", v, "0.5"}),
                          "bad distance ratio.");
    ExpectFailureNoOutput(Axisfind({"/no/such/0.bin", "/no/such/180.bin", "0.5", v}),
                          "bad distance ratio.");
    ExpectFailureNoOutput(
        Axisfind({"/no/such/0.bin", "/no/such/180.bin", "0", "3", v, "0.5", "t.txt"}),
        "bad distance ratio.");
    ExpectFailureNoOutput(Axisfind({"/no/such/0.bin", "/no/such/180.bin", "-1", "-1", "0.5", v}),
                          "bad distance ratio.");
  }
  // In the 6- and 7-argument forms arguments 3 and 4 are the slice range.
  ExpectFailureNoOutput(Axisfind({"/no/such/0.bin", "/no/such/180.bin", "7", "0", "0.5", "0.5"}),
                        "/no/such/0.bin : projection image file not found.");
}

TEST(AxisfindMessages, FilesAreOpenedInOrderBeforeAnyHeaderIsRead) {
  TempDir dir;
  WriteFile(dir.Path("bad.bin"), "");
  std::string missing = dir.Path(std::string(3000, 'm') + "/x.bin");
  ExpectFailureNoOutput(Axisfind({missing, dir.Path("bad.bin"), "0.5", "0.5"}),
                        missing + " : projection image file not found.");
  ExpectFailureNoOutput(Axisfind({dir.Path("bad.bin"), missing, "0.5", "0.5"}),
                        missing + " : projection image file not found.");
  ExpectFailureNoOutput(Axisfind({"-", missing, "0.5", "0.5"}),
                        missing + " : projection image file not found.");
}

TEST(AxisfindMessages, BadFirstHeader) {
  const char* headers[] = {
      "",
      "\n",
      "5\n",
      "0\t4\t1\n",
      "4\t0\t1\n",
      "-4\t3\t1\n",
      "4\t-3\n",
      "x 4 3\n",
      "4 x 3\n",
      // Sizes that no program could hold.
      "2147483647\t2147483647\t1\n",
      "2147483647 1073741824\n",
  };
  TempDir dir;
  Pair p = MirrorPair(4, 3, 3, 0);
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  for (const char* h : headers) {
    SCOPED_TRACE(h);
    WriteFile(dir.Path("0.bin"), std::string(h) + DoubleBytes(p.zero.values));
    ExpectFailureNoOutput(Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5"}),
                          dir.Path("0.bin") + " : bad projection image size.");
    ExpectFailureNoOutput(Axisfind({"-", dir.Path("180.bin"), "0.5", "0.5"},
                                   std::string(h) + DoubleBytes(p.zero.values)),
                          "- : bad projection image size.");
  }
  // The third number is not checked, and may be absent; blanks do as tabs.
  for (const char* h : {"4\t3\t0\n", "4\t3\t-7\n", "4 3\n", "  4 \t 3\r\n"}) {
    SCOPED_TRACE(h);
    WriteFile(dir.Path("0.bin"), std::string(h) + DoubleBytes(p.zero.values));
    RunResult r = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5"});
    ExpectSuccess(r);
    EXPECT_EQ(r.out, "0.5\t2.5\t1.5\n-1\t1\t0\n");
  }
}

TEST(AxisfindMessages, BadSliceRangeAfterTheFirstHeader) {
  Pair p = MirrorPair(6, 5, 7, 0);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), "not a header\n");
  WriteFile(dir.Path("empty.bin"), "");
  const std::vector<std::string> bad[] = {{"-1", "2"},  {"0", "5"}, {"3", "2"},
                                          {"-9", "-9"}, {"4", "x"}, {"0", "99999999999"}};
  for (const auto& s : bad) {
    SCOPED_TRACE(s[0] + " " + s[1]);
    // Before the second header is read.
    ExpectFailureNoOutput(
        Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), s[0], s[1], "0.5", "0.5"}),
        "bad slice range.");
    // After the first header is read.
    ExpectFailureNoOutput(
        Axisfind({dir.Path("empty.bin"), dir.Path("180.bin"), s[0], s[1], "0.5", "0.5"}),
        dir.Path("empty.bin") + " : bad projection image size.");
  }
  ExpectFailureNoOutput(Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0", "4", "0.5", "0.5"}),
                        dir.Path("180.bin") + " : projection image size not match.");
}

TEST(AxisfindMessages, ShortFiles) {
  Pair p = MirrorPair(7, 4, 6, 0);
  TempDir dir;
  std::string zero = Bytes(p.zero);
  std::string half = Bytes(p.half);
  WriteFile(dir.Path("0.bin"), zero);
  WriteFile(dir.Path("180.bin"), half);
  WriteFile(dir.Path("short0.bin"), zero.substr(0, zero.size() - 1));
  WriteFile(dir.Path("short180.bin"), half.substr(0, half.size() - 8));
  ExpectFailureNoOutput(Axisfind({dir.Path("short0.bin"), dir.Path("180.bin"), "0.5", "0.5"}),
                        dir.Path("short0.bin") + " : projection image data read error.");
  ExpectFailureNoOutput(Axisfind({dir.Path("0.bin"), dir.Path("short180.bin"), "0.5", "0.5"}),
                        dir.Path("short180.bin") + " : projection image data read error.");
  // A short first file is found before the second header is looked at.
  WriteFile(dir.Path("wrong180.bin"), "8\t4\t1\n");
  ExpectFailureNoOutput(Axisfind({dir.Path("short0.bin"), dir.Path("wrong180.bin"), "0.5", "0.5"}),
                        dir.Path("short0.bin") + " : projection image data read error.");
}

TEST(AxisfindMessages, SecondHeaderMustGiveTheSameSize) {
  Pair p = MirrorPair(7, 4, 6, 0);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  std::string data = DoubleBytes(p.half.values);
  for (const char* h : {"", "7\n", "8\t4\t1\n", "7\t5\t1\n", "4\t7\t1\n", "x\t7\t4\n", "7x4\n"}) {
    SCOPED_TRACE(h);
    WriteFile(dir.Path("180.bin"), h + data);
    ExpectFailureNoOutput(Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5"}),
                          dir.Path("180.bin") + " : projection image size not match.");
  }
  // Only the first two numbers count.
  for (const char* h : {"7\t4\n", "7 4 0\n", "7\t4\t-1\n", "7\t4\tjunk\n"}) {
    SCOPED_TRACE(h);
    WriteFile(dir.Path("180.bin"), h + data);
    ExpectSuccess(Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5"}));
  }
}

// The table file is opened only after the computation, so every earlier
// fault is reported first and a bad path shows last, with nothing on
// standard output.
TEST(AxisfindMessages, TableFileNotOpen) {
  Pair p = MirrorPair(7, 4, 6, 0);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  std::string bad = dir.Path("no/such/" + std::string(2500, 't') + ".txt");
  ExpectFailureNoOutput(Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5", bad}),
                        bad + " : file not open.");
  ExpectFailureNoOutput(
      Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0", "2", "0.5", "0.5", bad}),
      bad + " : file not open.");
  ExpectFailureNoOutput(
      Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0", "4", "0.5", "0.5", bad}),
      "bad slice range.");
  WriteFile(dir.Path("short.bin"), "7\t4\t1\n");
  ExpectFailureNoOutput(Axisfind({dir.Path("0.bin"), dir.Path("short.bin"), "0.5", "0.5", bad}),
                        dir.Path("short.bin") + " : projection image data read error.");
}

TEST(AxisfindMessages, WriteFailuresAreReported) {
  Pair p = MirrorPair(7, 4, 6, 0);
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  ExpectFailureNoOutput(
      Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5", "/dev/full"}),
      "/dev/full : file write error.");
  RunResult r =
      RunWithFullStdout("axisfind", {dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5"});
  ExpectFailure(r, "- : file write error.");
  r = RunWithFullStdout("axisfind", {dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5", "-t"});
  ExpectFailure(r, "-t : file write error.");
}

// Little memory: no more than 32 MiB of address space in all, or under the
// address sanitizer no block beyond 32 MiB.
constexpr MemoryLimit kLittleMemory = {32768, 32};

TEST(AxisfindMessages, NoMemoryForTheImages) {
  TempDir dir;
  Pair p = MirrorPair(4, 3, 3, 0);
  // 2^31 - 1 by 2^17 values: 2 PiB, which no machine gives.
  WriteFile(dir.Path("0.bin"), "2147483647\t131072\t1\n");
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  ExpectFailureNoOutput(
      RunWithLittleMemory("axisfind", {dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5"},
                          kLittleMemory),
      "no allocatable memory for projection image.");
  // 2^25 values, 256 MiB each image, beyond the limit.
  WriteFile(dir.Path("0.bin"), "8192\t4096\t1\n");
  ExpectFailureNoOutput(
      RunWithLittleMemory("axisfind", {dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5"},
                          kLittleMemory),
      "no allocatable memory for projection image.");
}

// A header that claims 2^25 rows of one value, in a file of three values: the
// read error comes without the memory of the claimed rows being touched (the
// two row indexes alone are 512 MiB), so that a hostile header of 2^31 - 1
// rows cannot exhaust the machine before the short file is found.
TEST(AxisfindMessages, HeaderClaimingRowsTheFileLacksTouchesNoMemory) {
  constexpr long kTouchedKiB = 128 * 1024;
  TempDir dir;
  WriteFile(dir.Path("0.bin"), "1\t33554432\t1\n" + DoubleBytes({1, 2, 3}));
  WriteFile(dir.Path("180.bin"), "");
  ASSERT_LT(LargestChildKiB(), kTouchedKiB) << "an earlier child was already this large";
  ExpectFailureNoOutput(Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.5", "0.5"}),
                        dir.Path("0.bin") + " : projection image data read error.");
  EXPECT_LT(LargestChildKiB(), kTouchedKiB);
}

// The images (2 MiB each) and the table fit; the work grid of the RMSD,
// 16 * 2048 * 2048 bytes, does not. The table file is never created.
TEST(AxisfindMessages, NoMemoryForTheRmsd) {
  Image im{520, 520, {}};
  for (int i = 0; i < 520 * 520; ++i) im.values.push_back(Hash(i, 0));
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(im));
  RunResult r = RunWithLittleMemory(
      "axisfind", {dir.Path("0.bin"), dir.Path("0.bin"), "0.99", "0.99", dir.Path("t.txt")},
      kLittleMemory);
  ExpectFailureNoOutput(r, "no allocatable memory for RMSD calculation.");
  EXPECT_FALSE(FileExists(dir.Path("t.txt")));
  // With a smaller range the grid is 16 * 1024 * 1024 bytes and fits.
  r = RunWithLittleMemory("axisfind",
                          {dir.Path("0.bin"), dir.Path("0.bin"), "0.1", "0.1", dir.Path("t.txt")},
                          kLittleMemory);
  ExpectSuccess(r);
  EXPECT_TRUE(FileExists(dir.Path("t.txt")));
}

// ---- values that are not finite ------------------------------------------------------

// The RMSD sums run over whole images by transforms: one value that is not
// finite, or squares that overflow, would turn every table entry into 0 and
// print the lower end of the search range with status 0.

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const char kNotFinite[] = " : projection values not finite.";

// Width 150, axis at column 85: R = 45, D = 2 and the best shift 21.
Pair AxisAt85() {
  return MirrorPair(150, 4, 170, 0);
}
const char kAxisAt85[] = "52\t97\t85\n-2\t2\t0\n";

// count values from place first (in file order) set to value.
Image WithValues(Image im, int first, int count, double value) {
  std::fill_n(im.values.begin() + first, count, value);
  return im;
}

TEST(AxisfindFinite, ValuesThatAreNotFiniteAreRefused) {
  struct Case {
    const char* name;
    bool inHalf;  // in the 180-degree image, else in the 0-degree one
    int first;    // place of the first value replaced, in file order
    int count;
    double value;
  } cases[] = {
      {"NaN", false, 7, 1, kNaN},
      {"NaN at 180", true, 7, 1, kNaN},
      {"+inf, first value", false, 0, 1, kInf},
      {"+inf at 180, last value", true, 599, 1, kInf},
      {"-inf", false, 300, 1, -kInf},
      {"-inf at 180", true, 150, 1, -kInf},
      {"square beyond range", false, 451, 1, 1e200},
      {"square beyond range at 180", true, 0, 1, -1e200},
      {"finite squares, sum beyond range", false, 150, 150, 1e154},
      {"finite squares, sum beyond range at 180", true, 450, 150, -1e154},
  };
  Pair p = AxisAt85();
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  RunResult clean = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.3", "0.5"});
  ExpectSuccess(clean);
  EXPECT_EQ(clean.out, kAxisAt85);
  std::string table = dir.Path("t.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bad = WithValues(c.inHalf ? p.half : p.zero, c.first, c.count, c.value);
    std::string badPath = dir.Path(c.inHalf ? "bad180.bin" : "bad0.bin");
    WriteFile(badPath, Bytes(bad));
    std::vector<std::string> args = {dir.Path("0.bin"), dir.Path("180.bin"), "0.3", "0.5", table};
    int which = c.inHalf ? 1 : 0;
    args[which] = badPath;
    ExpectFailureNoOutput(Axisfind(args), badPath + kNotFinite);
    EXPECT_FALSE(FileExists(table));
    // On standard input, with the table to standard output: nothing there.
    args[which] = "-";
    args[4] = "-";
    ExpectFailureNoOutput(Axisfind(args, Bytes(bad)), std::string("-") + kNotFinite);
  }
}

// Both images are read before either is checked, the first image first;
// only the rows used count.
TEST(AxisfindFinite, OrderOfChecksAndRowsUsed) {
  Pair p = AxisAt85();
  Image bad0 = WithValues(p.zero, 20, 1, kNaN);          // row 0
  Image bad180 = WithValues(p.half, 3 * 150, 1, -kInf);  // row 3
  TempDir dir;
  WriteFile(dir.Path("0.bin"), Bytes(p.zero));
  WriteFile(dir.Path("180.bin"), Bytes(p.half));
  WriteFile(dir.Path("bad0.bin"), Bytes(bad0));
  WriteFile(dir.Path("bad180.bin"), Bytes(bad180));
  std::string half = Bytes(p.half);
  WriteFile(dir.Path("short180.bin"), half.substr(0, half.size() - 8));

  ExpectFailureNoOutput(Axisfind({dir.Path("bad0.bin"), dir.Path("bad180.bin"), "0.3", "0.5"}),
                        dir.Path("bad0.bin") + kNotFinite);
  ExpectFailureNoOutput(Axisfind({"-a", "-b", "0.3", "0.5"}, Bytes(bad0) + Bytes(bad180)),
                        std::string("-a") + kNotFinite);
  ExpectFailureNoOutput(Axisfind({dir.Path("bad0.bin"), dir.Path("short180.bin"), "0.3", "0.5"}),
                        dir.Path("short180.bin") + " : projection image data read error.");

  // Rows 1 .. 2 leave out both bad values: the result of the clean pair.
  RunResult clean = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "1", "2", "0.3", "0.5", "-"});
  ExpectSuccess(clean);
  RunResult r =
      Axisfind({dir.Path("bad0.bin"), dir.Path("bad180.bin"), "1", "2", "0.3", "0.5", "-"});
  ExpectSuccess(r);
  EXPECT_EQ(r.out, clean.out);
  ExpectFailureNoOutput(
      Axisfind({dir.Path("bad0.bin"), dir.Path("bad180.bin"), "0", "2", "0.3", "0.5"}),
      dir.Path("bad0.bin") + kNotFinite);
  ExpectFailureNoOutput(
      Axisfind({dir.Path("bad0.bin"), dir.Path("bad180.bin"), "1", "3", "0.3", "0.5"}),
      dir.Path("bad180.bin") + kNotFinite);
}

// Large finite values of either sign, whose squares sum within range, are
// searched as before.
TEST(AxisfindFinite, LargeFiniteValuesAreAccepted) {
  Pair p = AxisAt85();
  for (double scale : {1e100, -1e150}) {
    SCOPED_TRACE(scale);
    for (double& v : p.zero.values) v *= scale;
    for (double& v : p.half.values) v *= scale;
    TempDir dir;
    WriteFile(dir.Path("0.bin"), Bytes(p.zero));
    WriteFile(dir.Path("180.bin"), Bytes(p.half));
    RunResult r = Axisfind({dir.Path("0.bin"), dir.Path("180.bin"), "0.3", "0.5"});
    ExpectSuccess(r);
    EXPECT_EQ(r.out, kAxisAt85);
    for (double& v : p.zero.values) v /= scale;
    for (double& v : p.half.values) v /= scale;
  }
}

// ---- a measurement ---------------------------------------------------------------

// The synthetic measurement through fringefold: the axis column that
// makemeasurement puts into it is found from the absorption projections.
TEST(AxisfindMeasurement, FindsTheAxisOfTheSyntheticMeasurement) {
  std::string maker = std::string(SUITE_BIN_DIR) + "/../tests/makemeasurement";
  for (const char* axis : {"12.5", "15", "17.5"}) {
    SCOPED_TRACE(axis);
    TempDir dir;
    RunResult m = ::Run(maker, {"-a", axis, dir.Path("m.his")});
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_NE(m.err.find(std::string("axis ") + axis + "\n"), std::string::npos) << m.err;
    RunResult f =
        ::Run("fringefold", {dir.Path("m.his"), "2", "8", "33", "17", dir.Path("a.bin"),
                             dir.Path("r.bin"), dir.Path("a180.bin"), dir.Path("r180.bin")});
    ASSERT_EQ(f.status, 0) << f.err;
    RunResult r = Axisfind({dir.Path("a.bin"), dir.Path("a180.bin"), "0.25", "0.1"});
    ExpectSuccess(r);
    std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], std::string("11.5\t19.5\t") + axis);
    EXPECT_EQ(out[1], "-4\t4\t0");
  }
}

}  // namespace
