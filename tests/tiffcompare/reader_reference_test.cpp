// shiftmatch reads strips exactly as the plain byte-at-a-time reader did.
//
// The reader's strip decoders and sample unpacker run as one loop per
// decoder and form of row, with the decoder's state in registers, LZW bytes
// taken ahead and given back, and the file read in blocks. The reference
// below is the straightforward reader they replaced: every strip byte taken
// one at a time through the budget and the fill order, every decoded byte
// handed out one at a time to the unpacker. Each case is a random image
// (decoder, bits, byte order, fill order, predictor, sizes, strips), whose
// strip data are valid, cut short, padded, corrupted or run past the end of
// the file. shiftmatch must give, for the case as its first image:
// - when the reference fails: its warnings so far and its message, status 1;
// - otherwise its warnings and the RMSD 0 at the single shift (0, 0)
//   against an uncompressed image of the reference's samples, so that a
//   single sample that differs shows.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "tiffbytes.h"

namespace {

constexpr unsigned kPlain = 1;
constexpr unsigned kLzw = 5;
constexpr unsigned kPackBits = 32773;

uint8_t Reversed(uint8_t v) {
  uint8_t r = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (v >> bit & 1) r |= static_cast<uint8_t>(0x80 >> bit);
  return r;
}

// ---- the reference -----------------------------------------------------------------

struct Refused {
  std::string message;
};

struct Geometry {
  uint32_t width, height, rowsPerStrip;
  unsigned bits, compression, predictor;
  bool bigEndian, fillOrder2;
  std::vector<uint32_t> offsets, counts;
};

// The reader of strips before it was made fast, on the bytes of the file.
class Reference {
 public:
  Reference(const std::string& file, const Geometry& g) : file_(file), g_(g) {}

