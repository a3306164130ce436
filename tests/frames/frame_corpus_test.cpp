// Proves that the frame readers never crash, hang or read outside their
// buffers, whatever the bytes: every committed hostile sample under
// tests/corpus/frames and deterministic mutations of valid frame files are
// replayed through frameprobe and fringefold, on named files and on standard
// input, and each run must end with status 0 or 1, nothing or exactly one
// line on standard error, and on status 1 a line of a known message form.
//
// Run in the sanitizer build, a stray read or undefined behaviour shows as a
// sanitizer exit status (set below) and a report that is no known message.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "watched.h"

namespace {

// ---- running the programs under watch ------------------------------------------

const bool kSanitizerStatuses = SetChildSanitizerStatuses();

// RunWatched, but after one hang the rest of the test case is not run, so
// that a reader that hangs fails in seconds, not in hours.
RunResult Watched(const std::string& program, const std::vector<std::string>& args,
                  const std::string& input = "") {
  static std::string hungIn;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = std::string(info->test_suite_name()) + "." + info->name();
  if (hungIn == test) return RunResult{kHung, "", "(not run: an earlier run of this test hung)"};
  RunResult r = RunWatched(program, args, input);
  if (r.status == kHung) hungIn = test;
  return r;
}

// The common part of every check: a normal end and at most one line.
void ExpectOrderlyEnd(const RunResult& r) {
  ExpectNoHangOrSanitizerReport(r);
  if (!r.err.empty()) {
    EXPECT_EQ(r.err.back(), '\n') << Show(r);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << Show(r);
  }
}

// ---- what a frame file claims ---------------------------------------------------

// The height of frame 0, which fixes the projection height of fringefold.
unsigned FirstHeight(const std::string& bytes) {
  return bytes.size() >= 8 ? Le16(bytes, 6) : 0;
}

// ---- reading the reports ----------------------------------------------------------

// Digits only, at least one.
bool IsNumber(const std::string& s) {
  return !s.empty() && s.size() <= 20 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A frame line "%hd\t%hd\t%hd\n" (without its newline): three decimal
// numbers in the signed 16-bit range.
bool IsFrameLine(const std::string& line) {
  size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    size_t end = field < 2 ? line.find('\t', at) : line.size();
    if (end == std::string::npos) return false;
    std::string n = line.substr(at, end - at);
    bool negative = !n.empty() && n[0] == '-';
    std::string digits = negative ? n.substr(1) : n;
    if (!IsNumber(digits) || digits.size() > 5) return false;
    long v = std::stol(digits);
    if (negative ? v > 32768 : v > 32767) return false;
    at = end + 1;
  }
  return true;
}

// ---- frameprobe -----------------------------------------------------------------

// One run of frameprobe; returns its result after the checks.
RunResult Probe(const std::string& bytes, const std::string& path, bool named) {
  RunResult r = named ? Watched("frameprobe", {path}) : Watched("frameprobe", {"-"}, bytes);
  SCOPED_TRACE(std::string("frameprobe on ") + (named ? "the named file" : "standard input"));
  ExpectOrderlyEnd(r);
  // Standard output holds whole frame lines only.
  size_t lines = 0;
  for (size_t at = 0; at < r.out.size(); ++lines) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "frame line without its newline: \"" << r.out.substr(at) << "\"";
      break;
    }
    std::string one = r.out.substr(at, end - at);
    EXPECT_TRUE(IsFrameLine(one)) << "not a frame line: \"" << one << "\"";
    at = end + 1;
  }
  // Each line stands for a header of 64 bytes that was read.
  EXPECT_LE(lines * 64, bytes.size());
  if (r.status == 0) {
    EXPECT_TRUE(!r.err.empty() && IsNumber(r.err.substr(0, r.err.size() - 1)))
        << "no total: " << Show(r);
  } else if (r.status == 1) {
    EXPECT_TRUE(r.err == "header read error.\n" || r.err == "unkonown file type.\n") << Show(r);
  }
  return r;
}

// Both inputs: standard input may stop quietly where a named file fails at
// the next header, but the frames listed are the same.
void ProbeBoth(const std::string& bytes, const std::string& path) {
  RunResult named = Probe(bytes, path, true);
  RunResult piped = Probe(bytes, path, false);
  EXPECT_EQ(named.out, piped.out) << "named file and standard input list other frames";
  if (named.status == 0) {
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(named.err, piped.err) << "named file and standard input count other totals";
  }
}

// ---- fringefold -----------------------------------------------------------------

// The frames that fringefold reads with `darks` dark frames, groups of
// `scans` and `groups` groups: every image index it reports lies below.
struct FoldShape {
  int darks;
  int scans;
  int groups;  // groups read: views - 1, plus 1 with the 180-degree outputs
  int Frames() const { return darks + scans * groups; }
};

