// fringefold as its users run it: frame files are built here, the program is
// spawned on them, and both projection files are compared bit for bit with a
// plain computation of the dark mean, the row sums and centroids and the
// reference rows written in this file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "fifo.h"
#include "measurement.h"
#include "support.h"

namespace {

// A used row is either bright (the full 16-bit range) or, one time in
// three, dim (around the dark level, so that its dark-corrected sum falls on
// either side of 0 and both branches of every rule are taken).
const std::vector<PixelRange> kRowKinds = {{300, 700}, {0, 65535}, {0, 65535}};

// ---- the plain computation --------------------------------------------------

struct Folded {
  std::vector<double> absorption;
  std::vector<double> shift;
};

struct RowStat {
  double sum;
  double centroid;
};

RowStat Stats(const Frame& f, const std::vector<double>& dark, unsigned width, unsigned row) {
  double s = 0;
  double m = 0;
  for (unsigned l = 0; l < width; ++l) {
    double v = static_cast<double>(f[row * width + l]) - dark[row * width + l];
    s += v;
    m += v * static_cast<double>(l);
  }
  if (s <= 0) return {0, 0};
  return {s, m / s};
}

// Values of `count` groups from group `first` on, in file order
// [group][row][used frame].
Folded Fold(const Measurement& m, int i0s, size_t first, size_t count) {
  std::vector<double> dark = DarkMean(m);
  Folded out;
  for (size_t g = first; g < first + count; ++g) {
    const std::vector<Frame>& group = m.groups[g];
    size_t used = group.size() - 1;
    std::vector<double> refSum(used, 0.0);
    std::vector<double> refCentroid(used, 0.0);
    for (unsigned j = m.height - i0s; j < m.height; ++j) {
      for (size_t k = 0; k < used; ++k) {
        RowStat st = Stats(group[k + 1], dark, m.width, j);
        refSum[k] += st.sum / i0s;
        refCentroid[k] += st.centroid / i0s;
      }
    }
    for (unsigned j = 0; j < m.height; ++j) {
      for (size_t k = 0; k < used; ++k) {
        RowStat st = Stats(group[k + 1], dark, m.width, j);
        double l1 = refSum[k] > 0 ? std::log(refSum[k]) : 0;
        double l2 = st.sum > 0 ? std::log(st.sum) : 0;
        out.absorption.push_back(l1 - l2);
        out.shift.push_back(st.centroid - refCentroid[k]);
      }
    }
  }
  return out;
}

// ---- running ------------------------------------------------------------------

// testing::Test has a Run of its own, which would hide the support one.
RunResult Fringefold(const std::vector<std::string>& args, const std::string& input = "") {
  return ::Run("fringefold", args, input);
}

// ---- values -------------------------------------------------------------------

enum Tail {
  kEnd,       // the file ends with the last group that is used
  kJunk,      // bytes that are no frame follow the last used group
  kGroupJunk  // a whole further group, then such bytes
};
enum Outputs { kMain, kWith180 };
enum Input { kNamed, kStdin };

struct ValueCase {
  const char* name;
  unsigned width, height;
  int darks, i0s, scans, views;
  Outputs outputs;
  Input input;
  Tail tail;
  std::vector<unsigned> comments;  // lengths, taken frame by frame in turn
  uint32_t seed;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class FringefoldValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FringefoldValues, MatchThePlainComputation) {
  const ValueCase& c = GetParam();
  bool with180 = c.outputs == kWith180;
  bool fromStdin = c.input == kStdin;
  int groups = c.views - 1 + (with180 ? 1 : 0) + (c.tail == kGroupJunk ? 1 : 0);
  Measurement m = RandomMeasurement(c.width, c.height, c.darks, c.scans, groups, c.seed, kRowKinds);
  std::string bytes = MeasurementBytes(m, c.comments);
  if (c.tail != kEnd) bytes += kNotAFrame;

  TempDir dir;
  std::string input = fromStdin ? "-x" : dir.Path("his.bin");
  if (!fromStdin) WriteFile(input, bytes);
  std::vector<std::string> args = {input,
                                   std::to_string(c.darks),
                                   std::to_string(c.i0s),
                                   std::to_string(c.scans),
                                   std::to_string(c.views),
                                   dir.Path("a.bin"),
                                   dir.Path("r.bin")};
  if (with180) {
    args.push_back(dir.Path("a180.bin"));
    args.push_back(dir.Path("r180.bin"));
  }
  RunResult r = Fringefold(args, fromStdin ? bytes : "");
  ExpectSuccess(r);
  EXPECT_EQ(r.out, "");

  Folded views = Fold(m, c.i0s, 0, c.views - 1);
  {
    SCOPED_TRACE("absorption");
    ExpectProjection(ReadFile(dir.Path("a.bin")), c.scans - 1, c.height, c.views - 1,
                     views.absorption);
  }
  {
    SCOPED_TRACE("centroid shift");
    ExpectProjection(ReadFile(dir.Path("r.bin")), c.scans - 1, c.height, c.views - 1, views.shift);
  }
  if (with180) {
    Folded last = Fold(m, c.i0s, c.views - 1, 1);
    SCOPED_TRACE("180 degrees");
    ExpectProjection(ReadFile(dir.Path("a180.bin")), c.scans - 1, c.height, 1, last.absorption);
    ExpectProjection(ReadFile(dir.Path("r180.bin")), c.scans - 1, c.height, 1, last.shift);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FringefoldValues,
    ::testing::Values(
        // name, width, height, darks, I0s, scans, views, outputs, input, tail, comments, seed
        ValueCase{"w7h5_unused_group", 7, 5, 3, 2, 4, 3, kMain, kNamed, kGroupJunk, {0, 5, 64}, 1},
        ValueCase{"wide_stdin", 37, 3, 2, 1, 3, 4, kMain, kStdin, kGroupJunk, {13, 0, 200}, 2},
        ValueCase{"h9_i0s_8", 5, 9, 1, 8, 5, 2, kMain, kNamed, kEnd, {0}, 3},
        ValueCase{"w7h5_i0s_4_stdin", 7, 5, 2, 4, 3, 3, kMain, kStdin, kJunk, {2}, 4},
        ValueCase{"scans2_width1", 6, 4, 4, 1, 2, 5, kMain, kNamed, kJunk, {2, 0}, 5},
        ValueCase{"single_column", 1, 4, 2, 2, 3, 3, kMain, kNamed, kEnd, {1}, 6},
        ValueCase{"w180", 7, 5, 2, 2, 3, 3, kWith180, kNamed, kJunk, {7, 0, 31}, 7},
        ValueCase{"w180_stdin", 11, 6, 3, 3, 4, 2, kWith180, kStdin, kGroupJunk, {0, 9}, 8},
        ValueCase{"comment_65535", 9, 4, 2, 1, 3, 3, kWith180, kNamed, kEnd, {65535, 0, 3}, 9},
        ValueCase{"comment_65535_stdin", 9, 4, 2, 1, 3, 3, kMain, kStdin, kEnd, {65535, 0, 3}, 10},
        // More used frames than the program sums side by side, with a remainder.
        ValueCase{"scans19", 13, 7, 2, 3, 19, 3, kWith180, kNamed, kJunk, {0, 4}, 11},
        ValueCase{"scans9_stdin", 8, 5, 1, 2, 9, 2, kMain, kStdin, kEnd, {1}, 12},
        // Rows that are taken eight columns at a time: whole steps only, and
        // whole steps with a remainder, for a full and a partial block of
        // frames.
        ValueCase{"w16_scans9", 16, 4, 2, 1, 9, 2, kWith180, kNamed, kEnd, {0}, 13},
        ValueCase{"w70_scans12", 70, 6, 3, 2, 12, 3, kMain, kNamed, kJunk, {5, 0}, 14},
        ValueCase{"w1031_scans4_stdin", 1031, 3, 1, 1, 4, 2, kMain, kStdin, kEnd, {0}, 15}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// The sign rules with numbers small enough to work out by hand: one dark
// frame of 10 everywhere, 4 x 4 frames, the last two rows as reference.
TEST(FringefoldReferenceRows, SumsAtOrBelowZeroFollowTheRules) {
  Measurement m;
  m.width = 4;
  m.height = 4;
  m.darks = {Frame(16, 10)};
  m.groups = {{
      Frame(16, 65535),
      // reference rows positive: sum 3, centroid 1.5
      {5, 5, 5, 5, 10, 10, 10, 10, 10, 10, 14, 10, 10, 12, 10, 10},
      // reference rows at 0 and below: sum and centroid 0
      {10, 10, 10, 15, 9, 10, 10, 10, 10, 10, 10, 10, 0, 10, 10, 10},
      // one reference row below 0 counts as sum 0 and centroid 0, not as its
      // negative sum (-40) and its centroid (1.5): sum 4, centroid 1.5
      {0, 30, 10, 10, 10, 10, 10, 10, 10, 10, 10, 18, 0, 0, 0, 0},
  }};
  const double ln2 = std::log(2.0), ln3 = std::log(3.0), ln4 = std::log(4.0);
  const double ln5 = std::log(5.0), ln8 = std::log(8.0), ln10 = std::log(10.0);
  // [row][used frame]
  std::vector<double> absorption = {
      ln3,       0 - ln5, ln4 - ln10,  // sums -20, 5, 10
      ln3,       0,       ln4,         // sums 0, -1, 0
      ln3 - ln4, 0,       ln4 - ln8,   // sums 4, 0, 8
      ln3 - ln2, 0,       ln4,         // sums 2, -10, -40
  };
  std::vector<double> shift = {
      -1.5, 3, 0.5,   // centroids -, 3, 2
      -1.5, 0, -1.5,  // centroids -, -, -
      0.5,  0, 1.5,   // centroids 2, -, 3
      -0.5, 0, -1.5,  // centroids 1, -, -
  };

  TempDir dir;
  WriteFile(dir.Path("his.bin"), MeasurementBytes(m));
  RunResult r =
      Fringefold({dir.Path("his.bin"), "1", "2", "4", "2", dir.Path("a.bin"), dir.Path("r.bin")});
  ExpectSuccess(r);
  ExpectProjection(ReadFile(dir.Path("a.bin")), 3, 4, 1, absorption);
  ExpectProjection(ReadFile(dir.Path("r.bin")), 3, 4, 1, shift);
}

TEST(FringefoldArguments, NumbersAreReadLikeAtoi) {
  Measurement m = RandomMeasurement(7, 5, 2, 3, 1, 21, kRowKinds);
  TempDir dir;
  WriteFile(dir.Path("his.bin"), MeasurementBytes(m) + kNotAFrame);
  RunResult r = Fringefold(
      {dir.Path("his.bin"), " 2", "+1", "3 scans", "2.9", dir.Path("a.bin"), dir.Path("r.bin")});
  ExpectSuccess(r);
  Folded want = Fold(m, 1, 0, 1);
  ExpectProjection(ReadFile(dir.Path("a.bin")), 2, 5, 1, want.absorption);
  ExpectProjection(ReadFile(dir.Path("r.bin")), 2, 5, 1, want.shift);
}

// ---- standard streams -------------------------------------------------------------

std::string Interleaved(const Folded& f) {
  std::vector<double> both;
  for (size_t i = 0; i < f.absorption.size(); ++i) {
    both.push_back(f.absorption[i]);
    both.push_back(f.shift[i]);
  }
  return DoubleBytes(both);
}

TEST(FringefoldStandardStreams, OutputsOnStandardOutputShareItInWriteOrder) {
  Measurement m = RandomMeasurement(7, 5, 2, 3, 3, 31, kRowKinds);
  std::string bytes = MeasurementBytes(m, {3, 0, 9});
  Folded views = Fold(m, 2, 0, 2);
  Folded last = Fold(m, 2, 2, 1);
  std::string mainBytes = ProjectionLine(2, 5, 2) + ProjectionLine(2, 5, 2) + Interleaved(views);
  {
    SCOPED_TRACE("named input, main outputs");
    TempDir dir;
    WriteFile(dir.Path("his.bin"), bytes);
    RunResult r = Fringefold({dir.Path("his.bin"), "2", "2", "3", "3", "-", "-"});
    ExpectSuccess(r);
    ExpectSameBytes(r.out, mainBytes);
  }
  {
    SCOPED_TRACE("standard input, all four outputs");
    RunResult r = Fringefold({"-x", "2", "2", "3", "3", "-", "--", "-a", "-r"}, bytes);
    ExpectSuccess(r);
    ExpectSameBytes(
        r.out, mainBytes + ProjectionLine(2, 5, 1) + ProjectionLine(2, 5, 1) + Interleaved(last));
  }
}

// ---- command line -------------------------------------------------------------------

TEST(FringefoldArguments, OtherCountsThanSevenOrNineGiveTheUsage) {
  // The input does not exist: the count is checked before anything else.
  std::vector<std::string> all(11, "2");
  all[0] = "missing.bin";
  for (size_t n : {0, 1, 6, 8, 10, 11}) {
    SCOPED_TRACE(n);
    RunResult r = Fringefold(std::vector<std::string>(all.begin(), all.begin() + n));
    ExpectFailure(r,
                  "usage : fringefold HIS.bin darks I0s scans views aXP.bin rXP.bin "
                  "{aXP_180 rXP_180}");
    EXPECT_EQ(r.out, "");
  }
}

TEST(FringefoldArguments, InputThenNumbersAreCheckedInOrder) {
  struct Case {
    bool inputExists;
    const char *darks, *i0s, *scans, *views;
    const char* message;
  };
  const Case cases[] = {
      {false, "0", "0", "0", "0", "file not found."},
      {false, "1", "1", "2", "2", "file not found."},
      {true, "0", "0", "0", "0", "bad number of darks."},
      {true, "-2", "1", "2", "2", "bad number of darks."},
      {true, "two", "1", "2", "2", "bad number of darks."},
      {true, "", "1", "2", "2", "bad number of darks."},
      {true, "1", "0", "1", "1", "bad number of I0s at bottom."},
      {true, "1", "bottom", "2", "2", "bad number of I0s at bottom."},
      {true, "1", "1", "1", "1", "bad number of scans."},
      {true, "1", "1", "x", "2", "bad number of scans."},
      {true, "1", "1", "2", "1", "bad number of views."},
      {true, "1", "1", "2", "-5", "bad number of views."},
      {true, "1", "1", "2", "none", "bad number of views."},
      // the numbers pass; only then is the first frame read
      {true, "1", "1", "2", "2", "header read error at image 0."},
  };
  TempDir dir;
  WriteFile(dir.Path("his.bin"), kNotAFrame);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.darks) + " " + c.i0s + " " + c.scans + " " + c.views);
    std::string input = dir.Path(c.inputExists ? "his.bin" : "missing.bin");
    RunResult r =
        Fringefold({input, c.darks, c.i0s, c.scans, c.views, dir.Path("a.bin"), dir.Path("r.bin")});
    ExpectFailure(r, c.message);
    EXPECT_FALSE(FileExists(dir.Path("a.bin")));
    EXPECT_FALSE(FileExists(dir.Path("r.bin")));
  }
}

// The reference rows are checked against the height once frame 0's header
// has passed its own checks, before any pixel is read.
TEST(FringefoldArguments, ReferenceRowsMustLeaveARow) {
  Measurement m = RandomMeasurement(7, 5, 1, 2, 1, 41, kRowKinds);
  const std::string good = MeasurementBytes(m);
  FrameFields badMagic, badType, noWidth;
  badMagic.width = badType.width = 7;
  badMagic.height = badType.height = noWidth.height = 5;
  badMagic.magic = "IN";
  badType.pixelType = 3;
  noWidth.width = 0;
  struct Case {
    const char* name;
    std::string bytes;
    const char* i0s;
    std::string message;
  };
  const Case cases[] = {
      {"height", good, "5", "too few slices."},
      {"beyond height", good, "6", "too few slices."},
      {"pixels missing", good.substr(0, 64 + 10), "5", "too few slices."},
      {"bad magic", FrameHeaderBytes(badMagic), "5", "header read error at image 0."},
      {"bad type", FrameHeaderBytes(badType), "5", "unsupported file type at image 0."},
      {"no width", FrameHeaderBytes(noWidth), "9", "bad size at image 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("his.bin"), c.bytes);
    RunResult r = Fringefold(
        {dir.Path("his.bin"), "1", c.i0s, "2", "2", dir.Path("a.bin"), dir.Path("r.bin")});
    ExpectFailure(r, c.message);
    EXPECT_FALSE(FileExists(dir.Path("a.bin")));
  }
}

// ---- frame faults --------------------------------------------------------------------

// The file of every fault case: 5 x 3 frames, 2 darks, groups of 3 frames,
// 3 views, so frames 0-1 are darks, 2 and 5 are passed over, 3-4 and 6-7 used.
constexpr unsigned kFaultWidth = 5, kFaultHeight = 3;
constexpr int kFaultDarks = 2, kFaultScans = 3, kFaultViews = 3, kFaultI0s = 1;
constexpr unsigned kFaultPixelBytes = kFaultWidth * kFaultHeight * 2;

constexpr int kHeaderBytes = 64;

class FringefoldFrameFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  static Measurement Base() {
    return RandomMeasurement(kFaultWidth, kFaultHeight, kFaultDarks, kFaultScans, kFaultViews - 1,
                             51, kRowKinds);
  }

  static std::string Bytes(const Measurement& m, const FaultCase& c) {
    return FaultyFramesBytes(AllFrames(m), MeasurementFields(m), c.frame, c.change, c.keep);
  }

  // What the outputs hold when the run stops at frame `image`: nothing before
  // the first group, the header lines once it has begun, and the values of
  // the first group once that is complete.
  static void ExpectPartialOutputs(const TempDir& dir, const Measurement& m, unsigned image) {
    if (image < kFaultDarks) {
      EXPECT_FALSE(FileExists(dir.Path("a.bin")));
      EXPECT_FALSE(FileExists(dir.Path("r.bin")));
      return;
    }
    Folded written;
    if (image >= kFaultDarks + kFaultScans) written = Fold(m, kFaultI0s, 0, 1);
    std::string header = ProjectionLine(kFaultScans - 1, kFaultHeight, kFaultViews - 1);
    ExpectSameBytes(ReadFile(dir.Path("a.bin")), header + DoubleBytes(written.absorption));
    ExpectSameBytes(ReadFile(dir.Path("r.bin")), header + DoubleBytes(written.shift));
  }
};

TEST_P(FringefoldFrameFaults, ReportTheFrameIndex) {
  const FaultCase& c = GetParam();
  Measurement m = Base();
  std::string bytes = Bytes(m, c);
  for (bool fromStdin : {false, true}) {
    SCOPED_TRACE(fromStdin ? "standard input" : "named input");
    TempDir dir;
    std::string input = fromStdin ? "-" : dir.Path("his.bin");
    if (!fromStdin) WriteFile(input, bytes);
    RunResult r = Fringefold(
        {input, std::to_string(kFaultDarks), std::to_string(kFaultI0s), std::to_string(kFaultScans),
         std::to_string(kFaultViews), dir.Path("a.bin"), dir.Path("r.bin")},
        fromStdin ? bytes : "");
    const char* message = fromStdin ? c.stdinMessage : c.namedMessage;
    unsigned image = fromStdin ? c.stdinImage : c.namedImage;
    ExpectFailure(r, ImageMessage(message, image));
    ExpectPartialOutputs(dir, m, image);
  }
  // A named input that cannot seek ends as the file does, not as standard input.
  for (NamedInput way : {NamedInput::kFifo, NamedInput::kDevStdin}) {
    SCOPED_TRACE(NamedInputName(way));
    TempDir dir;
    RunResult r = RunWithNamedInput(
        way, dir, bytes, "fringefold",
        {"", std::to_string(kFaultDarks), std::to_string(kFaultI0s), std::to_string(kFaultScans),
         std::to_string(kFaultViews), dir.Path("a.bin"), dir.Path("r.bin")});
    ExpectFailure(r, ImageMessage(c.namedMessage, c.namedImage));
    ExpectPartialOutputs(dir, m, c.namedImage);
  }
}

std::string FaultName(const ::testing::TestParamInfo<FaultCase>& info) {
  return info.param.name;
}

// The header faults of the shared frame reader, as framedump meets them too.
INSTANTIATE_TEST_SUITE_P(Reader, FringefoldFrameFaults, ::testing::ValuesIn(FrameHeaderFaults()),
                         FaultName);

// The faults of the pixels and of what is passed over, which fringefold
// reads and reports in its own way.
INSTANTIATE_TEST_SUITE_P(
    Frames, FringefoldFrameFaults,
    ::testing::Values(
        FaultCase{"short_dark_0", 0, nullptr, kHeaderBytes, "data read error", 0, "data read error",
                  0},
        FaultCase{"short_dark_1", 1, nullptr, kHeaderBytes + kFaultPixelBytes - 1,
                  "data read error", 1, "data read error", 1},
        FaultCase{"short_used_3", 3, nullptr, kHeaderBytes + 7, "data read error", 3,
                  "data read error", 3},
        FaultCase{"short_used_7", 7, nullptr, kHeaderBytes + kFaultPixelBytes - 1,
                  "data read error", 7, "data read error", 7},
        // A seek beyond the end of a named file is no failure: the next
        // read reports the short file.
        FaultCase{"comment_cut_at_4", 4, [](FrameFields& s) { s.commentLength = 100; },
                  kHeaderBytes + 50, "data read error", 4, "comment skip error", 4},
        FaultCase{"comment_cut_at_5", 5, [](FrameFields& s) { s.commentLength = 100; },
                  kHeaderBytes + 50, "header read error", 6, "comment skip error", 5},
        FaultCase{"passed_over_cut_at_2", 2, nullptr, kHeaderBytes + kFaultPixelBytes - 1,
                  "header read error", 3, "data skip error", 2},
        FaultCase{"passed_over_cut_at_5", 5, nullptr, kHeaderBytes + 10, "header read error", 6,
                  "data skip error", 5}),
    FaultName);

// ---- inputs that cannot seek --------------------------------------------------------------

// A pipe given by its name (made by mkfifo, a shell's <(zcat ...), or
// /dev/stdin on a pipe) cannot seek: its comments and passed-over pixels are
// read over, and every output byte, message and status is that of the same
// bytes in a file, a file cut short included.
struct PipeCase {
  const char* name;
  unsigned width, height;
  int darks, i0s, scans, views;
  Outputs outputs;
  bool onStandardOutput;           // every output "-"
  std::vector<unsigned> comments;  // lengths, taken frame by frame in turn
  // The file ends after `keep` bytes of frame `cut`; with cut -1 it is
  // whole, and a group that is not used and bytes that are no frame follow.
  int cut, keep;
  const char* message;  // the report on the file, "" for none
};

void PrintTo(const PipeCase& c, std::ostream* os) {
  *os << c.name;
}

class FringefoldNamedPipes : public ::testing::TestWithParam<PipeCase> {};

TEST_P(FringefoldNamedPipes, ReadAsTheSameBytesInAFile) {
  const PipeCase& c = GetParam();
  bool with180 = c.outputs == kWith180;
  int groups = c.views + (with180 ? 1 : 0);
  Measurement m = RandomMeasurement(c.width, c.height, c.darks, c.scans, groups, 71, kRowKinds);
  std::string bytes = c.cut < 0 ? MeasurementBytes(m, c.comments) + kNotAFrame
                                : FaultyFramesBytes(AllFrames(m), MeasurementFields(m, c.comments),
                                                    static_cast<unsigned>(c.cut), nullptr, c.keep);
  auto run = [&](NamedInput way, const TempDir& outputs) {
    std::vector<std::string> args = {"", std::to_string(c.darks), std::to_string(c.i0s),
                                     std::to_string(c.scans), std::to_string(c.views)};
    for (const char* name : {"a.bin", "r.bin", "a180.bin", "r180.bin"}) {
      if (args.size() == (with180 ? 9u : 7u)) break;
      args.push_back(c.onStandardOutput ? "-" : outputs.Path(name));
    }
    TempDir input;
    return RunWithNamedInput(way, input, bytes, "fringefold", args);
  };
  ExpectNamedInputsRunAsTheFile(run, c.message);
}

// Frames of 200 x 180 pixels take 72000 bytes, more than a pipe holds and
// more than is read over at a time.
INSTANTIATE_TEST_SUITE_P(
    Frames, FringefoldNamedPipes,
    ::testing::Values(
        // name, width, height, darks, I0s, scans, views, outputs, on standard output, comments,
        // cut, keep, message
        PipeCase{"whole", 7, 5, 2, 2, 3, 4, kMain, false, {0}, -1, 0, ""},
        PipeCase{
            "comments_from_frame_0", 9, 4, 2, 1, 3, 3, kWith180, false, {5, 0, 64, 13}, -1, 0, ""},
        PipeCase{"comment_65535_on_standard_output",
                 9,
                 4,
                 1,
                 1,
                 3,
                 3,
                 kMain,
                 true,
                 {65535, 0, 3},
                 -1,
                 0,
                 ""},
        PipeCase{"large_frames", 200, 180, 1, 4, 2, 3, kWith180, false, {0, 40000}, -1, 0, ""},
        // Frame 3 is the first of group 1, passed over.
        PipeCase{"cut_in_a_passed_block",
                 200,
                 180,
                 1,
                 4,
                 2,
                 3,
                 kMain,
                 false,
                 {0},
                 3,
                 kHeaderBytes + 70000,
                 "header read error at image 4."},
        PipeCase{"cut_in_a_passed_comment",
                 7,
                 5,
                 2,
                 2,
                 3,
                 3,
                 kMain,
                 false,
                 {100},
                 5,
                 kHeaderBytes + 50,
                 "header read error at image 6."},
        PipeCase{"cut_in_a_used_comment",
                 7,
                 5,
                 2,
                 2,
                 3,
                 3,
                 kMain,
                 true,
                 {100},
                 4,
                 kHeaderBytes + 50,
                 "data read error at image 4."},
        PipeCase{"cut_in_a_dark_comment",
                 7,
                 5,
                 2,
                 2,
                 3,
                 3,
                 kMain,
                 false,
                 {100},
                 0,
                 kHeaderBytes + 99,
                 "data read error at image 0."}),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

// ---- outputs that cannot be opened ---------------------------------------------------------

// 2 darks, groups of 3 frames, 3 views and the 180-degree group: 7 x 5 frames.
class FringefoldOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = RandomMeasurement(7, 5, 2, 3, 3, 61, kRowKinds);
    WriteFile(dir_.Path("his.bin"), MeasurementBytes(m_, {0, 11}));
  }