  // The samples, or Refused with the message; warnings in both cases.
  std::vector<std::vector<uint16_t>> Rows() {
    std::vector<std::vector<uint16_t>> rows;
    unsigned mask = (1u << g_.bits) - 1;
    for (uint32_t i = 0; i < g_.height; ++i) {
      if (i % g_.rowsPerStrip == 0)
        Start(g_.offsets[i / g_.rowsPerStrip], g_.counts[i / g_.rowsPerStrip]);
      std::vector<uint16_t> row(g_.width);
      FillRow(row);
      if (i + 1 == g_.height || (i + 1) % g_.rowsPerStrip == 0) End();
      if (g_.predictor == 2)
        for (uint32_t j = 1; j < g_.width; ++j)
          row[j] = static_cast<uint16_t>((row[j - 1] + row[j]) & mask);
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::string> warnings;

 private:
  unsigned GetByte() {
    if (pos_ >= file_.size()) throw Refused{"unexpected end of file."};
    return static_cast<uint8_t>(file_[pos_++]);
  }
  unsigned StripByte() {
    unsigned b = GetByte();
    return g_.fillOrder2 ? Reversed(static_cast<uint8_t>(b)) : b;
  }

  void Start(uint32_t offset, uint32_t count) {
    pos_ = offset;
    budget_ = count;
    bitCount_ = 0;
    width_ = 9;
    mask_ = 511;
    pending_ = 0;
    previous_ = 256;
    nextCode_ = 258;
    run_ = 0;
  }

  unsigned Byte() {
    switch (g_.compression) {
      case kPlain:
        if (budget_ == 0) throw Refused{"too few codes."};
        --budget_;
        return StripByte();
      case kLzw:
        return LzwByte();
      default:
        return PackBitsByte();
    }
  }

  void End() {
    switch (g_.compression) {
      case kPlain:
        if (budget_ != 0) warnings.push_back("too many codes");
        return;
      case kLzw:
        LzwEnd();
        return;
      default:
        if (run_ != 0)
          warnings.push_back("MPB too many data");
        else if (budget_ != 0)
          warnings.push_back("MPB too many code");
    }
  }

  void FillRow(std::vector<uint16_t>& row) {
    if (g_.bits == 8) {
      for (uint16_t& s : row) s = static_cast<uint16_t>(Byte());
    } else if (g_.bits == 16) {
      for (uint16_t& s : row) {
        unsigned a = Byte();
        unsigned b = Byte();
        s = static_cast<uint16_t>(g_.bigEndian ? a << 8 | b : b << 8 | a);
      }
    } else {
      uint32_t window = 0;
      unsigned have = 0;
      for (uint16_t& s : row) {
        while (have < g_.bits) {
          window = window << 8 | Byte();
          have += 8;
        }
        have -= g_.bits;
        s = static_cast<uint16_t>(window >> have & ((1u << g_.bits) - 1));
      }
    }
  }

  void ShiftIn() {
    bitBuffer_ = bitBuffer_ << 8 | StripByte();
    --budget_;
    bitCount_ += 8;
  }

  unsigned LzwCode() {
    bitCount_ -= static_cast<int32_t>(width_);
    while (bitCount_ < 0) {
      if (budget_ == 0) throw Refused{"LZW too few codes."};
      ShiftIn();
    }
    return bitBuffer_ >> bitCount_ & mask_;
  }

  void LzwString(unsigned c) {
    if (nextCode_ == 4096) throw Refused{"LZW missing clear code."};
    if (c > nextCode_) throw Refused{"LZW bad code."};
    if (c < nextCode_) {
      length_ = 0;
      while (c >= 258) {
        ring_[length_++] = suffix_[c];
        c = prefix_[c];
      }
      ring_[length_++] = static_cast<uint8_t>(c);
      first_ = c;
      ringStart_ = 0;
    } else {
      ringStart_ = ringStart_ == 0 ? 3838 : ringStart_ - 1;
      ring_[ringStart_] = static_cast<uint8_t>(first_);
      ++length_;
    }
    pending_ = length_;
    prefix_[nextCode_] = static_cast<uint16_t>(previous_);
    suffix_[nextCode_] = static_cast<uint8_t>(first_);
    ++nextCode_;
    if (nextCode_ == mask_ && width_ < 12) {
      ++width_;
      mask_ = 2 * mask_ + 1;
    }
  }

  unsigned LzwByte() {
    while (pending_ == 0) {
      unsigned c = LzwCode();
      if (c == 257) throw Refused{"LZW unexpected end of code."};
      if (c == 256) {
        width_ = 9;
        mask_ = 511;
      } else if (previous_ == 256) {
        if (c >= 256) throw Refused{"LZW bad code after clear code."};
        ringStart_ = 0;
        ring_[0] = static_cast<uint8_t>(c);
        length_ = 1;
        first_ = c;
        pending_ = 1;
        nextCode_ = 258;
      } else {
        LzwString(c);
      }
      previous_ = c;
    }
    --pending_;
    unsigned at = ringStart_ + pending_;
    return ring_[at < 3839 ? at : at - 3839];
  }

  bool LzwClearThenEnd() {
    if ((bitBuffer_ >> bitCount_ & mask_) != 256) return false;
    bitCount_ -= 9;
    if (budget_ != static_cast<uint32_t>(-bitCount_ + 7) / 8) return false;
    while (bitCount_ < 0) {
      if (pos_ >= file_.size()) return false;
      ShiftIn();
    }
    return (bitBuffer_ >> bitCount_ & 511) == 257;
  }

  void LzwEnd() {
    if (pending_ > 0) {
      warnings.push_back("LZW too many data");
      return;
    }
    bitCount_ -= static_cast<int32_t>(width_);
    while (bitCount_ < 0 && budget_ > 0) ShiftIn();
    if (budget_ > 0) {
      if (!LzwClearThenEnd()) warnings.push_back("LZW too many code");
      return;
    }
    if (bitCount_ >= 0 && (bitBuffer_ >> bitCount_ & mask_) == 257) return;
    if (bitCount_ >= -1 && (bitBuffer_ >> (bitCount_ + 1) & mask_ >> 1) == 257) return;
    warnings.push_back("LZW missing end of code");
  }

  unsigned PackBitsCode() {
    if (budget_ == 0) throw Refused{"MPB too few codes."};
    --budget_;
    return StripByte();
  }

  unsigned PackBitsByte() {
    if (run_ < 0) {
      ++run_;
      return repeat_;
    }
    if (run_ > 0) {
      --run_;
      return PackBitsCode();
    }
    unsigned h;
    do h = PackBitsCode();
    while (h == 128);
    if (h < 128) {
      run_ = static_cast<int>(h);
      return PackBitsCode();
    }
    repeat_ = static_cast<uint8_t>(PackBitsCode());
    run_ = static_cast<int>(h) - 256;
    return repeat_;
  }

  const std::string& file_;
  const Geometry& g_;
  size_t pos_ = 0;
  uint32_t budget_ = 0;
  uint32_t bitBuffer_ = 0;
  int32_t bitCount_ = 0;
  unsigned width_ = 9, mask_ = 511, previous_ = 256, nextCode_ = 258;
  uint16_t prefix_[4096] = {};
  uint8_t suffix_[4096] = {};
  uint8_t ring_[3839] = {};
  unsigned ringStart_ = 0, length_ = 0, first_ = 0, pending_ = 0;
  int run_ = 0;
  uint8_t repeat_ = 0;
};

// ---- random cases ----------------------------------------------------------------

class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }

