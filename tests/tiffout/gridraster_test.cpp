// gridraster as its users run it: array files are built here, the program
// is spawned on them as named files and on standard input, and its two
// report lines, its messages, its exit status and the image (byte for byte
// and through libtiff) are compared with a plain computation of the range
// and the scale written in this file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "graytiff_check.h"
#include "support.h"

namespace {

const char kUsage[] = "usage : gridraster array {base step} BPS TIFF";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string Format(const char* format, double a, double b, double c = 0, double d = 0) {
  std::vector<char> text(4096);
  std::snprintf(text.data(), text.size(), format, a, b, c, d);
  return text.data();
}

struct Range {
  double min;
  double max;
};

// Both start at the first value; every later value is tried against the
// maximum and against the minimum.
Range RangeOf(const std::vector<double>& v, size_t count) {
  Range r{v[0], v[0]};
  for (size_t k = 1; k < count; ++k) {
    if (v[k] > r.max) r.max = v[k];
    if (v[k] < r.min) r.min = v[k];
  }
  return r;
}

std::string Report(int width, int height, Range r) {
  return std::to_string(width) + "\t" + std::to_string(height) + "\n" +
         Format("%lf\t%lf\n", r.min, r.max);
}

struct Expected {
  Samples rows;
  std::string description;
};

// fixed: base and step given; else from the minimum to the maximum.
Expected ImageOf(const std::vector<double>& v, int width, int height, int bits, bool fixed,
                 double base = 0, double step = 1) {
  Range r = RangeOf(v, static_cast<size_t>(width) * height);
  int maxValue = (1 << bits) - 1;
  Expected e;
  if (fixed) {
    e.description = Format("%lf\t%lf\n%lf\t%lf", r.min, r.max, base, step);
  } else {
    base = r.min;
    step = (r.max - r.min) / maxValue;
    e.description = Format("%lf\t%lf\n", r.min, r.max);
  }
  double upper = maxValue * step + base;
  for (int y = 0; y < height; ++y) {
    std::vector<uint16_t> row;
    for (int x = 0; x < width; ++x) {
      double value = v[y * width + x];
      uint16_t s = 0;
      if (value <= base || std::isnan(value)) {
        s = 0;
      } else if (value >= upper) {
        s = static_cast<uint16_t>(maxValue);
      } else {
        s = static_cast<uint16_t>(std::floor((value - base) / step + 0.5));
      }
      row.push_back(s);
    }
    e.rows.push_back(row);
  }
  return e;
}

std::vector<double> RandomValues(size_t n, uint32_t seed) {
  return UniformValues(n, seed, -1, 3);
}

// The image must be the uncompressed file assembled from the samples, and
// libtiff must read those samples and the description back.
void ExpectFile(const std::string& path, int bits, const Expected& e) {
  ASSERT_TRUE(FileExists(path));
  EXPECT_TRUE(ReadFile(path) == ExpectedTiff(bits, e.rows, e.description.c_str(), false))
      << "bytes differ";
  ExpectImage(ReadWithLibtiff(path), bits, e.rows, e.description.c_str(), 1);
}

}  // namespace

TEST(Gridraster, Usage) {
  for (int count : {0, 1, 2, 4, 6}) {
    SCOPED_TRACE(count);
    RunResult r = ::Run("gridraster", std::vector<std::string>(count, "1"));
    ExpectFailure(r, kUsage);
  }
}

