// frameprobe as its users run it: frame files are built byte by byte, the
// program is spawned on them as a named file and on standard input, and its
// three outputs are pinned: the frame lines on standard output, the byte
// total (or the one report line) on standard error, and the exit status.
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

constexpr uint64_t kHeader = 64;

const char kUsage[] = "usage : frameprobe HIS_file";
const char kHeaderError[] = "header read error.";
const char kTypeError[] = "unkonown file type.";

// The pixel block of a frame: (bits * width * height + 7) / 8 bytes, the
// bits per pixel written out here from the table of the format.
uint64_t PixelBytes(unsigned type, uint64_t width, uint64_t height) {
  uint64_t bits = 0;
  switch (type) {
    case 1:
      bits = 8;
      break;
    case 2:
      bits = 16;
      break;
    case 3:
      bits = 32;
      break;
    case 6:
      bits = 12;
      break;
    case 11:
      bits = 24;
      break;
    case 12:
      bits = 48;
      break;
    case 13:
      bits = 96;
      break;
    case 14:
      bits = 36;
      break;
  }
  return (bits * width * height + 7) / 8;
}

// A whole frame of any known type, its pixel block sized by the table.
std::string Frame(const FrameFields& fields) {
  return RawFrameBytes(fields, PixelBytes(fields.pixelType, fields.width, fields.height));
}

// The bytes a whole frame occupies, header included.
uint64_t FrameSize(const FrameFields& fields) {
  return kHeader + fields.commentLength + PixelBytes(fields.pixelType, fields.width, fields.height);
}

FrameFields Fields(unsigned width, unsigned height, unsigned type = 2, uint32_t numOfImages = 1,
                   unsigned remChannels = 0, unsigned commentLength = 0) {
  FrameFields s;
  s.width = width;
  s.height = height;
  s.pixelType = type;
  s.numOfImages = numOfImages;
  s.remChannels = remChannels;
  s.commentLength = commentLength;
  return s;
}

std::string Line(int width, int height, int type) {
  return std::to_string(width) + "\t" + std::to_string(height) + "\t" + std::to_string(type) + "\n";
}

std::string Repeat(const std::string& s, int times) {
  std::string r;
  for (int i = 0; i < times; ++i) r += s;
  return r;
}

std::string Total(uint64_t bytes) {
  return std::to_string(bytes) + "\n";
}

// How the frame file reaches the program.
enum class Source { kNamed, kStdin };

void PrintTo(Source source, std::ostream* os) {
  *os << (source == Source::kNamed ? "named" : "stdin");
}

// Runs frameprobe on the bytes, as a named file or on standard input.
RunResult ProbeBytes(const std::string& bytes, Source source) {
  if (source == Source::kStdin) return ::Run("frameprobe", {"-"}, bytes);
  TempDir dir;
  std::string path = dir.Path("frames.his");
  WriteFile(path, bytes);
  return ::Run("frameprobe", {path});
}

// One walk over a frame file: the bytes, the frame lines they give on
// standard output, and then either the total on standard error (status 0)
// or the report line (status 1).
struct Walk {
  std::string name;
  std::string bytes;
  std::string out;
  std::string total;   // when report is nullptr
  const char* report;  // the one line of a failure, nullptr for none
  // Where the input ends inside a frame before its run is done, standard
  // input stops quietly and counts that frame whole: status 0 and this total.
  // A named file seeks past its end, and the next header read finds nothing.
  std::string stdinTotal;
};

void PrintTo(const Walk& w, std::ostream* os) {
  *os << w.name;
}

Walk Ends(const std::string& name, const std::string& bytes, const std::string& out,
          uint64_t total) {
  return {name, bytes, out, Total(total), nullptr, ""};
}

Walk Fails(const std::string& name, const std::string& bytes, const std::string& out,
           const char* report) {
  return {name, bytes, out, "", report, ""};
}

// A named file ends with the header error, standard input with the total.
Walk CutShort(const std::string& name, const std::string& bytes, const std::string& out,
              uint64_t stdinTotal) {
  return {name, bytes, out, "", kHeaderError, Total(stdinTotal)};
}