// One run of fringefold; `args` are the numbers and output paths behind the
// input path. On success the outputs in `files` (or standard output, when
// they are "-") hold projection files of the sizes the shape gives.
RunResult Fold(const std::string& bytes, const std::string& input, const FoldShape& shape,
               const std::vector<std::string>& args) {
  std::vector<std::string> all = {input};
  all.insert(all.end(), args.begin(), args.end());
  bool piped = input[0] == '-';
  RunResult r = piped ? Watched("fringefold", all, bytes) : Watched("fringefold", all);
  SCOPED_TRACE("fringefold " + std::string(piped ? "-" : "FILE") + " with " +
               std::to_string(args.size() + 1) + " arguments");
  ExpectOrderlyEnd(r);
  if (r.status == 0) {
    EXPECT_EQ(r.err, "");
    unsigned nz = FirstHeight(bytes);
    int used = shape.scans - 1;
    // Outputs come in pairs: the main pair, then the 180-degree pair.
    for (size_t o = 4; o < args.size(); ++o) {
      int projections = o < 6 ? shape.groups - (args.size() > 6 ? 1 : 0) : 1;
      std::string header = std::to_string(used) + "\t" + std::to_string(nz) + "\t" +
                           std::to_string(projections) + "\n";
      uint64_t values = uint64_t{nz} * used * projections;
      if (args[o][0] == '-') {
        // Both main outputs on standard output: two header lines, then the
        // values of the two interleaved.
        EXPECT_EQ(o, 4u);
        EXPECT_EQ(r.out.size(), 2 * header.size() + 2 * values * 8);
        EXPECT_EQ(r.out.substr(0, 2 * header.size()), header + header);
        break;
      }
      Projection p = ParseProjection(ReadFile(args[o]));
      EXPECT_EQ(p.headerLine, header) << args[o];
      EXPECT_EQ(p.values.size(), values) << args[o];
      EXPECT_EQ(p.trailingBytes, 0u) << args[o];
    }
    return r;
  }
  if (r.status != 1) return r;
  // The frame form: "<message> at image <n>.".
  static const char* const kFrameMessages[] = {
      "header read error",  "unsupported file type", "bad size",       "size not match",
      "comment skip error", "data skip error",       "data read error"};
  const std::string at = " at image ";
  size_t where = r.err.find(at);
  if (where != std::string::npos && r.err.size() >= 2 &&
      r.err.compare(r.err.size() - 2, 2, ".\n") == 0) {
    std::string message = r.err.substr(0, where);
    std::string index = r.err.substr(where + at.size(), r.err.size() - 2 - where - at.size());
    EXPECT_NE(std::find(std::begin(kFrameMessages), std::end(kFrameMessages), message),
              std::end(kFrameMessages))
        << "not a frame reader message: " << Show(r);
    if (!IsNumber(index)) {
      ADD_FAILURE() << "no frame index: " << Show(r);
      return r;
    }
    uint64_t image = std::stoull(index);
    EXPECT_LT(image, static_cast<uint64_t>(shape.Frames())) << Show(r);
    // Every frame before this one had a whole header, and this one too
    // unless its header is what failed.
    uint64_t headers = image + (message == "header read error" ? 0 : 1);
    EXPECT_LE(headers * 64, bytes.size()) << Show(r);
    return r;
  }
  EXPECT_TRUE(r.err == "too few slices.\n" || r.err == "memory allocation error.\n")
      << "not a known message: " << Show(r);
  return r;
}

// The two main outputs as fringefold writes them when both are standard
// output: both header lines, then absorption and shift values alternately.
std::string Interleaved(const std::string& absorption, const std::string& shift) {
  size_t a = absorption.find('\n') + 1, r = shift.find('\n') + 1;
  std::string out = absorption.substr(0, a) + shift.substr(0, r);
  for (; a + 8 <= absorption.size() && r + 8 <= shift.size(); a += 8, r += 8)
    out += absorption.substr(a, 8) + shift.substr(r, 8);
  return out;
}

// A named file and standard input differ in their reports (a seek past the
// end is found by the next read, a skip on standard input fails at once),
// but a run that succeeds on one succeeds on the other with the same values.
void ExpectSameOutcome(const RunResult& named, const RunResult& piped) {
  EXPECT_EQ(named.status == 0, piped.status == 0)
      << "named file: " << Show(named) << "; standard input: " << Show(piped);
}

