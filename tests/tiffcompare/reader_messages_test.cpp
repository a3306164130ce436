// Every failure and warning of the TIFF reader, as shiftmatch's users see
// them: hand-made files, the exact line on standard error (the path of the
// image being read, " : ", the message), the exit status, and for warnings
// the output of a run that goes on as if the file were clean.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "tiffbytes.h"

namespace {

// Builds small grayscale TIFF files in memory, each with one chosen fault or oddity, writes them
// to a temporary directory and runs shiftmatch on them as a separate process. The helpers start
// from a valid 2 x 2 image and change a field, a strip table or the strip data. Two tables hold
// the cases: failures pair a file with its message, and warnings pair a file with a clean twin
// that has the same samples. The parameterized tests run every entry with the odd file as first
// and as second image. The single tests below them cover what a table entry cannot express, such
// as the order of checks, a memory limit or a pipe.
constexpr uint32_t k2p31 = 0x80000000u;

// The other image of every run: 2 x 2 samples, uncompressed.
std::string Good() {
  return TiffBytes(GrayImage(2, 2, 8, {Hex("01 02 03 04")}));
}

// The same image as a base for the faults below.
TiffImage Base() {
  return GrayImage(2, 2, 8, {Hex("01 02 03 04")});
}

// The image is taken by value, so a case edits its own copy and its other fields stay as the
// caller built them.
std::string With(TiffImage image, const Field& field) {
  SetField(image, field);
  return TiffBytes(image);
}

std::string Without(TiffImage image, unsigned tag) {
  DropField(image, tag);
  return TiffBytes(image);
}

std::string Cut(const std::string& bytes, size_t keep) {
  return bytes.substr(0, keep);
}

// Callers that leave rowsPerStrip at 0 pass one strip for all rows, or none when they add the
// strip tables themselves. A call with 1 passes one strip per row.
TiffImage Strips(unsigned compression, const std::vector<std::string>& strips, uint32_t width,
                 uint32_t height, uint32_t rowsPerStrip = 0) {
  return GrayImage(width, height, 8, strips, compression, rowsPerStrip);
}

// Codes below 256 are literal bytes, 256 is Clear, 257 is End, and 258 is the first table entry.
// Codes start at 9 bits. For example 256 65 258 257 decodes to 41 and then 41 41, because 258 is
// used at the moment it is being defined: the previous string plus its own first byte.
std::string Lzw(uint32_t width, uint32_t height, const std::vector<unsigned>& codes) {
  return TiffBytes(Strips(5, {LzwStrip(codes)}, width, height));
}

// A header byte h below 128 announces h + 1 literal bytes, 128 is skipped, and a larger h repeats
// the next byte 257 - h times. So FE 07 gives 07 three times, while 01 05 promises two literals
// and holds one.
std::string PackBits(uint32_t width, uint32_t height, const std::string& strip) {
  return TiffBytes(Strips(32773, {strip}, width, height));
}

// The base image with one of its strip tables only.
std::string OneStripTable(unsigned tag) {
  // The tag names the table that stays, so OneStripTable(279) is the file whose offsets are
  // missing. The value kept is a usable one: offset 8, right behind the 8-byte header, or a count
  // of 4 bytes for the four samples.
  TiffImage image = Base();
  image.stripTables = false;
  image.fields.push_back({tag, kLong, 1, {tag == 273 ? 8u : 4u}, ""});
  return TiffBytes(image);
}

// Three strips of one row, the offsets table at an offset beyond the file.
std::string StripTableBeyondEnd() {
  TiffImage image = Strips(1, {Hex("01 02"), Hex("03 04"), Hex("05 06")}, 2, 3, 1);
  image.stripTables = false;
  // Three LONG values take 12 bytes and do not fit the 4-byte value field of an entry, so that
  // field holds an offset to the table. This is what makes the patch below possible.
  image.fields.push_back({273, kLong, 3, {}, ""});
  image.fields.push_back({279, kLong, 3, {2, 2, 2}, ""});
  std::string bytes = TiffBytes(image);
  // Point the StripOffsets entry's value field far behind the end.
  size_t ifd = 0;
  // The header stores the directory's offset in bytes 4 to 7, lowest byte first, so the loop
  // collects them from the last to the first.
  for (int i = 3; i >= 0; --i) ifd = ifd << 8 | static_cast<unsigned char>(bytes[4 + i]);
  // A directory is a 2-byte count followed by 12-byte entries. Skipping six of them works only
  // while StripOffsets is the seventh entry, so a change to the fields with lower tags needs a new
  // factor here.
  size_t entry = ifd + 2 + 12 * 6;
  // The value field starts 8 bytes into the entry, after tag, type and count. The new bytes read
  // as 65536 in little-endian order. The explicit length is needed because a plain C string would
  // end at the first zero byte.
  bytes.replace(entry + 8, 4, std::string("\x00\x00\x01\x00", 4));
  return bytes;
}

struct Case {
  const char* name;
  // A function instead of a finished string, so a file is built only when its test asks for it.
  std::function<std::string()> bytes;
  const char* message;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its reports,
// instead of dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The messages stand without the path and the " : ", which the tests put in front. Header strings
// with zero bytes are given an explicit length of 8, since the constructor would otherwise stop at
// the first zero.
const Case kFailures[] = {
    // ---- header and directory
    {"empty", [] { return std::string(); }, "unexpected end of file."},
    {"one_byte", [] { return std::string("I"); }, "unexpected end of file."},
    {"magic_IM", [] { return std::string("IM*\0\x08\0\0\0", 8); }, "bad magic number."},
    {"magic_other_byte", [] { return std::string("XX*\0\x08\0\0\0", 8); }, "bad magic number."},
    {"magic_43", [] { return std::string("II+\0\x08\0\0\0", 8); }, "bad magic number."},
    {"magic_MM_with_little_endian_42", [] { return std::string("MM*\0\0\0\0\x08", 8); },
     "bad magic number."},
    {"header_cut", [] { return Cut(Good(), 6); }, "unexpected end of file."},
    {"directory_beyond_end", [] { return std::string("II*\0\x00\x10\0\0", 8); },
     "unexpected end of file."},
    {"directory_cut", [] { return Cut(Good(), Good().size() - 20); }, "unexpected end of file."},
    // ---- sizes
    {"width_absent", [] { return Without(Base(), 256); }, "missing image size."},
    {"width_zero",
     [] {
       // A width that is present but zero gets the same message as one that is absent.
       return With(Base(), {256, kLong, 1, {0}, ""});
     },
     "missing image size."},
    {"width_short_count_2",
     [] {
       // Both values are a valid width; it is the count of 2 that makes the field unusable.
       return With(Base(), {256, kShort, 2, {2, 2}, ""});
     },
     "missing image size."},
    {"width_ascii",
     [] {
       return With(Base(), {256, kAscii, 1, {}, "2"});
     },
     "missing image size."},
    {"height_absent", [] { return Without(Base(), 257); }, "missing image size."},
    {"height_absent_width_too_large",
     [] {
       // Two faults at once: the width is too large and the height is absent. The expected message
       // shows that both sizes must be present before either is checked against the limit.
       TiffImage image = Base();
       SetField(image, {256, kLong, 1, {k2p31}, ""});
       DropField(image, 257);
       return TiffBytes(image);
     },
     "missing image size."},
    {"width_2p31",
     [] {
       // 2147483648 is the first value that no longer fits a signed 32-bit integer. The cells_2p62
       // case uses the value just below it, which passes this check.
       return With(Base(), {256, kLong, 1, {k2p31}, ""});
     },
     "too large image size."},
    {"height_2p31",
     [] {
       return With(Base(), {257, kLong, 1, {0xFFFFFFFFu}, ""});
     },
     "too large image size."},
    {"bits_0",
     [] {
       return With(Base(), {258, kShort, 1, {0}, ""});
     },
     "bad bits per sample."},
    {"bits_17",
     [] {
       // 17 is one above the upper limit and the case before it is one below the lower limit, so
       // the accepted depths lie within 1 to 16.
       return With(Base(), {258, kShort, 1, {17}, ""});
     },
     "bad bits per sample."},
    {"bits_32_float",
     [] {
       return With(Base(), {258, kShort, 1, {32}, ""});
     },
     "bad bits per sample."},
    // ---- decoding tags
    {"compression_2",
     [] {
       return With(Base(), {259, kShort, 1, {2}, ""});
     },
     "unknown image compression method."},
    {"compression_jpeg",
     [] {
       return With(Base(), {259, kShort, 1, {7}, ""});
     },
     "unknown image compression method."},
    {"photometric_absent", [] { return Without(Base(), 262); }, "bad photometric interpretation."},
    {"photometric_rgb",
     [] {
       return With(Base(), {262, kShort, 1, {2}, ""});
     },
     "bad photometric interpretation."},
    {"photometric_long_1",
     [] {
       // The TIFF standard defines 1 as a grayscale interpretation and asks for a SHORT here. What
       // this case varies is the field's type, which is LONG.
       return With(Base(), {262, kLong, 1, {1}, ""});
     },
     "bad photometric interpretation."},
    {"fill_order_0",
     [] {
       return With(Base(), {266, kShort, 1, {0}, ""});
     },
     "unknown fill order."},
    {"fill_order_3",
     [] {
       return With(Base(), {266, kShort, 1, {3}, ""});
     },
     "unknown fill order."},
    {"samples_per_pixel_3",
     [] {
       return With(Base(), {277, kShort, 1, {3}, ""});
     },
     "bad samples per pixel."},
    {"rows_per_strip_0_long",
     [] {
       // Zero has to be refused before it is used as a divisor for the number of strips. This case
       // and the next one give it in both integer types.
       return With(Base(), {278, kLong, 1, {0}, ""});
     },
     "bad rows per strip."},
    {"rows_per_strip_0_short",
     [] {
       return With(Base(), {278, kShort, 1, {0}, ""});
     },
     "bad rows per strip."},
    {"planar_2",
     [] {
       return With(Base(), {284, kShort, 1, {2}, ""});
     },
     "bad planar configuration."},
    {"predictor_3",
     [] {
       return With(Base(), {317, kShort, 1, {3}, ""});
     },
     "unknown differencing predictor."},
    // ---- buffers
    {"cells_2p62",
     [] {
       TiffImage image = Base();
       // Each side is 2^31 - 1 and passes the size check by itself. Their product is close to 2^62
       // samples, so the run has to end at the allocation, before the strip tables matter.
       SetField(image, {256, kLong, 1, {0x7FFFFFFFu}, ""});
       SetField(image, {257, kLong, 1, {0x7FFFFFFFu}, ""});
       return TiffBytes(image);
     },
     "no allocatable memory for cell."},
    // ---- strip tables
    {"offsets_absent", [] { return OneStripTable(279); }, "missing strip offset."},
    {"offsets_ascii",
     [] {
       return With(Base(), {273, kAscii, 1, {}, "8"});
     },
     "missing strip offset."},
    {"counts_absent", [] { return OneStripTable(273); }, "missing strip bytes count."},
    {"offsets_and_counts_absent",
     [] {
       // With both tables gone, the message about the offsets is the one that shows, so they are
       // looked up first.
       TiffImage image = Base();
       image.stripTables = false;
       return TiffBytes(image);
     },
     "missing strip offset."},
    {"offsets_2_of_3",
     [] {
       TiffImage image = Strips(1, {Hex("01 02"), Hex("03 04"), Hex("05 06")}, 2, 3, 1);
       image.stripTables = false;
       // Three rows at one row per strip need three offsets and only two are given. The counts are
       // complete, so nothing else can cause the message.
       image.fields.push_back({273, kShort, 2, {8, 10}, ""});
       image.fields.push_back({279, kShort, 3, {2, 2, 2}, ""});
       return TiffBytes(image);
     },
     "bad number of strip offset."},
    {"counts_4_of_3",
     [] {
       TiffImage image = Strips(1, {Hex("01 02"), Hex("03 04"), Hex("05 06")}, 2, 3, 1);
       image.stripTables = false;
       image.fields.push_back({273, kLong, 3, {8, 10, 12}, ""});
       // A table with too many entries is refused like one with too few: four counts for three
       // strips. The offsets are right, so their check passes first.
       image.fields.push_back({279, kLong, 4, {2, 2, 2, 2}, ""});
       return TiffBytes(image);
     },
     "bad number of strip bytes count."},
    {"offsets_table_beyond_end", StripTableBeyondEnd, "unexpected end of file."},
    // ---- strip data
    {"strip_beyond_end",
     [] {
       TiffImage image = Base();
       image.stripTables = false;
       image.fields.push_back({273, kLong, 1, {100000}, ""});
       image.fields.push_back({279, kLong, 1, {4}, ""});
       return TiffBytes(image);
     },
     "unexpected end of file."},
    {"lzw_strip_beyond_end",
     [] {
       // The same unreachable offset as in the case before, but with LZW data. Each compression
       // method gets its own case, because each one has its own way of fetching strip bytes.
       TiffImage image = Strips(5, {}, 2, 2);
       image.stripTables = false;
       image.fields.push_back({273, kLong, 1, {100000}, ""});
       image.fields.push_back({279, kLong, 1, {4}, ""});
       return TiffBytes(image);
     },
     "unexpected end of file."},
    {"packbits_strip_beyond_end",
     [] {
       TiffImage image = Strips(32773, {}, 2, 2);
       image.stripTables = false;
       image.fields.push_back({273, kLong, 1, {100000}, ""});
       image.fields.push_back({279, kLong, 1, {4}, ""});
       return TiffBytes(image);
     },
     "unexpected end of file."},
    {"strip_count_beyond_end",
     [] {
       // More rows than the whole file holds bytes.
       TiffImage image = Strips(1, {Hex("01 02")}, 2, 200);
       image.stripTables = false;
       image.fields.push_back({273, kLong, 1, {8}, ""});
       // The byte count is the largest 32-bit value, so it cannot run out before the 400 samples
       // are read. The end of the file has to stop the reader, with its own message and not "too
       // few codes."
       image.fields.push_back({279, kLong, 1, {0xFFFFFFFFu}, ""});
       return TiffBytes(image);
     },
     "unexpected end of file."},
    {"plain_one_byte_short", [] { return TiffBytes(Strips(1, {Hex("01 02 03")}, 2, 2)); },
     "too few codes."},
    {"plain_second_strip_short",
     [] {
       // The first strip is complete, so the shortage shows only at the second row. A surplus in
       // one strip could not make up for it either, since each strip has its own byte count.
       return TiffBytes(Strips(1, {Hex("01 02"), Hex("03")}, 2, 2, 1));
     },
     "too few codes."},
    {"lzw_cut_in_a_code",
     [] {
       // Four 9-bit codes make 36 bits. The 2 bytes kept hold the whole Clear and only 7 bits of
       // the code 65, so the data ends inside a code.
       std::string strip = LzwStrip({256, 65, 66, 257});
       return TiffBytes(Strips(5, {strip.substr(0, 2)}, 2, 1));
     },
     "LZW too few codes."},
    {"lzw_end_while_bytes_are_due",
     [] {
       // The row needs three bytes, and the End code arrives after two.
       return Lzw(3, 1, {256, 65, 66, 257});
     },
     "LZW unexpected end of code."},
    {"lzw_first_code_300",
     [] {
       // A strip may begin without Clear, but its first code is still judged as if one had come
       // before it: only a literal byte can start a string.
       return Lzw(2, 1, {300, 65, 257});
     },
     "LZW bad code after clear code."},
    {"lzw_258_after_clear",
     [] {
       // Without the second Clear, 258 would be valid here as the code that defines itself. Clear
       // forgets the previous string, so there is nothing for it to extend.
       return Lzw(3, 1, {256, 65, 256, 258, 257});
     },
     "LZW bad code after clear code."},
    {"lzw_full_table_without_clear",
     [] {
       std::vector<unsigned> codes = LzwLiterals(4096 - 258);  // next code 4096: the table is full
       codes.insert(codes.end(), {65, 257});
       // The width counts End too, which gives no byte. The row is thus longer than what the
       // literals supply, and the reader has to take the code that follows the full table.
       return Lzw(static_cast<uint32_t>(codes.size()), 1, codes);
     },
     "LZW missing clear code."},
    {"lzw_code_above_next",
     [] {
       // After the literal 65 the next free code is 258, which may be used while it is being
       // defined. 259 is one further and has no meaning yet.
       return Lzw(3, 1, {256, 65, 259, 257});
     },
     "LZW bad code."},
    {"packbits_header_missing", [] { return PackBits(2, 1, Hex("00 05")); }, "MPB too few codes."},
    {"packbits_literal_missing", [] { return PackBits(2, 1, Hex("01 05")); }, "MPB too few codes."},
    {"packbits_repeat_byte_missing", [] { return PackBits(2, 1, Hex("00 05 FF")); },
     "MPB too few codes."},
    {"packbits_only_skips", [] { return PackBits(1, 1, Hex("80 80 80")); }, "MPB too few codes."},
};

class Failure : public ::testing::TestWithParam<Case> {};

TEST_P(Failure, FirstImage) {
  TempDir dir;
  std::string bad = dir.Path("bad.tif"), good = dir.Path("good.tif");
  WriteFile(bad, GetParam().bytes());
  WriteFile(good, Good());
  RunResult r = WithoutSanitizerWarnings(::Run("shiftmatch", {bad, "0", "1", good, "0", "1"}));
  ExpectFailure(r, bad + " : " + GetParam().message);
  // A failed run must leave standard output empty, so that a caller never takes a partial result
  // for a real one.
  EXPECT_EQ(r.out, "");
}

TEST_P(Failure, SecondImage) {
  TempDir dir;
  std::string bad = dir.Path("bad.tif"), good = dir.Path("good.tif");
  WriteFile(bad, GetParam().bytes());
  WriteFile(good, Good());
  // The good image comes first and loads, and the message must still carry the path of the second.
  // The four zeros limit the search to the single shift (0, 0).
  RunResult r = WithoutSanitizerWarnings(
      ::Run("shiftmatch", {good, "0", "1", bad, "0", "1", "0", "0", "0", "0"}));
  ExpectFailure(r, bad + " : " + GetParam().message);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Reader, Failure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest requires these names to be unique within the suite and to
                           // consist of letters, digits and underscores only. New entries in the
                           // table have to keep to that.
                           return std::string(info.param.name);
                         });

TEST(Failures, FileNotFoundWithTheWholePath) {
  TempDir dir;
  std::string good = dir.Path("good.tif");
  WriteFile(good, Good());
  // The path is longer than 6000 characters, and each of its two parts is longer than common file
  // systems allow for a name. The open fails, and the message must still show the path uncut.
  std::string missing = dir.Path(std::string(3000, 'm') + "/" + std::string(3000, 'n') + ".tif");
  ExpectFailure(::Run("shiftmatch", {missing, "0", "1", good, "0", "1"}),
                missing + " : file not found.");
}

TEST(Failures, DecodingTagsInTheirOrder) {
  // Every decoding tag refused at once; mending one after the other shows the
  // next message each time.
  TiffImage image = Base();
  // Each pair holds the refused field and its mended form. The pairs stand in the order in which
  // the reader is expected to check the tags.
  std::vector<std::pair<Field, Field>> steps = {
      {{259, kShort, 1, {9}, ""}, {259, kShort, 1, {1}, ""}},
      {{262, kShort, 1, {2}, ""}, {262, kShort, 1, {0}, ""}},
      {{266, kShort, 1, {7}, ""}, {266, kShort, 1, {1}, ""}},
      {{277, kShort, 1, {2}, ""}, {277, kShort, 1, {1}, ""}},
      {{278, kLong, 1, {0}, ""}, {278, kLong, 1, {2}, ""}},
      {{284, kShort, 1, {2}, ""}, {284, kShort, 1, {1}, ""}},
      {{317, kShort, 1, {4}, ""}, {317, kShort, 1, {1}, ""}},
  };
  // Parallel to the steps above: message i belongs to pair i, so a new tag needs an entry at the
  // same place in both lists.
  const char* messages[] = {
      "unknown image compression method.",
      "bad photometric interpretation.",
      "unknown fill order.",
      "bad samples per pixel.",
      "bad rows per strip.",
      "bad planar configuration.",
      "unknown differencing predictor.",
  };
  // The bad entries go in reverse order, so that the order of the checks,
  // not that of the directory, decides.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) SetField(image, it->first);
  TempDir dir;
  std::string bad = dir.Path("bad.tif"), good = dir.Path("good.tif");
  WriteFile(good, Good());
  // One round more than there are steps. Round i expects message i and then mends that tag, so
  // round 1 runs with a good compression and fails on the photometric interpretation. In the last
  // round all seven are mended and the run must succeed.
  for (size_t i = 0; i <= steps.size(); ++i) {
    WriteFile(bad, TiffBytes(image));
    RunResult r = ::Run("shiftmatch", {bad, "0", "1", good, "0", "1"});
    if (i == steps.size()) {
      EXPECT_EQ(r.status, 0) << r.err;
      break;
    }
    // The whole of standard error is compared, so the reader must stop at the first tag it refuses
    // and not list the others.
    EXPECT_EQ(r.err, bad + " : " + messages[i] + "\n");
    SetField(image, steps[i].second);
  }
}

TEST(Failures, WarningsOfEarlierStripsStandBeforeTheReport) {
  // The first strip leaves a byte over and the second runs short: the
  // warning of the first stays on standard error, then the report ends the run.
  TempDir dir;
  std::string bad = dir.Path("bad.tif"), good = dir.Path("good.tif");
  // One row of two samples per strip: the 09 of the first strip is left over, and the second strip
  // lacks a byte. The warning comes when its strip is finished, which is before the next one is
  // read.
  WriteFile(bad, TiffBytes(Strips(1, {Hex("01 02 09"), Hex("03")}, 2, 2, 1)));
  WriteFile(good, Good());
  RunResult r = ::Run("shiftmatch", {bad, "0", "1", good, "0", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bad + " : too many codes (warning).\n" + bad + " : too few codes.\n");
  EXPECT_EQ(r.out, "");
}

TEST(Failures, StripTableThatCannotBeHeld) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  // 2 * 10^7 rows of one sample, one row per strip: the row table and the
  // samples take 200 MB, the offsets table 80 MB more, and the process is
  // given about 234 MiB. No cap on one block could show it: the row table
  // is a larger block than the offsets table, so the sanitizer build, which
  // has only such a cap, skips the case.
  constexpr MemoryLimit kLimit{240000, 0};
  TempDir dir;
  std::string bad = dir.Path("bad.tif"), good = dir.Path("good.tif");
  // The limit is about 246 MB. The first two blocks need 200 MB and fit, and the offsets table
  // would bring the sum to 280 MB. Changing the row count or the limit has to keep it between
  // these two sums, or another message appears.
  WriteFile(bad, TiffBytes(Strips(1, {Hex("01")}, 1, 20000000, 1)));
  WriteFile(good, Good());
  ExpectFailure(RunWithLittleMemory("shiftmatch", {bad, "0", "1", good, "0", "1"}, kLimit),
                bad + " : no allocatable memory for strip offset.");
}

TEST(Failures, FileThatCannotSeek) {
  // A pipe gives its header, then cannot go to the directory: the reader
  // stops there instead of reading on at the wrong place.
  TempDir dir;
  std::string good = dir.Path("good.tif");
  WriteFile(good, Good());
  // The last argument is fed to the process as standard input, so the content is a valid file and
  // only the missing ability to seek can make the run fail.
  RunResult r = ::Run("shiftmatch", {"/dev/stdin", "0", "1", good, "0", "1"}, Good());
  ExpectFailure(r, "/dev/stdin : file not seekable.");
  EXPECT_EQ(r.out, "");
}

// ---- warnings --------------------------------------------------------------------

struct WarningCase {
  const char* name;
  std::function<std::string()> bytes;  // the file that warns
  std::function<std::string()> clean;  // the same samples, without a warning
  // The texts stand without the path and the " (warning)." ending, which the test adds. An empty
  // list means that the file must be read without a word.
  std::vector<const char*> warnings;   // in order, one line each
};

void PrintTo(const WarningCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Plain(uint32_t width, uint32_t height, const std::string& strip) {
  return TiffBytes(Strips(1, {strip}, width, height));
}

const WarningCase kWarnings[] = {
    {"plain_one_byte_long",
     [] { return Plain(2, 2, Hex("01 02 03 04 05")); },
     [] { return Plain(2, 2, Hex("01 02 03 04")); },
     {"too many codes"}},
    {"plain_every_strip_long",
     [] {
       // The strips have one and two bytes too many. Each strip warns once, however many bytes are
       // left, so two lines are expected.
       return TiffBytes(Strips(1, {Hex("01 02 09"), Hex("03 04 09 09")}, 2, 2, 1));
     },
     [] { return Plain(2, 2, Hex("01 02 03 04")); },
     {"too many codes", "too many codes"}},
    {"plain_first_of_two_strips_long",
     [] {
       return TiffBytes(Strips(1, {Hex("01 02 09"), Hex("03 04")}, 2, 2, 1));
     },
     [] { return Plain(2, 2, Hex("01 02 03 04")); },
     {"too many codes"}},
    {"lzw_string_longer_than_the_image",
     [] {
       // 65 gives the first sample and 258 gives two more bytes, of which the row takes one. The
       // other is still waiting when the strip ends.
       return Lzw(2, 1, {256, 65, 258, 257});
     },
     [] { return Plain(2, 1, Hex("41 41")); },
     {"LZW too many data"}},
    {"lzw_string_left_and_bytes_left",
     [] {
       // A decoded byte and three strip bytes are both left over. The waiting string is reported
       // and the rest is not, so one strip gives one warning.
       return TiffBytes(Strips(5, {LzwStrip({256, 65, 258, 257}) + Hex("00 00 00")}, 2, 1));
     },
     [] { return Plain(2, 1, Hex("41 41")); },
     {"LZW too many data"}},
    {"lzw_byte_after_end",
     [] {
       return TiffBytes(Strips(5, {LzwStrip({256, 65, 66, 257}) + Hex("00")}, 2, 1));
     },
     [] { return Plain(2, 1, Hex("41 42")); },
     {"LZW too many code"}},
    {"lzw_codes_after_end",
     [] {
       // Seven 9-bit codes fill 8 bytes, and the first End is complete within 5. The bytes behind
       // it are never decoded, only noticed.
       return TiffBytes(Strips(5, {LzwStrip({256, 65, 66, 257, 67, 68, 257})}, 2, 1));
     },
     [] { return Plain(2, 1, Hex("41 42")); },
     {"LZW too many code"}},
    {"lzw_no_end",
     [] {
       // Three codes take 27 of the strip's 32 bits. The 5 bits left over are too few for an End.
       return Lzw(2, 1, {256, 65, 66});
     },
     [] { return Plain(2, 1, Hex("41 42")); },
     {"LZW missing end of code"}},
    {"lzw_other_code_in_place_of_end",
     [] {
       return Lzw(2, 1, {256, 65, 66, 256});
     },
     [] { return Plain(2, 1, Hex("41 42")); },
     {"LZW missing end of code"}},
    {"lzw_end_at_the_width_in_force",
     [] {
       return Lzw(2, 1, {256, 65, 66, 257});
     },
     [] { return Plain(2, 1, Hex("41 42")); },
     {}},
    {"lzw_clear_then_end",
     [] {
       // A Clear directly before the End is accepted without a warning. The five codes take 45
       // bits, so the End closes in the sixth and last byte.
       return Lzw(2, 1, {256, 65, 66, 256, 257});
     },
     [] { return Plain(2, 1, Hex("41 42")); },
     {}},
    {"lzw_clear_end_and_a_byte",
     [] {
       // The same codes with one byte more. Clear and End are tolerated only when they use up the
       // strip exactly.
       return TiffBytes(Strips(5, {LzwStrip({256, 65, 66, 256, 257}) + Hex("00")}, 2, 1));
     },
     [] { return Plain(2, 1, Hex("41 42")); },
     {"LZW too many code"}},
    {"lzw_clear_then_a_code_and_end",
     [] {
       return Lzw(2, 1, {256, 65, 66, 256, 67, 257});
     },
     [] { return Plain(2, 1, Hex("41 42")); },
     {"LZW too many code"}},
    {"packbits_run_longer_than_the_image",
     [] { return PackBits(2, 1, Hex("81 22")); },
     [] { return Plain(2, 1, Hex("22 22")); },
     {"MPB too many data"}},
    {"packbits_literals_longer_than_the_image",
     [] { return PackBits(2, 1, Hex("02 01 02 03")); },
     [] { return Plain(2, 1, Hex("01 02")); },
     {"MPB too many data"}},
    {"packbits_run_left_and_bytes_left",
     [] { return PackBits(2, 1, Hex("FD 22 00 01")); },
     [] { return Plain(2, 1, Hex("22 22")); },
     {"MPB too many data"}},
    {"packbits_bytes_after_the_last_run",
     [] { return PackBits(1, 1, Hex("00 05 00 06")); },
     [] { return Plain(1, 1, Hex("05")); },
     {"MPB too many code"}},
    {"packbits_skip_after_the_last_run",
     [] { return PackBits(1, 1, Hex("00 05 80")); },
     [] { return Plain(1, 1, Hex("05")); },
     {"MPB too many code"}},
    {"packbits_ends_with_its_last_repeat",
     [] { return PackBits(3, 1, Hex("FE 07")); },
     [] { return Plain(3, 1, Hex("07 07 07")); },
     {}},
};

class Warning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(Warning, ReadingGoesOn) {
  TempDir dir;
  std::string warns = dir.Path("warns.tif"), clean = dir.Path("clean.tif"),
              good = dir.Path("good.tif");
  WriteFile(warns, GetParam().bytes());
  WriteFile(clean, GetParam().clean());
  WriteFile(good, Good());
  std::string expected;
  // The path is that of the file that warns, in either position, so one expected text serves both
  // runs.
  for (const char* w : GetParam().warnings) expected += warns + " : " + w + " (warning).\n";

  // The clean twin gets the same two arguments as the warning file will get, so that the outputs
  // can be compared as they are.
  RunResult reference = ::Run("shiftmatch", {clean, "1.5", "2", good, "0", "1"});
  // The reference has to succeed and stay silent, otherwise a match with it would prove nothing.
  // ASSERT ends the test here instead of going on with a useless comparison.
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_EQ(reference.err, "");
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "as the first image" : "as the second image");
    RunResult r = first ? ::Run("shiftmatch", {warns, "1.5", "2", good, "0", "1"})
                        : ::Run("shiftmatch", {good, "0", "1", warns, "1.5", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, expected);
    // The reference has the tested image in first place. With the images swapped its output is no
    // measure, so the second run is checked by status and warnings only.
    if (first) {
      EXPECT_EQ(r.out, reference.out);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, Warning, ::testing::ValuesIn(kWarnings),
                         [](const ::testing::TestParamInfo<WarningCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Warnings, EndCodeOneBitNarrowerIsAccepted) {
  // Literal codes until the width has just grown to 10 bits, then End at 10
  // and at 9 bits: both close the strip quietly; 8 bits do not.
  std::vector<unsigned> codes = {256};
  // The first literal after Clear defines no table entry and each of the other 253 defines one.
  // The next free code thus goes from 258 to 511, which is where the width grows from 9 to 10
  // bits.
  for (unsigned i = 0; i <= 253; ++i) codes.push_back(i);
  codes.push_back(257);
  auto widths = LzwWidths(codes);
  ASSERT_EQ(widths.back().second, 10u);
  // Only the End is taken off, so that the loop can put it back at a width of its own choice.
  widths.pop_back();
  TempDir dir;
  std::string path = dir.Path("end.tif");
  for (unsigned endWidth : {10u, 9u, 8u}) {
    SCOPED_TRACE(std::to_string(endWidth) + " bits");
    auto all = widths;
    // The 255 codes before it take 2295 bits. An End of 9 bits fills 288 bytes exactly, so a
    // reader that wants 10 bits falls one short and has to try the narrower width. 257 does not
    // fit 8 bits, so there its upper 8 bits are written, which is 128, and the last bit of the End
    // is lost.
    all.push_back({endWidth == 8 ? 257 >> 1 : 257, endWidth});
    WriteFile(path, TiffBytes(Strips(5, {PackCodes(all)}, 254, 1)));
    // The file is compared with itself, so the difference must be 0. It is also read twice, which
    // is why the 8-bit case expects its warning two times.
    RunResult r = ::Run("shiftmatch", {path, "0", "1", path, "0", "1", "0", "0", "0", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0\t0\t0.000000\n");
    std::string warning = path + " : LZW missing end of code (warning).\n";
    EXPECT_EQ(r.err, endWidth == 8 ? warning + warning : "");
  }
}

}  // namespace