std::vector<Walk> Walks() {
  std::vector<Walk> walks;
  auto add = [&](Walk w) { walks.push_back(std::move(w)); };

  // ---- the run rule
  {
    // Behind the run: another valid frame and bytes that are no frame at all;
    // neither may be read, so neither shows. The later frames carry no
    // comment: the total adds each frame's own size.
    FrameFields s = Fields(4, 3, 2, 3, 0, 5);
    FrameFields rest = Fields(4, 3);
    add(Ends("OneRunEndsAfterItsFrames",
             Frame(s) + Frame(rest) + Frame(rest) + Frame(Fields(9, 9, 1)) + "no frame",
             Repeat(Line(4, 3, 2), 3), FrameSize(s) + 2 * FrameSize(rest)));
  }
  add(Ends("OneRunOfOneFrame", Frame(Fields(4, 3)) + "IM and more bytes that are never looked at",
           Line(4, 3, 2), kHeader + 24));
  // Only the first frame of a run tells its length and whether a run
  // follows; the second and third frames here say otherwise.
  add(Ends("RunFieldsOfLaterFramesAreIgnored",
           Frame(Fields(2, 2, 2, 3, 0)) + Frame(Fields(2, 2, 2, 0, 0)) +
               Frame(Fields(2, 2, 2, 100, 1)) + Frame(Fields(2, 2, 2, 5, 1)),
           Repeat(Line(2, 2, 2), 3), 3 * (kHeader + 8)));
  // Run 1: 2 frames, another run follows; run 2: 1 frame, the last.
  add(Ends("TwoRuns",
           Frame(Fields(4, 3, 2, 2, 1)) + Frame(Fields(4, 3, 2, 9, 0)) +
               Frame(Fields(5, 1, 1, 1, 0)) + Frame(Fields(4, 3)),
           Line(4, 3, 2) + Line(4, 3, 2) + Line(5, 1, 1), 2 * (kHeader + 24) + kHeader + 5));
  // remChannels 0xFFFF and 0x8000 count as "another run follows" like 1.
  add(Ends("ChainOfRunsAnyNonZeroRemChannelsGoesOn",
           Frame(Fields(1, 1, 2, 1, 0xFFFF)) + Frame(Fields(1, 2, 2, 2, 0x8000)) +
               Frame(Fields(1, 3)) + Frame(Fields(1, 4, 2, 1, 0)) + Frame(Fields(1, 5)),
           Line(1, 1, 2) + Line(1, 2, 2) + Line(1, 3, 2) + Line(1, 4, 2),
           4 * kHeader + 2 + 4 + 6 + 8));
  // A first frame with numOfImages 0 leaves 4294967295 frames to go: the walk
  // goes on to the end of the input, whatever the later frames say. The end
  // counts as met only once a read runs into it, so four whole frames end
  // with a fifth header read that finds nothing.
  add(Fails("NumOfImagesZeroReadsUntilTheInputEnds",
            Frame(Fields(3, 1, 2, 0, 0)) + Frame(Fields(3, 1, 2, 1, 0)) +
                Frame(Fields(3, 1, 2, 0, 0)) + Frame(Fields(3, 1, 2, 2, 0)),
            Repeat(Line(3, 1, 2), 4), kHeaderError));
  add(Fails("NumOfImagesAllOnesReadsUntilTheInputEnds",
            Repeat(Frame(Fields(3, 1, 2, 0xFFFFFFFF, 0)), 3), Repeat(Line(3, 1, 2), 3),
            kHeaderError));
  {
    // The input ends inside the pixels of the fourth frame.
    std::string bytes = Frame(Fields(3, 1, 2, 0, 0)) + Repeat(Frame(Fields(3, 1)), 3);
    bytes.resize(bytes.size() - 1);
    add(CutShort("NumOfImagesZeroEndingInsideTheLastFrame", bytes, Repeat(Line(3, 1, 2), 4),
                 4 * (kHeader + 6)));
  }
  add(Fails(
      "SecondRunWithNumOfImagesZero",
      Frame(Fields(2, 1, 2, 1, 1)) + Frame(Fields(2, 2, 2, 0, 0)) + Frame(Fields(2, 3, 2, 1, 0)),
      Line(2, 1, 2) + Line(2, 2, 2) + Line(2, 3, 2), kHeaderError));

  // ---- the columns and the total
  // Width 40000 prints as 40000 - 65536; its pixel block is still sized from
  // 40000, which the second header, found right behind it, proves.
  add(Ends("ColumnsAreSignedSixteenBit",
           Frame(Fields(40000, 1, 1, 2, 0)) + Frame(Fields(1, 65535, 1)),
           Line(-25536, 1, 1) + Line(1, -1, 1), kHeader + 40000 + kHeader + 65535));
  add(Ends(
      "SizesAtTheSignBoundary",
      Frame(Fields(32767, 1, 1, 3, 0)) + Frame(Fields(32768, 1, 1)) + Frame(Fields(1, 32768, 1)),
      Line(32767, 1, 1) + Line(-32768, 1, 1) + Line(1, -32768, 1),
      3 * kHeader + 32767 + 32768 + 32768));
  // A frame of width or height 0 has no pixel block; its comment still counts.
  add(Ends(
      "ZeroSizedFrames",
      Frame(Fields(0, 0, 2, 3, 0)) + Frame(Fields(0, 7, 13, 1, 0, 4)) + Frame(Fields(7, 0, 14)),
      Line(0, 0, 2) + Line(0, 7, 13) + Line(7, 0, 14), 3 * kHeader + 4));
  {
    // Nothing on standard error but the total.
    std::string bytes = Frame(Fields(4, 3, 2, 2, 0, 10)) + Frame(Fields(4, 3, 2, 1, 0, 1));
    add(Ends("TotalCountsHeadersCommentsAndPixels", bytes, Repeat(Line(4, 3, 2), 2), bytes.size()));
  }

  // ---- comments
  {
    // A comment made of frame headers must not be taken for frames.
    FrameFields first = Fields(2, 2, 2, 3, 0, 64 * 3);
    std::string fake = Repeat(FrameHeaderBytes(Fields(9, 9, 1)), 3);
    std::string bytes = FrameHeaderBytes(first) + fake + std::string(8, '\x11') +
                        Frame(Fields(2, 2, 2, 1, 0, 1)) + Frame(Fields(2, 2, 2, 1, 0, 255));
    add(Ends("CommentsArePassedOver", bytes, Repeat(Line(2, 2, 2), 3), bytes.size()));
  }
  add(Ends("LongestComment",
           Frame(Fields(3, 1, 6, 2, 0, 65535)) + Frame(Fields(3, 1, 6, 1, 0, 65535)),
           Repeat(Line(3, 1, 6), 2), 2 * (kHeader + 65535 + 5)));

  // ---- truncated ends
  {
    // A run of 3 whose second frame lacks half its pixels.
    std::string bytes = Frame(Fields(4, 3, 2, 3, 0)) + Frame(Fields(4, 3));
    bytes.resize(bytes.size() - 12);
    add(CutShort("InputEndingInsidePixelsBeforeTheRunIsDone", bytes, Repeat(Line(4, 3, 2), 2),
                 2 * (kHeader + 24)));
  }
  {
    std::string bytes = Frame(Fields(4, 3, 2, 2, 0, 40));
    bytes.resize(kHeader + 20);
    add(CutShort("InputEndingInsideACommentBeforeTheRunIsDone", bytes, Line(4, 3, 2),
                 kHeader + 40 + 24));
  }
  {
    // The run is complete once its last header has been read: neither input
    // reads another header, and both count the last frame whole.
    std::string bytes = Frame(Fields(4, 3, 2, 2, 0)) + Frame(Fields(4, 3));
    bytes.resize(bytes.size() - 5);
    add(Ends("InputEndingInsideTheLastFrameOfTheRun", bytes, Repeat(Line(4, 3, 2), 2),
             2 * (kHeader + 24)));
  }
  // Nothing has run into the end yet when the last whole frame is passed
  // over: the next header read finds it, on either input.
  add(Fails("InputEndingAtAFrameBoundaryBeforeTheRunIsDone",
            Frame(Fields(4, 3, 2, 3, 0)) + Frame(Fields(4, 3)), Repeat(Line(4, 3, 2), 2),
            kHeaderError));
  for (size_t cut : {1, 2, 30, 63}) {
    add(Fails("InputEndingInsideAHeaderOf" + std::to_string(cut) + "Bytes",
              Frame(Fields(4, 3, 2, 2, 0)) + Frame(Fields(4, 3)).substr(0, cut), Line(4, 3, 2),
              kHeaderError));
  }
  add(Fails("EmptyInput", "", "", kHeaderError));

  // ---- refused headers
  for (const char* magic : {"MI", "im", "IN", "JM", "I"}) {
    FrameFields s = Fields(4, 3);
    s.magic = magic;
    add(Fails(std::string("WrongMagic_") + magic, Frame(s), "", kHeaderError));
  }
  {
    FrameFields bad = Fields(4, 3);
    bad.magic = "IX";
    add(Fails("WrongMagicAtALaterFrame",
              Frame(Fields(4, 3, 2, 3, 0)) + Frame(Fields(4, 3)) + Frame(bad),
              Repeat(Line(4, 3, 2), 2), kHeaderError));
  }
  // The frame line is printed before the type is looked up.
  for (unsigned type : {0u, 4u, 5u, 7u, 10u, 15u, 0x8000u, 0xFFFFu}) {
    int shown = type >= 0x8000 ? static_cast<int>(type) - 0x10000 : static_cast<int>(type);
    add(Fails("UnknownTypePrintsItsLineFirst_" + std::to_string(type),
              Frame(Fields(4, 3, 2, 2, 0)) + RawFrameBytes(Fields(4, 3, type), 24),
              Line(4, 3, 2) + Line(4, 3, shown), kTypeError));
  }
  add(Fails("UnknownTypeOnTheFirstFrame", RawFrameBytes(Fields(40000, 2, 5), 10),
            Line(-25536, 2, 5), kTypeError));
  return walks;
}