TEST(Gridraster, Messages) {
  TempDir dir;
  auto file = [&](const std::string& name, const std::string& bytes) {
    WriteFile(dir.Path(name), bytes);
    return dir.Path(name);
  };
  std::string good = file("good.bin", ArrayBytes(2, 1, {1, 3}));
  std::string out = dir.Path("out.tif");
  const std::string sizes = "2\t1\n1.000000\t3.000000\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{dir.Path("missing.bin"), "8", out}, "array data file not found.\n"},
      {{file("empty.bin", ""), "8", out}, "bad number of array data.\n"},
      {{file("one.bin", "3\n"), "8", out}, "bad number of array data.\n"},
      {{file("zero.bin", "0\t3\n"), "8", out}, "bad number of array data.\n"},
      {{file("negative.bin", "3\t-1\n"), "8", out}, "bad number of array data.\n"},
      {{file("word.bin", "x\t3\n"), "8", out}, "bad number of array data.\n"},
      {{file("badbps.bin", "0\t3\n"), "0", out}, "bad number of array data.\n"},
      // The numbers of the command line are read only after both report lines.
      {{good, "17", out}, sizes + "bad image BPS.\n"},
      {{good, "0", out}, sizes + "bad image BPS.\n"},
      {{good, "word", out}, sizes + "bad image BPS.\n"},
      {{good, "0", "0", "0", out}, sizes + "bad image BPS.\n"},
      {{good, "0", "0", "8", out}, sizes + "bad value step.\n"},
      {{good, "0", "-2", "8", out}, sizes + "bad value step.\n"},
      {{good, "0", "step", "8", out}, sizes + "bad value step.\n"},
      // A short array: the size line, then the refusal.
      {{file("short.bin", ArrayBytes(2, 2, {1, 2, 3})), "8", out},
       "2\t2\narray data read error.\n"},
      {{file("shortrow.bin", ArrayBytes(3, 1, {1, 2})), "8", out},
       "3\t1\narray data read error.\n"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    RunResult r = ::Run("gridraster", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(FileExists(out)) << "no image is written";
  }
}

// A step must be greater than 0; a step that is not a number is no more
// usable than 0 and is refused the same way, after both report lines and
// before the image is written.
TEST(Gridraster, StepTexts) {
  struct Case {
    const char* step;
    bool good;
  };
  const Case cases[] = {{"nan", false}, {"-nan", false}, {"NAN", false}, {"0", false},
                        {"-1", false},  {"-0", false},   {"0.25", true}};
  std::vector<double> v = {1, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TempDir dir;
    WriteFile(dir.Path("a.bin"), ArrayBytes(2, 1, v));
    RunResult r = ::Run("gridraster", {dir.Path("a.bin"), "0.5", c.step, "4", dir.Path("a.tif")});
    EXPECT_EQ(r.out, "");
    if (!c.good) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "2\t1\n1.000000\t3.000000\nbad value step.\n");
      EXPECT_FALSE(FileExists(dir.Path("a.tif"))) << "no image is written";
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "2\t1\n1.000000\t3.000000\n");
    ExpectFile(dir.Path("a.tif"), 4, ImageOf(v, 2, 1, 4, true, 0.5, 0.25));
  }
}

// A header that promises 16 GiB rows and as many rows: whether the memory
// is granted depends on the machine, but the run ends with one of the two
// messages and no image, never with a crash.
TEST(Gridraster, HostileSizes) {
  TempDir dir;
  WriteFile(dir.Path("a.bin"), "2147483647\t2147483647\n" + std::string(64, '\x7f'));
  RunResult r = ::Run("gridraster", {dir.Path("a.bin"), "8", dir.Path("a.tif")});
  EXPECT_EQ(r.status, 1);
  const std::string sizes = "2147483647\t2147483647\n";
  std::string err = WithoutSanitizerLines(r.err);
  EXPECT_TRUE(err == sizes + "array data memory allocation error.\n" ||
              err == sizes + "array data read error.\n")
      << r.err;
  EXPECT_FALSE(FileExists(dir.Path("a.tif")));
}

