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
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

constexpr uint64_t kHeader = 64;

const char kUsage[] = "usage : frameprobe HIS_file\n";
const char kHeaderError[] = "header read error.\n";
const char kTypeError[] = "unkonown file type.\n";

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

std::string SourceName(const ::testing::TestParamInfo<Source>& info) {
  return info.param == Source::kNamed ? "named" : "stdin";
}

class Probe : public ::testing::TestWithParam<Source> {
 protected:
  // Runs frameprobe on the bytes, as a named file or on standard input.
  RunResult ProbeBytes(const std::string& bytes) {
    if (GetParam() == Source::kStdin) return ::Run("frameprobe", {"-"}, bytes);
    std::string path = dir_.Path("frames.his");
    WriteFile(path, bytes);
    return ::Run("frameprobe", {path});
  }
  bool Named() const { return GetParam() == Source::kNamed; }

  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Inputs, Probe, ::testing::Values(Source::kNamed, Source::kStdin),
                         SourceName);

// ---- the run rule ------------------------------------------------------------

TEST_P(Probe, OneRunEndsAfterItsFrames) {
  // Behind the run: another valid frame and bytes that are no frame at all;
  // neither may be read, so neither shows.
  FrameFields s = Fields(4, 3, 2, 3, 0, 5);
  FrameFields rest = Fields(4, 3);
  std::string bytes = Frame(s) + Frame(rest) + Frame(rest) + Frame(Fields(9, 9, 1)) + "no frame";
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Repeat(Line(4, 3, 2), 3));
  // The later frames carry no comment: the total adds each frame's own size.
  EXPECT_EQ(r.err, Total(FrameSize(s) + 2 * FrameSize(rest)));
}

TEST_P(Probe, OneRunOfOneFrame) {
  RunResult r = ProbeBytes(Frame(Fields(4, 3)) + "IM and more bytes that are never looked at");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Line(4, 3, 2));
  EXPECT_EQ(r.err, Total(kHeader + 24));
}

TEST_P(Probe, RunFieldsOfLaterFramesAreIgnored) {
  // Only the first frame of a run tells its length and whether a run
  // follows; the second and third frames here say otherwise.
  std::string bytes = Frame(Fields(2, 2, 2, 3, 0)) + Frame(Fields(2, 2, 2, 0, 0)) +
                      Frame(Fields(2, 2, 2, 100, 1)) + Frame(Fields(2, 2, 2, 5, 1));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Repeat(Line(2, 2, 2), 3));
  EXPECT_EQ(r.err, Total(3 * (kHeader + 8)));
}

TEST_P(Probe, TwoRuns) {
  // Run 1: 2 frames, another run follows; run 2: 1 frame, the last.
  std::string bytes = Frame(Fields(4, 3, 2, 2, 1)) + Frame(Fields(4, 3, 2, 9, 0)) +
                      Frame(Fields(5, 1, 1, 1, 0)) + Frame(Fields(4, 3));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Line(4, 3, 2) + Line(4, 3, 2) + Line(5, 1, 1));
  EXPECT_EQ(r.err, Total(2 * (kHeader + 24) + kHeader + 5));
}

TEST_P(Probe, ChainOfRunsAnyNonZeroRemChannelsGoesOn) {
  // remChannels 0xFFFF and 0x8000 count as "another run follows" like 1.
  std::string bytes = Frame(Fields(1, 1, 2, 1, 0xFFFF)) + Frame(Fields(1, 2, 2, 2, 0x8000)) +
                      Frame(Fields(1, 3)) + Frame(Fields(1, 4, 2, 1, 0)) + Frame(Fields(1, 5));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Line(1, 1, 2) + Line(1, 2, 2) + Line(1, 3, 2) + Line(1, 4, 2));
  EXPECT_EQ(r.err, Total(4 * kHeader + 2 + 4 + 6 + 8));
}