class Probe : public ::testing::TestWithParam<std::tuple<Walk, Source>> {};

TEST_P(Probe, LinesThenTotalOrReport) {
  const Walk& w = std::get<0>(GetParam());
  Source source = std::get<1>(GetParam());
  RunResult r = ProbeBytes(w.bytes, source);
  EXPECT_EQ(r.out, w.out);
  if (source == Source::kStdin && !w.stdinTotal.empty()) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, w.stdinTotal);
  } else if (w.report) {
    ExpectFailure(r, w.report);
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, w.total);
  }
}

std::string WalkName(const ::testing::TestParamInfo<std::tuple<Walk, Source>>& info) {
  return std::get<0>(info.param).name + "_" +
         (std::get<1>(info.param) == Source::kNamed ? "named" : "stdin");
}

INSTANTIATE_TEST_SUITE_P(Walks, Probe,
                         ::testing::Combine(::testing::ValuesIn(Walks()),
                                            ::testing::Values(Source::kNamed, Source::kStdin)),
                         WalkName);

// ---- every pixel type --------------------------------------------------------------

struct TypeCase {
  unsigned type;
  unsigned width;
  unsigned height;
  uint64_t pixelBytes;  // (bits * width * height + 7) / 8, worked out by hand
};

std::ostream& operator<<(std::ostream& os, const TypeCase& c) {
  return os << "type " << c.type << " " << c.width << "x" << c.height;
}

