/*
 * Builds TIFF files in memory so that a test controls their bytes. TiffBytes appends a header with
 * a zero directory offset, the strips and then the directories to one string, so the string's size
 * at any moment is the file offset of whatever comes next. Offsets that are known only later are
 * patched in by SetLong. The other functions edit the field list beforehand or make strip data:
 * LzwWidths feeds PackCodes, while SampleBytes and Hex work alone.
 */
#include "tiffbytes.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

void Put(std::string& out, uint32_t value, int size, bool big) {
  for (int i = 0; i < size; ++i) {
    // For 0x1234 in two bytes, big-endian shifts by 8 then 0 and gives 12 34; little-endian shifts
    // by 0 then 8 and gives 34 12.
    int shift = big ? 8 * (size - 1 - i) : 8 * i;
    out += static_cast<char>(value >> shift & 0xFF);
  }
}

// The value bytes of a field in the file's byte order.
std::string ValueBytes(const Field& f, bool big) {
  if (!f.bytes.empty()) return f.bytes;
  std::string out;
  for (uint32_t v : f.values) Put(out, v, f.type == kShort ? 2 : 4, big);
  return out;
}

// One directory at the end of `out`, the values that do not fit in their
// entries in front of it; gives the directory's offset and that of its
// next-directory link.
std::pair<uint32_t, size_t> PutDirectory(std::string& out, const std::vector<Field>& fields,
                                         bool big) {
  std::vector<std::string> values;
  std::vector<uint32_t> offsets;
  for (const Field& f : fields) {
    values.push_back(ValueBytes(f, big));
    offsets.push_back(static_cast<uint32_t>(out.size()));
    if (values.back().size() > 4) {
      out += values.back();
      // The pad keeps the next value and the directory itself on an even offset, as TIFF requires.
      // It is not part of the field's count.
      if (out.size() % 2) out += '\0';
    }
  }
  uint32_t at = static_cast<uint32_t>(out.size());
  Put(out, static_cast<uint32_t>(fields.size()), 2, big);
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    Put(out, f.tag, 2, big);
    Put(out, f.type, 2, big);
    Put(out, f.count, 4, big);
    if (values[i].size() > 4) {
      Put(out, offsets[i], 4, big);
    } else {
      std::string v = values[i];
      // Short values are left-justified in the entry's four bytes whatever the byte order: a
      // big-endian SHORT 1 becomes 00 01 00 00, not 00 00 00 01.
      v.resize(4, '\0');
      out += v;
    }
  }
  size_t link = out.size();
  Put(out, 0, 4, big);
  return {at, link};
}

void SetLong(std::string& out, size_t at, uint32_t value, bool big) {
  std::string v;
  Put(v, value, 4, big);
  out.replace(at, 4, v);
}

}  // namespace

TiffImage GrayImage(uint32_t width, uint32_t height, unsigned bits,
                    const std::vector<std::string>& strips, unsigned compression,
                    uint32_t rowsPerStrip) {
  TiffImage image;
  image.strips = strips;
  image.fields = {{256, kLong, 1, {width}, ""},
                  {257, kLong, 1, {height}, ""},
                  {258, kShort, 1, {bits}, ""},
                  {259, kShort, 1, {compression}, ""},
                  {262, kShort, 1, {1}, ""}};
  if (rowsPerStrip) image.fields.push_back({278, kLong, 1, {rowsPerStrip}, ""});
  return image;
}

void SetField(TiffImage& image, const Field& field) {
  for (Field& f : image.fields) {
    if (f.tag == field.tag) {
      f = field;
      return;
    }
  }
  image.fields.push_back(field);
}

void DropField(TiffImage& image, unsigned tag) {
  image.fields.erase(std::remove_if(image.fields.begin(), image.fields.end(),
                                    [tag](const Field& f) { return f.tag == tag; }),
                     image.fields.end());
}

std::vector<uint32_t> StripOffsets(const std::vector<std::string>& strips) {
  std::vector<uint32_t> offsets;
  // This must match how TiffBytes lays out the strips, with no padding between them: sizes 5 and 3
  // give offsets 8 and 13.
  uint32_t at = 8;
  for (const std::string& s : strips) {
    offsets.push_back(at);
    at += static_cast<uint32_t>(s.size());
  }
  return offsets;
}

