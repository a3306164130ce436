/*
 * Builds reference TIFF bytes and LZW code streams for tests, and takes finished files and strips
 * apart for checking. Going out, samples become row bytes, rows join into strips, strips are
 * optionally LZW coded, and the file is laid down as header, description, strips, strip tables and
 * IFD. Coming in, the decoder rebuilds the string table from the codes alone, and mismatches with
 * libtiff's reading are reported through GoogleTest. The functions share no state, but encoder and
 * decoder must switch code width at the same code, so their limits have to change together.
 */
#include "graytiff_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace {

void Add16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8 & 0xFF));
}

void Add32(std::string& s, uint32_t v) {
  Add16(s, v & 0xFFFF);
  Add16(s, v >> 16);
}

// A 16-bit value also goes through Add32: little-endian order puts its two bytes first in the
// value field, where TIFF wants them.
void AddEntry(std::string& s, unsigned tag, unsigned type, uint32_t count, uint32_t value) {
  Add16(s, tag);
  Add16(s, type);
  Add32(s, count);
  Add32(s, value);
}

// nextFree is the encoder's next unassigned code: 511 still gives 9 bits, 512 gives 10.
int Width(uint32_t nextFree) {
  return nextFree < 512 ? 9 : nextFree < 1024 ? 10 : nextFree < 2048 ? 11 : 12;
}

}  // namespace

std::string PackRow(const std::vector<uint16_t>& samples, int bits) {
  std::string out;
  if (bits == 8 || bits == 16 || bits == 32) {
    for (uint16_t s : samples) {
      // Whole-byte samples are stored low byte first, so 0x1234 at 16 bits becomes 34 12. At 32
      // bits the upper two bytes are zero, because a sample has only 16 bits.
      for (int b = 0; b < bits / 8; ++b) out.push_back(static_cast<char>(b < 2 ? s >> (8 * b) : 0));
    }
    return out;
  }
  // Bit by bit, most significant first.
  std::vector<int> stream;
  for (uint16_t s : samples) {
    // Bits above the sample depth are dropped. At 12 bits, 0xABC and 0x123 become AB C1 23;
    // padding comes only at the row's end, so each row starts on a byte.
    for (int b = bits - 1; b >= 0; --b) stream.push_back(b < 16 ? s >> b & 1 : 0);
  }
  while (stream.size() % 8 != 0) stream.push_back(0);
  for (size_t i = 0; i < stream.size(); i += 8) {
    int byte = 0;
    for (int k = 0; k < 8; ++k) byte = byte << 1 | stream[i + k];
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

// Greedy matching: w is the code of the longest string matched so far, and a table key is that
// code plus one more byte. Empty data yields just the two control codes, both 9 bits wide.
std::vector<LzwCode> LzwCodes(const std::string& data) {
  std::vector<LzwCode> codes{{256, 9}};
  std::map<std::pair<uint32_t, unsigned char>, uint32_t> table;
  uint32_t next = 258;
  bool started = false;
  uint32_t w = 0;
  for (char ch : data) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!started) {
      w = c;
      started = true;
      continue;
    }
    auto found = table.find({w, c});
    if (found != table.end()) {
      w = found->second;
      continue;
    }
    codes.push_back({w, Width(next)});
    // The string that would become entry 4094 is not stored; Clear goes out at 12 bits instead,
    // and numbering restarts at 258 with 9-bit codes. The pending byte c survives the reset as the
    // new w.
    if (next == 4094) {
      codes.push_back({256, 12});
      table.clear();
      next = 258;
    } else {
      table[{w, c}] = next++;
    }
    w = c;
  }
  // next advances although no string is stored, since the decoder adds an entry for this code too.
  // With next at 511, the last data code takes 9 bits and EndOfInformation 10.
  if (started) codes.push_back({w, Width(next++)});
  codes.push_back({257, Width(next)});
  return codes;
}

std::string PackCodes(const std::vector<LzwCode>& codes) {
  std::string out;
  uint64_t pending = 0;
  int count = 0;
  for (const LzwCode& c : codes) {
    for (int b = c.width - 1; b >= 0; --b) {
      // pending is never cleared; older bits just move up, and the mask keeps the latest eight.
      // Clear and EndOfInformation at 9 bits each pack to 80 40 40.
      pending = pending << 1 | (c.code >> b & 1);
      if (++count == 8) {
        out.push_back(static_cast<char>(pending & 0xFF));
        count = 0;
      }
    }
  }
  if (count > 0) out.push_back(static_cast<char>(pending << (8 - count) & 0xFF));
  return out;
}

