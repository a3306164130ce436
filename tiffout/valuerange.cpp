#include "valuerange.h"

#include <emmintrin.h>

#include <cmath>

namespace {

// Whether two doubles that compare equal differ in their bits: only 0 and
// -0 do.
bool SignsDiffer(double a, double b) {
  return std::signbit(a) != std::signbit(b);
}

}  // namespace

void Widen(ValueRange& range, const double* values, size_t count) {
  size_t i = 0;
  if (count >= 8) {
    // Four lanes, each the values at one position modulo four, start from
    // the range and take a value when it lies strictly beyond, as Widen
    // does: MINPD(v, low) is v < low ? v : low, MAXPD(v, high) is
    // v > high ? v : high. Every lane so holds the first value of its own
    // that reached its end, and the lanes are merged the same way. Values
    // equal in their order are equal in their bits, 0 and -0 aside: when
    // an end is a zero that lanes hold with different signs, which of them
    // came first is not known, and the values are taken one by one instead.
    __m128d low01 = _mm_set1_pd(range.low);
    __m128d low23 = low01;
    __m128d high01 = _mm_set1_pd(range.high);
    __m128d high23 = high01;
    for (; i + 4 <= count; i += 4) {
      __m128d a = _mm_loadu_pd(values + i);
      __m128d b = _mm_loadu_pd(values + i + 2);
      low01 = _mm_min_pd(a, low01);
      low23 = _mm_min_pd(b, low23);
      high01 = _mm_max_pd(a, high01);
      high23 = _mm_max_pd(b, high23);
    }
    double lows[4];
    double highs[4];
    _mm_storeu_pd(lows, low01);
    _mm_storeu_pd(lows + 2, low23);
    _mm_storeu_pd(highs, high01);
    _mm_storeu_pd(highs + 2, high23);
    ValueRange merged = range;
    for (int k = 0; k < 4; ++k) {
      if (lows[k] < merged.low) merged.low = lows[k];
      if (highs[k] > merged.high) merged.high = highs[k];
    }
    bool known = true;
    for (int k = 0; k < 4; ++k) {
      if (lows[k] == merged.low && SignsDiffer(lows[k], merged.low)) known = false;
      if (highs[k] == merged.high && SignsDiffer(highs[k], merged.high)) known = false;
    }
    if (known) {
      range = merged;
    } else {
      i = 0;
    }
  }
  for (; i < count; ++i) Widen(range, values[i]);
}
