// Proves that framedump never crashes, hangs or reads outside its buffers,
// whatever the frame bytes: every committed hostile sample under
// tests/corpus/frames, and a valid file cut at every length, are replayed
// through framedump on named files and on standard input. Each run must end
// with status 0 or 1 and at most one line on standard error; a run that
// fails names a framedump report, one that succeeds leaves whole report
// lines and images that libtiff reads.
//
// Run in the sanitizer build, a stray read or undefined behaviour shows as a
// sanitizer exit status (set below) and a report that is no known message.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "floattiff_check.h"
#include "support.h"
#include "watched.h"

namespace {

// ---- running framedump under watch --------------------------------------------------

const bool kSanitizerStatuses = SetChildSanitizerStatuses();

// The report line "%d\t%lf\t%lf\t%lf\t%lf" (without its newline): the view
// index, then four numbers with six decimals each.
bool IsReportLine(const std::string& line) {
  size_t at = 0;
  for (int field = 0; field < 5; ++field) {
    size_t end = field < 4 ? line.find('\t', at) : line.size();
    if (end == std::string::npos || end == at) return false;
    std::string n = line.substr(at, end - at);
    size_t dot = n.find('.');
    bool shape =
        field == 0 ? dot == std::string::npos : dot != std::string::npos && n.size() - dot == 7;
    if (!shape) return false;
    at = end + 1;
  }
  return true;
}

// The reports of framedump that carry a frame index.
const char* const kFrameMessages[] = {
    "header read error",    "unsupported file type", "bad size",
    "size not match",       "comment skip error",    "missing dark data",
    "dark data read error", "junk data skip error",  "missing data",
    "data skip error",      "data read error"};

struct Shape {
  int scans;
  const char* list;
};

// One run of framedump; `input` is a named file or "-" with the bytes on
// standard input, the images go to `dir` unless `images` is false.
RunResult Dump(const std::string& bytes, const std::string& input, const Shape& shape,
               const std::vector<std::string>& coefficients, const TempDir& dir, bool images) {
  std::vector<std::string> args = {input, std::to_string(shape.scans), shape.list, "1"};
  args.insert(args.end(), coefficients.begin(), coefficients.end());
  args.push_back(images ? dir.Path("ri%d.tif") : "-");
  args.push_back(images ? dir.Path("rr%d.tif") : "-");
  bool piped = input[0] == '-';
  RunResult r = RunWatched("framedump", args, piped ? bytes : "");
  SCOPED_TRACE("framedump " + std::string(piped ? "-" : "FILE") + " " +
               std::to_string(shape.scans) + " " + shape.list + " with " +
               std::to_string(args.size()) + " arguments");
  ExpectNoHangOrSanitizerReport(r);

  // Standard output holds whole report lines, one per view with images.
  for (size_t at = 0; at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "report line without its newline: \"" << r.out.substr(at) << "\"";
      break;
    }
    std::string line = r.out.substr(at, end - at);
    EXPECT_TRUE(IsReportLine(line)) << "not a report line: \"" << line << "\"";
    std::string view = line.substr(0, line.find('\t'));
    if (images && r.status == 0) {
      for (const char* kind : {"ri", "rr"}) {
        LibtiffImage d = ReadWithLibtiff(dir.Path(kind + view + ".tif"));
        EXPECT_TRUE(d.opened) << kind << view << ": " << d.messages;
        EXPECT_EQ(d.messages, "");
        EXPECT_EQ(d.width, static_cast<uint32_t>(shape.scans - 1));
        EXPECT_EQ(d.height, Le16(bytes, 6));
      }
    }
    at = end + 1;
  }
  if (r.status == 0) {
    EXPECT_EQ(r.err, "") << Show(r);
    return r;
  }
  if (r.status != 1) return r;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << Show(r);
  EXPECT_EQ(r.err.back(), '\n') << Show(r);
  const std::string at = " at image ";
  size_t where = r.err.find(at);
  if (where == std::string::npos) {
    EXPECT_TRUE(r.err == "memory allocation error.\n") << "not a known message: " << Show(r);
    return r;
  }
  std::string message = r.err.substr(0, where);
  EXPECT_NE(std::find(std::begin(kFrameMessages), std::end(kFrameMessages), message),
            std::end(kFrameMessages))
      << "not a frame message: " << Show(r);
  std::string index = r.err.substr(where + at.size());
  EXPECT_TRUE(
      index.size() >= 3 && index.compare(index.size() - 2, 2, ".\n") == 0 &&
      std::all_of(index.begin(), index.end() - 2, [](char c) { return c >= '0' && c <= '9'; }))
      << "no frame index: " << Show(r);
  if (index.size() >= 3 && index.size() < 12) {
    // Every frame before this one had a whole header, this one too unless
    // its header failed or it was never there.
    uint64_t image = std::stoull(index);
    bool noHeader = message == "header read error" || message.rfind("missing", 0) == 0;
    EXPECT_LE((image + (noHeader ? 0 : 1)) * 64, bytes.size()) << Show(r);
  }
  return r;
}

