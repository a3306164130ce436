// slopeint and slopeint_spline: integrate every projection of a projection
// file of gradients along its rows and write a projection file of the same
// size.
//
//   input   "%d\t%d\t%d\n" nx ny np (or "%d\t%d\n", one projection), then
//           np projections of ny rows of nx doubles, the gradient along the
//           rows (the first axis); surplus bytes are never read
//   output  "%d\t%d\t%d\n" nx ny np, always three numbers, then np
//           projections of the integrated values, one write per projection
//
// Each projection G goes through separable transforms, all dense products of
// dgemm_: P = Syt * (w o (Sy * G * Xt)) * Sx, with Sy and Sx the sine tables
// of the second and the first axis, X the table of the first-axis analysis
// and w the frequency filter (o the element-wise product).
//
// Two switches, fixed at build time, give four programs from this source:
//   SLOPEINT_SPLINE 0  RegularisedFilter, weight TOP on the command line
//                   1  SplineFilter, no weight
//   SLOPEINT_SINE   0  CosineScheme: the gradient is analysed with the
//                      cosine table of the first axis
//                   1  SineScheme: its central difference along the rows is
//                      analysed with the sine table of the first axis
// The command line and the messages are the same in both schemes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "projfile.h"
#include "sizes.h"
#include "streams.h"

#if !defined(SLOPEINT_SPLINE) || !defined(SLOPEINT_SINE)
#error "build with -DSLOPEINT_SPLINE=0|1 -DSLOPEINT_SINE=0|1"
#endif

// Fortran-style BLAS: column-major, every argument by reference.
extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n,
                       const int* k, const double* alpha, const double* a, const int* lda,
                       const double* b, const int* ldb, const double* beta, double* c,
                       const int* ldc);

namespace {

constexpr bool kSplineFilter = SLOPEINT_SPLINE;  // SplineFilter, else RegularisedFilter
constexpr bool kSineScheme = SLOPEINT_SINE;      // SineScheme, else CosineScheme

constexpr double kPi = 3.141592653589793;  // the double nearest to pi

const char* const kUsage = kSplineFilter ? "usage : slopeint_spline DP.bin {Dx Dy} XP.bin"
                                         : "usage : slopeint DP.bin {Dx Dy} TOP XP.bin";
const char kSizeMessage[] = "bad projection data size.";

int Nx;          // values per row, the axis of the gradient
int Ny;          // rows per projection
uint64_t N;      // values per projection, Nx * Ny
double Dx = 1;   // sampling interval along the rows
double Dy = 1;   // sampling interval across the rows
double TOP = 0;  // weight of the second-axis frequency in the RegularisedFilter

double* Cx;  // CosineMatrix of the first axis (CosineScheme only)
double* Sy;  // SineMatrix of the second axis
double* Sx;  // SineMatrix of the first axis
double* W;   // FrequencyFilter, index l * Nx + k
double* P;   // the projection as read or differenced, its spectrum, the result
double* T;   // work buffer of the products; in the SineScheme also the read buffer

// The angle of frequency k at sample j of a table of order n, in exactly this
// order of operations so that every build gives the same tables.
double Angle(int k, int j, int n) {
  return (static_cast<double>(j) + 0.5) * kPi * static_cast<double>(k) / static_cast<double>(n);
}

void SineMatrix(double* s, int n) {
  for (int k = 0; k < n; ++k) {
    double* row = s + static_cast<uint64_t>(k) * n;
    for (int j = 0; j < n; ++j) row[j] = std::sin(Angle(k, j, n));
  }
}

// Both first-axis tables of the CosineScheme in one pass over the angles.
void CosineMatrix(double* c, double* s, int n) {
  for (int k = 0; k < n; ++k) {
    uint64_t at = static_cast<uint64_t>(k) * n;
    for (int j = 0; j < n; ++j) {
      double theta = Angle(k, j, n);
      c[at + j] = std::cos(theta);
      s[at + j] = std::sin(theta);
    }
  }
}

// The neighbour index is clamped to the row: the gradient is extended evenly
// beyond both ends, as the cosine rows it is analysed against are.
void CentralDifference(const double* r, double* d) {
  for (int y = 0; y < Ny; ++y) {
    const double* in = r + static_cast<uint64_t>(y) * Nx;
    double* out = d + static_cast<uint64_t>(y) * Nx;
    for (int j = 0; j < Nx; ++j) {
      int next = j + 1 < Nx ? j + 1 : Nx - 1;
      int prev = j > 0 ? j - 1 : 0;
      out[j] = (in[next] - in[prev]) * 0.5 / Dx;
    }
  }
}

// Analysis and sine synthesis scale each frequency by n / 2 per axis: the
// factor 4 / N undoes it for both axes. Each step below rounds on its own.
double RegularisedFilter(double kx, double ky2, double n) {
  double numerator = kSineScheme ? -4.0 / n / kPi / kPi : 4.0 / n * kx / kPi;
  double denominator = kx * kx + TOP * ky2;
  return numerator / denominator;
}

double SplineFilter(double kx, double ky2, double n) {
  double s = kx * kx + (ky2 + ky2);
  if (kSineScheme) {
    double c = 4.0 / n / kPi / kPi;
    return c * s / ky2 / ky2;
  }
  double c = -4.0 / n * kx / kPi;
  return s * c / ky2 / ky2;
}

// Frequency 0 of either axis carries nothing: the sine rows 0 are all zeros.
// Row 0 holds the first-axis frequencies kx until the other rows are done,
// and column 0 is set apart, so that the inner loop has no branch.
void FrequencyFilter() {
  double n = static_cast<double>(N);
  double* kx = W;
  for (int k = 0; k < Nx; ++k) kx[k] = static_cast<double>(k) / Dx / static_cast<double>(Nx);
  for (int l = 1; l < Ny; ++l) {
    double t = static_cast<double>(l) / Dy / static_cast<double>(Ny);
    double ky2 = t * t;
    double* row = W + static_cast<uint64_t>(l) * Nx;
    row[0] = 0;
    for (int k = 1; k < Nx; ++k) {
      row[k] = kSplineFilter ? SplineFilter(kx[k], ky2, n) : RegularisedFilter(kx[k], ky2, n);
    }
  }
  for (int k = 0; k < Nx; ++k) W[k] = 0;
}

// The tables and the filter, built once. The sine tables of both axes are
// the same table when the projection is square: the second is copied, not
// computed again.
void BuildTables() {
  if (kSineScheme) {
    SineMatrix(Sy, Ny);
    if (Nx == Ny) {
      std::memcpy(Sx, Sy, static_cast<uint64_t>(Nx) * Nx * sizeof(double));
    } else {
      SineMatrix(Sx, Nx);
    }
  } else {
    CosineMatrix(Cx, Sx, Nx);
    if (Nx == Ny) {
      std::memcpy(Sy, Sx, static_cast<uint64_t>(Ny) * Ny * sizeof(double));
    } else {
      SineMatrix(Sy, Ny);
    }
  }
  FrequencyFilter();
}

double* Allocate(uint64_t bytes) {
  double* p = static_cast<double*>(std::malloc(bytes));
  if (!p) Error("memory allocation error.");
  return p;
}

// In the column-major view of dgemm_, an image of Ny rows of Nx values is an
// Nx x Ny matrix with leading dimension Nx, and a square row-major table is
// its own transpose.
void Integrate() {
  const double one = 1.0, zero = 0.0;
  const double* x = kSineScheme ? Sx : Cx;
  dgemm_("t", "n", &Nx, &Ny, &Nx, &one, x, &Nx, P, &Nx, &zero, T, &Nx);
  dgemm_("n", "n", &Nx, &Ny, &Ny, &one, T, &Nx, Sy, &Ny, &zero, P, &Nx);
  for (uint64_t i = 0; i < N; ++i) P[i] *= W[i];
  dgemm_("n", "n", &Nx, &Ny, &Nx, &one, Sx, &Nx, P, &Nx, &zero, T, &Nx);
  dgemm_("n", "t", &Nx, &Ny, &Ny, &one, T, &Nx, Sy, &Ny, &zero, P, &Nx);
}

}  // namespace