std::string TiffBytes(const TiffImage& image) {
  bool big = image.bigEndian;
  std::string out = big ? "MM" : "II";
  Put(out, 42, 2, big);
  Put(out, 0, 4, big);
  for (const std::string& s : image.strips) out += s;
  if (out.size() % 2) out += '\0';

  std::vector<Field> fields = image.fields;
  if (image.stripTables) {
    std::vector<uint32_t> offsets = StripOffsets(image.strips), counts;
    for (const std::string& s : image.strips) counts.push_back(static_cast<uint32_t>(s.size()));
    uint32_t n = static_cast<uint32_t>(image.strips.size());
    fields.push_back({273, image.stripType, n, offsets, ""});
    fields.push_back({279, image.stripType, n, counts, ""});
  }
  auto [first, link] = PutDirectory(out, fields, big);
  SetLong(out, 4, first, big);
  // PutDirectory grows the string before SetLong runs. The link is an index and not a pointer, so
  // it still finds its place afterwards.
  if (!image.second.empty()) SetLong(out, link, PutDirectory(out, image.second, big).first, big);
  return out;
}

std::string PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
  std::string out;
  uint64_t bits = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    // At most 7 bits wait here from earlier codes. A code must fit its width, or it would change
    // the bits of the one before. Codes 256 and 65 at 9 bits each give 80 10 40, the last byte
    // holding two code bits and six zeros.
    bits = bits << width | code;
    count += static_cast<int>(width);
    while (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  if (count > 0) out += static_cast<char>(bits << (8 - count) & 0xFF);
  return out;
}

std::vector<std::pair<unsigned, unsigned>> LzwWidths(const std::vector<unsigned>& codes) {
  std::vector<std::pair<unsigned, unsigned>> out;
  bool fresh = true;  // the next code is the first after a Clear (or of the strip)
  unsigned next = 258;
  for (unsigned c : codes) {
    // The width is chosen before the code is looked at, so a Clear is still written at the width
    // in force. The first code after a Clear leaves next at 258 and each later one adds 1, so the
    // 255th code after it meets next = 511 and is the first with 10 bits.
    unsigned width = fresh ? 9 : next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9;
    out.push_back({c, width});
    if (c == 256) {
      fresh = true;
    } else if (c == 257) {
      // End: nothing follows in a well-formed strip.
    } else if (fresh) {
      fresh = false;
      next = 258;
    } else if (next < 4096) {
      ++next;
    }
  }
  return out;
}

std::string LzwStrip(const std::vector<unsigned>& codes) {
  return PackCodes(LzwWidths(codes));
}

std::vector<unsigned> LzwLiterals(unsigned entries) {
  std::vector<unsigned> codes = {256};
  for (unsigned i = 0; i <= entries; ++i) codes.push_back(i % 256);
  return codes;
}

std::string SampleBytes(const std::vector<std::vector<uint16_t>>& rows, unsigned bits,
                        bool bigEndian) {
  std::string out;
  for (const std::vector<uint16_t>& row : rows) {
    if (bits == 8 || bits == 16) {
      for (uint16_t v : row) Put(out, v, bits / 8, bigEndian);
      continue;
    }
    uint32_t window = 0;
    unsigned have = 0;
    for (uint16_t v : row) {
      window = window << bits | v;
      // Bits already written stay in the window until they are shifted out, and the mask hides
      // them. With 12-bit samples ABC and DEF, AB goes out first and four bits wait; then CD and
      // EF follow.
      for (have += bits; have >= 8; have -= 8)
        out += static_cast<char>(window >> (have - 8) & 0xFF);
    }
    if (have > 0) out += static_cast<char>(window << (8 - have) & 0xFF);
  }
  return out;
}

std::string Hex(const std::string& digits) {
  std::string out;
  // Holds the first digit of a pair, or -1 between pairs, so white space may also stand inside a
  // pair.
  int high = -1;
  for (char c : digits) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    if (v < 0 || v > 15) throw std::invalid_argument("not a hex digit");
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high << 4 | v);
      high = -1;
    }
  }
  return out;
}
