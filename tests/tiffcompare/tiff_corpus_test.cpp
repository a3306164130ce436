// Proves that the TIFF reader never crashes, hangs or reads outside its
// buffers, whatever the bytes: every committed hostile sample under
// tests/corpus/tiff, and deterministic mutations of valid files, go through
// the fuzz target of LoadTIFF in this process (which checks every message
// and every sample) and through shiftmatch, as the first and as the second
// image. Each shiftmatch run must end with status 0 or 1; status 1 with one
// line "<path> : <known message>", status 0 with warnings of the known form
// only.
//
// Run in the sanitizer build, a stray read or undefined behaviour shows as a
// sanitizer exit status (set below) or, in process, as a sanitizer abort.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "tiffbytes.h"
#include "watched.h"

// The fuzz target of the reader, linked into this program, and its check of
// a message against what the reader may report when it is not asked for the
// description (shiftmatch never asks for it).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
bool IsImageMessage(std::string_view message);

namespace {

// ---- running shiftmatch under watch ---------------------------------------------

const bool kSanitizerStatuses = SetChildSanitizerStatuses();

const char* const kWarnings[] = {
    "too many codes",          "LZW too many data", "LZW too many code",
    "LZW missing end of code", "MPB too many data", "MPB too many code",
};

template <size_t N>
bool OneOf(const std::string& s, const char* const (&list)[N]) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// The other image of every run: 3 x 2 samples.
std::string GoodBytes() {
  return TiffBytes(GrayImage(3, 2, 8, {Hex("01 02 03 04 05 06")}));
}

// shiftmatch with the sample as the first image and as the second one.
void Shiftmatch(const std::string& path, const std::string& good) {
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "as the first image" : "as the second image");
    RunResult r = WithoutSanitizerWarnings(
        first ? RunWatched("shiftmatch", {path, "0", "1", good, "0", "1"})
              : RunWatched("shiftmatch", {good, "0", "1", path, "0", "1", "0", "0", "0", "0"}));
    ExpectNoHangOrSanitizerReport(r);
    if (r.status != 0 && r.status != 1) return;  // it ended without a report of its own
    // Every line of standard error names the sample.
    std::vector<std::string> lines;
    for (size_t at = 0; at < r.err.size();) {
      size_t end = r.err.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "line without newline: " << Show(r);
      lines.push_back(r.err.substr(at, end - at));
      at = end + 1;
    }
    const std::string prefix = path + " : ";
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].compare(0, prefix.size(), prefix), 0) << Show(r);
      std::string text = lines[i].substr(prefix.size());
      bool last = i + 1 == lines.size();
      const std::string tail = " (warning).";
      bool warning = text.size() > tail.size() &&
                     text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
                     OneOf(text.substr(0, text.size() - tail.size()), kWarnings);
      if (r.status == 1 && last) {
        EXPECT_TRUE(IsImageMessage(text)) << "not a reader message: " << Show(r);
      } else {
        EXPECT_TRUE(warning) << "not a reader warning: " << Show(r);
      }
    }
    if (r.status == 1) {
      EXPECT_FALSE(lines.empty());
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out, "");
    }
  }
}

void InProcess(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// ---- the committed corpus --------------------------------------------------------

std::string CorpusDir() {
  return std::string(SUITE_SOURCE_DIR) + "/tests/corpus/tiff";
}
constexpr uintmax_t kMostCorpusBytes = 8192;  // samples stay small

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(CorpusDir(), ec))
    if (e.path().extension() == ".tif") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Corpus, IsThereAndSmall) {
  std::vector<std::string> files = CorpusFiles();
  EXPECT_GE(files.size(), 60u) << "corpus missing under " << CorpusDir();
  for (const std::string& f : files)
    EXPECT_LE(std::filesystem::file_size(CorpusDir() + "/" + f), kMostCorpusBytes) << f;
}

class CorpusFile : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusFile, LoadTIFF) {
  InProcess(ReadFile(CorpusDir() + "/" + GetParam()));
}

TEST_P(CorpusFile, Shiftmatch) {
  TempDir dir;
  WriteFile(dir.Path("good.tif"), GoodBytes());
  Shiftmatch(CorpusDir() + "/" + GetParam(), dir.Path("good.tif"));
}

INSTANTIATE_TEST_SUITE_P(Tiff, CorpusFile, ::testing::ValuesIn(CorpusFiles()), CorpusCaseName);

// ---- mutations of valid files ----------------------------------------------------

// Strip bytes as FillOrder 2 stores them.
std::string Reversed(std::string bytes) {
  for (char& c : bytes) {
    unsigned v = static_cast<unsigned char>(c), r = 0;
    for (int bit = 0; bit < 8; ++bit) r |= (v >> bit & 1) << (7 - bit);
    c = static_cast<char>(r);
  }
  return bytes;
}

struct ValidFile {
  std::string name;
  std::string bytes;
};