// The fringefold runs of one input: the 7-argument form on the named file
// and on standard input (to standard output), the 9-argument form on the
// named file. Both forms read 5 frames: 1 dark, then groups of 2.
void FoldAll(const std::string& bytes, const std::string& path, const TempDir& dir,
             bool onlyOnce = false) {
  std::string a = dir.Path("a.bin"), r = dir.Path("r.bin");
  RunResult named = Fold(bytes, path, {1, 2, 2}, {"1", "1", "2", "3", a, r});
  if (onlyOnce) return;
  RunResult piped = Fold(bytes, "-", {1, 2, 2}, {"1", "1", "2", "3", "-", "-"});
  ExpectSameOutcome(named, piped);
  if (named.status == 0 && piped.status == 0) {
    EXPECT_EQ(piped.out, Interleaved(ReadFile(a), ReadFile(r))) << "other values on standard input";
  }
  Fold(bytes, path, {1, 2, 2},
       {"1", "1", "2", "2", a, r, dir.Path("a180.bin"), dir.Path("r180.bin")});
}

// ---- the committed corpus --------------------------------------------------------

constexpr uintmax_t kMostCorpusBytes = 4096;  // samples stay small: a few KB at most

TEST(Corpus, IsThereAndSmall) {
  std::vector<std::string> files = FrameCorpusFiles();
  EXPECT_GE(files.size(), 40u) << "corpus missing under " << FrameCorpusDir();
  for (const std::string& f : files)
    EXPECT_LE(std::filesystem::file_size(FrameCorpusDir() + "/" + f), kMostCorpusBytes) << f;
}

class CorpusFile : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusFile, Frameprobe) {
  std::string path = FrameCorpusDir() + "/" + GetParam();
  ProbeBoth(ReadFile(path), path);
}

TEST_P(CorpusFile, Fringefold) {
  std::string path = FrameCorpusDir() + "/" + GetParam();
  std::string bytes = ReadFile(path);
  TempDir dir;
  // fringefold allocates its buffers from the header of frame 0 before
  // reading a pixel: such files are given to it once only.
  FoldAll(bytes, path, dir, ClaimsHugeFrame(bytes));
}

INSTANTIATE_TEST_SUITE_P(Frames, CorpusFile, ::testing::ValuesIn(FrameCorpusFiles()),
                         CorpusCaseName);

// ---- mutations of valid files ----------------------------------------------------

FrameFields Fields(unsigned width, unsigned height, uint32_t numOfImages, unsigned comment) {
  FrameFields s;
  s.width = width;
  s.height = height;
  s.numOfImages = numOfImages;
  s.commentLength = comment;
  return s;
}

std::vector<uint16_t> Pixels(unsigned count, unsigned seed) {
  std::vector<uint16_t> p(count);
  for (unsigned i = 0; i < count; ++i)
    p[i] = static_cast<uint16_t>(100 + (i * 37 + seed * 11) % 900);
  return p;
}

// Five 2 x 3 frames of one run, two with a comment: a whole input for both
// fringefold forms (1 dark, then groups of 2) and for frameprobe.
struct Framed {
  std::string bytes;
  std::vector<size_t> starts;  // offset of each frame
};

Framed FiveFrames() {
  Framed f;
  for (unsigned i = 0; i < 5; ++i) {
    f.starts.push_back(f.bytes.size());
    f.bytes += FrameBytes(Fields(2, 3, i == 0 ? 5 : 1, i % 2 ? 3 : 0), Pixels(6, i));
  }
  return f;
}

// Three 1 x 2 frames, the middle one with a comment: a whole input for
// fringefold with 1 dark and one group of 2, small enough to cut at every
// length.
std::string ThreeFrames() {
  return FrameBytes(Fields(1, 2, 3, 0), Pixels(2, 0)) +
         FrameBytes(Fields(1, 2, 1, 2), Pixels(2, 1)) +
         FrameBytes(Fields(1, 2, 1, 0), Pixels(2, 2));
}

TEST(Mutations, BaseFilesAreValid) {
  // The mutations start from inputs that every reader takes whole.
  TempDir dir;
  for (const std::string& bytes : {FiveFrames().bytes, ThreeFrames()}) {
    WriteFile(dir.Path("f.his"), bytes);
    RunResult p = ::Run("frameprobe", {dir.Path("f.his")});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, std::to_string(bytes.size()) + "\n");
  }
  std::string a = dir.Path("a"), r = dir.Path("r");
  WriteFile(dir.Path("f.his"), FiveFrames().bytes);
  EXPECT_EQ(::Run("fringefold", {dir.Path("f.his"), "1", "1", "2", "3", a, r}).status, 0);
  WriteFile(dir.Path("f.his"), ThreeFrames());
  EXPECT_EQ(::Run("fringefold", {dir.Path("f.his"), "1", "1", "2", "2", a, r}).status, 0);
}