LzwDecoded DecodeLzw(const std::string& strip) {
  LzwDecoded d;
  size_t bit = 0;
  auto read = [&](int width) {
    uint32_t v = 0;
    for (int k = 0; k < width; ++k, ++bit) {
      unsigned byte = static_cast<unsigned char>(strip[bit / 8]);
      v = v << 1 | (byte >> (7 - bit % 8) & 1);
    }
    return v;
  };
  std::vector<std::string> table;
  auto reset = [&] {
    table.clear();
    for (int c = 0; c < 256; ++c) table.push_back(std::string(1, static_cast<char>(c)));
    // These two placeholders keep indexes equal to codes, so the first learned string lands at
    // 258.
    table.push_back("");  // Clear
    table.push_back("");  // EndOfInformation
  };
  reset();
  int width = 9;
  bool haveOld = false;
  uint32_t old = 0;
  for (;;) {
    // Checked before each read, because read itself indexes the strip without a bounds test.
    if (bit + width > strip.size() * 8) {
      d.fault = "no end code";
      return d;
    }
    uint32_t code = read(width);
    d.codes.push_back({code, width});
    if (code == 257) break;
    if (code == 256) {
      reset();
      width = 9;
      haveOld = false;
      continue;
    }
    std::string entry;
    if (!haveOld) {
      if (code > 255) {
        d.fault = "string code right after Clear";
        return d;
      }
      entry = table[code];
    } else {
      if (code < table.size()) {
        entry = table[code];
      } else if (code == table.size()) {
        // The code names the entry about to be added, which must be the old string plus its own
        // first byte. "AAA" is coded as 65, 258: at 258 the table has 258 entries, so the result
        // is "AA".
        entry = table[old] + table[old][0];
      } else {
        d.fault = "code beyond the table";
        return d;
      }
      table.push_back(table[old] + entry[0]);
      // After the same code, this table is one entry shorter than the encoder's, hence the + 1:
      // size 511 here matches next at 512 there, and both go to 10 bits.
      if (table.size() + 1 >= (size_t{1} << width) && width < 12) ++width;
    }
    if (table.size() > 4096) {
      d.fault = "table overflow";
      return d;
    }
    d.data += entry;
    old = code;
    haveOld = true;
  }
  d.consumed = (bit + 7) / 8;
  return d;
}

