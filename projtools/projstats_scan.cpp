// projstats: the mean and the standard deviation of every row of every
// projection of a projection file, written as two array files.
//
//   input   ProjectionFile "%d\t%d\t%d\n" (two numbers mean one projection),
//           then width * height * projections doubles
//   output  ArrayFile "%d\t%d\n" projections, height, then height rows of
//           projections doubles: value [r][p] belongs to row r of projection p
//
// The input is read once, in file order, and its values are taken one at a
// time, so it may be a pipe; besides a fixed read-ahead block only the two
// result arrays are held, never a row. Both outputs are written after the
// whole input has been read: a bad input leaves no output at all.
//
//   mean = S / width,  sd = sqrt(Q / width - mean * mean)
//
// with S and Q the sums of the values and of their squares in reading order
// (the population deviation in one pass). Rounding can make the difference
// slightly negative for a row of nearly equal values; its deviation is 0.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "arrayfile.h"
#include "error.h"
#include "projfile.h"
#include "sizes.h"
#include "streams.h"
#include "valuestream.h"

namespace {

const char kUsage[] = "usage : projstats XP.bin XP_mean XP_SD.bin";
const char kSizeMessage[] = "bad projection data size.";

double* Mean;  // height x projections, projection index fastest
double* SD;    // the same layout

// Writes one array file whose values are the block, in one write.
void Store(const char* path, int width, int height, const double* values) {
  FILE* out = OpenOutput(path);
  if (!out) Abort(path, "file not open.");
  WriteArrayHeader(out, width, height);
  std::fwrite(values, sizeof(double), uint64_t{static_cast<unsigned>(width)} * height, out);
  CloseOutput(out, path);
}

// Mean and deviation of one row of the input.
void Row(int width, double* mean, double* sd) {
  double s = 0;
  double q = 0;
  for (int k = 0; k < width; ++k) {
    double v = NextValue();
    s += v;
    q += v * v;
  }
  double m = s / width;
  double variance = q / width - m * m;
  *mean = m;
  // NaN input keeps its NaN: only a negative difference is rounding.
  *sd = variance < 0 ? 0 : std::sqrt(variance);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Error(kUsage);
  FILE* in = OpenInput(argv[1]);
  if (!in) Error("file not found.");
  ProjectionSize size = ReadProjectionHeader(in, HeaderForm::kTwoOrThree, kSizeMessage);
  uint64_t count =
      CheckedProduct({static_cast<uint64_t>(size.height), static_cast<uint64_t>(size.projections)},
                     SIZE_MAX / sizeof(double), kSizeMessage);
  Mean = static_cast<double*>(std::malloc(count * sizeof(double)));
  if (!Mean) Error("memory allocation error.");
  SD = static_cast<double*>(std::malloc(count * sizeof(double)));
  if (!SD) Error("memory allocation error.");
  StartValues(in, size, "projection data read error.");

  for (int p = 0; p < size.projections; ++p) {
    for (int r = 0; r < size.height; ++r) {
      uint64_t at = uint64_t{static_cast<unsigned>(r)} * size.projections + p;
      Row(size.width, Mean + at, SD + at);
    }
  }
  CloseInput(in);

  Store(argv[2], size.projections, size.height, Mean);
  Store(argv[3], size.projections, size.height, SD);
  std::free(Mean);
  std::free(SD);
  return 0;
}
