// The float TIFF writer: every byte of the files it stores, against the
// layout put together field by field in floattiff_check.h, and the same
// files decoded by libtiff. Standard output and the failures, which end the
// process, run in the helper storefloat.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "floattiff_check.h"
#include "sif_f_fast.h"
#include "sif_r.h"
#include "support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Image {
  int width;
  int height;
  std::vector<double> values;  // row by row

  // The pointers lead into values, so the image must outlive them and values must not be resized
  // while they are in use. There must be width * height values.
  std::vector<const double*> Rows() const {
    std::vector<const double*> rows;
    for (int r = 0; r < height; ++r)
      rows.push_back(values.data() + size_t{static_cast<unsigned>(r)} * width);
    return rows;
  }
};

// The expected samples for values within float range. Values outside it are listed as bit patterns
// in the tests instead.
std::vector<float> Floats(const std::vector<double>& values) {
  std::vector<float> f;
  for (double v : values) f.push_back(static_cast<float>(v));
  return f;
}

// Each call also sets the globals SIF_F_min and SIF_F_max, so a test has to check them before it
// stores another image.
std::string Store(const Image& image, const char* description, const std::string& path) {
  std::vector<const double*> rows = image.Rows();
  StoreImageFile_Float(path.c_str(), image.width, image.height, rows.data(), description);
  return ReadFile(path);
}

// Bit for bit, so that NaN equals NaN and -0 differs from 0.
void ExpectSameFloats(const std::vector<float>& got, const std::vector<float>& want) {
  // The sizes must agree before the loop indexes both vectors. A fatal failure here leaves only
  // this helper, and the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(FloatBits(got[i]), FloatBits(want[i])) << "sample " << i;
}

void ExpectDecodes(const std::string& path, const Image& image, const std::vector<float>& samples,
                   const char* description) {
  LibtiffImage d = ReadWithLibtiff(path);
  ASSERT_TRUE(d.opened) << d.messages;
  EXPECT_EQ(d.messages, "");
  EXPECT_EQ(d.width, static_cast<uint32_t>(image.width));
  EXPECT_EQ(d.height, static_cast<uint32_t>(image.height));
  EXPECT_EQ(d.rowsPerStrip, static_cast<uint32_t>(image.height));
  EXPECT_EQ(d.bits, 32);
  EXPECT_EQ(d.samplesPerPixel, 1);
  EXPECT_EQ(d.sampleFormat, SAMPLEFORMAT_IEEEFP);
  EXPECT_EQ(d.compression, COMPRESSION_NONE);
  EXPECT_EQ(d.photometric, PHOTOMETRIC_MINISBLACK);
  EXPECT_EQ(d.planar, PLANARCONFIG_CONTIG);
  EXPECT_EQ(d.hasDescription, description != nullptr);
  // For an empty description only the presence of the tag is checked here; its single zero byte is
  // covered by the byte comparison in the tests.
  if (description && *description) {
    EXPECT_EQ(d.description, description);
  }
  ExpectSameFloats(FloatSamples(d), samples);
}

// ---- layout ------------------------------------------------------------------------

TEST(FloatTiffLayout, OneSampleWithoutDescriptionIs174Bytes) {
  TempDir dir;
  Image image{1, 1, {2.5}};
  std::string bytes = Store(image, nullptr, dir.Path("one.tif"));
  ExpectSameBytes(bytes, FloatTiffBytes(1, 1, {2.5f}, 2.5f, 2.5f, nullptr));
  // 8 bytes of header, 4 of sample, 2 of entry count, 13 entries of 12 bytes and 4 of
  // next-directory link make 174.
  ASSERT_EQ(bytes.size(), 174u);
  // The directory offset is 0x0c, right after the sample at offset 8. The float 2.5 is 0x40200000,
  // stored low byte first. The explicit length is needed because the literal contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 12), std::string("II\x2a\0\x0c\0\0\0\0\0\x20\x40", 12));
  EXPECT_EQ(bytes.substr(12, 2), std::string("\x0d\0", 2));
  // The last two entries, SMinSampleValue and SMaxSampleValue, both 2.5.
  EXPECT_EQ(bytes.substr(14 + 11 * 12, 24), std::string("\x54\x01\x0b\0\x01\0\0\0\0\0\x20\x40"
                                                        "\x55\x01\x0b\0\x01\0\0\0\0\0\x20\x40",
                                                        24));
  EXPECT_EQ(bytes.substr(170), std::string(4, '\0'));
  ExpectDecodes(dir.Path("one.tif"), image, {2.5f}, nullptr);
}

