// projmoment: every row of every projection reduced to one number, written
// as an array file with one column per projection and one row per detector
// row. One source, two builds; the compile definition picks the reduction:
//
//   FIRST_MOMENT  (projmoment)         sum of x[k] * ((W - 1) / 2 - k), times Dr * Dr
//   ROW_SUM       (projmoment_rowsum)  sum of x[k], times Dr
//
// Without Dr the scale is 1. Everything else is the same in both builds.
//
//   input   ProjectionFile "%d\t%d\t%d\n" width, height, projections (all
//           three numbers needed), then the doubles
//   output  ArrayFile "%d\t%d\n" projections, height, then height rows of
//           projections doubles: value [r][p] belongs to row r of projection p
//
// The input is read once, in file order, and its values are taken one at a
// time, so it may be a pipe; besides a fixed read-ahead block only the
// result is held, never a row. The output is opened after the whole input
// has been read: a bad input leaves no output at all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "arrayfile.h"
#include "error.h"
#include "projfile.h"
#include "sizes.h"
#include "streams.h"
#include "valuestream.h"

#if defined(FIRST_MOMENT) == defined(ROW_SUM)
#error "build projmoment with exactly one of FIRST_MOMENT and ROW_SUM defined"
#endif

namespace {

// The reduction of this build.
#if defined(FIRST_MOMENT)
constexpr bool kFirstMoment = true;
#else
constexpr bool kFirstMoment = false;
#endif

const char kUsage[] = "usage : projmoment XP_3D.bin {Dr} SP_2D.bin";
const char kSizeMessage[] = "bad projection data size.";

double* Result;  // height x projections, projection index fastest

// The weight falls by 1 per column from +(W - 1) / 2; every weight is a
// multiple of 0.5 well inside binary64's exact range.
double FirstMoment(int width) {
  double w = (static_cast<double>(width) + 1) / 2;
  double a = 0;
  for (int k = 0; k < width; ++k) {
    w -= 1;
    a += NextValue() * w;
  }
  return a;
}

double RowSum(int width) {
  double a = 0;
  for (int k = 0; k < width; ++k) a += NextValue();
  return a;
}

double Reduce(int width) {
  return kFirstMoment ? FirstMoment(width) : RowSum(width);
}

double Scale(double dr) {
  return kFirstMoment ? dr * dr : dr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) Error(kUsage);
  FILE* in = OpenInput(argv[1]);
  if (!in) Error("file not found.");
  ProjectionSize size = ReadProjectionHeader(in, HeaderForm::kThree, kSizeMessage);
  uint64_t count =
      CheckedProduct({static_cast<uint64_t>(size.height), static_cast<uint64_t>(size.projections)},
                     SIZE_MAX / sizeof(double), kSizeMessage);
  Result = static_cast<double*>(std::malloc(count * sizeof(double)));
  if (!Result) Error("memory allocation error.");
  StartValues(in, size, "projection data read error.");
  double scale = argc == 4 ? Scale(std::atof(argv[2])) : 1.0;

  for (int p = 0; p < size.projections; ++p) {
    for (int r = 0; r < size.height; ++r) {
      uint64_t at = uint64_t{static_cast<unsigned>(r)} * size.projections + p;
      Result[at] = Reduce(size.width) * scale;
    }
  }
  CloseInput(in);

  const char* path = argv[argc - 1];
  FILE* out = OpenOutput(path);
  if (!out) Error("file not open.");
  WriteArrayHeader(out, size.projections, size.height);
  std::fwrite(Result, sizeof(double), count, out);
  CloseOutput(out, path);
  std::free(Result);
  return 0;
}
