// The shift RMSD by FFT correlation.
//
// Work grid: Ny rows of Nx complex values. In each of the two passes, row j
// holds in its real parts row j of the used part of image 1 (squared in
// pass 1) and in its imaginary parts row j of that of image 2, zero beyond
// the used columns. Rows past the used rows of both images are zero; they are
// taken as such and never written, and of the rows that the column stage
// gives back only those of the requested vertical shifts are stored, the
// only ones read again.
//
//   pass 1   S' = IFFT(F conj(B2) + B1 conj(G))   sums of a^2 + b^2, times Nx Ny
//   pass 2   K' = IFFT(F conj(G))                 sums of a b, times Nx Ny
//
// F and G are the transforms of the real-part and the imaginary-part arrays,
// separated from the one complex transform P at (kx, ky) and its partner Q at
// (-kx, -ky): F = (P + conj Q) / 2, G = (P - conj Q) / 2i. B1 and B2 are the
// transforms of the supports of the two images, from a closed form. Each
// result is the transform of a real array, so Q receives conj of what P
// receives, and every column of the spectrum is handled together with its
// mirror column. Entry (sx, sy) of the inverse transform, indices taken
// modulo the lengths, is the sum at the re-based shift (sx, sy); the lengths
// leave room enough that no other shift wraps onto it.
//
// The transforms go kLanes at a time in the lane form of the FFT: the rows
// and the columns that it takes are gathered into a lane buffer, already in
// bit-reversed order, transformed there and scattered back. The columns go
// as a block of kLanes neighbours (64 bytes of each grid row, instead of 16
// bytes of a row per column) together with the block of their mirror
// columns, whose lanes run the other way so that column m and column nx - m
// share a lane; each column still goes through exactly the operations it
// went through alone. Only columns 0 and nx/2, their own mirrors, go alone.
#include "rmsd.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fft.h"