TEST(FloatTiffLayout, ShortDescriptionsStandInTheirEntryLongerOnesAfterTheIfd) {
  Image image{3, 2, {0.5, -2, 7.25, 3, 1e-3, 6}};
  const std::string longText(3000, 'd');
  struct Case {
    const char* description;
    size_t size;  // of the whole file
  };
  // The base size is 8 + 4 * 6 + 2 + 14 * 12 + 4 = 206. Text of up to three characters fits its
  // entry together with the ending zero. "abcd" needs 5 bytes and so adds them after the
  // directory, giving 211. The text with percent signs must arrive as it is, not be taken as a
  // format.
  const Case cases[] = {
      {"", 206},
      {"a", 206},
      {"ab", 206},
      {"abc", 206},
      {"abcd", 211},
      {"%d\t%s", 212},
      {longText.c_str(), 206 + 3001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("description of ") + std::to_string(std::strlen(c.description)));
    TempDir dir;
    std::string bytes = Store(image, c.description, dir.Path("d.tif"));
    ExpectSameBytes(bytes, FloatTiffBytes(3, 2, Floats(image.values), -2, 7.25, c.description));
    EXPECT_EQ(bytes.size(), c.size);
    ExpectDecodes(dir.Path("d.tif"), image, Floats(image.values), c.description);
  }
}

TEST(FloatTiffLayout, ImagesOfManyRowsAndColumnsDecodeToTheSameFloats) {
  // More samples than the writer converts at a time, so the strip is
  // written in several pieces.
  std::mt19937 gen(7);
  // The fixed seed gives the same images on each run. The shapes cover 8643 samples over many
  // rows, rows of a single sample, and one row of 9000.
  std::uniform_real_distribution<double> value(-1e4, 1e4);
  for (auto [width, height] : {std::pair{129, 67}, std::pair{1, 300}, std::pair{9000, 1}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i) image.values.push_back(value(gen));
    double low = *std::min_element(image.values.begin(), image.values.end());
    double high = *std::max_element(image.values.begin(), image.values.end());
    TempDir dir;
    std::string bytes = Store(image, "range", dir.Path("big.tif"));
    ExpectSameBytes(bytes,
                    FloatTiffBytes(width, height, Floats(image.values), static_cast<float>(low),
                                   static_cast<float>(high), "range"));
    // The globals keep the range as doubles, while the tags hold it rounded to float. That is why
    // low and high are compared here unrounded but cast for the file.
    EXPECT_EQ(Bits(SIF_F_min), Bits(low));
    EXPECT_EQ(Bits(SIF_F_max), Bits(high));
    ExpectDecodes(dir.Path("big.tif"), image, Floats(image.values), "range");
  }
}

// ---- samples, minimum and maximum ---------------------------------------------------

float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

