#include "fft.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kPi = 3.141592653589793;

// Exchanges every element with the one at its bit-reversed index. The walk
// goes down from n - 2 while the reversed index follows by a decrement that
// borrows from the top bit downwards, so no index is ever reversed bit by bit.
void Reorder(int n, Complex* x) {
  int r = n - 1;
  for (int i = n - 2; i > 0; --i) {
    int bit = n >> 1;
    r ^= bit;
    while (r & bit) {
      bit >>= 1;
      r ^= bit;
    }
    if (i < r) std::swap(x[i], x[r]);
  }
}

// Stage outermost and twiddle index in the middle, so that each twiddle is
// read once per stage; blocks innermost.
template <bool kInverse>
void Butterflies(int n, const Complex* table, Complex* x) {
  for (int half = 1; half < n; half <<= 1) {
    int stride = n / half;
    for (int j = 0; j < half; ++j) {
      double c = table[j * stride].re;
      double s = table[j * stride].im;
      for (int b = 0; b < n; b += 2 * half) {
        Complex& a = x[b + j];
        Complex& y = x[b + j + half];
        Complex t;
        if constexpr (kInverse) {
          t = {c * y.re - s * y.im, c * y.im + s * y.re};
        } else {
          t = {c * y.re + s * y.im, c * y.im - s * y.re};
        }
        y = {a.re - t.re, a.im - t.im};
        a = {a.re + t.re, a.im + t.im};
      }
    }
  }
}

}  // namespace

void TwiddleTable(int n, Complex* table) {
  for (int k = 0; k < n; ++k) {
    double angle = static_cast<double>(k) * kPi / n;
    table[k] = {std::cos(angle), std::sin(angle)};
    // Negated rather than evaluated again, so that the halves agree exactly.
    table[k + n] = {-table[k].re, -table[k].im};
  }
}

void FFT(int n, Direction direction, const Complex* table, Complex* x) {
  Reorder(n, x);
  if (direction == Direction::kInverse) {
    Butterflies<true>(n, table, x);
  } else {
    Butterflies<false>(n, table, x);
  }
}
