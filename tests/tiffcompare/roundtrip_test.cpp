// Round trips through the suite's own integer TIFF writer: every image that
// StoreImageFile writes, LoadTIFF gives back exactly (samples, sizes, bits
// and description), and shiftmatch reads it without a word on standard
// error. Built twice, against the LZW writer and the uncompressed one
// (ROUNDTRIP_LZW says which), since both define StoreImageFile.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sif.h"
#include "support.h"
#include "tiffload.h"

namespace {

const char* const kWriter = ROUNDTRIP_LZW ? "LZW" : "uncompressed";

// Stores the samples, reads them back, and has shiftmatch read the file.
Loaded RoundTrip(const Samples& samples, unsigned bits, const char* description) {
  TempDir dir;
  std::string path = dir.Path("roundtrip.tif");
  std::vector<const uint16_t*> rows;
  for (const auto& row : samples) rows.push_back(row.data());
  StoreImageFile(path.c_str(), static_cast<int>(samples[0].size()),
                 static_cast<int>(samples.size()), static_cast<int>(bits), rows.data(),
                 description);

  Loaded r = Load(path);
  RunResult run = ::Run("shiftmatch", {path, "0", "1", path, "0", "1", "0", "0", "0", "0"});
  ExpectSuccess(run);
  EXPECT_EQ(run.out, "0\t0\t0.000000\n");
  return r;
}

class EveryWidth : public ::testing::TestWithParam<unsigned> {};

TEST_P(EveryWidth, SamplesComeBack) {
  unsigned bits = GetParam();
  SCOPED_TRACE(kWriter);
  // Rows that end inside a byte, several strips (8192 bytes of rows each).
  for (auto [width, height] : {std::pair<uint32_t, uint32_t>{13, 9}, {1001, 130}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    Samples s = SamplePattern(width, height, bits, bits * 31 + width);
    Loaded r = RoundTrip(s, bits, "0.000000\t1.000000");
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
    EXPECT_EQ(r.bits, bits);
    EXPECT_TRUE(r.rows == s);
    EXPECT_EQ(r.description, "0.000000\t1.000000");
  }
}

INSTANTIATE_TEST_SUITE_P(Bits, EveryWidth, ::testing::Range(1u, 17u));

TEST(RoundTrip, Descriptions) {
  // None, empty, in the entry (up to three characters) and at an offset, odd
  // and even.
  Samples s = SamplePattern(3, 2, 8, 1);
  Loaded none = RoundTrip(s, 8, nullptr);
  EXPECT_FALSE(none.hasDescription);
  EXPECT_TRUE(none.rows == s);
  for (const char* text : {"", "abc", "abcd", "abcde", "-1.250000\t3.500000"}) {
    SCOPED_TRACE(text);
    Loaded r = RoundTrip(s, 8, text);
    EXPECT_TRUE(r.hasDescription);
    EXPECT_EQ(r.description, text);
    EXPECT_TRUE(r.rows == s);
  }
}

TEST(RoundTrip, SizesAsShortAndAsLong) {
  // 65535 columns are a SHORT width, 65536 a LONG one; one row of 16 bits is
  // more than one strip's 8192 bytes.
  for (uint32_t width : {65535u, 65536u}) {
    SCOPED_TRACE(width);
    Samples s = SamplePattern(width, 2, 16, width);
    Loaded r = RoundTrip(s, 16, nullptr);
    EXPECT_EQ(r.width, width);
    EXPECT_TRUE(r.rows == s);
  }
  Samples tall = SamplePattern(1, 70000, 4, 3);
  Loaded r = RoundTrip(tall, 4, nullptr);
  EXPECT_EQ(r.height, 70000u);
  EXPECT_TRUE(r.rows == tall);
}

TEST(RoundTrip, ConstantAndNoisyStrips) {
  // A constant image makes the longest LZW strings; pure noise fills the
  // table again and again.
  Samples constant(8, std::vector<uint16_t>(4096, 0x00AB));
  EXPECT_TRUE(RoundTrip(constant, 8, nullptr).rows == constant);
  Samples noise = SamplePattern(2048, 40, 16, 99);
  for (auto& row : noise)
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint16_t>(row[x] * 40503u + x);
  EXPECT_TRUE(RoundTrip(noise, 16, nullptr).rows == noise);
}

}  // namespace