TEST(FloatTiffSamples, MinimumMaximumAndTheNearestFloat) {
  const double third = 1.0 / 3;
  const double floatMax = FLT_MAX;
  // This is the midpoint between FLT_MAX, (2 - 2^-23) * 2^127, and 2^128, and a double holds it
  // exactly. Rounding to nearest even sends the tie to infinity. Floats near FLT_MAX are 2^104
  // apart, so FLT_MAX + 2^100 in the same case rounds back to FLT_MAX.
  const double halfwayToInfinity = std::ldexp(2 - std::ldexp(1, -24), 127);
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<uint32_t> samples;  // bits of the stored floats
    double min, max;                // SIF_F_min, SIF_F_max
    uint32_t minBits, maxBits;      // the tags
  };
  const uint32_t nanBits = FloatBits(std::numeric_limits<float>::quiet_NaN());
  // A NaN in the first sample is expected as both minimum and maximum, while later NaNs leave the
  // range alone: 1, NaN, -3, NaN, 2, 0 gives -3 and 2. A running comparison started at the first
  // sample behaves so, since comparisons with NaN are false. In "nearest float", -1e-50 is stored
  // as -0 (0x80000000), yet SIF_F_min must still be -1e-50.
  const Case cases[] = {
      {"equal",
       {4, 4, 4, 4},
       {0x40800000, 0x40800000, 0x40800000, 0x40800000},
       4,
       4,
       0x40800000,
       0x40800000},
      {"nan first",
       {kNaN, 1, -3, 2},
       {nanBits, 0x3F800000, 0xC0400000, 0x40000000},
       kNaN,
       kNaN,
       nanBits,
       nanBits},
      {"nan later",
       {1, kNaN, -3, kNaN, 2, 0},
       {0x3F800000, nanBits, 0xC0400000, nanBits, 0x40000000, 0},
       -3,
       2,
       0xC0400000,
       0x40000000},
      {"beyond float range",
       {1e300, -1e300, 5, 0},
       {0x7F800000, 0xFF800000, 0x40A00000, 0},
       -1e300,
       1e300,
       0xFF800000,
       0x7F800000},
      {"nearest float",
       {0.1, third, 1e-50, -1e-50},
       {0x3DCCCCCD, 0x3EAAAAAB, 0, 0x80000000},
       -1e-50,
       third,
       0x80000000,
       0x3EAAAAAB},
      {"float range edge",
       {floatMax, floatMax + std::ldexp(1, 100), halfwayToInfinity, -floatMax},
       {0x7F7FFFFF, 0x7F7FFFFF, 0x7F800000, 0xFF7FFFFF},
       -floatMax,
       halfwayToInfinity,
       0xFF7FFFFF,
       0x7F800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The samples are split over two rows, so each case needs an even number of them.
    Image image{static_cast<int>(c.values.size()) / 2, 2, c.values};
    std::vector<float> samples;
    for (uint32_t b : c.samples) samples.push_back(FromBits(b));
    TempDir dir;
    std::string bytes = Store(image, nullptr, dir.Path("s.tif"));
    ExpectSameBytes(bytes, FloatTiffBytes(image.width, 2, samples, FromBits(c.minBits),
                                          FromBits(c.maxBits), nullptr));
    EXPECT_EQ(Bits(SIF_F_min), Bits(c.min));
    EXPECT_EQ(Bits(SIF_F_max), Bits(c.max));
    ExpectDecodes(dir.Path("s.tif"), image, samples, nullptr);
    LibtiffImage d = ReadWithLibtiff(dir.Path("s.tif"));
    // The tags are floats that libtiff hands back as doubles, so the expected value is widened in
    // the same way. Comparing with c.min would fail for -1e-50, which the tag holds as -0.
    EXPECT_EQ(Bits(d.minSample), Bits(static_cast<double>(FromBits(c.minBits))));
    EXPECT_EQ(Bits(d.maxSample), Bits(static_cast<double>(FromBits(c.maxBits))));
  }
}

TEST(FloatTiffSamples, TwoCallsInARowDescribeTheSecondImageOnly) {
  TempDir dir;
  // The first range encloses the second, so a minimum or maximum carried over from this call would
  // show as -100 or 100 below.
  Store(Image{2, 1, {-100, 100}}, nullptr, dir.Path("a.tif"));
  std::string bytes = Store(Image{1, 2, {3, 1}}, nullptr, dir.Path("b.tif"));
  EXPECT_EQ(SIF_F_min, 1);
  EXPECT_EQ(SIF_F_max, 3);
  ExpectSameBytes(bytes, FloatTiffBytes(1, 2, {3, 1}, 1, 3, nullptr));
}

