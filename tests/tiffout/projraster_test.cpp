// projraster as its users run it: projection files are built here, the
// program is spawned on them as named files and on standard input, and its
// statistics lines, its messages, its exit status and every image (read
// back with libtiff) are compared with a plain computation of the ranges
// and the scale written in this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "graytiff_check.h"
#include "support.h"
#include "watched.h"

namespace {

const char kUsage[] =
    "usage : projraster XP.bin rangeList\n"
    "        projraster XP.bin rangeList {base step} BPS TIFF_format\n";

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> RandomValues(size_t n, uint32_t seed) {
  return UniformValues(n, seed, -50, 150);
}

struct Range {
  double min;
  double max;
};

// Both start at the first value; a later value lowers the minimum, or else
// raises the maximum.
Range RangeOf(const std::vector<double>& v, size_t first, size_t count) {
  Range r{v[first], v[first]};
  for (size_t k = first + 1; k < first + count; ++k) {
    if (v[k] < r.min) {
      r.min = v[k];
    } else if (v[k] > r.max) {
      r.max = v[k];
    }
  }
  return r;
}

std::string StatsLine(int i, Range r) {
  char line[1024];
  std::snprintf(line, sizeof line, "%d\t%lf\t%lf\n", i, r.min, r.max);
  return line;
}

std::string Pair(double a, double b) {
  char text[1024];
  std::snprintf(text, sizeof text, "%lf\t%lf", a, b);
  return text;
}

// The sample of v for sample 0 at base, the largest sample from upper on.
uint16_t SampleOf(double v, double base, double step, double upper, int maxValue) {
  if (v <= base) return 0;
  if (v >= upper) return static_cast<uint16_t>(maxValue);
  if (std::isnan(v)) return 0;
  return static_cast<uint16_t>(std::floor((v - base) / step + 0.5));
}

struct Scale {
  bool fixed = false;
  double base = 0;
  double step = 1;
};

struct Expected {
  Samples rows;
  std::string description;
};

// The image of projection p of a width x height file.
Expected ImageOf(const std::vector<double>& v, int width, int height, int p, int bits,
                 Scale scale) {
  size_t n = static_cast<size_t>(width) * height;
  Range r = RangeOf(v, p * n, n);
  int maxValue = (1 << bits) - 1;
  double base, step, upper;
  if (scale.fixed) {
    base = scale.base;
    step = scale.step;
    upper = maxValue * step + base;
  } else {
    base = r.min;
    upper = r.max;
    step = r.max > r.min ? (r.max - r.min) / maxValue : 1.0;
  }
  Expected e;
  e.description = Pair(scale.fixed ? base : r.min, scale.fixed ? upper : r.max);
  for (int y = 0; y < height; ++y) {
    std::vector<uint16_t> row;
    for (int x = 0; x < width; ++x)
      row.push_back(SampleOf(v[p * n + y * width + x], base, step, upper, maxValue));
    e.rows.push_back(row);
  }
  return e;
}

// Status 1 and exactly `err` on standard error, the sanitizer's lines aside.
void ExpectFailureText(const RunResult& r, const std::string& err) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(WithoutSanitizerLines(r.err), err);
}

