#include "fft.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

constexpr double kPi = 3.141592653589793;

// rev(i - 1) from r = rev(i): a decrement that borrows from the top bit
// downwards.
int PreviousReversed(int r, int n) {
  int bit = n >> 1;
  r ^= bit;
  while (r & bit) {
    bit >>= 1;
    r ^= bit;
  }
  return r;
}

// Exchanges every element with the one at its bit-reversed index. The walk
// goes down from n - 2 while the reversed index follows by a decrement, so
// no index is ever reversed bit by bit.
void Reorder(int n, Complex* x) {
  int r = n - 1;
  for (int i = n - 2; i > 0; --i) {
    r = PreviousReversed(r, n);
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

// ---- lane form ----------------------------------------------------------------

// One lane row: kLanes real parts, then kLanes imaginary parts.
constexpr int kRow = 2 * kLanes;
// SSE2 vectors per half row: each holds two lanes.
constexpr int kPairs = kLanes / 2;
static_assert(kLanes % 2 == 0, "lanes go two to a vector");

struct Twiddle {
  __m128d c, s;
};

Twiddle Broadcast(const Complex& w) {
  return {_mm_set1_pd(w.re), _mm_set1_pd(w.im)};
}

// The butterfly of the single transform on two lanes at once, operation
// for operation: t = y conj(w) forward or y w inverse, then y = a - t and
// a = a + t.
template <bool kInverse>
inline void Butterfly(__m128d& ar, __m128d& ai, __m128d& yr, __m128d& yi, Twiddle w) {
  __m128d tr, ti;
  if constexpr (kInverse) {
    tr = _mm_sub_pd(_mm_mul_pd(w.c, yr), _mm_mul_pd(w.s, yi));
    ti = _mm_add_pd(_mm_mul_pd(w.c, yi), _mm_mul_pd(w.s, yr));
  } else {
    tr = _mm_add_pd(_mm_mul_pd(w.c, yr), _mm_mul_pd(w.s, yi));
    ti = _mm_sub_pd(_mm_mul_pd(w.c, yi), _mm_mul_pd(w.s, yr));
  }
  yr = _mm_sub_pd(ar, tr);
  yi = _mm_sub_pd(ai, ti);
  ar = _mm_add_pd(ar, tr);
  ai = _mm_add_pd(ai, ti);
}

// Butterflies of the stage of half-length `half` (twiddle index j, the
// table entry j * n / half) for the twiddle indices jBegin .. jEnd - 1 and
// the blocks that start below `extent`, in x.
struct Batch {
  int jBegin, jEnd, extent;
};

// The lane row of element i of x: within one block of 2^kBlockLog elements
// (kFlat) the rows follow each other without spare rows between.
template <bool kFlat>
inline size_t RowOf(int i) {
  return (kFlat ? static_cast<size_t>(i) : LaneIndex(i)) * kRow;
}

// One stage alone.
template <bool kInverse, bool kFlat>
void Stage(int n, int half, const Complex* table, double* x, Batch batch) {
  const int stride = n / half;
  const size_t step = RowOf<kFlat>(half);
  for (int j = batch.jBegin; j < batch.jEnd; ++j) {
    const Twiddle w = Broadcast(table[j * stride]);
    for (int b = 0; b < batch.extent; b += 2 * half) {
      double* p = x + RowOf<kFlat>(b + j);
      double* q = p + step;
      for (int v = 0; v < kPairs; ++v) {
        const int re = 2 * v, im = kLanes + 2 * v;
        __m128d ar = _mm_load_pd(p + re), ai = _mm_load_pd(p + im);
        __m128d yr = _mm_load_pd(q + re), yi = _mm_load_pd(q + im);
        Butterfly<kInverse>(ar, ai, yr, yi, w);
        _mm_store_pd(p + re, ar);
        _mm_store_pd(p + im, ai);
        _mm_store_pd(q + re, yr);
        _mm_store_pd(q + im, yi);
      }
    }
  }
}

// The stages of half-lengths `half` and 2 half together: the four elements
// b + j + {0, 1, 2, 3} half meet in two butterflies of the first stage and
// two of the second, and stay in registers between them. Each element sees
// the same operations as in two separate stages. The batch is told for the
// first of the two stages.
template <bool kInverse, bool kFlat>
void TwoStages(int n, int half, const Complex* table, double* x, Batch batch) {
  const int stride = n / half;
  const size_t step = RowOf<kFlat>(half);
  for (int j = batch.jBegin; j < batch.jEnd; ++j) {
    const Twiddle w1 = Broadcast(table[j * stride]);
    const Twiddle w2 = Broadcast(table[j * (stride / 2)]);
    const Twiddle w3 = Broadcast(table[(j + half) * (stride / 2)]);
    for (int b = 0; b < batch.extent; b += 4 * half) {
      double* p0 = x + RowOf<kFlat>(b + j);
      double* p1 = p0 + step;
      double* p2 = p1 + step;
      double* p3 = p2 + step;
      for (int v = 0; v < kPairs; ++v) {
        const int re = 2 * v, im = kLanes + 2 * v;
        __m128d x0r = _mm_load_pd(p0 + re), x0i = _mm_load_pd(p0 + im);
        __m128d x1r = _mm_load_pd(p1 + re), x1i = _mm_load_pd(p1 + im);
        __m128d x2r = _mm_load_pd(p2 + re), x2i = _mm_load_pd(p2 + im);
        __m128d x3r = _mm_load_pd(p3 + re), x3i = _mm_load_pd(p3 + im);
        Butterfly<kInverse>(x0r, x0i, x1r, x1i, w1);
        Butterfly<kInverse>(x2r, x2i, x3r, x3i, w1);
        Butterfly<kInverse>(x0r, x0i, x2r, x2i, w2);
        Butterfly<kInverse>(x1r, x1i, x3r, x3i, w3);
        _mm_store_pd(p0 + re, x0r);
        _mm_store_pd(p0 + im, x0i);
        _mm_store_pd(p1 + re, x1r);
        _mm_store_pd(p1 + im, x1i);
        _mm_store_pd(p2 + re, x2r);
        _mm_store_pd(p2 + im, x2i);
        _mm_store_pd(p3 + re, x3r);
        _mm_store_pd(p3 + im, x3i);
      }
    }
  }
}

// Lane rows a block of which stays in the first-level cache.
constexpr int kBlock = 1 << kBlockLog;

// Stages first .. last - 1 (by log2 of their half-length), an odd count
// starting with one alone and the rest two by two, on the blocks that start
// below `extent`. Of each stage only the twiddle indices whose offset within
// kBlock lies in g .. g + group - 1 are taken (all of them when group is
// kBlock and g is 0).
template <bool kInverse, bool kFlat>
void Stages(int n, int first, int last, const Complex* table, double* x, int extent, int g,
            int group) {
  for (int s = first; s < last;) {
    const int half = 1 << s;
    const bool alone = (last - s) % 2 == 1;
    for (int j = g; j < half; j += kBlock) {
      const Batch batch = {j, std::min(j + group, half), extent};
      if (alone) {
        Stage<kInverse, kFlat>(n, half, table, x, batch);
      } else {
        TwoStages<kInverse, kFlat>(n, half, table, x, batch);
      }
    }
    s += alone ? 1 : 2;
  }
}

// The stages in an order that keeps the working set small. A butterfly
// needs only the two elements it combines to have been through the stages
// before it, so
// - the stages whose butterflies stay within a block of kBlock elements go
//   block by block, all of them for one block before the next;
// - the later ones, whose butterflies join elements whole blocks apart, go
//   by groups of neighbouring offsets within the blocks: for a group, the
//   elements g + kBlock k (g in the group, every k) are a closed set under
//   each of those stages, and a group is kept at about kBlock elements.
// Every element thus goes through the same butterflies, stage after stage,
// as in the plain transform; only independent butterflies change places.
template <bool kInverse>
void LaneStages(int n, const Complex* table, double* x) {
  int stages = 0;
  while ((1 << stages) < n) ++stages;
  if (stages <= kBlockLog) {
    Stages<kInverse, true>(n, 0, stages, table, x, n, 0, kBlock);
    return;
  }
  for (int base = 0; base < n; base += kBlock) {
    Stages<kInverse, true>(n, 0, kBlockLog, table, x + LaneIndex(base) * kRow, kBlock, 0, kBlock);
  }
  // Offsets per group: as many as keep a group at kBlock elements.
  const int group = std::max(1, kBlock / (n / kBlock));
  for (int g = 0; g < kBlock; g += group) {
    Stages<kInverse, false>(n, kBlockLog, stages, table, x, n, g, group);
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

void LaneReorder(int n, double* lanes) {
  int r = n - 1;
  for (int i = n - 2; i > 0; --i) {
    r = PreviousReversed(r, n);
    if (i < r) {
      double* p = lanes + LaneIndex(i) * kRow;
      double* q = lanes + LaneIndex(r) * kRow;
      for (int k = 0; k < kRow; k += 2) {
        __m128d a = _mm_load_pd(p + k);
        _mm_store_pd(p + k, _mm_load_pd(q + k));
        _mm_store_pd(q + k, a);
      }
    }
  }
}

void LaneButterflies(int n, Direction direction, const Complex* table, double* lanes) {
  if (direction == Direction::kInverse) {
    LaneStages<true>(n, table, lanes);
  } else {
    LaneStages<false>(n, table, lanes);
  }
}