 private:
  std::mt19937 engine_;
};

// LZW codes that decode to about `bytes` bytes: byte codes, recent table
// codes and codes that define themselves in a mix chosen per strip, with a
// Clear now and then and when the table is full (but for a few strips,
// which go on without one).
std::vector<unsigned> LzwCodes(Random& random, uint64_t bytes) {
  uint32_t literals = 20 + random.Below(70), recent = random.Below(100 - literals);
  std::vector<unsigned> codes, length(4096);
  if (random.Chance(80)) codes.push_back(256);  // a strip may begin without Clear
  bool fresh = true, clearWhenFull = random.Chance(80);
  unsigned next = 258, previous = 0;
  auto lengthOf = [&](unsigned c) { return c < 256 ? 1u : length[c]; };
  for (uint64_t decoded = 0; decoded < bytes;) {
    unsigned c;
    if (fresh) {
      c = random.Below(256);
      fresh = false;
      next = 258;
    } else if ((next == 4096 && clearWhenFull) || random.Below(3000) == 0) {
      codes.push_back(256);
      fresh = true;
      continue;
    } else {
      uint32_t r = random.Below(100);
      if (r < literals || next == 258 || next == 4096)
        c = random.Below(256);
      else if (r < literals + recent)
        c = next - 1 - random.Below(next - 258 < 64 ? next - 258 : 64);
      else
        c = next;
      if (next < 4096) length[next++] = lengthOf(previous) + 1;
    }
    decoded += lengthOf(c);
    previous = c;
    codes.push_back(c);
  }
  if (random.Chance(85)) codes.push_back(257);
  return codes;
}

std::string RandomBytes(Random& random, uint64_t n) {
  std::string s;
  for (uint64_t i = 0; i < n; ++i) s += static_cast<char>(random.Below(256));
  return s;
}

// PackBits runs that give `bytes` bytes.
std::string PackBitsData(Random& random, uint64_t bytes) {
  std::string s;
  for (uint64_t given = 0; given < bytes;) {
    uint32_t r = random.Below(100);
    uint64_t left = bytes - given;
    if (r < 3) {
      s += static_cast<char>(128);
    } else if (r < 50 || left == 1) {
      uint32_t n = 1 + random.Below(left < 128 ? static_cast<uint32_t>(left) : 128);
      s += static_cast<char>(n - 1);
      s += RandomBytes(random, n);
      given += n;
    } else {
      uint32_t n = 2 + random.Below(left < 128 ? static_cast<uint32_t>(left) - 1 : 127);
      s += static_cast<char>(257 - n);
      s += static_cast<char>(random.Below(256));
      given += n;
    }
  }
  return s;
}

// One strip's data for `bytes` decoded bytes, maybe cut, padded or corrupted.
std::string StripData(Random& random, unsigned compression, uint64_t bytes) {
  uint64_t want = random.Chance(10) ? bytes + 1 + random.Below(40) : bytes;
  std::string s;
  if (compression == kPlain) {
    s = RandomBytes(random, want);
  } else if (compression == kPackBits) {
    s = PackBitsData(random, want);
  } else {
    std::vector<unsigned> codes = LzwCodes(random, want);
    if (codes.size() > 2 && random.Chance(15)) {
      // A code replaced by any value: a bad code, an End or a Clear too early.
      uint32_t at = 1 + random.Below(static_cast<uint32_t>(codes.size() - 1));
      uint32_t r = random.Below(4);
      codes[at] = r == 0 ? 257 : r == 1 ? 256 : random.Below(4096);
    }
    s = LzwStrip(codes);
  }
  if (!s.empty() && random.Chance(12)) s.resize(s.size() - 1 - random.Below(s.size() < 3 ? 1 : 3));
  if (random.Chance(8)) s += RandomBytes(random, 1 + random.Below(5));
  return s;
}

struct Case {
  std::string file;
  Geometry geometry;
};

Case MakeCase(unsigned seed) {
  Random random(seed);
  Geometry g;
  uint32_t r = random.Below(100);
  g.compression = r < 55 ? kLzw : r < 80 ? kPlain : kPackBits;
  r = random.Below(100);
  g.bits = r < 35 ? 16 : r < 60 ? 8 : 1 + random.Below(16);
  g.bigEndian = random.Chance(40);
  g.fillOrder2 = random.Chance(20);
  g.predictor = random.Chance(20) ? 2 : 1;
  bool large = random.Chance(8);  // strips beyond one read-ahead block
  g.width = large ? 20000 + random.Below(30000) : 1 + random.Below(400);
  g.height = 1 + random.Below(large ? 5 : 9);
  g.rowsPerStrip = 1 + random.Below(g.height + 1);
  uint64_t rowBytes = (uint64_t{g.width} * g.bits + 7) / 8;
  uint32_t strips = (g.height - 1) / g.rowsPerStrip + 1;

  std::vector<std::string> data;
  for (uint32_t k = 0; k < strips; ++k) {
    uint32_t rows = k + 1 < strips ? g.rowsPerStrip : g.height - k * g.rowsPerStrip;
    data.push_back(StripData(random, g.compression, rows * rowBytes));
  }
  // Now and then the last strip lies past the directory, at the end of the
  // file, which stops short of its byte count.
  bool pastTheEnd = random.Chance(6) && !data.back().empty();
  std::string last;
  if (pastTheEnd) std::swap(last, data.back());

  g.offsets = StripOffsets(data);
  for (const std::string& s : data) g.counts.push_back(static_cast<uint32_t>(s.size()));
  TiffImage image = GrayImage(g.width, g.height, g.bits, data, g.compression, g.rowsPerStrip);
  image.bigEndian = g.bigEndian;
  if (g.fillOrder2) image.fields.push_back({266, kShort, 1, {2}, ""});
  if (g.predictor == 2) image.fields.push_back({317, kShort, 1, {2}, ""});
  image.stripTables = false;
  auto tables = [&] {
    image.fields.push_back({273, kLong, strips, g.offsets, ""});
    image.fields.push_back({279, kLong, strips, g.counts, ""});
  };
  if (pastTheEnd) {
    g.counts.back() = static_cast<uint32_t>(last.size());
    tables();
    // The size does not depend on the values of the tables.
    g.offsets.back() = static_cast<uint32_t>(TiffBytes(image).size());
    image.fields.resize(image.fields.size() - 2);
  }
  tables();
  std::string file = TiffBytes(image);
  if (pastTheEnd) file += last.substr(0, last.size() - 1 - random.Below(last.size() < 4 ? 1 : 4));
  return {file, g};
}

// An uncompressed little-endian 16-bit image of the samples.
std::string PlainImage(const std::vector<std::vector<uint16_t>>& rows, uint32_t width) {
  std::string bytes = SampleBytes(rows, 16);
  TiffImage image = GrayImage(width, static_cast<uint32_t>(rows.size()), 16, {bytes});
  return TiffBytes(image);
}

constexpr unsigned kCases = 400;

class ReferenceCase : public ::testing::TestWithParam<unsigned> {};

TEST_P(ReferenceCase, SameSamplesWarningsAndMessage) {
  Case c = MakeCase(GetParam());
  TempDir dir;
  std::string path = dir.Path("case.tif"), expected = dir.Path("expected.tif");
  WriteFile(path, c.file);
  Reference reference(c.file, c.geometry);
  std::string err;
  int status = 0;
  try {
    WriteFile(expected, PlainImage(reference.Rows(), c.geometry.width));
  } catch (const Refused& refused) {
    reference.warnings.push_back(refused.message);
    status = 1;
  }
  for (size_t i = 0; i < reference.warnings.size(); ++i) {
    bool message = status == 1 && i + 1 == reference.warnings.size();
    err += path + " : " + reference.warnings[i] + (message ? "\n" : " (warning).\n");
  }

  RunResult r = ::Run("shiftmatch", {path, "0", "1", expected, "0", "1", "0", "0", "0", "0"});
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.out, status == 0 ? "0\t0\t0.000000\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Random, ReferenceCase, ::testing::Range(0u, kCases));

// The cases are what the test is worth: among them, images that load with
// strips longer than a read-ahead block, and every way of failing and
// warning that strip data can give.
TEST(ReferenceCases, CoverEveryOutcome) {
  std::vector<std::string> seen;
  bool largeLoaded = false;
  for (unsigned seed = 0; seed < kCases; ++seed) {
    Case c = MakeCase(seed);
    Reference reference(c.file, c.geometry);
    try {
      reference.Rows();
      largeLoaded = largeLoaded || c.geometry.width >= 20000;
    } catch (const Refused& refused) {
      seen.push_back(refused.message);
    }
    seen.insert(seen.end(), reference.warnings.begin(), reference.warnings.end());
  }
  EXPECT_TRUE(largeLoaded);
  for (const char* outcome :
       {"unexpected end of file.", "too few codes.", "LZW too few codes.",
        "LZW unexpected end of code.", "LZW bad code after clear code.", "LZW bad code.",
        "LZW missing clear code.", "MPB too few codes.", "too many codes", "LZW too many data",
        "LZW too many code", "LZW missing end of code", "MPB too many data", "MPB too many code"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), outcome), seen.end()) << outcome;
}

}  // namespace