TEST(Gridraster, OneValue) {
  TempDir dir;
  WriteFile(dir.Path("a.bin"), ArrayBytes(1, 1, {4.5}));
  RunResult r = ::Run("gridraster", {dir.Path("a.bin"), "8", dir.Path("a.tif")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "1\t1\n4.500000\t4.500000\n");
  EXPECT_EQ(r.out, "");
  ExpectFile(dir.Path("a.tif"), 8, {{{0}}, "4.500000\t4.500000\n"});
}

TEST(Gridraster, FixedScaleWorkedValues) {
  TempDir dir;
  std::vector<double> v = {-3, 0, 0.49, 0.5, 254.4, 254.6, 255, 300};
  WriteFile(dir.Path("a.bin"), ArrayBytes(8, 1, v));
  RunResult r = ::Run("gridraster", {dir.Path("a.bin"), "0", "1", "8", dir.Path("a.tif")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "8\t1\n-3.000000\t300.000000\n");
  ExpectFile(dir.Path("a.tif"), 8,
             {{{0, 0, 0, 1, 254, 255, 255, 255}}, "-3.000000\t300.000000\n0.000000\t1.000000"});
}

TEST(Gridraster, Scales) {
  const int width = 70, height = 45;
  std::vector<double> v = RandomValues(width * height, 1);
  v[10] = kNaN;  // passed by both tests of the range, and sample 0
  struct Case {
    const char* name;
    int bits;
    bool fixed;
    double base;
    double step;
  };
  const Case cases[] = {
      {"automatic, 1 bit", 1, false, 0, 0},     {"automatic, 8 bits", 8, false, 0, 0},
      {"automatic, 11 bits", 11, false, 0, 0},  {"automatic, 16 bits", 16, false, 0, 0},
      {"fixed, 16 bits", 16, true, -0.5, 1e-4}, {"fixed, 5 bits", 5, true, 0.25, 0.0625},
      {"fixed, 12 bits", 12, true, 1, 0.00025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("a.bin"), ArrayBytes(width, height, v));
    std::vector<std::string> args = {dir.Path("a.bin")};
    if (c.fixed) {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", c.base);
      args.push_back(text);
      std::snprintf(text, sizeof text, "%.17g", c.step);
      args.push_back(text);
    }
    args.push_back(std::to_string(c.bits));
    args.push_back(dir.Path("a.tif"));
    RunResult r = ::Run("gridraster", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, Report(width, height, RangeOf(v, v.size())));
    ExpectFile(dir.Path("a.tif"), c.bits,
               ImageOf(v, width, height, c.bits, c.fixed, c.base, c.step));
  }
}

TEST(Gridraster, EqualValuesGiveZeros) {
  TempDir dir;
  WriteFile(dir.Path("a.bin"), ArrayBytes(3, 2, std::vector<double>(6, -7)));
  RunResult r = ::Run("gridraster", {dir.Path("a.bin"), "12", dir.Path("a.tif")});
  EXPECT_EQ(r.status, 0);
  ExpectFile(dir.Path("a.tif"), 12, {{{0, 0, 0}, {0, 0, 0}}, "-7.000000\t-7.000000\n"});
}

// A projection file's header: the third number is ignored and only the
// first width x height values are read.
TEST(Gridraster, ThreeNumberHeader) {
  TempDir dir;
  std::vector<double> v = RandomValues(4 * 3 * 2, 2);
  WriteFile(dir.Path("xp.bin"), ProjectionBytes(4, 3, 2, v));
  RunResult r = ::Run("gridraster", {dir.Path("xp.bin"), "10", dir.Path("a.tif")});
  EXPECT_EQ(r.status, 0);
  std::vector<double> first(v.begin(), v.begin() + 12);
  EXPECT_EQ(r.err, Report(4, 3, RangeOf(first, 12)));
  ExpectFile(dir.Path("a.tif"), 10, ImageOf(first, 4, 3, 10, false));
}

TEST(Gridraster, StandardInput) {
  TempDir dir;
  std::vector<double> v = RandomValues(9 * 5, 3);
  RunResult r = ::Run("gridraster", {"-", "0", "0.5", "4", dir.Path("a.tif")},
                      ArrayBytes(9, 5, v) + "surplus bytes are not read");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Report(9, 5, RangeOf(v, v.size())));
  ExpectFile(dir.Path("a.tif"), 4, ImageOf(v, 9, 5, 4, true, 0, 0.5));
  r = ::Run("gridraster", {"-", "8", dir.Path("b.tif")}, ArrayBytes(9, 5, v).substr(0, 100));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "9\t5\narray data read error.\n");
  EXPECT_FALSE(FileExists(dir.Path("b.tif")));
}

// Values near 1e300 print with more than 300 digits; the description holds
// them in full.
TEST(Gridraster, LongDescription) {
  TempDir dir;
  std::vector<double> v = {-1e300, 0, 2.5e300};
  WriteFile(dir.Path("a.bin"), ArrayBytes(3, 1, v));
  RunResult r = ::Run("gridraster", {dir.Path("a.bin"), "16", dir.Path("a.tif")});
  EXPECT_EQ(r.status, 0);
  Expected e = ImageOf(v, 3, 1, 16, false);
  EXPECT_GT(e.description.size(), 600u);
  ExpectFile(dir.Path("a.tif"), 16, e);
}

TEST(Gridraster, DashNamesAFile) {
  TempDir dir;
  WriteFile(dir.Path("a.bin"), ArrayBytes(2, 1, {0, 1}));
  RunResult r = RunIn(dir, "gridraster", {"a.bin", "8", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  ExpectFile(dir.Path("-"), 8, {{{0, 255}}, "0.000000\t1.000000\n"});
}

TEST(Gridraster, WriteFailures) {
  TempDir dir;
  WriteFile(dir.Path("a.bin"), ArrayBytes(2, 1, {0, 1}));
  std::string missing = dir.Path("missing/a.tif");
  RunResult r = ::Run("gridraster", {dir.Path("a.bin"), "8", missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "2\t1\n0.000000\t1.000000\n" + missing + " : file not stored.\n");
  r = ::Run("gridraster", {dir.Path("a.bin"), "8", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "2\t1\n0.000000\t1.000000\n/dev/full : file not stored.\n");
}