std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(Projraster, Usage) {
  for (int count : {0, 1, 3, 5, 7}) {
    SCOPED_TRACE(count);
    std::vector<std::string> args(count, "1");
    RunResult r = ::Run("projraster", args);
    ExpectFailureText(r, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

// Each message, and which check comes first where two faults meet.
TEST(Projraster, Messages) {
  TempDir dir;
  std::string good = dir.Path("good.bin");
  WriteFile(good, ProjectionBytes(2, 2, 1, {1, 2, 3, 4}));
  auto file = [&](const std::string& bytes) {
    static int n = 0;
    std::string path = dir.Path("in" + std::to_string(n++) + ".bin");
    WriteFile(path, bytes);
    return path;
  };
  std::string missing = dir.Path("missing.bin");
  std::string out = dir.Path("p%d.tif");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{missing, "0"}, "file not found.\n"},
      {{missing, "x"}, "file not found.\n"},
      {{good, "a"}, "bad range list.\n"},
      {{good, "4-2"}, "bad range list.\n"},
      {{good, ""}, "empty range list.\n"},
      {{good, ",,"}, "empty range list.\n"},
      {{file(""), "x"}, "bad range list.\n"},
      {{file(""), "0"}, "bad projection data size.\n"},
      {{file("3\n"), "0"}, "bad projection data size.\n"},
      {{file("0\t2\t1\n"), "0"}, "bad projection data size.\n"},
      {{file("2\t0\n"), "0"}, "bad projection data size.\n"},
      {{file("2\t2\t0\n"), "0"}, "bad projection data size.\n"},
      {{file("2\t-2\t1\n"), "0"}, "bad projection data size.\n"},
      {{file("two\n"), "0"}, "bad projection data size.\n"},
      {{file("2147483647\t2147483647\t1\n"), "0"}, "bad projection data size.\n"},
      {{file("1000000\t1000000\t1\n"), "0"}, "no allocatable memory for projection data.\n"},
      {{file("0\t2\t1\n"), "0", "0", "x"}, "bad projection data size.\n"},
      {{good, "0", "0", out}, "bad image BPS (bits per sample.\n"},
      {{good, "0", "17", out}, "bad image BPS (bits per sample.\n"},
      {{good, "0", "word", out}, "bad image BPS (bits per sample.\n"},
      {{good, "0", "-1", out}, "bad image BPS (bits per sample.\n"},
      {{good, "0", "0", "1", "17", out}, "bad image BPS (bits per sample.\n"},
      {{good, "0", "0", "0", "8", out}, "bad value step.\n"},
      {{good, "0", "0", "-1", "8", out}, "bad value step.\n"},
      {{good, "0", "0", "word", "8", out}, "bad value step.\n"},
      {{good, "0", "0", "0", "8", "%f"}, "bad value step.\n"},
      {{good, "0", "8", "p%f.tif"}, "bad TIFF file name format.\n"},
      {{good, "0", "8", "p%d%d.tif"}, "bad TIFF file name format.\n"},
      {{good, "0", "8", "%s"}, "bad TIFF file name format.\n"},
      {{good, "0", "8", "p%ld.tif"}, "bad TIFF file name format.\n"},
      {{good, "0", "8", "p%"}, "bad TIFF file name format.\n"},
      {{good, "0", "0", "1", "8", "%*d"}, "bad TIFF file name format.\n"},
      // Fields printf cannot count would give no name at all.
      {{good, "0", "8", "a%99999999999d"}, "bad TIFF file name format.\n"},
      {{good, "0", "8", "p%.2147483648d.tif"}, "bad TIFF file name format.\n"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    RunResult r = ::Run("projraster", c.args);
    ExpectFailureText(r, c.err);
    // Every check comes before the first projection is read.
    EXPECT_EQ(r.out, "");
  }
  for (const std::string& name : FilesIn(dir))
    EXPECT_EQ(name.find(".tif"), std::string::npos) << "an image was written: " << name;
}

TEST(Projraster, StatisticsOnly) {
  TempDir dir;
  std::vector<double> v = RandomValues(5 * 12, 1);
  v[12] = kNaN;          // first value of projection 1: its range stays NaN
  v[3 * 12 + 5] = kNaN;  // inside projection 3: passed by both tests
  std::string in = dir.Path("xp.bin");
  WriteFile(in, ProjectionBytes(4, 3, 5, v));
  RunResult r = ::Run("projraster", {in, "1,3-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, StatsLine(1, RangeOf(v, 12, 12)) + StatsLine(3, RangeOf(v, 36, 12)) +
                       StatsLine(4, RangeOf(v, 48, 12)));
  EXPECT_EQ(StatsLine(1, RangeOf(v, 12, 12)), "1\tnan\tnan\n");
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"xp.bin"});
}

// A header of two numbers, as an array file has, is one projection.
TEST(Projraster, ArrayHeaderIsOneProjection) {
  TempDir dir;
  std::vector<double> v = {5, -2, 7.25, 3, 0, 1};
  std::string in = dir.Path("a.bin");
  WriteFile(in, "3\t2\n" + DoubleBytes(v));
  RunResult r = ::Run("projraster", {in, "-", "8", dir.Path("a%d.tif")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\t-2.000000\t7.250000\n");
  Expected e = ImageOf(v, 3, 2, 0, 8, {});
  ExpectImage(ReadWithLibtiff(dir.Path("a0.tif")), 8, e.rows, e.description.c_str(), 5);
}

struct ScaleCase {
  const char* name;
  int bits;
  Scale scale;
};

// Every projection of the file in both scales and several depths, each
// image read back with libtiff and compared with the computed samples.
TEST(Projraster, ImagesInBothScales) {
  const int width = 40, height = 30, count = 3;
  std::vector<double> v = RandomValues(width * height * count, 2);
  const ScaleCase cases[] = {
      {"automatic, 8 bits", 8, {}},
      {"automatic, 12 bits", 12, {}},
      {"automatic, 1 bit", 1, {}},
      {"automatic, 16 bits", 16, {}},
      {"fixed, 16 bits", 16, {true, -20, 0.0025}},
      {"fixed, 10 bits", 10, {true, 0, 0.1}},
      {"fixed, 3 bits", 3, {true, 100, 7}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string in = dir.Path("xp.bin");
    WriteFile(in, ProjectionBytes(width, height, count, v));
    std::vector<std::string> args = {in, "-"};
    if (c.scale.fixed) {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", c.scale.base);
      args.push_back(text);
      std::snprintf(text, sizeof text, "%.17g", c.scale.step);
      args.push_back(text);
    }
    args.push_back(std::to_string(c.bits));
    args.push_back(dir.Path("p%02d.tif"));
    RunResult r = ::Run("projraster", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string stats;
    for (int p = 0; p < count; ++p) {
      SCOPED_TRACE(p);
      stats += StatsLine(p, RangeOf(v, p * width * height, width * height));
      Expected e = ImageOf(v, width, height, p, c.bits, c.scale);
      std::string name = dir.Path("p0" + std::to_string(p) + ".tif");
      ExpectImage(ReadWithLibtiff(name), c.bits, e.rows, e.description.c_str(), 5);
      EXPECT_TRUE(ReadFile(name) == ExpectedTiff(c.bits, e.rows, e.description.c_str(), true));
    }
    EXPECT_EQ(r.out, stats);
  }
}

TEST(Projraster, FixedScaleWorkedValues) {
  TempDir dir;
  std::string in = dir.Path("xp.bin");
  WriteFile(in, ProjectionBytes(8, 1, 1, {-3, 0, 0.49, 0.5, 254.4, 254.6, 255, 300}));
  RunResult r = ::Run("projraster", {in, "0", "0", "1", "8", dir.Path("w.tif")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\t-3.000000\t300.000000\n");
  ExpectImage(ReadWithLibtiff(dir.Path("w.tif")), 8, {{0, 0, 0, 1, 254, 255, 255, 255}},
              "0.000000\t255.000000", 5);
}

TEST(Projraster, EqualValuesAndNaN) {
  TempDir dir;
  std::string in = dir.Path("xp.bin");
  // Projection 0 all equal, 1 starting with NaN, 2 with a NaN inside.
  std::vector<double> v = {2.5, 2.5, 2.5, 2.5, kNaN, 1, 2, 3, 1, kNaN, 3, 2};
  WriteFile(in, ProjectionBytes(2, 2, 3, v));
  RunResult r = ::Run("projraster", {in, "-", "16", dir.Path("e%d.tif")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\t2.500000\t2.500000\n1\tnan\tnan\n2\t1.000000\t3.000000\n");
  ExpectImage(ReadWithLibtiff(dir.Path("e0.tif")), 16, {{0, 0}, {0, 0}}, "2.500000\t2.500000", 5);
  ExpectImage(ReadWithLibtiff(dir.Path("e1.tif")), 16, {{0, 0}, {0, 0}}, "nan\tnan", 5);
  ExpectImage(ReadWithLibtiff(dir.Path("e2.tif")), 16, {{0, 0}, {65535, 32768}},
              "1.000000\t3.000000", 5);
}

TEST(Projraster, NamePatterns) {
  std::vector<double> v = RandomValues(8 * 4, 3);
  struct Case {
    const char* pattern;
    const char* list;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"p%04d.tif", "7", {"p0007.tif"}},
      {"fixed.tif", "2", {"fixed.tif"}},
      {"%%d_%x.tif", "5-", {"%d_5.tif", "%d_6.tif", "%d_7.tif"}},
      {"v%+.3i", "0,3", {"v+000", "v+003"}},
      {"-", "1", {"-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TempDir dir;
    WriteFile(dir.Path("xp.bin"), ProjectionBytes(2, 2, 8, v));
    RunResult r = RunIn(dir, "projraster", {"xp.bin", c.list, "8", c.pattern});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> want = c.files;
    want.push_back("xp.bin");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FilesIn(dir), want);
  }
  // Without a conversion the last selected projection stays under the name.
  TempDir dir;
  WriteFile(dir.Path("xp.bin"), ProjectionBytes(2, 2, 8, v));
  ASSERT_EQ(RunIn(dir, "projraster", {"xp.bin", "1,6", "8", "same.tif"}).status, 0);
  Expected e = ImageOf(v, 2, 2, 6, 8, {});
  ExpectImage(ReadWithLibtiff(dir.Path("same.tif")), 8, e.rows, e.description.c_str(), 5);
}

// A name too long for the memory left is refused with a message, not an
// abort.
TEST(Projraster, NameBeyondMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's operator new ends the program instead of throwing";
#endif
  TempDir dir;
  WriteFile(dir.Path("xp.bin"), ProjectionBytes(2, 2, 1, {1, 2, 3, 4}));
  RunResult r = RunWithLittleMemory(
      "projraster", {dir.Path("xp.bin"), "0", "8", dir.Path("%1073741823d")}, {200000, 256});
  ExpectFailure(r, "memory allocation error.");
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"xp.bin"});
}

// A header that claims 2^25 rows of one value, in a file of three values:
// the read error comes without the 256 MiB table of row starts being
// touched, so that a header of 2^31 - 1 rows cannot exhaust the machine.
TEST(Projraster, HeaderClaimingRowsTheFileLacksTouchesNoMemory) {
  constexpr long kTouchedKiB = 128 * 1024;
  TempDir dir;
  WriteFile(dir.Path("xp.bin"), "1\t33554432\t1\n" + DoubleBytes({1, 2, 3}));
  ASSERT_LT(LargestChildKiB(), kTouchedKiB) << "an earlier child was already this large";
  RunResult r = ::Run("projraster", {dir.Path("xp.bin"), "0", "8", dir.Path("%d.tif")});
  ExpectFailure(r, "projection data read error at 0.");
  EXPECT_LT(LargestChildKiB(), kTouchedKiB);
}

// How the input arrives: a named file (passed over by seeking) or
// standard input (read and dropped).
enum class Source { kNamed, kStdin };

void PrintTo(Source source, std::ostream* os) {
  *os << (source == Source::kNamed ? "named" : "stdin");
}

class ProjrasterInput : public ::testing::TestWithParam<Source> {
 protected:
  RunResult RunOn(const std::string& bytes, std::vector<std::string> args) {
    if (GetParam() == Source::kStdin) {
      args.insert(args.begin(), "-");
      return ::Run("projraster", args, bytes);
    }
    std::string path = dir_.Path("xp.bin");
    WriteFile(path, bytes);
    args.insert(args.begin(), path);
    return ::Run("projraster", args);
  }
  bool Named() const { return GetParam() == Source::kNamed; }

  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Inputs, ProjrasterInput, ::testing::Values(Source::kNamed, Source::kStdin),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           return info.param == Source::kNamed ? "named" : "stdin";
                         });

TEST_P(ProjrasterInput, UsePassStop) {
  const int w = 5, h = 3, n = 10;
  std::vector<double> v = RandomValues(w * h * n, 4);
  struct Case {
    const char* list;
    std::vector<int> used;
  };
  const Case cases[] = {
      {"7,2-3", {2, 3, 7}},
      {"3", {3}},
      {"2-4,3-6", {2, 3, 4, 5, 6}},
      {"-", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"8-", {8, 9}},
      {"20-30", {}},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.list);
    std::string prefix = dir_.Path("L" + std::to_string(k) + "_");
    RunResult r = RunOn(ProjectionBytes(w, h, n, v), {c.list, "6", prefix + "%d.tif"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string stats;
    for (int p = 0; p < n; ++p) {
      std::string name = prefix + std::to_string(p) + ".tif";
      bool used = std::find(c.used.begin(), c.used.end(), p) != c.used.end();
      EXPECT_EQ(FileExists(name), used) << p;
      if (!used) continue;
      stats += StatsLine(p, RangeOf(v, p * w * h, w * h));
      Expected e = ImageOf(v, w, h, p, 6, {});
      ExpectImage(ReadWithLibtiff(name), 6, e.rows, e.description.c_str(), 5);
    }
    EXPECT_EQ(r.out, stats);
  }
}

// Once no range lies ahead nothing more is read: the header promises ten
// projections, but after the selected one the file is cut off and damaged.
TEST_P(ProjrasterInput, StopsReadingAfterTheLastRange) {
  std::vector<double> v = RandomValues(4 * 2, 5);
  std::string bytes = ProjectionBytes(2, 2, 10, v) + "damage";
  RunResult r = RunOn(bytes, {"1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, StatsLine(1, RangeOf(v, 4, 4)));
}

// An input shorter than the list needs: a named file is passed over by a
// seek, which may go beyond its end, so the next read fails; standard input
// fails while passing over.
TEST_P(ProjrasterInput, ShortInput) {
  std::vector<double> v = RandomValues(4 * 3, 6);
  std::string bytes = ProjectionBytes(2, 2, 10, v);
  RunResult r = RunOn(bytes, {"0,5", "8", dir_.Path("s%d.tif")});
  ExpectFailure(r,
                Named() ? "projection data read error at 5." : "projection data skip error at 3.");
  EXPECT_EQ(r.out, StatsLine(0, RangeOf(v, 0, 4)));
  EXPECT_TRUE(FileExists(dir_.Path("s0.tif"))) << "images written before stay";
  // Cut inside the projection to use.
  r = RunOn(bytes.substr(0, bytes.size() - 1), {"2"});
  ExpectFailure(r, "projection data read error at 2.");
}

// One projection of more than 2 GiB (65536 x 4097 doubles) is passed over
// in a file that holds only a few bytes of it: one 64-bit seek, no read.
TEST(Projraster, SeeksOverLargeProjections) {
  TempDir dir;
  std::string in = dir.Path("xp.bin");
  WriteFile(in, "65536\t4097\t2\n" + std::string(100, '\0'));
  RunResult r = ::Run("projraster", {in, "1"});
  ExpectFailure(r, "projection data read error at 1.");
}

// A file of 15 bytes whose header claims 2^31 - 1 projections of one value:
// the run before the selected index is passed over by one seek, so the read
// error comes at once, where a seek or a walk of the list for every passed
// index would take minutes (the second list names the index eight times).
// Standard input, read over, ends at its first projection.
TEST(Projraster, BillionsOfPassedProjections) {
  constexpr long kTouchedKiB = 128 * 1024;
  TempDir dir;
  std::string in = dir.Path("xp.bin");
  WriteFile(in, "1\t1\t2147483647\n");
  ASSERT_EQ(ReadFile(in).size(), 15u);
  std::string eight = "2147483646";
  for (int k = 1; k < 8; ++k) eight += ",2147483646";
  const std::string pattern = dir.Path("p%d.tif");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {{in, "2147483646"}, "", "projection data read error at 2147483646.\n"},
      {{in, eight, "8", pattern}, "", "projection data read error at 2147483646.\n"},
      {{in, "2147483646-", "0", "1", "8", pattern},
       "",
       "projection data read error at 2147483646.\n"},
      {{"-", "2147483646"}, ReadFile(in), "projection data skip error at 0.\n"},
  };
  ASSERT_LT(LargestChildKiB(), kTouchedKiB) << "an earlier child was already this large";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1].substr(0, 24));
    RunResult r = RunWatched("projraster", c.args, c.input);
    ASSERT_NE(r.status, kHung) << "still passing over projections at the time limit";
    ExpectFailureText(r, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_LT(LargestChildKiB(), kTouchedKiB);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"xp.bin"});
}

// Lists with gaps, runs of many passed projections among them: seeking
// over the runs of a named file and reading over them on standard input
// give the same statistics and the same image bytes, those of the selected
// projections.
TEST(Projraster, GappedListsNamedAndStandardInput) {
  auto span = [](int first, int last) {
    std::vector<int> v;
    for (int p = first; p <= last; ++p) v.push_back(p);
    return v;
  };
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    int projections;
    const char* list;
    std::vector<int> used;
  };
  const Case cases[] = {
      {40, "0,5-7,20-", join(span(0, 0), join(span(5, 7), span(20, 39)))},
      {40, "39", {39}},
      {40, "30-32,1,3", {1, 3, 30, 31, 32}},
      {40, "12,12,11-13,50-", span(11, 13)},
      {5000, "4999", {4999}},
      {5000, "0,5-7,4990-", join(span(0, 0), join(span(5, 7), span(4990, 4999)))},
      {5000, "2500,1,4998-4999", {1, 2500, 4998, 4999}},
  };
  const int w = 3, h = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.projections) + " projections, list " + c.list);
    std::vector<double> v = RandomValues(static_cast<size_t>(w) * h * c.projections, 8);
    std::string bytes = ProjectionBytes(w, h, c.projections, v);
    TempDir named, piped;
    WriteFile(named.Path("xp.bin"), bytes);
    RunResult a = ::Run("projraster", {named.Path("xp.bin"), c.list, "7", named.Path("p%d.tif")});
    RunResult b = ::Run("projraster", {"-", c.list, "7", piped.Path("p%d.tif")}, bytes);
    ExpectSuccess(a);
    ExpectSuccess(b);
    EXPECT_EQ(a.out, b.out);
    std::string stats;
    std::vector<std::string> images = {"xp.bin"};
    for (int p : c.used) {
      SCOPED_TRACE(p);
      stats += StatsLine(p, RangeOf(v, static_cast<size_t>(p) * w * h, w * h));
      std::string name = "p" + std::to_string(p) + ".tif";
      images.push_back(name);
      Expected e = ImageOf(v, w, h, p, 7, {});
      std::string want = ExpectedTiff(7, e.rows, e.description.c_str(), true);
      EXPECT_TRUE(ReadFile(named.Path(name)) == want) << "named file: image bytes differ";
      EXPECT_TRUE(ReadFile(piped.Path(name)) == want) << "standard input: image bytes differ";
    }
    EXPECT_EQ(a.out, stats);
    std::sort(images.begin(), images.end());
    EXPECT_EQ(FilesIn(named), images);
    images.erase(std::find(images.begin(), images.end(), "xp.bin"));
    EXPECT_EQ(FilesIn(piped), images);
  }
}

// A named input that cannot seek, a pipe under the name /dev/stdin: the
// report names the first projection of the run that could not be passed
// over, also where that run is the last thing the list asks for.
TEST(Projraster, NamedInputThatCannotSeek) {
  std::vector<double> v = RandomValues(4 * 10, 9);
  std::string bytes = ProjectionBytes(2, 2, 10, v);
  RunResult r = ::Run("projraster", {"/dev/stdin", "0,3-"}, bytes);
  ExpectFailureText(r, "projection data skip error at 1.\n");
  EXPECT_EQ(r.out, StatsLine(0, RangeOf(v, 0, 4)));
  r = ::Run("projraster", {"/dev/stdin", "20"}, bytes);
  ExpectFailureText(r, "projection data skip error at 0.\n");
  EXPECT_EQ(r.out, "");
}

// A step must be greater than 0; a step that is not a number is no more
// usable than 0 and is refused the same way, before anything is written.
TEST(Projraster, StepTexts) {
  struct Case {
    const char* step;
    bool good;
  };
  const Case cases[] = {{"nan", false}, {"-nan", false}, {"NAN", false}, {"0", false},
                        {"-1", false},  {"-0", false},   {"0.25", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TempDir dir;
    std::string in = dir.Path("xp.bin");
    std::vector<double> v = {1, 2, 3, 4};
    WriteFile(in, ProjectionBytes(2, 2, 1, v));
    RunResult r = ::Run("projraster", {in, "0", "0.5", c.step, "4", dir.Path("p%d.tif")});
    if (!c.good) {
      ExpectFailureText(r, "bad value step.\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"xp.bin"});
      continue;
    }
    ExpectSuccess(r);
    EXPECT_EQ(r.out, StatsLine(0, RangeOf(v, 0, 4)));
    Expected e = ImageOf(v, 2, 2, 0, 4, {true, 0.5, 0.25});
    EXPECT_EQ(e.description, "0.500000\t4.250000");
    ExpectImage(ReadWithLibtiff(dir.Path("p0.tif")), 4, e.rows, e.description.c_str(), 5);
  }
}

TEST(Projraster, WriteFailures) {
  TempDir dir;
  std::string in = dir.Path("xp.bin");
  std::vector<double> v = RandomValues(4 * 3, 7);
  WriteFile(in, ProjectionBytes(2, 2, 3, v));
  std::string pattern = dir.Path("missing/p%d.tif");
  RunResult r = ::Run("projraster", {in, "1-", "8", pattern});
  ExpectFailure(r, dir.Path("missing/p1.tif") + " : file not stored.");
  EXPECT_EQ(r.out, StatsLine(1, RangeOf(v, 4, 4)));

  r = ::Run("projraster", {in, "-", "8", "/dev/full"});
  ExpectFailure(r, "/dev/full : file not stored.");
  EXPECT_EQ(r.out, StatsLine(0, RangeOf(v, 0, 4)));

  r = RunWithFullStdout("projraster", {in, "-"});
  ExpectFailure(r, "- : file write error.");
}
