/*
 * Reports through gtest how a run's result or a file's bytes differ from what is wanted. The
 * projection and array checks rebuild the expected header line, compare it as text, then decode
 * the rest and pass it to the bitwise comparison of values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iomanip>

#include "support.h"

void ExpectSuccess(const RunResult& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// `line` comes without its newline and must be all of standard error; standard output is left to
// the caller.
void ExpectFailure(const RunResult& r, const std::string& line) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, line + "\n");
}

// Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, where == does the opposite.
uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

void ExpectSameValues(const std::vector<double>& got, const std::vector<double>& want) {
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

void ExpectSameBytes(const std::string& got, const std::string& want) {
  EXPECT_EQ(got.size(), want.size()) << "byte count";
  size_t n = std::min(got.size(), want.size());
  auto diff = std::mismatch(got.begin(), got.begin() + n, want.begin());
  EXPECT_TRUE(diff.first == got.begin() + n)
      << "first difference at byte " << diff.first - got.begin();
}

void ExpectProjection(const std::string& bytes, int width, int height, int projections,
                      const std::vector<double>& values) {
  std::string header = ProjectionLine(width, height, projections);
  EXPECT_EQ(bytes.size(), header.size() + values.size() * sizeof(double)) << "file size";
  // Ends this check early, since substr below throws when its start lies past the end.
  ASSERT_GE(bytes.size(), header.size());
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  std::string data = bytes.substr(header.size());
  EXPECT_EQ(data.size() % sizeof(double), 0u);
  ExpectSameValues(BytesToDoubles(data), values);
}

void ExpectArray(const std::string& bytes, int width, int height,
                 const std::vector<double>& values) {
  std::string header = ArrayLine(width, height);
  ASSERT_GE(bytes.size(), header.size()) << "file shorter than its header line";
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  std::string data = bytes.substr(header.size());
  // Needed beside the comparison of values, since BytesToDoubles drops a partial value: 17 bytes
  // would otherwise pass for two doubles.
  EXPECT_EQ(data.size(), values.size() * sizeof(double)) << "bytes after the header line";
  ExpectSameValues(BytesToDoubles(data), values);
}
