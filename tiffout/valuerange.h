// The value range of an image, as every TIFF program of the suite takes it:
// both ends start at the first value, and every later value can only widen
// the range. A value that is not a number compares false both ways, so it
// changes neither end; when the very first value is not a number, both ends
// stay not a number.
#pragma once

#include <cstddef>

struct ValueRange {
  double low;
  double high;
};

// The range of the first value alone.
inline ValueRange RangeStart(double first) {
  return {first, first};
}

// Widens the range by one later value. While the range holds numbers,
// low <= high, so a value below low cannot lie above high as well.
inline void Widen(ValueRange& range, double value) {
  if (value < range.low) {
    range.low = value;
  } else if (value > range.high) {
    range.high = value;
  }
}

// Widens the range by `count` later values, in their order: the same ends,
// to the bit, as one call of the above per value, four values at a time.
void Widen(ValueRange& range, const double* values, size_t count);