class PixelType : public ::testing::TestWithParam<std::tuple<TypeCase, Source>> {};

TEST_P(PixelType, SizeOfThePixelBlock) {
  const TypeCase& c = std::get<0>(GetParam());
  // A comment of 3 bytes, then exactly the block; a second frame right
  // behind it is found only if the block was passed over to the byte.
  FrameFields first = Fields(c.width, c.height, c.type, 2, 0, 3);
  FrameFields second = Fields(c.width, c.height, c.type);
  std::string bytes = RawFrameBytes(first, c.pixelBytes) + RawFrameBytes(second, c.pixelBytes);
  RunResult r = ProbeBytes(bytes, std::get<1>(GetParam()));
  EXPECT_EQ(r.status, 0);
  std::string line = Line(c.width, c.height, c.type);
  EXPECT_EQ(r.out, line + line);
  EXPECT_EQ(r.err, Total(2 * (kHeader + c.pixelBytes) + 3));
}

std::string TypeCaseName(const ::testing::TestParamInfo<std::tuple<TypeCase, Source>>& info) {
  const TypeCase& c = std::get<0>(info.param);
  return "type" + std::to_string(c.type) + "_" + std::to_string(c.width) + "x" +
         std::to_string(c.height) + "_" +
         (std::get<1>(info.param) == Source::kNamed ? "named" : "stdin");
}