namespace {

// No block may be larger than the largest difference of two addresses.
constexpr uint64_t kMaxBytes = PTRDIFF_MAX;

// The table, the two twiddle tables, the row index, the grid and the two
// lane buffers.
constexpr int kBlocks = 7;

// A lane row: kLanes real parts, then kLanes imaginary parts.
constexpr int kRow = 2 * kLanes;
constexpr int kPairs = kLanes / 2;

// What the steps of one call share.
struct Work {
  int nx, ny;         // transform lengths, both at least 2
  const Complex* tx;  // twiddle table of length nx
  const Complex* ty;  // twiddle table of length ny
  Complex** rows;     // row addresses of the grid
  double* lanes1;     // lane buffers for max(nx, ny) elements
  double* lanes2;
  ShiftAxis x, y;              // used1/used2 of y are the used rows r1/r2
  int dataRows;                // grid rows that hold image values, max(r1, r2)
  const double* const* rows1;  // row addresses of the two images
  const double* const* rows2;
};

// Stops once past kMaxTransform, which the caller then refuses.
int64_t PowerOfTwoAtLeast(int64_t need) {
  int64_t n = 1;
  while (n < need && n <= kMaxTransform) n <<= 1;
  return n;
}

// Next index of the closed-form spectrum along an axis of length n: it grows
// by L - 1 (less than n) modulo 2n from one frequency to the next.
int64_t Advance(int64_t index, int step, int n) {
  index += step;
  if (index >= 2 * int64_t{n}) index -= 2 * int64_t{n};
  return index;
}

// The transform of a support of length L on a transform of length n at the
// frequency k (0 < k < n, and not at a place where k = n/2 is taken alone):
// rho (cos phi - i sin phi), phi = pi k (L - 1) / n, rho = sin(pi k L / n) /
// sin(pi k / n), taken as sin phi cot(pi k / n) + cos phi. `index` is
// k (L - 1) modulo 2n, the table place of phi.
Complex Box(const Complex* table, int k, int64_t index) {
  const Complex& e = table[index];
  double cot = table[k].re / table[k].im;
  double rho = e.im * cot + e.re;
  return {rho * e.re, -(rho * e.im)};
}

Complex Scaled(Complex v, double f) {
  return {f * v.re, f * v.im};
}

// a conj(b)
Complex TimesConj(Complex a, Complex b) {
  return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}

// P and its partner Q separated into F and G, combined by the rule; Q gets
// the conjugate.
template <bool kSum>
void Pair(Complex& p, Complex& q, Complex b1, Complex b2) {
  Complex f = {(p.re + q.re) / 2, (p.im - q.im) / 2};
  Complex g = {(p.im + q.im) / 2, -(p.re - q.re) / 2};
  Complex r;
  if constexpr (kSum) {
    Complex u = TimesConj(f, b2);
    Complex v = TimesConj(b1, g);
    r = {u.re + v.re, u.im + v.im};
  } else {
    r = TimesConj(f, g);
  }
  p = r;
  q = {r.re, -r.im};
}

// An entry that is its own partner: both separated transforms and both box
// values are real.
template <bool kSum>
void Lone(Complex& p, double b1, double b2) {
  double r = kSum ? p.re * b2 + b1 * p.im : p.re * p.im;
  p = {r, 0};
}

// ---- lane rows ------------------------------------------------------------------

// kLanes complex values into a lane row and back; c[l] is the value of lane l.
inline void PutRow(double* e, const __m128d* c) {
  for (int v = 0; v < kPairs; ++v) {
    _mm_store_pd(e + 2 * v, _mm_unpacklo_pd(c[2 * v], c[2 * v + 1]));
    _mm_store_pd(e + kLanes + 2 * v, _mm_unpackhi_pd(c[2 * v], c[2 * v + 1]));
  }
}

inline void GetRow(const double* e, __m128d* c) {
  for (int v = 0; v < kPairs; ++v) {
    __m128d re = _mm_load_pd(e + 2 * v);
    __m128d im = _mm_load_pd(e + kLanes + 2 * v);
    c[2 * v] = _mm_unpacklo_pd(re, im);
    c[2 * v + 1] = _mm_unpackhi_pd(re, im);
  }
}

inline __m128d Load(const Complex& v) {
  return _mm_loadu_pd(&v.re);
}

inline void Store(Complex& v, __m128d c) {
  _mm_storeu_pd(&v.re, c);
}

double* LaneRow(double* lanes, int i) {
  return lanes + LaneIndex(i) * kRow;
}

// ---- column stage ---------------------------------------------------------------

// Rows past dataRows are zero, so they are not read; of the rows written
// back, only those of the requested vertical shifts are ever read again (the
// next pass refills the others), so only they are stored. This halves the
// strided traffic through the grid and leaves most of its pages untouched.
void LoadColumn(const Work& w, int m, Complex* buffer) {
  for (int j = 0; j < w.dataRows; ++j) buffer[j] = w.rows[j][m];
  for (int j = w.dataRows; j < w.ny; ++j) buffer[j] = {0, 0};
}

void StoreColumn(const Work& w, int m, const Complex* buffer) {
  for (int sy = w.y.lowest; sy <= w.y.highest; ++sy) {
    int j = sy >= 0 ? sy : sy + w.ny;
    w.rows[j][m] = buffer[j];
  }
}

// Column 0 or column nx/2, which are their own mirrors: h1 and h2 are the
// real horizontal box values there (the used columns, or their parity).
// There are only two, so they go one at a time through the single transform.
template <bool kSum>
void EdgeColumn(const Work& w, int m, double h1, double h2) {
  const int ny = w.ny;
  const int r1 = w.y.used1;
  const int r2 = w.y.used2;
  Complex* b = reinterpret_cast<Complex*>(w.lanes1);
  LoadColumn(w, m, b);
  FFT(ny, Direction::kForward, w.ty, b);
  Lone<kSum>(b[0], h1 * r1, h2 * r2);
  int64_t i1 = 0;
  int64_t i2 = 0;
  for (int ky = 1; ky < ny - ky; ++ky) {
    Complex v1{}, v2{};
    if constexpr (kSum) {
      i1 = Advance(i1, r1 - 1, ny);
      i2 = Advance(i2, r2 - 1, ny);
      v1 = Scaled(Box(w.ty, ky, i1), h1);
      v2 = Scaled(Box(w.ty, ky, i2), h2);
    }
    Pair<kSum>(b[ky], b[ny - ky], v1, v2);
  }
  Lone<kSum>(b[ny / 2], h1 * (r1 % 2), h2 * (r2 % 2));
  FFT(ny, Direction::kInverse, w.ty, b);
  StoreColumn(w, m, b);
}

// The horizontal box values of the columns of one block, lane by lane.
struct Boxes {
  double re1[kLanes], im1[kLanes], re2[kLanes], im2[kLanes];
};

// Pair on two lanes at once, operation for operation: p and q point at the
// lane pair's real parts in the lane rows of P and Q, b1 and b2 are the
// box values of the two lanes. Halving by the exact factor 0.5 rounds as
// the division by 2 does, and negating the half of p.re - q.re gives the
// bits of halving its negation.
template <bool kSum>
inline void PairLanes(double* p, double* q, __m128d b1r, __m128d b1i, __m128d b2r, __m128d b2i) {
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128d pr = _mm_load_pd(p), pi = _mm_load_pd(p + kLanes);
  __m128d qr = _mm_load_pd(q), qi = _mm_load_pd(q + kLanes);
  __m128d fr = _mm_mul_pd(_mm_add_pd(pr, qr), half);
  __m128d fi = _mm_mul_pd(_mm_sub_pd(pi, qi), half);
  __m128d gr = _mm_mul_pd(_mm_add_pd(pi, qi), half);
  __m128d gi = _mm_xor_pd(_mm_mul_pd(_mm_sub_pd(pr, qr), half), sign);
  __m128d rr, ri;
  if constexpr (kSum) {
    __m128d ur = _mm_add_pd(_mm_mul_pd(fr, b2r), _mm_mul_pd(fi, b2i));
    __m128d ui = _mm_sub_pd(_mm_mul_pd(fi, b2r), _mm_mul_pd(fr, b2i));
    __m128d vr = _mm_add_pd(_mm_mul_pd(b1r, gr), _mm_mul_pd(b1i, gi));
    __m128d vi = _mm_sub_pd(_mm_mul_pd(b1i, gr), _mm_mul_pd(b1r, gi));
    rr = _mm_add_pd(ur, vr);
    ri = _mm_add_pd(ui, vi);
  } else {
    rr = _mm_add_pd(_mm_mul_pd(fr, gr), _mm_mul_pd(fi, gi));
    ri = _mm_sub_pd(_mm_mul_pd(fi, gr), _mm_mul_pd(fr, gi));
  }
  _mm_store_pd(p, rr);
  _mm_store_pd(p + kLanes, ri);
  _mm_store_pd(q, rr);
  _mm_store_pd(q + kLanes, _mm_xor_pd(ri, sign));
}

// The spectra of a block and of its mirror block paired entry by entry:
// entry ky of lanes1 with entry (ny - ky) mod ny of lanes2.
template <bool kSum>
void PairBlocks(const Work& w, const Boxes& h) {
  const int ny = w.ny;
  const int r1 = w.y.used1;
  const int r2 = w.y.used2;
  int64_t i1 = 0;
  int64_t i2 = 0;
  for (int ky = 0; ky < ny; ++ky) {
    double* p = LaneRow(w.lanes1, ky);
    double* q = LaneRow(w.lanes2, ky ? ny - ky : 0);
    // Entry 0 takes the vertical box value r alone; the others the general
    // one, Times(h, Box) lane by lane.
    Complex e1 = {static_cast<double>(r1), 0}, e2 = {static_cast<double>(r2), 0};
    if (kSum && ky) {
      i1 = Advance(i1, r1 - 1, ny);
      i2 = Advance(i2, r2 - 1, ny);
      e1 = Box(w.ty, ky, i1);
      e2 = Box(w.ty, ky, i2);
    }
    for (int v = 0; v < kPairs; ++v) {
      __m128d b1r{}, b1i{}, b2r{}, b2i{};
      if constexpr (kSum) {
        __m128d h1r = _mm_loadu_pd(h.re1 + 2 * v), h1i = _mm_loadu_pd(h.im1 + 2 * v);
        __m128d h2r = _mm_loadu_pd(h.re2 + 2 * v), h2i = _mm_loadu_pd(h.im2 + 2 * v);
        if (ky) {
          __m128d e1r = _mm_set1_pd(e1.re), e1i = _mm_set1_pd(e1.im);
          __m128d e2r = _mm_set1_pd(e2.re), e2i = _mm_set1_pd(e2.im);
          b1r = _mm_sub_pd(_mm_mul_pd(h1r, e1r), _mm_mul_pd(h1i, e1i));
          b1i = _mm_add_pd(_mm_mul_pd(h1r, e1i), _mm_mul_pd(h1i, e1r));
          b2r = _mm_sub_pd(_mm_mul_pd(h2r, e2r), _mm_mul_pd(h2i, e2i));
          b2i = _mm_add_pd(_mm_mul_pd(h2r, e2i), _mm_mul_pd(h2i, e2r));
        } else {
          __m128d f1 = _mm_set1_pd(e1.re), f2 = _mm_set1_pd(e2.re);
          b1r = _mm_mul_pd(f1, h1r);
          b1i = _mm_mul_pd(f1, h1i);
          b2r = _mm_mul_pd(f2, h2r);
          b2i = _mm_mul_pd(f2, h2i);
        }
      }
      PairLanes<kSum>(p + 2 * v, q + 2 * v, b1r, b1i, b2r, b2i);
    }
  }
}

// Columns m0 .. m0 + count - 1 into the lanes of lanes1 and their mirror
// columns nx - m0 .. nx - m0 - count + 1 into those of lanes2, in
// bit-reversed order; lanes past count and rows past dataRows are zero.
void GatherBlocks(const Work& w, int m0, int count) {
  const __m128d zero = _mm_setzero_pd();
  __m128d c1[kLanes], c2[kLanes];
  int j = 0;
  int r = 0;
  for (; j < w.dataRows; ++j, r = NextReversed(r, w.ny)) {
    const Complex* g = w.rows[j];
    if (count == kLanes) {
      for (int l = 0; l < kLanes; ++l) {
        c1[l] = Load(g[m0 + l]);
        c2[l] = Load(g[w.nx - m0 - l]);
      }
    } else {
      for (int l = 0; l < kLanes; ++l) {
        c1[l] = l < count ? Load(g[m0 + l]) : zero;
        c2[l] = l < count ? Load(g[w.nx - m0 - l]) : zero;
      }
    }
    PutRow(LaneRow(w.lanes1, r), c1);
    PutRow(LaneRow(w.lanes2, r), c2);
  }
  for (; j < w.ny; ++j, r = NextReversed(r, w.ny)) {
    double* e1 = LaneRow(w.lanes1, r);
    double* e2 = LaneRow(w.lanes2, r);
    for (int k = 0; k < kRow; ++k) e1[k] = e2[k] = 0;
  }
}

// The transformed columns back from the lanes, only in the rows of the
// requested vertical shifts (see LoadColumn).
void ScatterBlocks(const Work& w, int m0, int count) {
  for (int sy = w.y.lowest; sy <= w.y.highest; ++sy) {
    int j = sy >= 0 ? sy : sy + w.ny;
    __m128d c1[kLanes], c2[kLanes];
    GetRow(LaneRow(w.lanes1, j), c1);
    GetRow(LaneRow(w.lanes2, j), c2);
    Complex* g = w.rows[j];
    if (count == kLanes) {
      for (int l = 0; l < kLanes; ++l) {
        Store(g[m0 + l], c1[l]);
        Store(g[w.nx - m0 - l], c2[l]);
      }
    } else {
      for (int l = 0; l < count; ++l) {
        Store(g[m0 + l], c1[l]);
        Store(g[w.nx - m0 - l], c2[l]);
      }
    }
  }
}

// Columns m and nx - m for m = 1 .. while m < nx - m, kLanes values of m at
// a time: entry ky of column m is paired with entry (ny - ky) mod ny of
// column nx - m.
template <bool kSum>
void MiddleColumns(const Work& w) {
  const int nx = w.nx;
  int64_t ix1 = 0;
  int64_t ix2 = 0;
  for (int m0 = 1; m0 < nx - m0; m0 += kLanes) {
    const int count = std::min(kLanes, nx / 2 - m0);
    Boxes h{};
    if constexpr (kSum) {
      for (int l = 0; l < count; ++l) {
        ix1 = Advance(ix1, w.x.used1 - 1, nx);
        ix2 = Advance(ix2, w.x.used2 - 1, nx);
        Complex h1 = Box(w.tx, m0 + l, ix1);
        Complex h2 = Box(w.tx, m0 + l, ix2);
        h.re1[l] = h1.re;
        h.im1[l] = h1.im;
        h.re2[l] = h2.re;
        h.im2[l] = h2.im;
      }
    }
    GatherBlocks(w, m0, count);
    LaneButterflies(w.ny, Direction::kForward, w.ty, w.lanes1);
    LaneButterflies(w.ny, Direction::kForward, w.ty, w.lanes2);
    PairBlocks<kSum>(w, h);
    LaneReorder(w.ny, w.lanes1);
    LaneReorder(w.ny, w.lanes2);
    LaneButterflies(w.ny, Direction::kInverse, w.ty, w.lanes1);
    LaneButterflies(w.ny, Direction::kInverse, w.ty, w.lanes2);
    ScatterBlocks(w, m0, count);
  }
}

// Every grid column transformed forward and inverse once, with the sum rule
// (pass 1) or the cross rule (pass 2) between.
template <bool kSum>
void ColumnStage(const Work& w) {
  const int c1 = w.x.used1;
  const int c2 = w.x.used2;
  EdgeColumn<kSum>(w, 0, c1, c2);
  MiddleColumns<kSum>(w);
  EdgeColumn<kSum>(w, w.nx / 2, c1 % 2, c2 % 2);
}

// ---- row stages -----------------------------------------------------------------

// An image value, or its square.
template <bool kSquares>
inline double Entry(const double* row, int i) {
  return kSquares ? row[i] * row[i] : row[i];
}

// The used values (or their squares) of both images into the grid rows that
// hold data, kLanes rows at a time, each row transformed forward. They go
// into the lanes in bit-reversed order, so the transform starts with its
// butterflies.
template <bool kSquares>
void ForwardRows(const Work& w) {
  const int nx = w.nx;
  for (int j0 = 0; j0 < w.dataRows; j0 += kLanes) {
    const int count = std::min(kLanes, w.dataRows - j0);
    const double* a[kLanes];
    const double* b[kLanes];
    int n1[kLanes], n2[kLanes];
    bool alike = true;  // the same columns used in every lane
    for (int l = 0; l < kLanes; ++l) {
      int j = j0 + l;
      n1[l] = l < count && j < w.y.used1 ? w.x.used1 : 0;
      n2[l] = l < count && j < w.y.used2 ? w.x.used2 : 0;
      a[l] = n1[l] ? w.rows1[w.y.first1 + j] + w.x.first1 : nullptr;
      b[l] = n2[l] ? w.rows2[w.y.first2 + j] + w.x.first2 : nullptr;
      alike = alike && n1[l] == n1[0] && n2[l] == n2[0];
    }
    int i = 0;
    int r = 0;
    // Where every lane takes a value of both images, or of neither, the
    // lanes need no test of their own.
    const int both = alike ? std::min(n1[0], n2[0]) : 0;
    const int neither = alike ? std::max(n1[0], n2[0]) : nx;
    for (; i < both; ++i, r = NextReversed(r, nx)) {
      double* e = LaneRow(w.lanes1, r);
      for (int l = 0; l < kLanes; ++l) {
        e[l] = Entry<kSquares>(a[l], i);
        e[kLanes + l] = Entry<kSquares>(b[l], i);
      }
    }
    for (; i < neither; ++i, r = NextReversed(r, nx)) {
      double* e = LaneRow(w.lanes1, r);
      for (int l = 0; l < kLanes; ++l) {
        e[l] = i < n1[l] ? Entry<kSquares>(a[l], i) : 0;
        e[kLanes + l] = i < n2[l] ? Entry<kSquares>(b[l], i) : 0;
      }
    }
    for (; i < nx; ++i, r = NextReversed(r, nx)) {
      double* e = LaneRow(w.lanes1, r);
      for (int k = 0; k < kRow; ++k) e[k] = 0;
    }
    LaneButterflies(nx, Direction::kForward, w.tx, w.lanes1);
    for (int k = 0; k < nx; ++k) {
      __m128d c[kLanes];
      GetRow(LaneRow(w.lanes1, k), c);
      if (count == kLanes) {
        for (int l = 0; l < kLanes; ++l) Store(w.rows[j0 + l][k], c[l]);
      } else {
        for (int l = 0; l < count; ++l) Store(w.rows[j0 + l][k], c[l]);
      }
    }
  }
}

// Overlap along one axis at the re-based shift s.
int Overlap(const ShiftAxis& a, int s) {
  return s >= 0 ? std::min(a.used1 - s, a.used2) : std::min(a.used2 + s, a.used1);
}

// Zero rule: a sum that rounding has made zero or negative (or that is no
// number) gives 0, never the root of a negative number.
double Value(double s, double k, int wo, int ho, double nxny) {
  double x = s - (k + k);
  double q = x / wo;
  if (q > 0) return std::sqrt(q / (nxny * ho));
  return 0;
}

// Inverse transforms of the rows of the requested vertical shifts, kLanes
// at a time in the lanes, and the entries read off them in table order:
// pass 1 stores S', pass 2 turns it into the value with K'.
template <bool kFinal>
void InverseRows(const Work& w, double* table) {
  const int nx = w.nx;
  const __m128d zero = _mm_setzero_pd();
  const double nxny = static_cast<double>(w.nx) * static_cast<double>(w.ny);
  const int64_t across = int64_t{w.x.highest} - w.x.lowest + 1;
  for (int sy0 = w.y.lowest; sy0 <= w.y.highest; sy0 += kLanes) {
    const int count = static_cast<int>(std::min(int64_t{kLanes}, int64_t{w.y.highest} - sy0 + 1));
    const Complex* g[kLanes];
    for (int l = 0; l < count; ++l) {
      int sy = sy0 + l;
      g[l] = w.rows[sy >= 0 ? sy : sy + w.ny];
    }
    int r = 0;
    for (int i = 0; i < nx; ++i) {
      __m128d c[kLanes];
      if (count == kLanes) {
        for (int l = 0; l < kLanes; ++l) c[l] = Load(g[l][i]);
      } else {
        for (int l = 0; l < kLanes; ++l) c[l] = l < count ? Load(g[l][i]) : zero;
      }
      PutRow(LaneRow(w.lanes1, r), c);
      r = NextReversed(r, nx);
    }
    LaneButterflies(nx, Direction::kInverse, w.tx, w.lanes1);
    for (int l = 0; l < count; ++l) {
      int sy = sy0 + l;
      int ho = Overlap(w.y, sy);
      double* entry = table + (sy - w.y.lowest) * across;
      for (int sx = w.x.lowest; sx <= w.x.highest; ++sx, ++entry) {
        double v = LaneRow(w.lanes1, sx >= 0 ? sx : sx + nx)[l];
        *entry = kFinal ? Value(*entry, v, Overlap(w.x, sx), ho, nxny) : v;
      }
    }
  }
}

}  // namespace