void PrintTo(const ValidFile& file, std::ostream* os) {
  *os << file.name;
}

// Small valid files of every decoder and both byte orders.
std::vector<ValidFile> ValidFiles() {
  TiffImage mm = GrayImage(
      3, 3, 16, {Hex("12 34 56 78 9A BC"), Hex("DE F0 11 22 33 44"), Hex("55 66 77 88 99 AA")}, 1,
      1);
  mm.bigEndian = true;
  mm.stripType = kShort;
  TiffImage lzw =
      GrayImage(5, 4, 8, {LzwStrip({256, 1, 2, 258, 3, 260, 4, 5, 262, 261, 6, 7, 263, 257})}, 5);
  lzw.fields.push_back({317, kShort, 1, {2}, ""});
  lzw.fields.push_back({270, kAscii, 9, {}, std::string("0\t1.5e-3\0", 9)});
  TiffImage packbits = GrayImage(
      7, 3, 12,
      {Reversed(Hex("F6 12 F6 34")), Reversed(Hex("0A 11 22 33 44 55 66 77 88 99 AA BB"))}, 32773,
      2);
  packbits.fields.push_back({266, kShort, 1, {2}, ""});
  return {{"big_endian_16_bit_strips", TiffBytes(mm)},
          {"lzw_predictor_description", TiffBytes(lzw)},
          {"packbits_12_bit_fill_order_2", TiffBytes(packbits)}};
}

TEST(Mutations, BaseFilesAreValid) {
  TempDir dir;
  WriteFile(dir.Path("good.tif"), GoodBytes());
  for (const auto& [name, bytes] : ValidFiles()) {
    SCOPED_TRACE(name);
    WriteFile(dir.Path("valid.tif"), bytes);
    ExpectSuccess(
        ::Run("shiftmatch", {dir.Path("valid.tif"), "0", "1", dir.Path("good.tif"), "0", "1"}));
  }
}

TEST(Mutations, TruncatedAtEveryLength) {
  TempDir dir;
  WriteFile(dir.Path("good.tif"), GoodBytes());
  std::string path = dir.Path("cut.tif");
  for (const auto& [name, whole] : ValidFiles()) {
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(name + " cut to " + std::to_string(n) + " bytes");
      std::string bytes = whole.substr(0, n);
      InProcess(bytes);
      if (n % 7 == 0) {  // the reader is the same in shiftmatch; a sample of the cuts
        WriteFile(path, bytes);
        Shiftmatch(path, dir.Path("good.tif"));
      }
    }
  }
}

TEST(Mutations, EveryByteFlipped) {
  // Each byte of each file in its low bit, its high bit and all of them, in
  // process: about three thousand files.
  for (const auto& [name, whole] : ValidFiles()) {
    for (size_t at = 0; at < whole.size(); ++at) {
      for (unsigned char mask : {0x01, 0x80, 0xFF}) {
        SCOPED_TRACE(name + " byte " + std::to_string(at) + " ^ " + std::to_string(mask));
        std::string bytes = whole;
        bytes[at] = static_cast<char>(bytes[at] ^ mask);
        InProcess(bytes);
      }
    }
  }
}

// One case per valid file: the shiftmatch runs of each take long in the
// sanitizer build, and so they run side by side.
class DirectoryValues : public ::testing::TestWithParam<ValidFile> {};

TEST_P(DirectoryValues, AtTheirExtremes) {
  // The count and the value field of every directory entry set to values at
  // the ends of their ranges, through shiftmatch as well.
  TempDir dir;
  WriteFile(dir.Path("good.tif"), GoodBytes());
  std::string path = dir.Path("extreme.tif");
  const std::string& whole = GetParam().bytes;
  bool big = whole[0] == 'M';
  auto get = [&](size_t at, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
      unsigned b = static_cast<unsigned char>(whole[at + (big ? i : size - 1 - i)]);
      v = v << 8 | b;
    }
    return v;
  };
  uint32_t ifd = get(4, 4);
  unsigned entries = get(ifd, 2);
  for (unsigned e = 0; e < entries; ++e) {
    for (size_t field : {4u, 8u}) {
      for (uint32_t v : {0u, 1u, 2u, 3u, 0xFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("entry " + std::to_string(e) + (field == 4 ? " count " : " value ") +
                     std::to_string(v));
        std::string bytes = whole;
        size_t at = ifd + 2 + 12 * e + field;
        for (int i = 0; i < 4; ++i)
          bytes[at + i] = static_cast<char>(v >> (big ? 8 * (3 - i) : 8 * i) & 0xFF);
        InProcess(bytes);
        WriteFile(path, bytes);
        Shiftmatch(path, dir.Path("good.tif"));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mutations, DirectoryValues, ::testing::ValuesIn(ValidFiles()),
                         [](const ::testing::TestParamInfo<ValidFile>& info) {
                           return info.param.name;
                         });

}  // namespace
