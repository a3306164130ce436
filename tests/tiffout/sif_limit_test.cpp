// The size limit of the integer TIFF writer, on a build of the writer whose
// limit is lowered to TEST_LIMIT bytes so that files on both sides of it fit
// in a test: a file of exactly the limit is written, one that would exceed
// it is refused before the path is opened. Built once for each compression
// (TEST_LZW); the LZW build can only tell the size of a large image by
// encoding it, which this covers for images that fit and images that do not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graytiff_check.h"
#include "support.h"

using ::testing::ExitedWithCode;

namespace {

constexpr bool kLzw = TEST_LZW != 0;
constexpr size_t kLimit = TEST_LIMIT;

struct Image {
  const char* name;
  int bits;
  Samples rows;
};

std::vector<Image> Images() {
  return {
      {"one row of random bytes", 8, RandomSamples(1000, 1, 8, 1)},
      {"three strips of random bytes", 8, RandomSamples(4100, 3, 8, 2)},
      {"three strips of zeros", 8, Samples(3, std::vector<uint16_t>(8192, 0))},
      {"two strips of 12-bit noise", 12, RandomSamples(100, 80, 12, 3)},
      {"sixty strips of zeros", 16, Samples(60, std::vector<uint16_t>(4096, 0))},
      {"random 16-bit, far too large", 16, RandomSamples(3000, 10, 16, 4)},
  };
}

// A description that makes the file exactly `bytes` long, or "" when none can.
std::string DescriptionFor(const Image& image, size_t bytes) {
  size_t bare = ExpectedTiff(image.bits, image.rows, nullptr, kLzw).size();
  // A text of length k > 3 adds its entry and k + 1 bytes rounded up to even.
  if (bytes < bare + 12 + 6) return "";
  size_t padded = bytes - bare - 12;
  return std::string(padded - 1, 'd');
}

}  // namespace

TEST(SizeLimitDeathTest, ExactlyTheLimitIsWrittenOneMoreIsRefused) {
  TempDir dir;
  int written = 0;
  int refused = 0;
  for (const Image& image : Images()) {
    SCOPED_TRACE(image.name);
    std::string path = dir.Path("image.tif");
    std::string fits = DescriptionFor(image, kLimit);
    if (!fits.empty()) {
      std::string want = ExpectedTiff(image.bits, image.rows, fits.c_str(), kLzw);
      ASSERT_EQ(want.size(), kLimit);
      Store(path, image.bits, image.rows, fits.c_str());
      EXPECT_TRUE(ReadFile(path) == want) << "bytes differ";
      ++written;
      // File lengths are even: two more bytes of text are the next size.
      std::string over = fits + "dd";
      ASSERT_EQ(ExpectedTiff(image.bits, image.rows, over.c_str(), kLzw).size(), kLimit + 2);
      WriteFile(path, "keep");
      EXPECT_EXIT(Store(path, image.bits, image.rows, over.c_str()), ExitedWithCode(1),
                  ::testing::Eq(path + " : file not stored.\n"));
      EXPECT_EQ(ReadFile(path), "keep");
      ++refused;
    } else {
      size_t bare = ExpectedTiff(image.bits, image.rows, nullptr, kLzw).size();
      std::remove(path.c_str());
      if (bare <= kLimit) {
        Store(path, image.bits, image.rows, nullptr);
        EXPECT_EQ(ReadFile(path).size(), bare);
        ++written;
      } else {
        EXPECT_EXIT(Store(path, image.bits, image.rows, nullptr), ExitedWithCode(1),
                    ::testing::Eq(path + " : file not stored.\n"));
        EXPECT_FALSE(FileExists(path));
        ++refused;
      }
    }
  }
  EXPECT_GE(written, 2);
  EXPECT_GE(refused, 2);
}

// The sizing pass leaves nothing behind: images written one after another,
// each at the limit, all come out as assembled.
TEST(SizeLimit, ImagesAfterEachOther) {
  TempDir dir;
  for (int round = 0; round < 2; ++round) {
    for (const Image& image : Images()) {
      std::string text = DescriptionFor(image, kLimit);
      if (text.empty()) continue;
      SCOPED_TRACE(image.name);
      Store(dir.Path("a.tif"), image.bits, image.rows, text.c_str());
      EXPECT_TRUE(ReadFile(dir.Path("a.tif")) ==
                  ExpectedTiff(image.bits, image.rows, text.c_str(), kLzw));
    }
  }
}