int main(int argc, char** argv) {
  int args = argc - 1;
  bool longForm = args == (kSplineFilter ? 4 : 5);
  if (!longForm && args != (kSplineFilter ? 2 : 3)) Error(kUsage);
  const char* inPath = argv[1];
  const char* outPath = argv[argc - 1];
  if (!kSplineFilter) TOP = std::atof(argv[argc - 2]);
  if (longForm) {
    // Written so that a NaN, which is no interval either, is refused too.
    Dx = std::atof(argv[2]);
    if (!(Dx > 0)) Error("bad detector interval.");
    Dy = std::atof(argv[3]);
    if (!(Dy > 0)) Error("bad detector interval.");
  }

  FILE* in = OpenInput(inPath);
  if (!in) Error("file not found.");
  ProjectionSize size = ReadProjectionHeader(in, HeaderForm::kTwoOrThree, kSizeMessage);
  Nx = size.width;
  Ny = size.height;
  uint64_t xBytes =
      CheckedProduct({static_cast<uint64_t>(Nx), static_cast<uint64_t>(Nx), sizeof(double)},
                     SIZE_MAX, kSizeMessage);
  uint64_t yBytes =
      CheckedProduct({static_cast<uint64_t>(Ny), static_cast<uint64_t>(Ny), sizeof(double)},
                     SIZE_MAX, kSizeMessage);
  uint64_t bytes =
      CheckedProduct({static_cast<uint64_t>(Nx), static_cast<uint64_t>(Ny), sizeof(double)},
                     SIZE_MAX, kSizeMessage);
  N = static_cast<uint64_t>(Nx) * static_cast<uint64_t>(Ny);

  if (kSineScheme) {
    Sy = Allocate(yBytes);
    Sx = Allocate(xBytes);
    W = Allocate(bytes);
    T = Allocate(bytes);
    P = Allocate(bytes);
  } else {
    Cx = Allocate(xBytes);
    Sy = Allocate(yBytes);
    Sx = Allocate(xBytes);
    W = Allocate(bytes);
    P = Allocate(bytes);
    T = Allocate(bytes);
  }

  FILE* out = OpenOutput(outPath);
  if (!out) Error("file not open.");
  WriteProjectionHeader(out, Nx, Ny, size.projections);
  // Down a pipe the header goes ahead before the first projection is waited
  // for.
  std::fflush(out);

  for (int p = 0; p < size.projections; ++p) {
    double* read = kSineScheme ? T : P;
    if (std::fread(read, sizeof(double), N, in) < N) Error("projection data read error.");
    // The tables wait for the first projection: a header that claims more
    // than its file holds is refused before their memory is touched.
    if (p == 0) BuildTables();
    if (kSineScheme) CentralDifference(T, P);
    Integrate();
    std::fwrite(P, sizeof(double), N, out);
  }

  CloseOutput(out, outPath);
  CloseInput(in);
  std::free(Cx);
  std::free(Sy);
  std::free(Sx);
  std::free(W);
  std::free(P);
  std::free(T);
  return 0;
}
