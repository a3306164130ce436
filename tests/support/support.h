// Test support: run the built programs as a user would, build their input
// files byte by byte, and compare what they leave with what was computed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- files -------------------------------------------------------------------

// A fresh directory for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Path of a file inside the directory.
  std::string Path(const std::string& name) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// ---- running programs -------------------------------------------------------

struct RunResult {
  int status;       // exit status; 128 + signal number when killed by a signal
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// Runs a program of the suite (a bare name is looked up in build/bin) with
// the arguments and the bytes to feed on standard input.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input = "");

// Run, with the program's standard output on /dev/full, where every write
// fails: how a full disk looks to a program writing to standard output.
RunResult RunWithFullStdout(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input = "");

// Run, with `dir` as the program's working folder, for relative output names.
RunResult RunIn(const TempDir& dir, const std::string& program,
                const std::vector<std::string>& args, const std::string& input = "");

// How little memory RunWithLittleMemory leaves. The address sanitizer needs
// far more address space than any such limit would leave, so its build caps
// the largest block instead of the address space.
struct MemoryLimit {
  unsigned long addressSpaceKiB;  // ulimit -v, in a build without the sanitizer
  unsigned largestBlockMiB;       // max_allocation_size_mb, in the sanitizer build
};

// Run, where an allocation beyond the limit fails; the sanitizer's warning
// lines about a refused block are taken off as WithoutSanitizerWarnings does.
RunResult RunWithLittleMemory(const std::string& program, const std::vector<std::string>& args,
                              const MemoryLimit& limit);

// The largest resident set of the children waited for so far, in KiB: how
// much memory a program really touched.
long LargestChildKiB();

// The address sanitizer reports a refused allocation with warning lines of
// its own ("==pid==WARNING: ...") before the program's message. In the
// sanitizer build those leading lines are taken off; elsewhere nothing is.
RunResult WithoutSanitizerWarnings(RunResult r);

// `err` without any line that begins with "==", in any build: the
// sanitizer's lines are dropped wherever they stand.
std::string WithoutSanitizerLines(const std::string& err);

// Path of a built program of the suite.
std::string BinPath(const std::string& program);

// ---- checks of a run ------------------------------------------------------------

// Status 0 and nothing on standard error.
void ExpectSuccess(const RunResult& r);

// Status 1 and exactly the one report line on standard error.
void ExpectFailure(const RunResult& r, const std::string& line);

// ---- frame files ---------------------------------------------------------------

// Every field of a frame header; the defaults make a valid 16-bit frame.
struct FrameFields {
  unsigned width = 4;
  unsigned height = 3;
  unsigned pixelType = 2;
  unsigned commentLength = 0;
  uint32_t numOfImages = 1;
  unsigned remChannels = 0;
  std::string magic = "IM";  // the first two bytes
};

// The 64 header bytes of a frame; unread bytes are filled with a pattern so
// that a reader looking at them would be caught.
std::string FrameHeaderBytes(const FrameFields& fields);

// A whole type-2 frame: header, commentLength bytes of comment, then the
// pixels (width * height of them, little-endian).
std::string FrameBytes(const FrameFields& fields, const std::vector<uint16_t>& pixels);

// A frame of any type with a pixel block of the size the type gives, filled
// with a byte pattern.
std::string RawFrameBytes(const FrameFields& fields, uint64_t pixelBytes);

// ---- projection and array files ---------------------------------------------------

std::string DoubleBytes(const std::vector<double>& values);
std::vector<double> BytesToDoubles(const std::string& bytes);

// The header line of a projection file: "%d\t%d\t%d\n".
std::string ProjectionLine(int width, int height, int projections);

// A projection file: its header line, then the values.
std::string ProjectionBytes(int width, int height, int projections,
                            const std::vector<double>& values);

struct Projection {
  int width = 0;
  int height = 0;
  int projections = 0;
  std::string headerLine;      // the header text up to and including the newline
  std::vector<double> values;  // everything after the newline
  size_t trailingBytes = 0;    // bytes after the last whole double
};

// Splits a projection file into its header line and values; fails the
// calling test (via ADD_FAILURE) when the header is not "%d\t%d\t%d\n".
Projection ParseProjection(const std::string& bytes);

// The header line of an array file: "%d\t%d\n".
std::string ArrayLine(int width, int height);

// An array file: its header line, then the values.
std::string ArrayBytes(int width, int height, const std::vector<double>& values);

// `count` values drawn evenly from [low, high), the same for the same seed.
std::vector<double> UniformValues(size_t count, uint32_t seed, double low, double high);

// ---- comparisons -------------------------------------------------------------------

// The bit pattern of a double, so that -0 differs from 0 and NaN equals itself.
uint64_t Bits(double v);

// Bit for bit; names the first value that differs.
void ExpectSameValues(const std::vector<double>& got, const std::vector<double>& want);

// Byte for byte; names the first byte that differs.
void ExpectSameBytes(const std::string& got, const std::string& want);

// The whole projection file: the header line, then exactly the values bit
// for bit, nothing after.
void ExpectProjection(const std::string& bytes, int width, int height, int projections,
                      const std::vector<double>& values);

// The whole array file: exactly the header line, then exactly the values bit
// for bit.
void ExpectArray(const std::string& bytes, int width, int height,
                 const std::vector<double>& values);