// ---- descriptions made from the range ----------------------------------------------

TEST(FloatTiffDescription, ItsOwnBufferIsFilledFromTheFormat) {
  Image image{3, 2, {0.5, -2, 7.25, 3, 1e-3, 6}};
  TempDir dir;
  // Handing the writer SIF_F_desc itself asks for a description made from the range. The text put
  // here first must be replaced, both in the buffer and in the file.
  std::strcpy(SIF_F_desc, "left over");
  std::string bytes = Store(image, SIF_F_desc, dir.Path("own.tif"));
  EXPECT_STREQ(SIF_F_desc, "-2.000000\t7.250000");
  ExpectSameBytes(bytes,
                  FloatTiffBytes(3, 2, Floats(image.values), -2, 7.25, "-2.000000\t7.250000"));

  std::string saved = SIF_F_form;
  std::strcpy(SIF_F_form, "%g|%g");
  bytes = Store(image, SIF_F_desc, dir.Path("form.tif"));
  // The format is a global that other tests in this process use too. It is restored before the
  // checks, so that a failing one cannot leave the changed format behind.
  std::strcpy(SIF_F_form, saved.c_str());
  EXPECT_STREQ(SIF_F_desc, "-2|7.25");
  ExpectSameBytes(bytes, FloatTiffBytes(3, 2, Floats(image.values), -2, 7.25, "-2|7.25"));
}

TEST(FloatTiffDescription, RawStoresTheRangeItIsGiven) {
  // The text says what the caller passes; the tags say what the samples hold.
  Image image{2, 2, {0, 1, 2, 3}};
  struct Case {
    double low, high;
  };
  for (Case c : {Case{-1.5, 1e6}, Case{0, 3}, Case{-DBL_MAX, DBL_MAX}, Case{kNaN, -0.0}}) {
    // DBL_MAX prints as 309 digits plus a point and six decimals, so two such numbers with sign
    // and tab take well under 4096 characters.
    char text[4096];
    std::snprintf(text, sizeof text, "%lf\t%lf", c.low, c.high);
    SCOPED_TRACE(text);
    TempDir dir;
    std::vector<const double*> rows = image.Rows();
    StoreImageFile_Raw(dir.Path("raw.tif").c_str(), 2, 2, c.low, c.high, rows.data());
    ExpectSameBytes(ReadFile(dir.Path("raw.tif")), FloatTiffBytes(2, 2, {0, 1, 2, 3}, 0, 3, text));
  }
}

// ---- paths ----------------------------------------------------------------------------

