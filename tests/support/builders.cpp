/*
 * Builds in memory the bytes that tests hand to the programs, and takes projection bytes apart
 * again. A frame is a 64-byte header, a comment and the pixels, low byte first; a projection or an
 * array is one line of sizes followed by raw doubles. The values are not checked against the
 * sizes, so a file shorter or longer than its header announces can be made.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "support.h"

namespace {

void Put16(std::string& s, size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

}  // namespace

std::string FrameHeaderBytes(const FrameFields& fields) {
  std::string h(64, '\0');
  // Filler for the offsets no field covers. The top bits of 0xA5 survive the XOR with an index
  // below 64, so no filler byte is zero and a reader that takes a wrong offset gets junk; offset 8
  // holds 0xAD.
  for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<char>(0xA5 ^ i);
  for (size_t i = 0; i < 2; ++i) h[i] = i < fields.magic.size() ? fields.magic[i] : '\0';
  Put16(h, 2, fields.commentLength);
  Put16(h, 4, fields.width);
  Put16(h, 6, fields.height);
  Put16(h, 12, fields.pixelType);
  Put32(h, 14, fields.numOfImages);
  Put16(h, 18, fields.remChannels);
  return h;
}

static std::string Comment(unsigned length) {
  std::string c(length, '\0');
  for (unsigned i = 0; i < length; ++i) c[i] = static_cast<char>('a' + i % 26);
  return c;
}

std::string FrameBytes(const FrameFields& fields, const std::vector<uint16_t>& pixels) {
  std::string s = FrameHeaderBytes(fields) + Comment(fields.commentLength);
  for (uint16_t p : pixels) {
    s.push_back(static_cast<char>(p & 0xFF));
    s.push_back(static_cast<char>(p >> 8));
  }
  return s;
}

std::string RawFrameBytes(const FrameFields& fields, uint64_t pixelBytes) {
  std::string s = FrameHeaderBytes(fields) + Comment(fields.commentLength);
  // The step 7 is odd, so the pattern 3, 10, 17 runs through all 256 byte values before it
  // repeats.
  for (uint64_t i = 0; i < pixelBytes; ++i) s.push_back(static_cast<char>(i * 7 + 3));
  return s;
}

std::string DoubleBytes(const std::vector<double>& values) {
  std::string s(values.size() * sizeof(double), '\0');
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(&s[0], values.data(), s.size());
  return s;
}

std::vector<double> BytesToDoubles(const std::string& bytes) {
  // Rounds down: 20 bytes give two values and the last four are dropped, so callers check the
  // remainder themselves.
  std::vector<double> v(bytes.size() / sizeof(double));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

std::string ProjectionLine(int width, int height, int projections) {
  char line[64];
  std::snprintf(line, sizeof line, "%d\t%d\t%d\n", width, height, projections);
  return line;
}

std::string ProjectionBytes(int width, int height, int projections,
                            const std::vector<double>& values) {
  return ProjectionLine(width, height, projections) + DoubleBytes(values);
}

Projection ParseProjection(const std::string& bytes) {
  Projection p;
  size_t nl = bytes.find('\n');
  if (nl == std::string::npos) {
    ADD_FAILURE() << "projection file without a header line";
    return p;
  }
  p.headerLine = bytes.substr(0, nl + 1);
  char check[64];
  if (std::sscanf(p.headerLine.c_str(), "%d\t%d\t%d\n", &p.width, &p.height, &p.projections) != 3) {
    ADD_FAILURE() << "bad header line: " << p.headerLine;
    return p;
  }
  // A tab in sscanf's format matches any blanks, so "2 3 2" gets past it too; printing the numbers
  // again and comparing catches that.
  std::snprintf(check, sizeof check, "%d\t%d\t%d\n", p.width, p.height, p.projections);
  if (p.headerLine != check) ADD_FAILURE() << "header line not in \"%d\\t%d\\t%d\\n\" form";
  std::string data = bytes.substr(nl + 1);
  p.values = BytesToDoubles(data);
  p.trailingBytes = data.size() % sizeof(double);
  return p;
}

std::string ArrayLine(int width, int height) {
  char line[64];
  std::snprintf(line, sizeof line, "%d\t%d\n", width, height);
  return line;
}

std::string ArrayBytes(int width, int height, const std::vector<double>& values) {
  return ArrayLine(width, height) + DoubleBytes(values);
}

std::vector<double> UniformValues(size_t count, uint32_t seed, double low, double high) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> uniform(low, high);
  std::vector<double> v(count);
  for (double& x : v) x = uniform(gen);
  return v;
}