TEST_P(Probe, NumOfImagesZeroReadsUntilTheInputEnds) {
  // A first frame with numOfImages 0 leaves 4294967295 frames to go: the walk
  // goes on to the end of the input, whatever the later frames say. The end
  // counts as met only once a read runs into it, so four whole frames end
  // with a fifth header read that finds nothing.
  std::string bytes = Frame(Fields(3, 1, 2, 0, 0)) + Frame(Fields(3, 1, 2, 1, 0)) +
                      Frame(Fields(3, 1, 2, 0, 0)) + Frame(Fields(3, 1, 2, 2, 0));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Repeat(Line(3, 1, 2), 4));
  EXPECT_EQ(r.err, kHeaderError);
}

TEST_P(Probe, NumOfImagesAllOnesReadsUntilTheInputEnds) {
  std::string bytes = Repeat(Frame(Fields(3, 1, 2, 0xFFFFFFFF, 0)), 3);
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Repeat(Line(3, 1, 2), 3));
  EXPECT_EQ(r.err, kHeaderError);
}

TEST_P(Probe, NumOfImagesZeroEndingInsideTheLastFrame) {
  // The input ends inside the pixels of the fourth frame: standard input
  // stops quietly and counts that frame whole; a named file seeks past its
  // end and the next header read finds nothing.
  std::string bytes = Frame(Fields(3, 1, 2, 0, 0)) + Repeat(Frame(Fields(3, 1)), 3);
  bytes.resize(bytes.size() - 1);
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.out, Repeat(Line(3, 1, 2), 4));
  if (Named()) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kHeaderError);
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, Total(4 * (kHeader + 6)));
  }
}

TEST_P(Probe, SecondRunWithNumOfImagesZero) {
  std::string bytes =
      Frame(Fields(2, 1, 2, 1, 1)) + Frame(Fields(2, 2, 2, 0, 0)) + Frame(Fields(2, 3, 2, 1, 0));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Line(2, 1, 2) + Line(2, 2, 2) + Line(2, 3, 2));
  EXPECT_EQ(r.err, kHeaderError);
}

// ---- the columns and the total -------------------------------------------------

TEST_P(Probe, ColumnsAreSignedSixteenBit) {
  // Width 40000 prints as 40000 - 65536; its pixel block is still sized from
  // 40000, which the second header, found right behind it, proves.
  std::string bytes = Frame(Fields(40000, 1, 1, 2, 0)) + Frame(Fields(1, 65535, 1));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Line(-25536, 1, 1) + Line(1, -1, 1));
  EXPECT_EQ(r.err, Total(kHeader + 40000 + kHeader + 65535));
}

TEST_P(Probe, SizesAtTheSignBoundary) {
  std::string bytes =
      Frame(Fields(32767, 1, 1, 3, 0)) + Frame(Fields(32768, 1, 1)) + Frame(Fields(1, 32768, 1));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Line(32767, 1, 1) + Line(-32768, 1, 1) + Line(1, -32768, 1));
  EXPECT_EQ(r.err, Total(3 * kHeader + 32767 + 32768 + 32768));
}

TEST_P(Probe, ZeroSizedFrames) {
  // A frame of width or height 0 has no pixel block; its comment still counts.
  std::string bytes =
      Frame(Fields(0, 0, 2, 3, 0)) + Frame(Fields(0, 7, 13, 1, 0, 4)) + Frame(Fields(7, 0, 14));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Line(0, 0, 2) + Line(0, 7, 13) + Line(7, 0, 14));
  EXPECT_EQ(r.err, Total(3 * kHeader + 4));
}

TEST_P(Probe, TotalCountsHeadersCommentsAndPixels) {
  std::string bytes = Frame(Fields(4, 3, 2, 2, 0, 10)) + Frame(Fields(4, 3, 2, 1, 0, 1));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Repeat(Line(4, 3, 2), 2));
  // Nothing on standard error but the total.
  EXPECT_EQ(r.err, Total(bytes.size()));
}

// ---- comments -------------------------------------------------------------------