// Every length from 0 to the whole file, through both programs on both
// inputs: each cut lands in a header, a comment or a pixel block of a dark,
// a skipped or a used frame.
TEST(Mutations, TruncatedAtEveryLengthFrameprobe) {
  std::string whole = ThreeFrames();
  TempDir dir;
  std::string path = dir.Path("cut.his");
  for (size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
    std::string bytes = whole.substr(0, n);
    WriteFile(path, bytes);
    ProbeBoth(bytes, path);
  }
}

TEST(Mutations, TruncatedAtEveryLengthFringefold) {
  std::string whole = ThreeFrames();
  TempDir dir;
  std::string path = dir.Path("cut.his");
  std::string a = dir.Path("a.bin"), r = dir.Path("r.bin");
  std::string a2 = dir.Path("a2.bin"), r2 = dir.Path("r2.bin");
  for (size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
    std::string bytes = whole.substr(0, n);
    WriteFile(path, bytes);
    RunResult named = Fold(bytes, path, {1, 2, 1}, {"1", "1", "2", "2", a, r});
    RunResult piped = Fold(bytes, "-", {1, 2, 1}, {"1", "1", "2", "2", a2, r2});
    ExpectSameOutcome(named, piped);
    if (named.status == 0 && piped.status == 0) {
      EXPECT_EQ(ReadFile(a), ReadFile(a2));
      EXPECT_EQ(ReadFile(r), ReadFile(r2));
    }
  }
}

// The header offsets that some reader interprets.
constexpr size_t kReadOffsets[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};

TEST(Mutations, ByteFlips) {
  // Each read header byte of the first dark, the first skipped frame, the
  // first used frame and the last frame, flipped in its low and its high
  // bit; the low-bit flips go in as named files, the high-bit flips on
  // standard input.
  Framed base = FiveFrames();
  TempDir dir;
  std::string path = dir.Path("flip.his");
  for (size_t frame : {0, 1, 2, 4}) {
    for (size_t offset : kReadOffsets) {
      for (unsigned char mask : {0x01, 0x80}) {
        size_t at = base.starts[frame] + offset;
        SCOPED_TRACE("frame " + std::to_string(frame) + " byte " + std::to_string(offset) + " ^ " +
                     std::to_string(mask));
        std::string bytes = base.bytes;
        bytes[at] = static_cast<char>(bytes[at] ^ mask);
        WriteFile(path, bytes);
        bool named = mask == 0x01;
        Probe(bytes, path, named);
        std::string a = dir.Path("a.bin"), r = dir.Path("r.bin");
        Fold(bytes, named ? path : "-", {1, 2, 2}, {"1", "1", "2", "3", a, r});
      }
    }
  }
  // Bytes no reader interprets change nothing.
  for (size_t at :
       {base.starts[0] + 8, base.starts[0] + 63, base.starts[1] + 64, base.starts[2] + 20}) {
    SCOPED_TRACE("byte " + std::to_string(at) + " flipped");
    std::string bytes = base.bytes;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
    WriteFile(path, bytes);
    RunResult r = Probe(bytes, path, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, std::to_string(bytes.size()) + "\n");
  }
}

struct Field {
  const char* name;
  size_t offset;
  int size;  // bytes
};

constexpr Field kFields[] = {{"commentLength", 2, 2}, {"width", 4, 2},
                             {"height", 6, 2},        {"pixelType", 12, 2},
                             {"numOfImages", 14, 4},  {"remChannels", 18, 2}};

void PrintTo(const Field& f, std::ostream* os) {
  *os << f.name;
}

void Put(std::string& bytes, size_t at, int size, uint32_t value) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

class Extremes : public ::testing::TestWithParam<Field> {};

TEST_P(Extremes, FieldAtItsExtremes) {
  // One field of one frame set to a value at an end of its range or of the
  // signed range, through frameprobe on the named file and fringefold in
  // both forms.
  const Field& field = GetParam();
  std::vector<uint32_t> values = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
  if (field.size == 4) values = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  Framed base = FiveFrames();
  TempDir dir;
  std::string path = dir.Path("extreme.his");
  for (size_t frame : {0, 1, 2, 4}) {
    for (uint32_t v : values) {
      SCOPED_TRACE("frame " + std::to_string(frame) + " " + field.name + " = " + std::to_string(v));
      std::string bytes = base.bytes;
      Put(bytes, base.starts[frame] + field.offset, field.size, v);
      WriteFile(path, bytes);
      Probe(bytes, path, true);
      std::string a = dir.Path("a.bin"), r = dir.Path("r.bin");
      Fold(bytes, path, {1, 2, 2}, {"1", "1", "2", "3", a, r});
      Fold(bytes, "-", {1, 2, 2},
           {"1", "1", "2", "2", a, r, dir.Path("a180.bin"), dir.Path("r180.bin")});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, Extremes, ::testing::ValuesIn(kFields),
                         [](const ::testing::TestParamInfo<Field>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
