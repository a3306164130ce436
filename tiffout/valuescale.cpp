#include "valuescale.h"

#include <emmintrin.h>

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

namespace {

// The samples of four values, as Sample gives them, in the low 32-bit lanes:
// the same subtraction, division and addition in each lane. MAXPD and MINPD
// return their second operand when either is not a number, so a quotient
// that is not a number, or below 0, becomes 0 and one from maxValue on
// becomes maxValue; below maxValue, truncation of the non-negative quotient
// is its floor. The tests on v itself then pick 0 or maxValue over that.
inline __m128i FourSamples(__m128d a, __m128d b, __m128d base, __m128d step, __m128d upper,
                           __m128d largest) {
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d zero = _mm_setzero_pd();
  __m128d q[2];
  const __m128d v[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    __m128d t = _mm_add_pd(_mm_div_pd(_mm_sub_pd(v[k], base), step), half);
    t = _mm_min_pd(_mm_max_pd(t, zero), largest);
    __m128d top = _mm_cmpge_pd(v[k], upper);
    t = _mm_or_pd(_mm_and_pd(top, largest), _mm_andnot_pd(top, t));
    q[k] = _mm_and_pd(_mm_cmpgt_pd(v[k], base), t);
  }
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(q[0]), _mm_cvttpd_epi32(q[1]));
}

}  // namespace

void MapRow(const ValueScale& scale, void* row, size_t width) {
  // The samples overwrite the values they come from, so both go through
  // memcpy or unaligned vector moves, which may alias: the row is read and
  // written as bytes, and the sixteen sample bytes of values x to x + 7 are
  // stored after those values were read, below value x + 8.
  unsigned char* bytes = static_cast<unsigned char*>(row);
  const __m128d base = _mm_set1_pd(scale.base);
  const __m128d step = _mm_set1_pd(scale.step);
  const __m128d upper = _mm_set1_pd(scale.upper);
  const __m128d largest = _mm_set1_pd(scale.maxValue);
  // packs_epi32 saturates signed, so the samples pass it less 32768.
  const __m128i shift32 = _mm_set1_epi32(32768);
  const __m128i shift16 = _mm_set1_epi16(-32768);
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const double* v = reinterpret_cast<const double*>(bytes + x * sizeof(double));
    __m128i low = FourSamples(_mm_loadu_pd(v), _mm_loadu_pd(v + 2), base, step, upper, largest);
    __m128i high =
        FourSamples(_mm_loadu_pd(v + 4), _mm_loadu_pd(v + 6), base, step, upper, largest);
    __m128i packed = _mm_packs_epi32(_mm_sub_epi32(low, shift32), _mm_sub_epi32(high, shift32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + x * sizeof(uint16_t)),
                     _mm_xor_si128(packed, shift16));
  }
  for (; x < width; ++x) {
    double v;
    std::memcpy(&v, bytes + x * sizeof v, sizeof v);
    uint16_t s = Sample(scale, v);
    std::memcpy(bytes + x * sizeof s, &s, sizeof s);
  }
}