// The runs of one input: groups of 2, every view, images written, on the
// named file and on standard input; groups of 3 from view 1 on with
// coefficients on the named file. A run that succeeds on standard input
// succeeds on the named file with the same report (the other way round a
// named file may seek past an end that standard input has to read).
void DumpAll(const std::string& bytes, const std::string& path, bool onlyOnce = false) {
  TempDir named, piped, third;
  RunResult a = Dump(bytes, path, {2, "-"}, {}, named, true);
  if (onlyOnce) return;
  RunResult b = Dump(bytes, "-", {2, "-"}, {}, piped, true);
  if (b.status == 0) {
    EXPECT_EQ(a.status, 0) << "named file: " << Show(a) << "; standard input: " << Show(b);
    EXPECT_EQ(a.out, b.out) << "other views on standard input";
  }
  Dump(bytes, path, {3, "1-"}, {"1e-6", "0.01", "1"}, third, false);
}

// ---- the committed corpus --------------------------------------------------------------

class CorpusFile : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusFile, Framedump) {
  std::string path = FrameCorpusDir() + "/" + GetParam();
  std::string bytes = ReadFile(path);
  // framedump asks for its buffers from the header of frame 0 before a pixel
  // is read: such files are given to it once only.
  DumpAll(bytes, path, ClaimsHugeFrame(bytes));
}

INSTANTIATE_TEST_SUITE_P(Frames, CorpusFile, ::testing::ValuesIn(FrameCorpusFiles()),
                         CorpusCaseName);

// ---- a valid file cut at every length ------------------------------------------------------

// One dark, then two groups of 2 frames of 2 x 3 pixels, the second frame
// with a comment: every cut lands in a header, a comment or a pixel block of
// a dark, a skipped first frame or a used frame.
std::string FiveFrames() {
  std::string bytes;
  for (unsigned i = 0; i < 5; ++i) {
    FrameFields f;
    f.width = 2;
    f.height = 3;
    f.numOfImages = i == 0 ? 5 : 1;
    f.commentLength = i == 1 ? 3 : 0;
    std::vector<uint16_t> pixels(6);
    for (unsigned p = 0; p < 6; ++p)
      pixels[p] = static_cast<uint16_t>(100 + (p * 37 + i * 11) % 900);
    bytes += FrameBytes(f, pixels);
  }
  return bytes;
}

TEST(Truncated, AtEveryLength) {
  std::string whole = FiveFrames();
  TempDir dir;
  std::string path = dir.Path("cut.his");
  for (size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
    std::string bytes = whole.substr(0, n);
    WriteFile(path, bytes);
    DumpAll(bytes, path);
  }
  // The whole file gives both views on either input.
  TempDir images;
  RunResult r = Dump(whole, "-", {2, "-"}, {}, images, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

}  // namespace
