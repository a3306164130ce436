// The pieces every program shares: the reporters, the output check, the
// command-line number reader and the projection file header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "args.h"
#include "arrayfile.h"
#include "error.h"
#include "projfile.h"
#include "streams.h"
#include "support.h"

using ::testing::ExitedWithCode;

namespace {

// A read-only stream over the given bytes.
FILE* StreamOf(const std::string& bytes) {
  // The stream is opened for update and its file vanishes when closed. Ownership passes to the
  // caller, which has to fclose it.
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Going back to the start also serves as the repositioning C requires between writing and
  // reading the same stream. Without it a reader would begin at the end of the bytes.
  std::rewind(f);
  return f;
}

}  // namespace

// EXPECT_EXIT runs its statement in a child process, so the exit doesn't end the test program. The
// matcher sees the child's whole standard error, so any extra output fails too; an empty message
// still yields its newline.
TEST(Reporters, ErrorWritesOneLineAndExitsWithOne) {
  EXPECT_EXIT(Error("file not found."), ExitedWithCode(1), ::testing::Eq("file not found.\n"));
  EXPECT_EXIT(Error(""), ExitedWithCode(1), ::testing::Eq("\n"));
}

TEST(Reporters, PathFormPrintsTheWholePath) {
  // At 5004 characters, the path would show up any cut made by a fixed-size message buffer,
  // because the match covers the full text.
  std::string path(5000, 'p');
  path += "/end";
  EXPECT_EXIT(Abort(path.c_str(), "empty table."), ExitedWithCode(1),
              ::testing::Eq(path + " : empty table.\n"));
}

TEST(Outputs, OpenWritesTheHeaderLine) {
  TempDir dir;
  std::string path = dir.Path("p.bin");
  FILE* out = Open(path.c_str(), 3, 2, 1);
  // The raw bytes of the value must follow the header's newline directly: six header characters,
  // then eight bytes of the double, with no padding between.
  double v = 1.5;
  std::fwrite(&v, sizeof v, 1, out);
  CloseOutput(out, path.c_str());
  EXPECT_EQ(ReadFile(path), "3\t2\t1\n" + DoubleBytes({1.5}));
}

TEST(Outputs, OpenRefusesAnUncreatablePath) {
  std::string path = "/nonexistent-dir/" + std::string(3000, 'x') + ".bin";
  EXPECT_EXIT(Open(path.c_str(), 1, 1, 1), ExitedWithCode(1),
              ::testing::Eq(path + " : file not open.\n"));
}

// On Linux /dev/full opens normally but refuses written data for lack of space. A header this
// short normally waits in the stdio buffer, so the failure appears only when the stream is
// flushed.
TEST(Outputs, AFailedWriteIsReportedWhenTheOutputIsFinished) {
  EXPECT_EXIT(
      {
        FILE* out = Open("/dev/full", 1, 1, 1);
        CloseOutput(out, "/dev/full");
      },
      ExitedWithCode(1), ::testing::Eq("/dev/full : file write error.\n"));
}

TEST(Outputs, DashMeansTheStandardStreams) {
  EXPECT_EQ(OpenOutput("-"), stdout);
  EXPECT_EQ(OpenOutput("-anything"), stdout);
  EXPECT_EQ(OpenInput("--"), stdin);
}

TEST(Outputs, StandardOutputStaysOpenWhenFinished) {
  // In a child whose standard output is a file: what is written after the
  // output was finished must reach the file too. A closed stream would lose
  // it, or end the child with another status.
  TempDir dir;
  std::string path = dir.Path("out.txt");
  // The child's status tells the failures apart: 3 means the redirection failed, 2 that the
  // descriptor was closed or a later write was lost. Flushing before dup2 keeps earlier buffered
  // text out of the file, and since _exit flushes nothing, the last fflush is needed.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(3);
        std::fputs("before\n", stdout);
        CloseOutput(stdout, "-");
        if (fcntl(STDOUT_FILENO, F_GETFD) < 0) _exit(2);
        if (std::fputs("after\n", stdout) == EOF || std::fflush(stdout) != 0) _exit(2);
        _exit(0);
      },
      ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(path), "before\nafter\n");
}

// Unlike plain atoi, whose result is undefined out of range, values too large or too small are
// held at the int limits. Text without leading digits gives 0.
TEST(Arguments, ReadLikeAtoi) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"12", 12},
      {"  -7", -7},
      {"+3", 3},
      {"5x", 5},
      {"x5", 0},
      {"", 0},
      {"3.9", 3},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
      {"2147483647", INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ArgInt(c.text), c.value);
  }
}