// Needs at least one row, and a first row that isn't empty, since its length sets the width and
// rowBytes is a divisor.
std::string ExpectedTiff(int bits, const Samples& rows, const char* description, bool lzw) {
  uint64_t width = rows[0].size();
  uint64_t height = rows.size();
  uint64_t rowBytes = (width * bits + 7) / 8;
  // A strip holds as many whole rows as fit in 8192 bytes, or one longer row. 70 samples of 12
  // bits take 105 bytes, giving 78 rows.
  uint64_t rowsPerStrip = rowBytes > 8192 ? 1 : 8192 / rowBytes;
  std::vector<std::string> strips;
  for (uint64_t r = 0; r < height; ++r) {
    if (r % rowsPerStrip == 0) strips.emplace_back();
    strips.back() += PackRow(rows[r], bits);
  }
  if (lzw) {
    for (auto& s : strips) s = LzwStrip(s);
  }

  std::string file = "II";
  Add16(file, 42);
  // Placeholder for the IFD offset, filled in once the data before the IFD has been laid down.
  Add32(file, 0);
  // The length counts the terminating NUL, so up to three characters fit in the entry itself.
  size_t l = description ? std::strlen(description) + 1 : 0;
  if (l > 4) {
    file.append(description, l);
    if (l % 2) file.push_back('\0');
  }
  std::vector<uint32_t> offsets;
  for (const auto& s : strips) {
    offsets.push_back(static_cast<uint32_t>(file.size()));
    file += s;
    // The pad byte keeps the next offset even and is left out of the strip's byte count.
    if (s.size() % 2) file.push_back('\0');
  }
  uint32_t tables = static_cast<uint32_t>(file.size());
  uint32_t n = static_cast<uint32_t>(strips.size());
  if (n > 1) {
    for (uint32_t o : offsets) Add32(file, o);
    for (const auto& s : strips) Add32(file, static_cast<uint32_t>(s.size()));
  }
  uint32_t ifd = static_cast<uint32_t>(file.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<char>(ifd >> (8 * i));

  // This count must match the entries written below, which stay in ascending tag order as TIFF
  // requires.
  Add16(file, description ? 11 : 10);
  AddEntry(file, 256, width > 65535 ? 4 : 3, 1, static_cast<uint32_t>(width));
  AddEntry(file, 257, height > 65535 ? 4 : 3, 1, static_cast<uint32_t>(height));
  AddEntry(file, 258, 3, 1, bits);
  AddEntry(file, 259, 3, 1, lzw ? 5 : 1);
  AddEntry(file, 262, 3, 1, bits == 1 ? 0 : 1);
  if (description) {
    std::string field(4, '\0');
    if (l <= 4) std::memcpy(&field[0], description, l);
    Add16(file, 270);
    Add16(file, 2);
    Add32(file, static_cast<uint32_t>(l));
    if (l > 4) {
      Add32(file, 8);
    } else {
      file += field;
    }
  }
  AddEntry(file, 273, 4, n, n == 1 ? offsets[0] : tables);
  AddEntry(file, 277, 3, 1, 1);
  AddEntry(file, 278, 4, 1, static_cast<uint32_t>(rowsPerStrip));
  // A single strip has its offset and size in the entries themselves. With more, the sizes follow
  // the n four-byte offsets: for three strips, at tables + 12.
  AddEntry(file, 279, 4, n, n == 1 ? static_cast<uint32_t>(strips[0].size()) : tables + 4 * n);
  AddEntry(file, 284, 3, 1, 1);
  Add32(file, 0);
  return file;
}

uint32_t Le32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

static unsigned Le16At(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

Layout ParseLayout(const std::string& bytes) {
  Layout layout;
  if (bytes.size() < 8) return layout;
  layout.ifd = Le32At(bytes, 4);
  // The ull constants make the sums 64-bit, so a huge offset can't wrap around and pass. On a
  // failed check, ok stays false and entries stays empty.
  if (layout.ifd + 2ull > bytes.size()) return layout;
  unsigned n = Le16At(bytes, layout.ifd);
  if (layout.ifd + 2ull + 12ull * n + 4 > bytes.size()) return layout;
  for (unsigned e = 0; e < n; ++e) {
    size_t at = layout.ifd + 2 + 12 * e;
    layout.entries.push_back({static_cast<uint16_t>(Le16At(bytes, at)),
                              static_cast<uint16_t>(Le16At(bytes, at + 2)), Le32At(bytes, at + 4),
                              Le32At(bytes, at + 8)});
  }
  layout.next = Le32At(bytes, layout.ifd + 2 + 12 * n);
  layout.ok = true;
  return layout;
}

IfdEntry EntryOf(const Layout& layout, uint16_t tag) {
  for (const IfdEntry& e : layout.entries) {
    if (e.tag == tag) return e;
  }
  // ADD_FAILURE lets the test go on, so a zeroed entry is returned; a fatal ASSERT works only in
  // void functions.
  ADD_FAILURE() << "no entry of tag " << tag;
  return {tag, 0, 0, 0};
}

void ExpectImage(const LibtiffImage& image, int bits, const Samples& rows, const char* description,
                 uint16_t compression) {
  ASSERT_TRUE(image.opened);
  EXPECT_EQ(image.messages, "");
  EXPECT_EQ(image.width, rows[0].size());
  EXPECT_EQ(image.height, rows.size());
  EXPECT_EQ(image.bits, bits);
  EXPECT_EQ(image.compression, compression);
  EXPECT_EQ(image.photometric, bits == 1 ? 0 : 1);
  EXPECT_EQ(image.samplesPerPixel, 1);
  EXPECT_EQ(image.planar, 1);
  EXPECT_FALSE(image.moreDirectories);
  EXPECT_EQ(image.hasDescription, description != nullptr);
  if (description) {
    EXPECT_EQ(image.description, description);
  }
  // Fatal, because the loop indexes image.rows by the expected row count. It leaves only this
  // function, and the calling test continues.
  ASSERT_EQ(image.rows.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<uint32_t> want(rows[r].begin(), rows[r].end());
    if (image.rows[r] != want) {
      ADD_FAILURE() << "row " << r << " differs";
      return;
    }
  }
}

std::string Hex(const std::string& bytes) {
  std::string out;
  // Two digits, a space and the NUL.
  char b[4];
  for (char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(c));
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}
