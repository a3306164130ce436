// What projraster and gridraster leave, pinned: for a few projections of
// awkward shapes, at every bit width and with both scales, a hash of every
// TIFF file written, the standard output, the standard error and the exit
// status, against the hashes that the programs gave before their encoder,
// packing and mapping were rewritten for speed. The other tests compare the
// files with the layout rules and a plain encoder; these catch any change at
// all, in a code stream, a sample or a line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace {

enum class Kind {
  kNoise,     // values all over a range
  kSmooth,    // a ramp with a little noise in its lowest bits, like a projection
  kConstant,  // one value throughout
  kSpecial,   // noise with not-a-number, infinities, zeros of both signs and huge values
};

struct Shape {
  const char* name;
  int width;
  int height;
  int projections;
  Kind kind;
  // The hashes of the 16 runs, bits 1 to 16, of each form.
  uint64_t projrasterAutomatic;
  uint64_t projrasterFixed;
  uint64_t gridrasterAutomatic;
  uint64_t gridrasterFixed;
};

// Numbers from a fixed generator, so that every build makes the same
// values; they are multiples of 1/64 or 1/256, exact in a double and
// printed alike everywhere.
struct Generator {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

std::vector<double> Values(const Shape& s) {
  Generator g{static_cast<uint32_t>(s.width * 7919 + s.height)};
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {
      std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0, 1e300, -1e300};
  size_t n = static_cast<size_t>(s.width) * s.height * s.projections;
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) {
    size_t x = i % s.width;
    size_t y = i / s.width;
    switch (s.kind) {
      case Kind::kNoise:
        v[i] = g.Next() % 100000 / 64.0 - 300;
        break;
      case Kind::kSmooth:
        v[i] = x * 0.25 + y * 0.5 - 7 + g.Next() % 64 / 256.0;
        break;
      case Kind::kConstant:
        v[i] = 2.5;
        break;
      case Kind::kSpecial: {
        uint32_t r = g.Next();
        v[i] = r % 7 == 0 ? special[r / 7 % 7] : r % 4000 / 64.0 - 30;
        break;
      }
    }
  }
  return v;
}

uint64_t Fnv1a(uint64_t hash, const std::string& bytes) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211u;
  return hash;
}

constexpr uint64_t kFnvStart = 14695981039346656037u;

// Adds one run, and the files it was to write, to the hash.
uint64_t AddRun(uint64_t hash, const RunResult& r, const TempDir& dir,
                const std::vector<std::string>& files) {
  EXPECT_EQ(r.status, 0) << r.err;
  hash = Fnv1a(hash, std::to_string(r.status) + "|" + r.out + "|" + r.err + "|");
  for (const std::string& name : files) {
    std::string path = dir.Path(name);
    hash = Fnv1a(hash, FileExists(path) ? ReadFile(path) : "(none)");
    std::remove(path.c_str());
  }
  return hash;
}

std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llxu", static_cast<unsigned long long>(v));
  return text;
}

const Shape kShapes[] = {
    // Rows of exactly one strip at 16 bits, two at 8.
    {"RowsFillingAStrip", 4096, 3, 1, Kind::kSmooth, 0xbb0dd056b25ef7b4u, 0x340365ad2232e5edu,
     0xf1b120522893aa34u, 0xc60ce3a5e203f5b5u},
    {"WidthOne", 1, 300, 1, Kind::kNoise, 0x0c15a79e33eb1745u, 0x3680663217cd8aafu,
     0x5ce539dc334f0a97u, 0x849d86bd66618870u},
    // Many strips, with table resets inside them, and a second projection.
    {"ManyStrips", 333, 97, 2, Kind::kNoise, 0x2ec14f3514dacc59u, 0xdf2496806347c033u,
     0xe68c641ed0150cf8u, 0xa2ffe1e747393877u},
    {"RowLongerThanAStrip", 5000, 2, 1, Kind::kSmooth, 0x143b567ff0a3eacau, 0xd7e83a26f020dc7fu,
     0x57a1c7c73f814463u, 0xe94ca69d18ceed75u},
    {"Constant", 64, 64, 1, Kind::kConstant, 0xb8cc06b75bacb773u, 0x208254c17656ce6eu,
     0x30e9c7dcc76d8853u, 0x63a08c1d50cf4ac3u},
    {"SpecialValues", 50, 40, 1, Kind::kSpecial, 0x29bedaafa37775d9u, 0xd71e725dbddea8aeu,
     0xa7bdd1f2fe37c83fu, 0x209703c824f5cac7u},
    {"NoisyImage", 700, 300, 1, Kind::kNoise, 0x7edcd2ab94b99df8u, 0x0926efa2341232d7u,
     0x767223f428040c7du, 0xc33c2ebee9d0090du},
};

// Failures name the shape rather than dumping its bytes.
void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.name;
}

class Pinned : public ::testing::TestWithParam<Shape> {};

TEST_P(Pinned, Outputs) {
  const Shape& s = GetParam();
  TempDir dir;
  std::string xp = dir.Path("xp.bin");
  WriteFile(xp, ProjectionBytes(s.width, s.height, s.projections, Values(s)));
  std::vector<std::string> images;
  for (int p = 0; p < s.projections; ++p) images.push_back("p" + std::to_string(p) + ".tif");
  std::string pattern = dir.Path("p%d.tif");
  std::string grid = dir.Path("g.tif");

  uint64_t projAuto = kFnvStart, projFixed = kFnvStart;
  uint64_t gridAuto = kFnvStart, gridFixed = kFnvStart;
  for (int bits = 1; bits <= 16; ++bits) {
    std::string b = std::to_string(bits);
    projAuto = AddRun(projAuto, ::Run("projraster", {xp, "0-9", b, pattern}), dir, images);
    projFixed = AddRun(projFixed, ::Run("projraster", {xp, "0-9", "-3.5", "0.0625", b, pattern}),
                       dir, images);
    gridAuto = AddRun(gridAuto, ::Run("gridraster", {xp, b, grid}), dir, {"g.tif"});
    gridFixed =
        AddRun(gridFixed, ::Run("gridraster", {xp, "-3.5", "0.0625", b, grid}), dir, {"g.tif"});
  }
  EXPECT_EQ(Hex(projAuto), Hex(s.projrasterAutomatic)) << "projraster, automatic scale";
  EXPECT_EQ(Hex(projFixed), Hex(s.projrasterFixed)) << "projraster, fixed scale";
  EXPECT_EQ(Hex(gridAuto), Hex(s.gridrasterAutomatic)) << "gridraster, automatic scale";
  EXPECT_EQ(Hex(gridFixed), Hex(s.gridrasterFixed)) << "gridraster, fixed scale";
}

INSTANTIATE_TEST_SUITE_P(Shapes, Pinned, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
