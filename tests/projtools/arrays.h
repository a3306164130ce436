// Checks shared by the tests of the array-file programs: the array file
// bytes built and taken apart, values compared bit for bit, and the one-line
// failure report.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <string>
#include <vector>

#include "support.h"

namespace arrays {

// The header line an array file carries.
inline std::string ArrayLine(int width, int height) {
  char line[64];
  std::snprintf(line, sizeof line, "%d\t%d\n", width, height);
  return line;
}

// An array file: "%d\t%d\n" then the values.
inline std::string ArrayBytes(int width, int height, const std::vector<double>& values) {
  return ArrayLine(width, height) + DoubleBytes(values);
}

inline uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline void ExpectSameValues(const std::vector<double>& got, const std::vector<double>& want) {
  EXPECT_EQ(got.size(), want.size()) << "number of values";
  size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; ++i) {
    if (Bits(got[i]) != Bits(want[i])) {
      ADD_FAILURE() << "first difference at value " << i << ": got " << std::setprecision(17)
                    << got[i] << ", want " << want[i];
      return;
    }
  }
}

// The whole file: exactly the header line, then exactly the values.
inline void ExpectArray(const std::string& bytes, int width, int height,
                        const std::vector<double>& values) {
  std::string header = ArrayLine(width, height);
  ASSERT_GE(bytes.size(), header.size()) << "file shorter than its header line";
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  std::string data = bytes.substr(header.size());
  EXPECT_EQ(data.size(), values.size() * sizeof(double)) << "bytes after the header line";
  ExpectSameValues(BytesToDoubles(data), values);
}

// A failed run: exit status 1 and exactly one report line.
inline void ExpectFailure(const RunResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, message + "\n");
}

// The address sanitizer refuses a huge block with a warning line of its
// own before the program's report; the line is taken off here.
inline RunResult WithoutAllocatorWarning(RunResult r) {
#if defined(__SANITIZE_ADDRESS__)
  while (r.err.compare(0, 2, "==") == 0 && r.err.find('\n') != std::string::npos)
    r.err.erase(0, r.err.find('\n') + 1);
#endif
  return r;
}

inline void ExpectSuccess(const RunResult& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace arrays
