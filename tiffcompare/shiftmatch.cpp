// shiftmatch: compares two greyscale TIFF images by the root-mean-square
// deviation of their values over a rectangle of integer shifts, one line
// "dx<TAB>dy<TAB>rmsd" per shift, dy outer and dx inner, both ascending.
//
// Sample s of image k stands for base_k + step_k * s. At shift (dx, dy) the
// sample of image 1 at column x + dx, row y + dy meets the sample of image 2
// at column x, row y, wherever both exist, and every shift is summed directly
// over its overlap, row by row and left to right, each pair adding d * d with
// d = (s1 * step1 + (base1 - base2)) - s2 * step2. The default rectangle
// holds every shift with at least one sample in common; a given one may be
// smaller.
//
// Both images are read before any number of the command line, so a missing
// file is reported ahead of a bad rectangle. The paths are plain file names:
// a leading '-' does not mean standard input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "args.h"
#include "error.h"
#include "loadtiff.h"
#include "streams.h"

namespace {

const char kUsage[] = "usage : shiftmatch TIFF1 base1 step1 TIFF2 base2 step2 {Dx1 Dy1 Dx2 Dy2}";

// Shifts summed side by side: their sums are independent, so their additions
// overlap instead of each waiting for the one before. Every sum still takes
// its own terms one by one in the order of the definition, so the results
// are the same to the last bit.
constexpr int64_t kGroup = 8;

int64_t W1, H1, W2, H2;  // image sizes
uint16_t** Rows1;        // image 1, kept to the end of the process
uint16_t** Rows2;        // image 2

// One row pair at a time, the values of both rows, formed once for every x
// shift: Values1[k] = s1 * step1 + (base1 - base2), Values2[x] = s2 * step2.
double* Values1;
double* Values2;
double* Sums;  // the running sum of every x shift at the current y shift

// The overlap along one axis at shift d between image 1 of size n1 and image
// 2 of size n2: first index in each image and the count.
struct Span {
  int64_t first1;
  int64_t first2;
  int64_t count;
};

Span Overlap(int64_t d, int64_t n1, int64_t n2) {
  Span s;
  s.first1 = d > 0 ? d : 0;
  s.first2 = d < 0 ? -d : 0;
  s.count = (n2 < n1 - d ? n2 : n1 - d) - s.first2;
  return s;
}

// Image-2 columns [Low, High) paired at x shift dx.
int64_t Low(int64_t dx) {
  return dx < 0 ? -dx : 0;
}
int64_t High(int64_t dx) {
  return W2 < W1 - dx ? W2 : W1 - dx;
}

inline void AddPairs(double& sum, int64_t dx, int64_t from, int64_t to) {
  for (int64_t x = from; x < to; ++x) {
    double d = Values1[x + dx] - Values2[x];
    sum += d * d;
  }
}

// Two doubles handled as one (SSE2): each lane is plain IEEE arithmetic, so a
// lane gives what the same operations on one double give.
typedef double Lanes __attribute__((vector_size(2 * sizeof(double))));
constexpr int64_t kLanes = 2;

// Adds the current row pair to the sums of the x shifts dx0 .. dx0 + kGroup - 1
// (Sums from index at). Each shift's columns run from Low to High; the part
// that all of them share is summed side by side, the ends shift by shift.
void AddRowToGroup(int64_t dx0, int64_t at) {
  int64_t shared0 = Low(dx0), shared1 = High(dx0 + kGroup - 1);
  if (shared0 >= shared1) {
    for (int64_t s = 0; s < kGroup; ++s)
      AddPairs(Sums[at + s], dx0 + s, Low(dx0 + s), High(dx0 + s));
    return;
  }
  for (int64_t s = 0; s < kGroup; ++s) AddPairs(Sums[at + s], dx0 + s, Low(dx0 + s), shared0);
  Lanes acc[kGroup / kLanes];
  std::memcpy(acc, Sums + at, sizeof acc);
  for (int64_t x = shared0; x < shared1; ++x) {
    const double* v1 = Values1 + x + dx0;
    Lanes v2 = {Values2[x], Values2[x]};
    for (int64_t g = 0; g < kGroup / kLanes; ++g) {
      Lanes d;
      std::memcpy(&d, v1 + kLanes * g, sizeof d);
      d -= v2;
      acc[g] += d * d;
    }
  }
  std::memcpy(Sums + at, acc, sizeof acc);
  for (int64_t s = 0; s < kGroup; ++s) AddPairs(Sums[at + s], dx0 + s, shared1, High(dx0 + s));
}

void* Buffer(int64_t values) {
  void* p = std::malloc(static_cast<size_t>(values) * sizeof(double));
  if (!p) Error("no allocatable memory for RMSD calculation.");
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 11) Error(kUsage);
  uint32_t w1, h1, w2, h2;
  LoadTIFF(argv[1], &w1, &h1, nullptr, &Rows1, nullptr);
  LoadTIFF(argv[4], &w2, &h2, nullptr, &Rows2, nullptr);
  W1 = w1, H1 = h1, W2 = w2, H2 = h2;