TEST_P(Probe, CommentsArePassedOver) {
  // A comment made of frame headers must not be taken for frames.
  FrameFields first = Fields(2, 2, 2, 3, 0, 64 * 3);
  std::string fake = Repeat(FrameHeaderBytes(Fields(9, 9, 1)), 3);
  std::string bytes = FrameHeaderBytes(first) + fake + std::string(8, '\x11') +
                      Frame(Fields(2, 2, 2, 1, 0, 1)) + Frame(Fields(2, 2, 2, 1, 0, 255));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Repeat(Line(2, 2, 2), 3));
  EXPECT_EQ(r.err, Total(bytes.size()));
}

TEST_P(Probe, LongestComment) {
  std::string bytes = Frame(Fields(3, 1, 6, 2, 0, 65535)) + Frame(Fields(3, 1, 6, 1, 0, 65535));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Repeat(Line(3, 1, 6), 2));
  EXPECT_EQ(r.err, Total(2 * (kHeader + 65535 + 5)));
}

// ---- truncated ends ---------------------------------------------------------------

TEST_P(Probe, InputEndingInsidePixelsBeforeTheRunIsDone) {
  // A run of 3 whose second frame lacks half its pixels: a named file is
  // found short at the third header; standard input stops quietly at the end
  // and counts the whole second frame.
  std::string bytes = Frame(Fields(4, 3, 2, 3, 0)) + Frame(Fields(4, 3));
  bytes.resize(bytes.size() - 12);
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.out, Repeat(Line(4, 3, 2), 2));
  if (Named()) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kHeaderError);
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, Total(2 * (kHeader + 24)));
  }
}

TEST_P(Probe, InputEndingInsideACommentBeforeTheRunIsDone) {
  std::string bytes = Frame(Fields(4, 3, 2, 2, 0, 40));
  bytes.resize(kHeader + 20);
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.out, Line(4, 3, 2));
  if (Named()) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kHeaderError);
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, Total(kHeader + 40 + 24));
  }
}

TEST_P(Probe, InputEndingInsideTheLastFrameOfTheRun) {
  // The run is complete once its last header has been read: neither input
  // reads another header, and both count the last frame whole.
  std::string bytes = Frame(Fields(4, 3, 2, 2, 0)) + Frame(Fields(4, 3));
  bytes.resize(bytes.size() - 5);
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Repeat(Line(4, 3, 2), 2));
  EXPECT_EQ(r.err, Total(2 * (kHeader + 24)));
}

TEST_P(Probe, InputEndingAtAFrameBoundaryBeforeTheRunIsDone) {
  // Nothing has run into the end yet when the last whole frame is passed
  // over: the next header read finds it, on either input.
  std::string bytes = Frame(Fields(4, 3, 2, 3, 0)) + Frame(Fields(4, 3));
  RunResult r = ProbeBytes(bytes);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Repeat(Line(4, 3, 2), 2));
  EXPECT_EQ(r.err, kHeaderError);
}

TEST_P(Probe, InputEndingInsideAHeader) {
  for (size_t cut : {1, 2, 30, 63}) {
    SCOPED_TRACE("header cut to " + std::to_string(cut) + " bytes");
    std::string bytes = Frame(Fields(4, 3, 2, 2, 0)) + Frame(Fields(4, 3)).substr(0, cut);
    RunResult r = ProbeBytes(bytes);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Line(4, 3, 2));
    EXPECT_EQ(r.err, kHeaderError);
  }
}

TEST_P(Probe, EmptyInput) {
  RunResult r = ProbeBytes("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kHeaderError);
}

// ---- refused headers ----------------------------------------------------------------

TEST_P(Probe, WrongMagic) {
  for (const char* magic : {"MI", "im", "IN", "JM", "I"}) {
    SCOPED_TRACE(std::string("magic ") + magic);
    FrameFields s = Fields(4, 3);
    s.magic = magic;
    RunResult r = ProbeBytes(Frame(s));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kHeaderError);
  }
}

TEST_P(Probe, WrongMagicAtALaterFrame) {
  FrameFields bad = Fields(4, 3);
  bad.magic = "IX";
  RunResult r = ProbeBytes(Frame(Fields(4, 3, 2, 3, 0)) + Frame(Fields(4, 3)) + Frame(bad));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Repeat(Line(4, 3, 2), 2));
  EXPECT_EQ(r.err, kHeaderError);
}

