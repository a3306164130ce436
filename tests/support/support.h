// Test support: run the built programs as a user would, and build their
// input files byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Path of a built program of the suite.
std::string BinPath(const std::string& program);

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

// ---- projection files ------------------------------------------------------------

std::string DoubleBytes(const std::vector<double>& values);
std::vector<double> BytesToDoubles(const std::string& bytes);

// A projection file: "%d\t%d\t%d\n" then the values.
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