  std::vector<std::string> Args(const std::vector<std::string>& outputs) const {
    std::vector<std::string> args = {dir_.Path("his.bin"), "2", "2", "3", "3"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    return args;
  }

  void ExpectMainComplete() const {
    Folded views = Fold(m_, 2, 0, 2);
    ExpectProjection(ReadFile(dir_.Path("a.bin")), 2, 5, 2, views.absorption);
    ExpectProjection(ReadFile(dir_.Path("r.bin")), 2, 5, 2, views.shift);
  }

  TempDir dir_;
  Measurement m_;
};

TEST_F(FringefoldOutputs, AnUncreatableOutputEndsTheRunInOpeningOrder) {
  // The outputs before the refused one are as far as the run got: the main
  // pair complete, the partner of the same pair with its header line only.
  const std::string missing = dir_.Path("missing") + "/";
  const std::string names[] = {"a.bin", "r.bin", "a180.bin", "r180.bin"};
  for (int bad = 0; bad < 4; ++bad) {
    SCOPED_TRACE(names[bad]);
    for (const std::string& n : names) std::remove(dir_.Path(n).c_str());
    std::vector<std::string> outputs;
    for (const std::string& n : names) outputs.push_back(dir_.Path(n));
    // A path far longer than any fixed message buffer.
    outputs[bad] = missing + std::string(bad == 0 ? 3000 : 1, 'x') + names[bad];
    RunResult r = Fringefold(Args(outputs));
    ExpectFailure(r, outputs[bad] + " : file not open.");
    if (bad >= 2) ExpectMainComplete();
    if (bad % 2 == 1) {
      int projections = bad == 1 ? 2 : 1;
      EXPECT_EQ(ReadFile(outputs[bad - 1]), ProjectionLine(2, 5, projections));
    }
    for (int later = bad + 1; later < 4; ++later) EXPECT_FALSE(FileExists(outputs[later]));
  }
}

TEST_F(FringefoldOutputs, ShortDarkFrameIsReportedBeforeTheOutputs) {
  // Frame 0 whole, then frame 1 with its 11 comment bytes and 3 pixel bytes.
  size_t cut = (kHeaderBytes + 7 * 5 * 2) + (kHeaderBytes + 11 + 3);
  WriteFile(dir_.Path("his.bin"), MeasurementBytes(m_, {0, 11}).substr(0, cut));
  RunResult r = Fringefold(Args({dir_.Path("missing/a.bin"), dir_.Path("r.bin")}));
  ExpectFailure(r, "data read error at image 1.");
  EXPECT_FALSE(FileExists(dir_.Path("r.bin")));
}

TEST_F(FringefoldOutputs, OutputsAreOpenedBeforeTheFirstGroupIsRead) {
  Measurement darksOnly = m_;
  darksOnly.groups.clear();
  WriteFile(dir_.Path("his.bin"), MeasurementBytes(darksOnly));
  {
    SCOPED_TRACE("uncreatable output");
    RunResult r = Fringefold(Args({dir_.Path("missing/a.bin"), dir_.Path("r.bin")}));
    ExpectFailure(r, dir_.Path("missing/a.bin") + " : file not open.");
  }
  {
    SCOPED_TRACE("no group in the file");
    RunResult r = Fringefold(Args({dir_.Path("a.bin"), dir_.Path("r.bin")}));
    ExpectFailure(r, "header read error at image 2.");
    EXPECT_EQ(ReadFile(dir_.Path("a.bin")), ProjectionLine(2, 5, 2));
    EXPECT_EQ(ReadFile(dir_.Path("r.bin")), ProjectionLine(2, 5, 2));
  }
}

TEST_F(FringefoldOutputs, MissingLastGroupLeavesTheMainOutputsComplete) {
  Measurement mainOnly = m_;
  mainOnly.groups.pop_back();
  WriteFile(dir_.Path("his.bin"), MeasurementBytes(mainOnly, {0, 11}));
  RunResult r = Fringefold(
      Args({dir_.Path("a.bin"), dir_.Path("r.bin"), dir_.Path("a180.bin"), dir_.Path("r180.bin")}));
  ExpectFailure(r, "header read error at image 8.");
  ExpectMainComplete();
  EXPECT_EQ(ReadFile(dir_.Path("a180.bin")), ProjectionLine(2, 5, 1));
  EXPECT_EQ(ReadFile(dir_.Path("r180.bin")), ProjectionLine(2, 5, 1));
}

// An output that cannot take its bytes must not pass for a complete one.
TEST_F(FringefoldOutputs, AFailedWriteIsReported) {
  struct Case {
    std::vector<std::string> outputs;  // a leading '/' or '-' is taken as it stands
    bool stdoutFull;
    const char* message;
    bool mainComplete;
  };
  const Case cases[] = {
      {{"/dev/full", "r.bin"}, false, "/dev/full : file write error.", false},
      {{"a.bin", "/dev/full"}, false, "/dev/full : file write error.", false},
      {{"a.bin", "r.bin", "/dev/full", "r180.bin"}, false, "/dev/full : file write error.", true},
      {{"a.bin", "r.bin", "a180.bin", "/dev/full"}, false, "/dev/full : file write error.", true},
      {{"-", "-"}, true, "- : file write error.", false},
      {{"-x", "r.bin"}, true, "-x : file write error.", false},
      {{"a.bin", "--"}, true, "-- : file write error.", false},
      {{"a.bin", "r.bin", "-180", "r180.bin"}, true, "-180 : file write error.", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> outputs;
    std::string trace;
    for (const std::string& o : c.outputs) {
      outputs.push_back(o[0] == '/' || o[0] == '-' ? o : dir_.Path(o));
      trace += o + " ";
    }
    SCOPED_TRACE(trace + (c.stdoutFull ? "(standard output on /dev/full)" : ""));
    std::remove(dir_.Path("a.bin").c_str());
    std::remove(dir_.Path("r.bin").c_str());
    RunResult r =
        c.stdoutFull ? RunWithFullStdout("fringefold", Args(outputs)) : Fringefold(Args(outputs));
    ExpectFailure(r, c.message);
    EXPECT_EQ(r.out, "");
    if (c.mainComplete) ExpectMainComplete();
  }
}

}  // namespace