  double base1 = std::atof(argv[2]);
  double step1 = std::atof(argv[3]);
  double base2 = std::atof(argv[5]);
  double step2 = std::atof(argv[6]);
  double offset = base1 - base2;

  // Sizes are below 2^31, so every bound fits an int.
  int64_t dx1 = 1 - W2, dx2 = W1 - 1, dy1 = 1 - H2, dy2 = H1 - 1;
  if (argc == 11) {
    dx1 = ArgInt(argv[7]);
    dx2 = ArgInt(argv[9]);
    if (dx1 > dx2 || dx1 <= -W2 || dx2 >= W1) Error("bad range of distance.");
    dy1 = ArgInt(argv[8]);
    dy2 = ArgInt(argv[10]);
    if (dy1 > dy2 || dy1 <= -H2 || dy2 >= H1) Error("bad range of distance.");
  }

  // The columns some shift of the rectangle pairs, in image 2 and image 1.
  int64_t from2 = Low(dx2), to2 = High(dx1);
  int64_t from1 = dx1 > 0 ? dx1 : 0, to1 = W2 + dx2 < W1 ? W2 + dx2 : W1;
  int64_t shifts = dx2 - dx1 + 1;
  Values1 = static_cast<double*>(Buffer(W1));
  Values2 = static_cast<double*>(Buffer(W2));
  Sums = static_cast<double*>(Buffer(shifts));

  for (int64_t dy = dy1; dy <= dy2; ++dy) {
    Span ys = Overlap(dy, H1, H2);
    for (int64_t i = 0; i < shifts; ++i) Sums[i] = 0;
    // Row by row over the overlap, and within a row every shift in turn:
    // each sum still meets its pairs row by row, left to right.
    for (int64_t r = 0; r < ys.count; ++r) {
      const uint16_t* row1 = Rows1[ys.first1 + r];
      const uint16_t* row2 = Rows2[ys.first2 + r];
      for (int64_t k = from1; k < to1; ++k) Values1[k] = row1[k] * step1 + offset;
      for (int64_t x = from2; x < to2; ++x) Values2[x] = row2[x] * step2;
      int64_t i = 0;
      for (; i + kGroup <= shifts; i += kGroup) AddRowToGroup(dx1 + i, i);
      for (; i < shifts; ++i) AddPairs(Sums[i], dx1 + i, Low(dx1 + i), High(dx1 + i));
    }
    for (int64_t i = 0; i < shifts; ++i) {
      int64_t dx = dx1 + i;
      double pairs = static_cast<double>(Overlap(dx, W1, W2).count) * static_cast<double>(ys.count);
      std::printf("%d\t%d\t%lf\n", static_cast<int>(dx), static_cast<int>(dy),
                  std::sqrt(Sums[i] / pairs));
    }
  }
  CloseOutput(stdout, "-");
  return 0;
}
