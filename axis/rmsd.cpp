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
#include "rmsd.h"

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
// column buffers.
constexpr int kBlocks = 7;

// What the steps of one call share.
struct Work {
  int nx, ny;         // transform lengths, both at least 2
  const Complex* tx;  // twiddle table of length nx
  const Complex* ty;  // twiddle table of length ny
  Complex** rows;     // row addresses of the grid
  Complex* column1;   // column buffers
  Complex* column2;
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

Complex Times(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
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
template <bool kSum>
void EdgeColumn(const Work& w, int m, double h1, double h2) {
  const int ny = w.ny;
  const int r1 = w.y.used1;
  const int r2 = w.y.used2;
  Complex* b = w.column1;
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

// Columns m and nx - m for m = 1 .. while m < nx - m: entry ky of column m
// is paired with entry (ny - ky) mod ny of column nx - m.
template <bool kSum>
void MiddleColumns(const Work& w) {
  const int nx = w.nx;
  const int ny = w.ny;
  const int r1 = w.y.used1;
  const int r2 = w.y.used2;
  Complex* p = w.column1;
  Complex* q = w.column2;
  int64_t ix1 = 0;
  int64_t ix2 = 0;
  for (int m = 1; m < nx - m; ++m) {
    Complex h1{}, h2{};
    if constexpr (kSum) {
      ix1 = Advance(ix1, w.x.used1 - 1, nx);
      ix2 = Advance(ix2, w.x.used2 - 1, nx);
      h1 = Box(w.tx, m, ix1);
      h2 = Box(w.tx, m, ix2);
    }
    LoadColumn(w, m, p);
    LoadColumn(w, nx - m, q);
    FFT(ny, Direction::kForward, w.ty, p);
    FFT(ny, Direction::kForward, w.ty, q);
    Pair<kSum>(p[0], q[0], Scaled(h1, r1), Scaled(h2, r2));
    int64_t i1 = 0;
    int64_t i2 = 0;
    for (int ky = 1; ky < ny; ++ky) {
      Complex v1{}, v2{};
      if constexpr (kSum) {
        i1 = Advance(i1, r1 - 1, ny);
        i2 = Advance(i2, r2 - 1, ny);
        v1 = Times(h1, Box(w.ty, ky, i1));
        v2 = Times(h2, Box(w.ty, ky, i2));
      }
      Pair<kSum>(p[ky], q[ny - ky], v1, v2);
    }
    FFT(ny, Direction::kInverse, w.ty, p);
    FFT(ny, Direction::kInverse, w.ty, q);
    StoreColumn(w, m, p);
    StoreColumn(w, nx - m, q);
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

// The used values (or their squares) of both images into the grid rows that
// hold data, each row then transformed forward.
template <bool kSquares>
void ForwardRows(const Work& w) {
  for (int j = 0; j < w.dataRows; ++j) {
    Complex* g = w.rows[j];
    int n1 = j < w.y.used1 ? w.x.used1 : 0;
    int n2 = j < w.y.used2 ? w.x.used2 : 0;
    const double* a = n1 ? w.rows1[w.y.first1 + j] + w.x.first1 : nullptr;
    const double* b = n2 ? w.rows2[w.y.first2 + j] + w.x.first2 : nullptr;
    for (int i = 0; i < n1; ++i) g[i].re = kSquares ? a[i] * a[i] : a[i];
    for (int i = n1; i < w.nx; ++i) g[i].re = 0;
    for (int i = 0; i < n2; ++i) g[i].im = kSquares ? b[i] * b[i] : b[i];
    for (int i = n2; i < w.nx; ++i) g[i].im = 0;
    FFT(w.nx, Direction::kForward, w.tx, g);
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

// Inverse transforms of the rows of the requested vertical shifts, and the
// entries read off them in table order: pass 1 stores S', pass 2 turns it
// into the value with K'.
template <bool kFinal>
void InverseRows(const Work& w, double* table) {
  double nxny = static_cast<double>(w.nx) * static_cast<double>(w.ny);
  double* entry = table;
  for (int sy = w.y.lowest; sy <= w.y.highest; ++sy) {
    Complex* g = w.rows[sy >= 0 ? sy : sy + w.ny];
    FFT(w.nx, Direction::kInverse, w.tx, g);
    int ho = Overlap(w.y, sy);
    for (int sx = w.x.lowest; sx <= w.x.highest; ++sx, ++entry) {
      double v = g[sx >= 0 ? sx : sx + w.nx].re;
      *entry = kFinal ? Value(*entry, v, Overlap(w.x, sx), ho, nxny) : v;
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
  const uint64_t bytes[kBlocks] = {
      shifts * sizeof(double), nx * 2 * sizeof(Complex),  ny * 2 * sizeof(Complex),
      ny * sizeof(Complex*),   nx * ny * sizeof(Complex), ny * sizeof(Complex),
      ny * sizeof(Complex),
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
  w.column1 = static_cast<Complex*>(block[5]);
  w.column2 = static_cast<Complex*>(block[6]);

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