// Odd widths and heights, so that the rounding up to whole bytes shows for
// the 12-bit and 36-bit types.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelType,
    ::testing::Combine(::testing::Values(TypeCase{1, 3, 5, 15},    // 8 bits
                                         TypeCase{2, 3, 5, 30},    // 16 bits
                                         TypeCase{3, 3, 1, 12},    // 32 bits
                                         TypeCase{6, 3, 1, 5},     // 12 bits: 36 -> 5 bytes
                                         TypeCase{6, 1, 1, 2},     // 12 -> 2
                                         TypeCase{6, 5, 3, 23},    // 180 -> 23
                                         TypeCase{11, 1, 3, 9},    // 24 bits
                                         TypeCase{12, 5, 1, 30},   // 48 bits
                                         TypeCase{13, 3, 3, 108},  // 96 bits
                                         TypeCase{14, 1, 1, 5},    // 36 bits: 36 -> 5
                                         TypeCase{14, 3, 1, 14},   // 108 -> 14
                                         TypeCase{14, 7, 3, 95}),  // 756 -> 95
                       ::testing::Values(Source::kNamed, Source::kStdin)),
    TypeCaseName);

// ---- the command line ----------------------------------------------------------------

// Run in a folder that holds a.his, a valid frame file.
struct CommandLine {
  const char* name;
  std::vector<std::string> args;
  bool input;  // a valid frame file on standard input
  const char* report;
};

void PrintTo(const CommandLine& c, std::ostream* os) {
  *os << c.name;
}

const CommandLine kCommandLines[] = {
    {"UsageWithoutArguments", {}, false, kUsage},
    {"UsageWithTwoArguments", {"a.his", "a.his"}, false, kUsage},
    {"UsageWithThreeArguments", {"-", "-", "-"}, true, kUsage},
    {"FileNotFound", {"missing.his"}, false, "file not found."},
};

class ProbeCommandLine : public ::testing::TestWithParam<CommandLine> {};

TEST_P(ProbeCommandLine, IsRefusedBeforeAnyFrame) {
  const CommandLine& c = GetParam();
  TempDir dir;
  WriteFile(dir.Path("a.his"), Frame(Fields(4, 3)));
  RunResult r = RunIn(dir, "frameprobe", c.args, c.input ? Frame(Fields(4, 3)) : "");
  ExpectFailure(r, c.report);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, ProbeCommandLine, ::testing::ValuesIn(kCommandLines),
                         [](const ::testing::TestParamInfo<CommandLine>& info) {
                           return std::string(info.param.name);
                         });

TEST(ProbeCommandLine, AnyDashPathIsStandardInput) {
  // A file named like the argument sits in the working directory; it must
  // not be opened.
  TempDir dir;
  WriteFile(dir.Path("-x"), Frame(Fields(9, 9, 1)));
  WriteFile(dir.Path("--"), Frame(Fields(9, 9, 1)));
  std::string bytes = Frame(Fields(4, 3, 2, 2, 0)) + Frame(Fields(4, 3));
  for (const char* arg : {"-x", "--", "-"}) {
    SCOPED_TRACE(std::string("path ") + arg);
    RunResult r = ::Run(
        "/bin/sh",
        {"-c", "cd \"$1\" && exec \"$0\" \"$2\"", BinPath("frameprobe"), dir.path(), arg}, bytes);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Repeat(Line(4, 3, 2), 2));
    EXPECT_EQ(r.err, Total(bytes.size()));
  }
}

// A pipe given by its name cannot seek: its comments and pixel blocks must be
// read over, or a comment or pixel block that starts like a header (here
// both do, in the first frame) is listed as a frame of its own.
TEST(ProbeCommandLine, PipeGivenByNameIsReadOver) {
  std::string fake = FrameHeaderBytes(Fields(2, 1, 1, 1, 0));
  ASSERT_EQ(PixelBytes(2, 8, 4), fake.size());
  std::string bytes = FrameHeaderBytes(Fields(8, 4, 2, 3, 0, 64)) + fake + fake +
                      Frame(Fields(8, 4)) + Frame(Fields(3, 2, 6));
  std::string lines = Line(8, 4, 2) + Line(8, 4, 2) + Line(3, 2, 6);
  RunResult r = ::Run("frameprobe", {"/dev/stdin"}, bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, lines);
  EXPECT_EQ(r.err, Total(bytes.size()));
}

// ---- the largest frame -------------------------------------------------------------------

