// Shift RMSD: the root-mean-square deviation between two images of doubles
// over the area in which they overlap, for every shift of a rectangular
// range at once, by FFT correlation of zero-padded arrays.
//
//   value(sx, sy) = sqrt(sum of (a - b)^2 / (Wo * Ho))
//   a: image 1 at column x + sx, row y + sy;  b: image 2 at column x, row y;
//   the sum over the Wo columns and Ho rows at which both exist.
//
// The sum is that of a^2 + b^2 over the overlap minus twice the correlation
// of a and b; both are found for every shift with one forward and a few
// inverse two-dimensional transforms each, image 1 in the real and image 2
// in the imaginary parts of one complex grid, and the transforms of the two
// rectangular supports in closed form.
#pragma once

#include <cstdint>

// Transform lengths are powers of two held in an int.
constexpr int64_t kMaxTransform = int64_t{1} << 30;

// One axis of the computation, told for the columns (the rows go alike).
// Only the columns that take part in some shift of the range are used; they
// are re-based to start at 0 in both images, which moves every shift by the
// same constant, so that the shifts of a one-sign range start or end at 0.
//
//   range         first1  first2  span                    re-based shifts
//   min <= 0 <= max    0       0  max(-min, max) + 1      min .. max
//   max < 0            0    -max  max - min + 1           min - max .. 0
//   min >= 1         min       0  max - min + 1           0 .. max - min
//
//   used2 = min(size2, size1 - min) - first2
//   used1 = min(size1, size2 + max) - first1
//   length = the smallest power of two >= span + max(used1, used2)
struct ShiftAxis {
  int first1;      // first used column of image 1
  int first2;      // first used column of image 2
  int used1;       // used columns of image 1 (its box length)
  int used2;       // used columns of image 2
  int lowest;      // first re-based shift
  int highest;     // last re-based shift
  int64_t length;  // transform length; beyond kMaxTransform when none can be had
};

// Needs size1, size2 >= 1, min <= max, -size2 < min and max < size1.
ShiftAxis SetUpAxis(int size1, int size2, int min, int max);

// The table of (xmax - xmin + 1) * (ymax - ymin + 1) values, vertical shift
// outer and horizontal shift inner, both ascending, in a block from malloc
// that the caller frees. rows1 holds height1 row addresses of width1 values,
// rows2 likewise; neither image is changed, and only their used rows and
// columns are read.
//
// The range must leave an overlap at every shift: all sizes >= 1,
// xmin <= xmax, ymin <= ymax, -width2 < xmin, xmax < width1, -height2 < ymin
// and ymax < height1. No table (nullptr) is returned for a range that breaks
// this, for an axis longer than kMaxTransform, or when memory cannot be had;
// nothing is reported and nothing stays held.
double* RMSD(int width1, int height1, const double* const* rows1, int width2, int height2,
             const double* const* rows2, int xmin, int ymin, int xmax, int ymax);