ShiftAxis SetUpAxis(int size1, int size2, int min, int max) {
  ShiftAxis a;
  int64_t span;
  if (min <= 0 && max >= 0) {
    a.first1 = 0;
    a.first2 = 0;
    span = std::max(-int64_t{min}, int64_t{max}) + 1;
    a.lowest = min;
    a.highest = max;
  } else if (max < 0) {
    a.first1 = 0;
    a.first2 = -max;
    span = int64_t{max} - min + 1;
    a.lowest = min - max;
    a.highest = 0;
  } else {
    a.first1 = min;
    a.first2 = 0;
    span = int64_t{max} - min + 1;
    a.lowest = 0;
    a.highest = max - min;
  }
  a.used2 = static_cast<int>(std::min(int64_t{size2}, int64_t{size1} - min) - a.first2);
  a.used1 = static_cast<int>(std::min(int64_t{size1}, int64_t{size2} + max) - a.first1);
  a.length = PowerOfTwoAtLeast(span + std::max(a.used1, a.used2));
  return a;
}

double* RMSD(int width1, int height1, const double* const* rows1, int width2, int height2,
             const double* const* rows2, int xmin, int ymin, int xmax, int ymax) {
  if (width1 < 1 || height1 < 1 || width2 < 1 || height2 < 1) return nullptr;
  if (xmin > xmax || ymin > ymax) return nullptr;
  if (xmin <= -width2 || xmax >= width1 || ymin <= -height2 || ymax >= height1) return nullptr;

  Work w;
  w.x = SetUpAxis(width1, width2, xmin, xmax);
  w.y = SetUpAxis(height1, height2, ymin, ymax);
  if (w.x.length > kMaxTransform || w.y.length > kMaxTransform) return nullptr;
  w.nx = static_cast<int>(w.x.length);
  w.ny = static_cast<int>(w.y.length);
  w.dataRows = std::max(w.y.used1, w.y.used2);
  w.rows1 = rows1;
  w.rows2 = rows2;

  // Every size is checked before anything is obtained, so that no product
  // wraps around into a small request.
  uint64_t shifts = static_cast<uint64_t>(int64_t{xmax} - xmin + 1) *
                    static_cast<uint64_t>(int64_t{ymax} - ymin + 1);
  uint64_t nx = static_cast<uint64_t>(w.nx);
  uint64_t ny = static_cast<uint64_t>(w.ny);
  if (shifts > kMaxBytes / sizeof(double) || nx * ny > kMaxBytes / sizeof(Complex)) return nullptr;

  // The seven blocks in the order they are obtained; on a failure those
  // already obtained are released.
  uint64_t lanes = LaneRowsFor(std::max(w.nx, w.ny)) * kLanes * sizeof(Complex);
  const uint64_t bytes[kBlocks] = {
      shifts * sizeof(double),
      nx * 2 * sizeof(Complex),
      ny * 2 * sizeof(Complex),
      ny * sizeof(Complex*),
      nx * ny * sizeof(Complex),
      lanes,
      lanes,
  };
  void* block[kBlocks];
  for (int i = 0; i < kBlocks; ++i) {
    block[i] = std::malloc(bytes[i]);
    if (!block[i]) {
      while (i > 0) std::free(block[--i]);
      return nullptr;
    }
  }
  double* table = static_cast<double*>(block[0]);
  Complex* tx = static_cast<Complex*>(block[1]);
  Complex* ty = static_cast<Complex*>(block[2]);
  w.rows = static_cast<Complex**>(block[3]);
  Complex* grid = static_cast<Complex*>(block[4]);
  w.lanes1 = static_cast<double*>(block[5]);
  w.lanes2 = static_cast<double*>(block[6]);

  TwiddleTable(w.nx, tx);
  TwiddleTable(w.ny, ty);
  w.tx = tx;
  w.ty = ty;
  for (int j = 0; j < w.ny; ++j) w.rows[j] = grid + nx * static_cast<uint64_t>(j);

  ForwardRows<true>(w);
  ColumnStage<true>(w);
  InverseRows<false>(w, table);

  ForwardRows<false>(w);
  ColumnStage<false>(w);
  InverseRows<true>(w, table);

  for (int i = kBlocks - 1; i > 0; --i) std::free(block[i]);
  return table;
}