// Bytes read by this process and the children it has waited for (Linux adds
// a reaped child's counts to its parent's); -1 where /proc does not tell.
int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST(ProbeLargestFrame, SixtyFourBitSizesAndOneSeekOverTheBlock) {
  // Two frames of 65535 x 65535 16-bit pixels: 8,589,672,450 bytes of pixels
  // each, as a sparse file. The second header is found only if the whole
  // block is passed over, and the total passes 2^32.
  const uint64_t block = uint64_t{65535} * 65535 * 2;
  ASSERT_EQ(block, 8589672450u);
  TempDir dir;
  std::string path = dir.Path("largest.his");
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string first = FrameHeaderBytes(Fields(65535, 65535, 2, 2, 0));
  std::string second = FrameHeaderBytes(Fields(65535, 65535, 2, 0, 0));  // not read as a run start
  ASSERT_EQ(pwrite(fd, first.data(), first.size(), 0), 64);
  ASSERT_EQ(pwrite(fd, second.data(), second.size(), static_cast<off_t>(kHeader + block)), 64);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(2 * (kHeader + block))), 0);
  close(fd);

  int64_t before = BytesReadSoFar();
  RunResult r = ::Run("frameprobe", {path});
  int64_t after = BytesReadSoFar();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Line(-1, -1, 2) + Line(-1, -1, 2));
  EXPECT_EQ(r.err, "17179345028\n");
  if (before < 0 || after < 0) {
    GTEST_SKIP() << "/proc/self/io not available: the seek itself is not checked";
  }
  // Reading through the block instead of seeking would read gigabytes.
  EXPECT_LT(after - before, int64_t{64} << 20) << "frameprobe read the pixel block";
}

TEST(ProbeLargestFrame, LargestFrameWithNothingBehind) {
  // Largest comment and largest 96-bit block: 65535 + 51,538,034,700 bytes.
  std::string bytes = FrameHeaderBytes(Fields(65535, 65535, 13, 1, 0, 65535));
  uint64_t whole = kHeader + 65535 + uint64_t{65535} * 65535 * 12;
  for (Source source : {Source::kNamed, Source::kStdin}) {
    SCOPED_TRACE(source == Source::kNamed ? "named" : "stdin");
    RunResult r = ProbeBytes(bytes, source);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Line(-1, -1, 13));
    EXPECT_EQ(r.err, Total(whole));
  }
}

// ---- output that cannot be written --------------------------------------------------------

TEST(ProbeOutput, UnwritableStandardOutputIsReported) {
  // The frame lines are lost: the run must not pass for a complete one.
  // Failure output is one line, so the total is not printed as well.
  TempDir dir;
  WriteFile(dir.Path("a.his"), Frame(Fields(4, 3, 2, 2, 0)) + Frame(Fields(4, 3)));
  RunResult r = RunWithFullStdout("frameprobe", {dir.Path("a.his")});
  ExpectFailure(r, "- : file write error.");
}

TEST(ProbeOutput, UnwritableStandardOutputWithManyFrames) {
  // More lines than a stream buffer holds: the writes fail during the walk,
  // and the report still comes once, at the end.
  std::string bytes =
      FrameBytes(Fields(0, 0, 2, 3000, 0), {}) + Repeat(FrameBytes(Fields(0, 0), {}), 2999);
  RunResult r = RunWithFullStdout("frameprobe", {"-"}, bytes);
  ExpectFailure(r, "- : file write error.");
}

TEST(ProbeOutput, UnknownTypeWithUnwritableStandardOutput) {
  // The type report is the failure: it stays the only line.
  RunResult r = RunWithFullStdout("frameprobe", {"-"}, RawFrameBytes(Fields(4, 3, 5), 24));
  ExpectFailure(r, kTypeError);
}

TEST(ProbeOutput, FrameLinesComeBeforeTheReportOnOneStream) {
  // Both streams on one pipe: the lines printed before the type check are
  // out ahead of the report.
  std::string bytes = Frame(Fields(4, 3, 2, 2, 0)) + RawFrameBytes(Fields(4, 3, 9), 24);
  RunResult r = ::Run("/bin/sh", {"-c", "exec \"$0\" - 2>&1", BinPath("frameprobe")}, bytes);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Line(4, 3, 2) + Line(4, 3, 9) + kTypeError + "\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