TEST(HeaderLine, ParsedLikeScanfWithSpacesBetweenNumbers) {
  struct Case {
    const char* line;
    int found;
    int a, b, c;
  } cases[] = {
      {"3\t2\t1\n", 3, 3, 2, 1},
      {"3 2 1\n", 3, 3, 2, 1},
      {"  3\n 2\r\n", 2, 3, 2, 0},
      {"3\t2\t1\t9 junk\n", 3, 3, 2, 1},
      {"3 2x 1\n", 2, 3, 2, 0},
      {"x 3 2 1\n", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"-4 +5 0\n", 3, -4, 5, 0},
      {"- 4\n", 0, 0, 0, 0},
      {"4294967297 1 1\n", 3, INT_MAX, 1, 1},
  };
  // Parsing stops at the first text that is no number: "3 2x 1" yields 3 and 2, then meets the x,
  // so two are found and the third place keeps its 0. 4294967297 is 2^32 + 1, which would turn
  // into 1 if it were merely truncated to 32 bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int n[3] = {0, 0, 0};
    EXPECT_EQ(ScanNumbers(c.line, n, 3), c.found);
    EXPECT_EQ(n[0], c.a);
    EXPECT_EQ(n[1], c.b);
    EXPECT_EQ(n[2], c.c);
  }
}

TEST(HeaderLine, ReadStopsAtTheNewlineAndLeavesTheData) {
  FILE* f = StreamOf("3 2 1\r\nDATA");
  ProjectionSize s = ReadProjectionHeader(f, HeaderForm::kThree, "bad projection data size.");
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(s.projections, 1);
  // One byte more than is read, all zero, so the four data bytes end up as a terminated string.
  char rest[5] = {};
  EXPECT_EQ(std::fread(rest, 1, 4, f), 4u);
  EXPECT_STREQ(rest, "DATA");
  std::fclose(f);
}

TEST(HeaderLine, TwoNumbersMeanOneProjectionForTolerantReaders) {
  FILE* f = StreamOf("7\t5\n");
  ProjectionSize s = ReadProjectionHeader(f, HeaderForm::kTwoOrThree, "size");
  EXPECT_EQ(s.width, 7);
  EXPECT_EQ(s.height, 5);
  EXPECT_EQ(s.projections, 1);
  std::fclose(f);
}

TEST(HeaderLine, ALineLongerThanTheBufferIsCutAtItsLimit) {
  // The reader takes at most 2047 characters; the rest stays in the stream.
  std::string line = std::string(2043, ' ') + "3 2 1\n";
  // The 2043 spaces and "3 2 " make exactly 2047 characters, so two numbers are found and the 1 is
  // the next character in the stream.
  FILE* f = StreamOf(line);
  int n[3] = {0, 0, 0};
  EXPECT_EQ(ReadHeaderLine(f, kProjectionLine, n, 3), 2);
  EXPECT_EQ(std::fgetc(f), '1');
  std::fclose(f);
}

TEST(HeaderLine, BadHeadersGetTheReadersSizeMessage) {
  struct Case {
    const char* bytes;
    HeaderForm form;
  } cases[] = {
      {"", HeaderForm::kTwoOrThree},         {"\n", HeaderForm::kTwoOrThree},
      {"5\n", HeaderForm::kTwoOrThree},      {"5 4\n", HeaderForm::kThree},
      {"0 4 1\n", HeaderForm::kTwoOrThree},  {"5 -4 1\n", HeaderForm::kThree},
      {"5 4 0\n", HeaderForm::kTwoOrThree},  {"5 4 -1\n", HeaderForm::kThree},
      {"width 5 4 1\n", HeaderForm::kThree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The stream is created inside the death-test statement, hence in the child alone, and goes
    // away with it; the parent has nothing to close.
    EXPECT_EXIT(ReadProjectionHeader(StreamOf(c.bytes), c.form, "bad projection data size."),
                ExitedWithCode(1), ::testing::Eq("bad projection data size.\n"));
  }
}

TEST(ArrayHeader, WrittenWithOneTabAndOneNewline) {
  FILE* f = std::tmpfile();
  WriteArrayHeader(f, 640, 7);
  std::rewind(f);
  char text[32] = {};
  size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(text, got), "640\t7\n");
}

TEST(ArrayHeader, ReadThroughA512ByteLine) {
  struct Case {
    const char* name;
    std::string bytes;
    int found, width, height;
  };
  // Zero and negative sizes come back as they were read, so range checks are left to the caller,
  // unlike with the projection header.
  const Case cases[] = {
      {"tab", "3\t2\nDATA", 2, 3, 2},
      {"spaces", "  3   2  \n", 2, 3, 2},
      {"three numbers", "3 2 9\n", 2, 3, 2},
      {"one number", "3\n", 1, 3, 0},
      {"negative", "-3 0\n", 2, -3, 0},
      {"word", "x 3 2\n", 0, 0, 0},
      {"empty input", "", 0, 0, 0},
      {"beyond int", "99999999999 2\n", 2, INT_MAX, 2},
      // The second number lies beyond the 511 characters the buffer takes.
      {"cut line", "3" + std::string(510, ' ') + "2\n", 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* f = StreamOf(c.bytes);
    int width = 0, height = 0;
    EXPECT_EQ(ReadArrayHeader(f, &width, &height), c.found);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    std::fclose(f);
  }
}
