#include "valuescale.h"

#include <cmath>
#include <cstring>

int MaxSample(int bits) {
  return (1 << bits) - 1;
}

uint16_t Sample(const ValueScale& scale, double v) {
  if (!(v > scale.base)) return 0;
  if (v >= scale.upper) return static_cast<uint16_t>(scale.maxValue);
  double q = std::floor((v - scale.base) / scale.step + 0.5);
  // Between base and upper the quotient lies in 0 .. maxValue; the guard
  // only keeps scales of absurd range (an infinite step) from converting a
  // value that is no sample.
  if (!(q >= 0)) return 0;
  if (q >= scale.maxValue) return static_cast<uint16_t>(scale.maxValue);
  return static_cast<uint16_t>(q);
}

void MapRow(const ValueScale& scale, void* row, size_t width) {
  // The samples overwrite the values they come from, so both go through
  // memcpy: the row is read and written as bytes, in order.
  unsigned char* bytes = static_cast<unsigned char*>(row);
  for (size_t x = 0; x < width; ++x) {
    double v;
    std::memcpy(&v, bytes + x * sizeof v, sizeof v);
    uint16_t s = Sample(scale, v);
    std::memcpy(bytes + x * sizeof s, &s, sizeof s);
  }
}
