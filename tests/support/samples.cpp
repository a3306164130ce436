/*
 * Makes repeatable sample images from a seed, one generator mixing runs, ramps and noise, the
 * other purely random.
 */
#include "samples.h"

#include <random>

Samples SamplePattern(uint32_t width, uint32_t height, unsigned bits, uint32_t seed) {
  uint32_t mask = (1u << bits) - 1;
  uint32_t state = 2463534242u + seed;
  Samples s(height, std::vector<uint16_t>(width));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The state advances at every pixel, whether its value is used or not.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      uint32_t v;
      // Blocks of seven pixels, shifted from row to row: in row 0, x 0 to 6 is a run, 7 to 13 a
      // ramp and 14 to 27 noise.
      switch ((x / 7 + y) % 4) {
        case 0:
          v = y * 31 + seed;  // a run along the row
          break;
        case 1:
          v = x * 3 + y;  // a ramp
          break;
        default:
          v = state;  // noise
      }
      s[y][x] = static_cast<uint16_t>(v & mask);
    }
  }
  return s;
}

Samples RandomSamples(uint32_t width, uint32_t height, unsigned bits, uint32_t seed) {
  std::mt19937 gen(seed);
  uint32_t mask = bits >= 16 ? 0xFFFF : (1u << bits) - 1;
  Samples rows(height, std::vector<uint16_t>(width));
  for (auto& row : rows) {
    for (auto& s : row) s = static_cast<uint16_t>(gen() & mask);
  }
  return rows;
}
