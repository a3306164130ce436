// framedump as its users run it: frame files are built here, the program is
// spawned on them, and its report lines and every byte of its images are
// compared with a plain computation of the dark mean, the vignetting gains
// and the row statistics written in this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fifo.h"
#include "floattiff_check.h"
#include "measurement.h"
#include "support.h"

namespace {

// How the frames are written: comment lengths are taken frame by frame in
// turn; the frames form runs of the given lengths (none given: one run of
// every frame). Frames inside a run carry run fields that must be ignored.
struct Layout {
  std::vector<unsigned> comments = {0};
  std::vector<uint32_t> runs;
};

std::vector<FrameFields> Fields(const Measurement& m, const Layout& layout) {
  std::vector<FrameFields> fields = MeasurementFields(m, layout.comments);
  std::vector<uint32_t> runs = layout.runs;
  if (runs.empty()) runs.push_back(static_cast<uint32_t>(fields.size()));
  size_t run = 0;
  uint32_t left = 0;
  for (FrameFields& f : fields) {
    if (left == 0 && run < runs.size()) {
      f.numOfImages = runs[run];
      f.remChannels = run + 1 < runs.size() ? 1 : 0;
      left = runs[run++];
    } else {
      f.numOfImages = 0;
      f.remChannels = 0;
    }
    --left;
  }
  return fields;
}

std::string FileBytes(const Measurement& m, const Layout& layout = {}) {
  return FramesBytes(AllFrames(m), Fields(m, layout));
}

// A used row is bright (the whole 16-bit range) or, one time in four each,
// dim (around the dark level, so that pixels fall on both sides of it) or
// dark (below it, so that nothing counts).
const std::vector<PixelRange> kRowKinds = {{0, 350}, {300, 700}, {0, 65535}, {0, 65535}};

// ---- the plain computation ------------------------------------------------------------

// The coefficients A, B and C as they stand on the command line; none: 6 arguments.
using Coefficients = std::vector<std::string>;

std::vector<double> Gains(unsigned width, const Coefficients& abc) {
  std::vector<double> gain(width, 1.0);
  if (abc.empty()) return gain;
  double a = std::atof(abc[0].c_str()), b = std::atof(abc[1].c_str()),
         c = std::atof(abc[2].c_str());
  double most = 0;
  for (unsigned i = 0; i < width; ++i) {
    double x = static_cast<double>(i);
    gain[i] = x * (a * x + b) + c;
    most = std::max(most, gain[i]);
  }
  for (double& g : gain) g = most / g;
  return gain;
}

// RI and RR of one view, [detector row][used frame].
struct Images {
  size_t columns = 0;
  std::vector<double> ri;
  std::vector<double> rr;
};

Images Dump(const Measurement& m, size_t group, const Coefficients& abc) {
  std::vector<double> dark = DarkMean(m);
  std::vector<double> gain = Gains(m.width, abc);
  const std::vector<Frame>& frames = m.groups[group];
  Images out;
  out.columns = frames.size() - 1;
  for (unsigned j = 0; j < m.height; ++j) {
    for (size_t k = 1; k < frames.size(); ++k) {
      double t = 0, s = 0;
      for (unsigned i = 0; i < m.width; ++i) {
        size_t p = j * m.width + i;
        double v = (static_cast<double>(frames[k][p]) - dark[p]) * gain[i];
        if (v > 0) {
          t += v;
          s += v * static_cast<double>(i);
        }
      }
      out.ri.push_back(t > 0 ? t / m.width : 0);
      out.rr.push_back(t > 0 ? s / t : 0);
    }
  }
  return out;
}

double Low(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
double High(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

std::string Text(const char* format, double a, double b) {
  char text[1024];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string ReportLine(uint32_t view, const Images& images) {
  char line[512];
  std::snprintf(line, sizeof line, "%d\t%lf\t%lf\t%lf\t%lf\n", static_cast<int>(view),
                Low(images.ri), High(images.ri), Low(images.rr), High(images.rr));
  return line;
}

// The FloatTiff of one image with the range of its values as the description.
std::string ImageBytes(const std::vector<double>& values, size_t columns, unsigned rows) {
  std::vector<float> samples;
  for (double v : values) samples.push_back(static_cast<float>(v));
  double low = Low(values), high = High(values);
  return FloatTiffBytes(static_cast<uint32_t>(columns), rows, samples, static_cast<float>(low),
                        static_cast<float>(high), Text("%lf\t%lf", low, high).c_str());
}

// ---- running and checking -------------------------------------------------------------

RunResult Framedump(const std::vector<std::string>& args, const std::string& input = "") {
  return ::Run("framedump", args, input);
}

std::vector<std::string> Args(const std::string& input, int scans, const std::string& list,
                              int darks, const Coefficients& abc, const std::string& ri,
                              const std::string& rr) {
  std::vector<std::string> args = {input, std::to_string(scans), list, std::to_string(darks)};
  args.insert(args.end(), abc.begin(), abc.end());
  args.push_back(ri);
  args.push_back(rr);
  return args;
}

std::string Name(const char* prefix, uint32_t view) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%03u.tif", prefix, view);
  return name;
}

// Patterns that give dir/riNNN.tif and dir/rrNNN.tif.
std::string RiPattern(const TempDir& dir) {
  return dir.Path("ri%03d.tif");
}
std::string RrPattern(const TempDir& dir) {
  return dir.Path("rr%03d.tif");
}

size_t FilesIn(const TempDir& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) n += e.is_regular_file();
  return n;
}

// The report lines of the views, then their two images each, byte for byte;
// nothing else in the folder but `others` files.
void ExpectViews(const RunResult& r, const Measurement& m, const std::vector<uint32_t>& views,
                 const Coefficients& abc, const TempDir& dir, size_t others) {
  std::string report;
  for (uint32_t v : views) {
    SCOPED_TRACE("view " + std::to_string(v));
    Images images = Dump(m, v, abc);
    report += ReportLine(v, images);
    ExpectSameBytes(ReadFile(dir.Path(Name("ri", v))),
                    ImageBytes(images.ri, images.columns, m.height));
    ExpectSameBytes(ReadFile(dir.Path(Name("rr", v))),
                    ImageBytes(images.rr, images.columns, m.height));
  }
  EXPECT_EQ(r.out, report);
  EXPECT_EQ(FilesIn(dir), others + 2 * views.size());
}

const char kUsage[] =
    "usage : framedump HIS_file scans viewsRangeList darks {A B C} RI_format RR_format";

// ---- values -----------------------------------------------------------------------------

enum Input { kNamed, kStdin };
enum Tail {
  kEnd,      // the file ends where its run says
  kJunk,     // bytes that are no frame follow the last run
  kCutAfter  // the file holds the first frame of group `cut`, then such bytes
};

struct ValueCase {
  const char* name;
  unsigned width, height;
  int darks, scans, groups;
  const char* list;
  std::vector<uint32_t> views;  // the views processed
  Coefficients abc;
  Input input;
  Tail tail;
  int cut;
  std::vector<unsigned> comments;
  uint32_t seed;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class FramedumpValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FramedumpValues, MatchThePlainComputation) {
  const ValueCase& c = GetParam();
  Measurement m =
      RandomMeasurement(c.width, c.height, c.darks, c.scans, c.groups, c.seed, kRowKinds);
  Layout layout;
  layout.comments = c.comments;
  std::string bytes = FileBytes(m, layout);
  if (c.tail == kJunk) bytes += kNotAFrame;
  if (c.tail == kCutAfter) {
    // Everything up to the end of that group's first frame, as written.
    Measurement head = m;
    head.groups.resize(c.cut + 1);
    head.groups.back().resize(1);
    bytes = FramesBytes(AllFrames(head), Fields(m, layout)) + kNotAFrame;
  }
  TempDir dir;
  bool fromStdin = c.input == kStdin;
  std::string input = fromStdin ? "-x" : dir.Path("his.bin");
  if (!fromStdin) WriteFile(input, bytes);
  RunResult r =
      Framedump(Args(input, c.scans, c.list, c.darks, c.abc, RiPattern(dir), RrPattern(dir)),
                fromStdin ? bytes : "");
  ExpectSuccess(r);
  ExpectViews(r, m, c.views, c.abc, dir, fromStdin ? 0 : 1);
}

const Coefficients kNone;
const Coefficients kParabola = {"-0.01", "0.64", "10"};  // brightest at column 32

INSTANTIATE_TEST_SUITE_P(
    Frames, FramedumpValues,
    ::testing::Values(
        // name, width, height, darks, scans, groups, list, views, coefficients, input, tail,
        // cut, comments, seed
        ValueCase{"every_view", 7, 5, 3, 4, 3, "-", {0, 1, 2}, kNone, kNamed, kEnd, 0, {0}, 1},
        ValueCase{"every_view_stdin",
                  7,
                  5,
                  2,
                  3,
                  4,
                  "-",
                  {0, 1, 2, 3},
                  kNone,
                  kStdin,
                  kEnd,
                  0,
                  {0, 5, 64},
                  2},
        ValueCase{
            "junk_after_the_run", 9, 4, 1, 3, 3, "0-", {0, 1, 2}, kNone, kNamed, kJunk, 0, {3}, 3},
        ValueCase{"junk_after_the_run_stdin",
                  9,
                  4,
                  1,
                  3,
                  3,
                  "-",
                  {0, 1, 2},
                  kNone,
                  kStdin,
                  kJunk,
                  0,
                  {0, 7},
                  4},
        ValueCase{"passed_views", 6, 4, 2, 3, 5, "1,3", {1, 3}, kNone, kNamed, kJunk, 0, {0, 9}, 5},
        ValueCase{
            "passed_views_stdin", 6, 4, 2, 3, 5, "3,1", {1, 3}, kNone, kStdin, kEnd, 0, {11}, 6},
        // The list "2": groups 0 and 1 are passed over, the index counts them.
        ValueCase{"third_view", 5, 3, 2, 3, 4, "2", {2}, kNone, kNamed, kCutAfter, 3, {0}, 7},
        ValueCase{"third_view_stdin", 5, 3, 2, 3, 4, "2", {2}, kNone, kStdin, kCutAfter, 3, {4}, 8},
        ValueCase{"overlapping_ranges",
                  4,
                  6,
                  1,
                  2,
                  6,
                  "2-3,3-4,,",
                  {2, 3, 4},
                  kNone,
                  kNamed,
                  kCutAfter,
                  5,
                  {0},
                  9},
        ValueCase{
            "ranges_beyond_the_file", 4, 3, 1, 3, 3, "5-,9", {}, kNone, kNamed, kEnd, 0, {0}, 10},
        ValueCase{"empty_list", 4, 3, 2, 3, 3, "", {}, kNone, kNamed, kCutAfter, 0, {0}, 11},
        ValueCase{
            "commas_only_stdin", 4, 3, 2, 3, 3, ",,", {}, kNone, kStdin, kCutAfter, 0, {0}, 12},
        ValueCase{"scans_2", 6, 4, 2, 2, 4, "-", {0, 1, 2, 3}, kNone, kNamed, kEnd, 0, {0, 2}, 13},
        // More used frames than are summed side by side, with a remainder.
        ValueCase{"scans_19", 13, 7, 2, 19, 2, "-", {0, 1}, kNone, kNamed, kJunk, 0, {0, 4}, 14},
        ValueCase{"scans_9_stdin", 8, 5, 1, 9, 2, "1", {1}, kNone, kStdin, kEnd, 0, {1}, 15},
        ValueCase{
            "vignetting", 64, 6, 2, 4, 3, "-", {0, 1, 2}, kParabola, kNamed, kEnd, 0, {0}, 16},
        ValueCase{"vignetting_stdin",
                  64,
                  6,
                  2,
                  4,
                  3,
                  "0,2",
                  {0, 2},
                  kParabola,
                  kStdin,
                  kJunk,
                  0,
                  {0, 3},
                  17},
        ValueCase{"vignetting_linear",
                  11,
                  3,
                  1,
                  3,
                  2,
                  "-",
                  {0, 1},
                  {"0", "-0.5", "6"},
                  kNamed,
                  kEnd,
                  0,
                  {0},
                  18},
        ValueCase{"comment_65535",
                  9,
                  4,
                  2,
                  3,
                  3,
                  "-",
                  {0, 1, 2},
                  kNone,
                  kNamed,
                  kEnd,
                  0,
                  {65535, 0, 3},
                  19},
        ValueCase{"comment_65535_stdin",
                  9,
                  4,
                  2,
                  3,
                  3,
                  "0,2",
                  {0, 2},
                  kNone,
                  kStdin,
                  kEnd,
                  0,
                  {65535, 0, 3},
                  20},
        ValueCase{"single_column", 1, 4, 2, 3, 2, "-", {0, 1}, kNone, kNamed, kEnd, 0, {0}, 21}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// Numbers small enough to work out by hand: one dark frame of 100, 5 x 3
// frames, one view of one used frame.
TEST(FramedumpRows, OnlyPixelsAboveTheDarkCount) {
  Measurement m;
  m.width = 5;
  m.height = 3;
  m.darks = {Frame(15, 100)};
  m.groups = {{Frame(15, 65535),
               {
                   100, 100, 130, 100, 100,  // one pixel above: RI 30 / 5, RR its column
                   90, 90, 100, 90, 90,      // nothing above: both 0
                   90, 110, 100, 120, 50,    // 10 at 1 and 20 at 3: RI 30 / 5, RR 70 / 30
               }}};
  TempDir dir;
  WriteFile(dir.Path("his.bin"), FileBytes(m));
  RunResult r =
      Framedump(Args(dir.Path("his.bin"), 2, "0", 1, kNone, RiPattern(dir), RrPattern(dir)));
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "0\t0.000000\t6.000000\t0.000000\t2.333333\n");
  const float third = static_cast<float>(70.0 / 30);
  EXPECT_EQ(ReadFile(dir.Path("ri000.tif")),
            FloatTiffBytes(1, 3, {6, 0, 6}, 0, 6, "0.000000\t6.000000"));
  EXPECT_EQ(ReadFile(dir.Path("rr000.tif")),
            FloatTiffBytes(1, 3, {2, 0, third}, 0, third, "0.000000\t2.333333"));
  LibtiffImage d = ReadWithLibtiff(dir.Path("rr000.tif"));
  EXPECT_EQ(d.messages, "");
  EXPECT_EQ(FloatSamples(d), (std::vector<float>{2, 0, third}));
  EXPECT_EQ(d.description, "0.000000\t2.333333");
}

TEST(FramedumpVignetting, UnitModelsGiveTheGainsOfSixArguments) {
  Measurement m = RandomMeasurement(8, 4, 2, 3, 2, 31, kRowKinds);
  TempDir dir;
  WriteFile(dir.Path("his.bin"), FileBytes(m));
  RunResult six = Framedump(Args(dir.Path("his.bin"), 3, "-", 2, kNone, RiPattern(dir), "-"));
  ExpectSuccess(six);
  std::string ri = ReadFile(dir.Path("ri001.tif"));
  for (const Coefficients& abc : {Coefficients{"0", "0", "1"}, Coefficients{"0", "0", "7.5"},
                                  Coefficients{"zero", "", "1e0"}}) {
    SCOPED_TRACE(abc[0] + " " + abc[1] + " " + abc[2]);
    RunResult nine = Framedump(Args(dir.Path("his.bin"), 3, "-", 2, abc, RiPattern(dir), "-"));
    ExpectSuccess(nine);
    EXPECT_EQ(nine.out, six.out);
    EXPECT_EQ(ReadFile(dir.Path("ri001.tif")), ri);
  }
}

TEST(FramedumpVignetting, ModelsNotAboveZeroAreRefused) {
  // 12 columns. The check comes after the first dark frame's header, before
  // its pixels: the file below has no pixels at all.
  Measurement m = RandomMeasurement(12, 3, 1, 2, 1, 41, kRowKinds);
  std::string whole = FileBytes(m);
  std::string headerOnly = whole.substr(0, 64);
  struct Case {
    Coefficients abc;
    bool refused;
  };
  const Case cases[] = {
      {{"0", "0", "0"}, true},
      {{"0", "0", "-1"}, true},
      {{"0", "-1", "10"}, true},   // u(10) = 0
      {{"0", "-1", "12"}, false},  // u(11) = 1 in the last column
      {{"-1", "0", "121"}, true},  // u(11) = 0
      {{"-1", "0", "122"}, false},
      {{"nan", "0", "1"}, true},
      {{"0", "0", "nan"}, true},
      {{"junk", "junk", "junk"}, true},
      // Mended: a gain must be finite, so an infinite model value (which
      // makes the largest one infinite) and a ratio beyond the largest
      // double are refused.
      {{"0", "0", "inf"}, true},
      {{"1e308", "0", "1"}, true},
      {{"0", "1", "1e-310"}, true},
      // A large finite gain is taken, though the values it corrects may
      // overflow.
      {{"0", "1", "1e-306"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abc[0] + " " + c.abc[1] + " " + c.abc[2]);
    TempDir dir;
    WriteFile(dir.Path("his.bin"), headerOnly);
    RunResult r = Framedump(Args(dir.Path("his.bin"), 2, "-", 1, c.abc, "-", "-"));
    ExpectFailure(r, c.refused ? "bad coefficients for vignetting correction."
                               : ImageMessage("dark data read error", 0));
    if (!c.refused) {
      WriteFile(dir.Path("his.bin"), whole);
      ExpectSuccess(Framedump(Args(dir.Path("his.bin"), 2, "-", 1, c.abc, "-", "-")));
    }
  }
}

// ---- command line -------------------------------------------------------------------------

TEST(FramedumpArguments, OtherCountsThanSixOrNineGiveTheUsage) {
  std::vector<std::string> all(11, "2");
  all[0] = "missing.bin";
  for (size_t n : {0, 1, 5, 7, 8, 10, 11}) {
    SCOPED_TRACE(n);
    RunResult r = Framedump(std::vector<std::string>(all.begin(), all.begin() + n));
    ExpectFailure(r, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

TEST(FramedumpArguments, InputThenNumbersListAndPatternsAreCheckedInOrder) {
  struct Case {
    bool inputExists;
    const char *scans, *list, *darks, *ri, *rr;
    const char* message;
  };
  const Case cases[] = {
      {false, "0", "x", "0", "%s", "%s", "file not found."},
      {false, "3", "-", "1", "-", "-", "file not found."},
      {true, "1", "x", "0", "%s", "%s", "bad number of scans."},
      {true, "scans", "-", "1", "-", "-", "bad number of scans."},
      {true, "-3", "-", "1", "-", "-", "bad number of scans."},
      {true, "2", "x", "0", "%s", "%s", "bad range list."},
      {true, "2", "4-2", "1", "-", "-", "bad range list."},
      {true, "2", "1,a", "1", "-", "-", "bad range list."},
      {true, "2", " 1", "1", "-", "-", "bad range list."},
      {true, "2", "4294967296", "1", "-", "-", "bad range list."},
      {true, "2", "-", "0", "%s", "%s", "bad number of darks."},
      {true, "2", "", "none", "-", "-", "bad number of darks."},
      {true, "2", "-", "1", "%s.tif", "-", "bad TIFF file name format."},
      {true, "2", "-", "1", "ri.tif", "%d%d", "bad TIFF file name format."},
      {true, "2", "-", "1", "%ld", "rr%d", "bad TIFF file name format."},
      {true, "2", "-", "1", "%", "-", "bad TIFF file name format."},
      // Patterns beginning with '-' write nothing and are not looked at.
      {true, "2", "-", "1", "-%s", "-%n%n", "header read error at image 0."},
      // Everything passes; only then is the first frame read.
      {true, " 3", "0", "+1", "ri%d.tif", "rr%%%x", "header read error at image 0."},
  };
  TempDir dir;
  WriteFile(dir.Path("his.bin"), kNotAFrame);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scans) + " | " + c.list + " | " + c.darks + " | " + c.ri + " | " +
                 c.rr);
    std::string input = dir.Path(c.inputExists ? "his.bin" : "missing.bin");
    RunResult r = Framedump({input, c.scans, c.list, c.darks, c.ri, c.rr});
    ExpectFailure(r, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FilesIn(dir), 1u);
  }
}

TEST(FramedumpArguments, CoefficientsAreLookedAtOnlyAfterTheFirstHeader) {
  TempDir dir;
  WriteFile(dir.Path("empty.his"), "");
  RunResult r = Framedump({dir.Path("empty.his"), "2", "-", "1", "0", "0", "0", "%s", "-"});
  ExpectFailure(r, "bad TIFF file name format.");
  r = Framedump({dir.Path("empty.his"), "2", "-", "1", "0", "0", "0", "-", "-"});
  ExpectFailure(r, "header read error at image 0.");
}

TEST(FramedumpArguments, BuffersThatCannotBeHeldAreRefused) {
  // A frame of 65535 x 65535 pixels and 2147483646 used frames per view:
  // the stack alone would take 2^64 bytes. The buffers come before the
  // coefficients are tested.
  FrameFields huge;
  huge.width = 65535;
  huge.height = 65535;
  TempDir dir;
  WriteFile(dir.Path("huge.his"), FrameHeaderBytes(huge));
  for (const Coefficients& abc : {kNone, Coefficients{"0", "0", "0"}}) {
    RunResult r = Framedump(Args(dir.Path("huge.his"), 2147483647, "-", 1, abc, "-", "-"));
    ExpectFailure(r, "memory allocation error.");
  }
}

// ---- frame faults ---------------------------------------------------------------------------

// The file of every fault case: 5 x 3 frames, 2 darks, groups of 3 frames,
// 3 groups and the list "0,2": frames 0-1 are darks, 2, 5 and 8 first frames,
// 3-4 and 9-10 used, 6-7 passed over with group 1.
constexpr unsigned kFaultWidth = 5, kFaultHeight = 3;
constexpr int kFaultDarks = 2, kFaultScans = 3, kFaultGroups = 3;
constexpr int kPixelBytes = kFaultWidth * kFaultHeight * 2;
constexpr int kHeaderBytes = 64;

class FramedumpFrameFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  static Measurement Base() {
    return RandomMeasurement(kFaultWidth, kFaultHeight, kFaultDarks, kFaultScans, kFaultGroups, 51,
                             kRowKinds);
  }

  // A file that is cut ends there; a whole one is followed by bytes that are
  // no frame.
  static std::string Bytes(const Measurement& m, const FaultCase& c) {
    std::string bytes = FaultyFramesBytes(AllFrames(m), Fields(m, {}), c.frame, c.change, c.keep);
    return c.keep >= 0 ? bytes : bytes + kNotAFrame;
  }
};

TEST_P(FramedumpFrameFaults, ReportTheFrameIndex) {
  const FaultCase& c = GetParam();
  Measurement m = Base();
  std::string bytes = Bytes(m, c);
  for (bool fromStdin : {false, true}) {
    SCOPED_TRACE(fromStdin ? "standard input" : "named input");
    TempDir dir;
    std::string input = fromStdin ? "-" : dir.Path("his.bin");
    if (!fromStdin) WriteFile(input, bytes);
    RunResult r = Framedump(
        Args(input, kFaultScans, "0,2", kFaultDarks, kNone, RiPattern(dir), RrPattern(dir)),
        fromStdin ? bytes : "");
    const char* message = fromStdin ? c.stdinMessage : c.namedMessage;
    unsigned image = fromStdin ? c.stdinImage : c.namedImage;
    ExpectFailure(r, ImageMessage(message, image));
    // View 0 is complete once frame 4 has been read; its images stay.
    std::vector<uint32_t> done;
    if (image >= 5) done.push_back(0);
    ExpectViews(r, m, done, kNone, dir, fromStdin ? 0 : 1);
  }
  // A named input that cannot seek ends as the file does, not as standard input.
  for (NamedInput way : {NamedInput::kFifo, NamedInput::kDevStdin}) {
    SCOPED_TRACE(NamedInputName(way));
    TempDir dir;
    RunResult r = RunWithNamedInput(
        way, dir, bytes, "framedump",
        Args("", kFaultScans, "0,2", kFaultDarks, kNone, RiPattern(dir), RrPattern(dir)));
    ExpectFailure(r, ImageMessage(c.namedMessage, c.namedImage));
    std::vector<uint32_t> done;
    if (c.namedImage >= 5) done.push_back(0);
    ExpectViews(r, m, done, kNone, dir, 0);
  }
}

// Run fields of frame 0: the run ends after `frames` frames.
template <uint32_t frames>
void RunOf(FrameFields& f) {
  f.numOfImages = frames;
}

std::string FaultName(const ::testing::TestParamInfo<FaultCase>& info) {
  return info.param.name;
}

// The header faults of the shared frame reader, as fringefold meets them too.
INSTANTIATE_TEST_SUITE_P(Reader, FramedumpFrameFaults, ::testing::ValuesIn(FrameHeaderFaults()),
                         FaultName);

// The run rule, the headers of the third group, the pixels and what is
// passed over, which framedump reads and reports in its own way.
INSTANTIATE_TEST_SUITE_P(
    Frames, FramedumpFrameFaults,
    ::testing::Values(
        FaultCase{"run_ends_in_the_darks", 0, RunOf<1>, -1, "missing dark data", 1,
                  "missing dark data", 1},
        FaultCase{"run_ends_in_a_used_group", 0, RunOf<4>, -1, "missing data", 4, "missing data",
                  4},
        FaultCase{"run_ends_in_a_passed_group", 0, RunOf<7>, -1, "missing data", 7, "missing data",
                  7},
        FaultCase{"magic_at_8", 8, [](FrameFields& s) { s.magic = "MI"; }, -1, "header read error",
                  8, "header read error", 8},
        FaultCase{"width_at_10", 10, [](FrameFields& s) { s.width = 4; }, -1, "size not match", 10,
                  "size not match", 10},
        FaultCase{"short_dark_0", 0, nullptr, kHeaderBytes, "dark data read error", 0,
                  "dark data read error", 0},
        FaultCase{"short_dark_1", 1, nullptr, kHeaderBytes + kPixelBytes - 1,
                  "dark data read error", 1, "dark data read error", 1},
        FaultCase{"short_used_4", 4, nullptr, kHeaderBytes + 7, "data read error", 4,
                  "data read error", 4},
        FaultCase{"short_used_10", 10, nullptr, kHeaderBytes + kPixelBytes - 1, "data read error",
                  10, "data read error", 10},
        // A seek beyond the end of a named file is no failure: the next
        // read reports the short file.
        FaultCase{"first_frame_cut_at_2", 2, nullptr, kHeaderBytes + kPixelBytes - 1,
                  "header read error", 3, "junk data skip error", 2},
        FaultCase{"first_frame_cut_at_5", 5, nullptr, kHeaderBytes + 10, "header read error", 6,
                  "junk data skip error", 5},
        FaultCase{"passed_frame_cut_at_6", 6, nullptr, kHeaderBytes + 1, "header read error", 7,
                  "data skip error", 6},
        FaultCase{"comment_cut_at_1", 1, [](FrameFields& s) { s.commentLength = 100; },
                  kHeaderBytes + 50, "dark data read error", 1, "comment skip error", 1},
        FaultCase{"comment_cut_at_3", 3, [](FrameFields& s) { s.commentLength = 100; },
                  kHeaderBytes + 50, "data read error", 3, "comment skip error", 3},
        FaultCase{"comment_cut_at_6", 6, [](FrameFields& s) { s.commentLength = 100; },
                  kHeaderBytes + 99, "header read error", 7, "comment skip error", 6}),
    FaultName);

// ---- the run rule -------------------------------------------------------------------------

TEST(FramedumpRuns, FramesEndByTheRunRule) {
  // 1 dark and 3 groups of 2 frames: 7 frames in all.
  Measurement m = RandomMeasurement(4, 3, 1, 2, 3, 61, kRowKinds);
  struct Case {
    const char* name;
    std::vector<uint32_t> runs;
    std::vector<uint32_t> views;  // processed before the end
    std::string err;
  };
  const Case cases[] = {
      {"one run", {7}, {0, 1, 2}, ""},
      {"runs of 3 and 4", {3, 4}, {0, 1, 2}, ""},
      {"runs of 1, 1, 1, 4", {1, 1, 1, 4}, {0, 1, 2}, ""},
      {"run of 5, no more", {5}, {0, 1}, ""},
      // A first frame of a run with no count: frames go on until the input
      // ends, where the next header is missing.
      {"run without a count", {0}, {0, 1, 2}, ImageMessage("header read error", 7) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout;
    layout.runs = c.runs;
    std::string bytes = FileBytes(m, layout);
    for (bool fromStdin : {false, true}) {
      SCOPED_TRACE(fromStdin ? "standard input" : "named input");
      TempDir dir;
      std::string input = fromStdin ? "-" : dir.Path("his.bin");
      if (!fromStdin) WriteFile(input, bytes + (c.err.empty() ? kNotAFrame : ""));
      RunResult r = Framedump(Args(input, 2, "-", 1, kNone, RiPattern(dir), RrPattern(dir)),
                              fromStdin ? bytes + (c.err.empty() ? kNotAFrame : "") : "");
      EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
      EXPECT_EQ(r.err, c.err);
      ExpectViews(r, m, c.views, kNone, dir, fromStdin ? 0 : 1);
    }
  }
}

TEST(FramedumpRuns, ASkippedFrameCutShortEndsTheRunWhereTheRunSaysSo) {
  // 1 dark, then 2 groups of 3 with the list "0": group 1 is passed over,
  // and the file ends inside the pixels of its last frame, the last of the
  // run. A named file seeks past its end and stops by the run rule;
  // standard input finds the end.
  Measurement m = RandomMeasurement(4, 3, 1, 3, 2, 71, kRowKinds);
  std::string bytes = FileBytes(m);
  bytes.resize(bytes.size() - 5);
  TempDir dir;
  WriteFile(dir.Path("his.bin"), bytes);
  RunResult named =
      Framedump(Args(dir.Path("his.bin"), 3, "0,2", 1, kNone, RiPattern(dir), RrPattern(dir)));
  ExpectSuccess(named);
  ExpectViews(named, m, {0}, kNone, dir, 1);
  TempDir other;
  RunResult piped =
      Framedump(Args("-", 3, "0,2", 1, kNone, RiPattern(other), RrPattern(other)), bytes);
  ExpectFailure(piped, ImageMessage("data skip error", 6));
  ExpectViews(piped, m, {0}, kNone, other, 0);
}

TEST(FramedumpRuns, AnEmptyListReadsTheDarksAndOneHeader) {
  Measurement m = RandomMeasurement(4, 3, 2, 3, 2, 81, kRowKinds);
  auto badMagic = [](FrameFields& f) { f.magic = "XX"; };
  struct Case {
    unsigned frame;  // the frame with a bad header
    std::string err;
  };
  const Case cases[] = {
      {1, ImageMessage("header read error", 1) + "\n"},  // a dark frame
      {2, ImageMessage("header read error", 2) + "\n"},  // the first frame of group 0
      {3, ""},                                           // never read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    std::string bytes = FaultyFramesBytes(AllFrames(m), Fields(m, {}), c.frame, badMagic, -1);
    for (bool fromStdin : {false, true}) {
      TempDir dir;
      std::string input = fromStdin ? "-" : dir.Path("his.bin");
      if (!fromStdin) WriteFile(input, bytes);
      RunResult r = Framedump(Args(input, 3, "", 2, kNone, RiPattern(dir), RrPattern(dir)),
                              fromStdin ? bytes : "");
      EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(FilesIn(dir), fromStdin ? 0u : 1u);
    }
  }
}

// ---- inputs that cannot seek --------------------------------------------------------------

// A pipe given by its name (made by mkfifo, a shell's <(zcat ...), or
// /dev/stdin on a pipe) cannot seek: its comments and passed-over pixels are
// read over, and every output byte, message and status is that of the same
// bytes in a file, a file cut short included.
struct PipeCase {
  const char* name;
  unsigned width, height;
  int darks, scans, groups;
  const char* list;
  std::vector<unsigned> comments;
  // The file ends after `keep` bytes of frame `cut`; with cut -1 it is
  // whole, and bytes that are no frame follow its run.
  int cut, keep;
  const char* message;  // the report on the file, "" for none
};

void PrintTo(const PipeCase& c, std::ostream* os) {
  *os << c.name;
}

class FramedumpNamedPipes : public ::testing::TestWithParam<PipeCase> {};

TEST_P(FramedumpNamedPipes, ReadAsTheSameBytesInAFile) {
  const PipeCase& c = GetParam();
  Measurement m = RandomMeasurement(c.width, c.height, c.darks, c.scans, c.groups, 73, kRowKinds);
  Layout layout;
  layout.comments = c.comments;
  std::string bytes = c.cut < 0 ? FileBytes(m, layout) + kNotAFrame
                                : FaultyFramesBytes(AllFrames(m), Fields(m, layout),
                                                    static_cast<unsigned>(c.cut), nullptr, c.keep);
  auto run = [&](NamedInput way, const TempDir& outputs) {
    TempDir input;
    return RunWithNamedInput(
        way, input, bytes, "framedump",
        Args("", c.scans, c.list, c.darks, kNone, RiPattern(outputs), RrPattern(outputs)));
  };
  ExpectNamedInputsRunAsTheFile(run, c.message);
}

// Frames of 200 x 180 pixels take 72000 bytes, more than a pipe holds and
// more than is read over at a time.
INSTANTIATE_TEST_SUITE_P(
    Frames, FramedumpNamedPipes,
    ::testing::Values(
        // name, width, height, darks, scans, groups, list, comments, cut, keep, message
        PipeCase{"every_view", 7, 5, 3, 4, 3, "-", {0}, -1, 0, ""},
        PipeCase{"passed_views_with_comments", 6, 4, 2, 3, 5, "1,3", {0, 9, 17}, -1, 0, ""},
        PipeCase{"comment_65535_at_frame_0", 9, 4, 2, 3, 3, "0,2", {65535, 0, 3}, -1, 0, ""},
        PipeCase{"large_passed_frames", 200, 180, 1, 2, 4, "1,3", {0, 40000}, -1, 0, ""},
        // The list ends before the file: group 2's first frame is the last one read.
        PipeCase{"list_ends_before_the_file", 5, 3, 2, 3, 4, "1", {0, 4}, -1, 0, ""},
        PipeCase{"empty_list", 4, 3, 2, 3, 3, "", {7}, -1, 0, ""},
        // Frame 6 is the last of the run, passed over with group 1.
        PipeCase{"passed_frame_cut_where_the_run_ends",
                 4,
                 3,
                 1,
                 3,
                 2,
                 "0,2",
                 {0},
                 6,
                 kHeaderBytes + 4 * 3 * 2 - 5,
                 ""},
        // Frames 5 to 7 are group 1, passed over with the list "0,3".
        PipeCase{"passed_frame_cut_inside_the_run",
                 6,
                 4,
                 2,
                 3,
                 4,
                 "0,3",
                 {0},
                 6,
                 kHeaderBytes + 10,
                 "header read error at image 7."},
        PipeCase{"first_frame_cut",
                 200,
                 180,
                 2,
                 3,
                 4,
                 "-",
                 {0},
                 5,
                 kHeaderBytes + 70000,
                 "header read error at image 6."},
        PipeCase{"passed_comment_cut",
                 6,
                 4,
                 2,
                 3,
                 4,
                 "0,3",
                 {100},
                 6,
                 kHeaderBytes + 50,
                 "header read error at image 7."},
        PipeCase{"dark_comment_cut",
                 6,
                 4,
                 2,
                 3,
                 4,
                 "-",
                 {100},
                 1,
                 kHeaderBytes + 99,
                 "dark data read error at image 1."}),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

// ---- output names -------------------------------------------------------------------------

class FramedumpOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = RandomMeasurement(6, 4, 1, 3, 3, 91, kRowKinds);
    WriteFile(dir_.Path("his.bin"), FileBytes(m_));
  }

  RunResult Dump(const std::string& ri, const std::string& rr, const std::string& list = "-") {
    return Framedump(Args(dir_.Path("his.bin"), 3, list, 1, kNone, ri, rr));
  }

  std::string Report(const std::vector<uint32_t>& views) const {
    std::string report;
    for (uint32_t v : views) report += ReportLine(v, ::Dump(m_, v, kNone));
    return report;
  }

  TempDir dir_;
  Measurement m_;
};

TEST_F(FramedumpOutputs, PatternsBeginningWithADashWriteNoImage) {
  for (auto [ri, rr] : {std::pair{"-", "-"}, std::pair{"-x", "--"}, std::pair{"-%s", "-"}}) {
    SCOPED_TRACE(std::string(ri) + " " + rr);
    RunResult r = Dump(ri, rr);
    ExpectSuccess(r);
    EXPECT_EQ(r.out, Report({0, 1, 2}));
    EXPECT_EQ(FilesIn(dir_), 1u);
  }
  RunResult r = Dump(RiPattern(dir_), "-");
  ExpectSuccess(r);
  EXPECT_EQ(FilesIn(dir_), 4u);
  EXPECT_FALSE(FileExists(dir_.Path(Name("rr", 0))));
  Images images = ::Dump(m_, 1, kNone);
  ExpectSameBytes(ReadFile(dir_.Path(Name("ri", 1))), ImageBytes(images.ri, 2, 4));
}

TEST_F(FramedumpOutputs, NamesFollowThePattern) {
  RunResult r = Dump(dir_.Path("%%_%#x_ri"), dir_.Path("rr_%+.2i%%"), "1-");
  ExpectSuccess(r);
  EXPECT_EQ(r.out, Report({1, 2}));
  for (uint32_t v : {1u, 2u}) {
    Images images = ::Dump(m_, v, kNone);
    ExpectSameBytes(ReadFile(dir_.Path("%_0x" + std::to_string(v) + "_ri")),
                    ImageBytes(images.ri, 2, 4));
    ExpectSameBytes(ReadFile(dir_.Path("rr_+0" + std::to_string(v) + "%")),
                    ImageBytes(images.rr, 2, 4));
  }
  EXPECT_EQ(FilesIn(dir_), 5u);
}

TEST_F(FramedumpOutputs, APatternWithoutConversionKeepsTheLastView) {
  RunResult r = Dump(dir_.Path("ri.tif"), dir_.Path("rr.tif"), "0,2");
  ExpectSuccess(r);
  Images last = ::Dump(m_, 2, kNone);
  ExpectSameBytes(ReadFile(dir_.Path("ri.tif")), ImageBytes(last.ri, 2, 4));
  ExpectSameBytes(ReadFile(dir_.Path("rr.tif")), ImageBytes(last.rr, 2, 4));
}

TEST_F(FramedumpOutputs, AnImageThatCannotBeStoredEndsTheRun) {
  // The view's report line comes first, then its RI image, then its RR image.
  const std::string missing = dir_.Path("missing") + "/";
  RunResult r = Dump(missing + std::string(3000, 'r') + "%d.tif", RrPattern(dir_), "1-");
  ExpectFailure(r, missing + std::string(3000, 'r') + "1.tif : file not stored.");
  EXPECT_EQ(r.out, Report({1}));
  EXPECT_EQ(FilesIn(dir_), 1u);

  r = Dump(RiPattern(dir_), missing + "rr%d.tif", "1-");
  ExpectFailure(r, missing + "rr1.tif : file not stored.");
  EXPECT_EQ(r.out, Report({1}));
  EXPECT_EQ(FilesIn(dir_), 2u);
  ExpectSameBytes(ReadFile(dir_.Path(Name("ri", 1))), ImageBytes(::Dump(m_, 1, kNone).ri, 2, 4));

  r = Dump("/dev/full", "-", "2");
  ExpectFailure(r, "/dev/full : file not stored.");
}

TEST_F(FramedumpOutputs, AFullStandardOutputIsAWriteError) {
  RunResult r = RunWithFullStdout(
      "framedump", Args(dir_.Path("his.bin"), 3, "-", 1, kNone, RiPattern(dir_), RrPattern(dir_)));
  ExpectFailure(r, "- : file write error.");
  // The images do not go to standard output and are complete.
  ExpectViews(RunResult{0, Report({0, 1, 2}), ""}, m_, {0, 1, 2}, kNone, dir_, 1);
}

}  // namespace