TEST(FloatTiffPaths, NamesThatOnlyBeginWithADashAreFiles) {
  TempDir dir;
  std::string previous = std::filesystem::current_path();
  // The names must be relative to begin with a dash, so the test has to work inside the temporary
  // directory. It goes back before reading the files, which it then finds by their full paths.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Image image{1, 1, {1}};
  std::vector<const double*> rows = image.Rows();
  for (const char* name : {"-x", "--", "-.tif"})
    StoreImageFile_Float(name, 1, 1, rows.data(), nullptr);
  ASSERT_EQ(chdir(previous.c_str()), 0);
  for (const char* name : {"-x", "--", "-.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(dir.Path(name)), FloatTiffBytes(1, 1, {1}, 1, 1, nullptr));
  }
}

const std::string kStoreFloat = STOREFLOAT;

TEST(FloatTiffPaths, ADashAloneIsStandardOutput) {
  // The arguments are path, width, height, description and samples. A leading = marks the
  // description's text and is not stored, as the expected file below shows.
  RunResult r = ::Run(kStoreFloat, {"-", "2", "2", "=range", "1", "-2", "0.5", "4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ExpectSameBytes(r.out, FloatTiffBytes(2, 2, {1, -2, 0.5, 4}, -2, 4, "range"));
}

// ---- failures ---------------------------------------------------------------------------

TEST(FloatTiffFailures, UnwritableFilesAreReportedWithTheirPath) {
  TempDir dir;
  const std::string missing = dir.Path("missing") + "/";
  // The first two paths lie in a directory that does not exist, the second also with a name of
  // over 3000 characters that the message must repeat whole. /dev/full opens normally but refuses
  // writes for lack of space, so that failure appears only once data is written or flushed.
  for (const std::string& path :
       {missing + "a.tif", missing + std::string(3000, 'x') + ".tif", std::string("/dev/full")}) {
    SCOPED_TRACE(path.substr(0, 80));
    RunResult r = ::Run(kStoreFloat, {path, "2", "2", "=some text", "1", "2", "3", "4"});
    ExpectFailure(r, path + " : file not stored.");
    EXPECT_EQ(r.out, "");
  }
  // The same late failure on standard output, where the message names the dash in place of a path.
  RunResult r = RunWithFullStdout(kStoreFloat, {"-", "2", "2", "none", "1", "2", "3", "4"});
  ExpectFailure(r, "- : file not stored.");
}

TEST(FloatTiffFailures, ImagesBeyondTheOffsetsAreRefusedBeforeTheFileIsMade) {
  // 4294967295 bytes is the most a file can hold: 170 + 4 * 12538 * 85639
  // is 3 beyond, and so is 182 + 4 * 1040 * 1032444 with 74 description bytes.
  struct Case {
    const char *width, *height;
    std::string description;
  };
  // With its ending zero, the text of 73 letters takes 74 bytes and brings the file to 4294967296,
  // one too many. 4 * 65536 * 65536 is 2^34, which would wrap to 0 in 32 bits and look small. The
  // largest pair comes to 2^64 - 2^34 + 4 bytes of samples, beyond a signed 64-bit number. For -1
  // by -1 the product is a harmless-looking 1, so the sides have to be judged separately.
  const Case cases[] = {
      {"12538", "85639", "none"},
      {"1040", "1032444", "=" + std::string(73, 't')},
      {"2147483647", "2147483647", "none"},
      {"65536", "65536", "=ab"},
      // Images without a sample (a mended fault: nothing to take a minimum of).
      {"0", "1", "none"},
      {"1", "0", "none"},
      {"-1", "-1", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    TempDir dir;
    std::string path = dir.Path("big.tif");
    RunResult r = ::Run(kStoreFloat, {path, c.width, c.height, c.description, "1"});
    ExpectFailure(r, path + " : file not stored.");
    // An error message alone is not enough: the size must be refused before the path is opened, so
    // that no empty or partial file stays behind.
    EXPECT_FALSE(FileExists(path));
  }
}

TEST(FloatTiffFailures, TheLargestFileThatFitsIsStored) {
  // 182 + 4 * 1040 * 1032444 + 73 = 4294967295 bytes, to /dev/null; every
  // row is the same row.
  std::vector<double> row(1040);
  for (size_t c = 0; c < row.size(); ++c) row[c] = static_cast<double>(c) - 7;
  // Repeating one row pointer keeps the test to about 8 MB of pointers; separate rows of doubles
  // would need over 8 GB.
  std::vector<const double*> rows(1032444, row.data());
  // 72 letters and the ending zero make 73 bytes, one fewer than in the refused case of the same
  // dimensions, so the two tests pin the limit from both sides.
  std::string text(72, 't');
  StoreImageFile_Float("/dev/null", 1040, 1032444, rows.data(), text.c_str());
  // The row runs from 0 - 7 to 1039 - 7, which gives -7 and 1032.
  EXPECT_EQ(SIF_F_min, -7);
  EXPECT_EQ(SIF_F_max, 1032);
}

}  // namespace