TEST_P(Probe, UnknownTypePrintsItsLineFirst) {
  for (unsigned type : {0u, 4u, 5u, 7u, 10u, 15u, 0x8000u, 0xFFFFu}) {
    SCOPED_TRACE("pixelType " + std::to_string(type));
    std::string bytes = Frame(Fields(4, 3, 2, 2, 0)) + RawFrameBytes(Fields(4, 3, type), 24);
    RunResult r = ProbeBytes(bytes);
    EXPECT_EQ(r.status, 1);
    int shown = type >= 0x8000 ? static_cast<int>(type) - 0x10000 : static_cast<int>(type);
    EXPECT_EQ(r.out, Line(4, 3, 2) + Line(4, 3, shown));
    EXPECT_EQ(r.err, kTypeError);
  }
}

TEST_P(Probe, UnknownTypeOnTheFirstFrame) {
  RunResult r = ProbeBytes(RawFrameBytes(Fields(40000, 2, 5), 10));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Line(-25536, 2, 5));
  EXPECT_EQ(r.err, kTypeError);
}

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
  RunResult r;
  TempDir dir;
  if (std::get<1>(GetParam()) == Source::kNamed) {
    WriteFile(dir.Path("frames.his"), bytes);
    r = ::Run("frameprobe", {dir.Path("frames.his")});
  } else {
    r = ::Run("frameprobe", {"-"}, bytes);
  }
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

TEST(ProbeCommandLine, UsageWithoutArguments) {
  RunResult r = ::Run("frameprobe", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsage);
}

TEST(ProbeCommandLine, UsageWithTwoArguments) {
  TempDir dir;
  WriteFile(dir.Path("a.his"), Frame(Fields(4, 3)));
  RunResult r = ::Run("frameprobe", {dir.Path("a.his"), dir.Path("a.his")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsage);
}

TEST(ProbeCommandLine, UsageWithThreeArguments) {
  RunResult r = ::Run("frameprobe", {"-", "-", "-"}, Frame(Fields(4, 3)));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsage);
}

TEST(ProbeCommandLine, FileNotFound) {
  TempDir dir;
  RunResult r = ::Run("frameprobe", {dir.Path("missing.his")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "file not found.\n");
}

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
    TempDir dir;
    RunResult r;
    if (source == Source::kNamed) {
      WriteFile(dir.Path("a.his"), bytes);
      r = ::Run("frameprobe", {dir.Path("a.his")});
    } else {
      r = ::Run("frameprobe", {"-"}, bytes);
    }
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
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "- : file write error.\n");
}

TEST(ProbeOutput, UnwritableStandardOutputWithManyFrames) {
  // More lines than a stream buffer holds: the writes fail during the walk,
  // and the report still comes once, at the end.
  std::string bytes =
      FrameBytes(Fields(0, 0, 2, 3000, 0), {}) + Repeat(FrameBytes(Fields(0, 0), {}), 2999);
  RunResult r = RunWithFullStdout("frameprobe", {"-"}, bytes);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "- : file write error.\n");
}

TEST(ProbeOutput, UnknownTypeWithUnwritableStandardOutput) {
  // The type report is the failure: it stays the only line.
  RunResult r = RunWithFullStdout("frameprobe", {"-"}, RawFrameBytes(Fields(4, 3, 5), 24));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kTypeError);
}

TEST(ProbeOutput, FrameLinesComeBeforeTheReportOnOneStream) {
  // Both streams on one pipe: the lines printed before the type check are
  // out ahead of the report.
  std::string bytes = Frame(Fields(4, 3, 2, 2, 0)) + RawFrameBytes(Fields(4, 3, 9), 24);
  RunResult r = ::Run("/bin/sh", {"-c", "exec \"$0\" - 2>&1", BinPath("frameprobe")}, bytes);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Line(4, 3, 2) + Line(4, 3, 9) + kTypeError);
  EXPECT_EQ(r.err, "");
}

}  // namespace
