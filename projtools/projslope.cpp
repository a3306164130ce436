// projslope: the central difference of every row of a projection file along
// its columns, divided by the column spacing Dr.
//
//   input   "%d\t%d\t%d\n" width height projections (or "%d\t%d\n", one
//           projection), then the doubles row by row; surplus bytes are
//           never read
//   output  "%d\t%d\t%d\n" with the same numbers, always three, then one
//           difference per input value, in the same order
//
// Beyond each end a row is continued by its negated edge value (an odd
// reflection about the half-sample point outside it), the continuation that
// the sine rows of slopeint's synthesis have, so that slopeint integrates
// the output back. The program holds one row at a time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "error.h"
#include "projfile.h"
#include "streams.h"

namespace {

const char kUsage[] = "usage : projslope XP.bin {Dr} DP.bin";

// Replaces the row by its differences. The original value of the column
// before is kept aside, so one buffer serves for both and a row goes out in
// one write.
void Differences(double* x, int width, double dr) {
  double prev = -x[0];
  for (int k = 0; k < width; ++k) {
    double next = k + 1 < width ? x[k + 1] : -x[width - 1];
    double here = x[k];
    x[k] = (next - prev) * 0.5 / dr;
    prev = here;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) Error(kUsage);
  const char* outPath = argv[argc - 1];
  FILE* in = OpenInput(argv[1]);
  if (!in) Error("file not found.");
  ProjectionSize size =
      ReadProjectionHeader(in, HeaderForm::kTwoOrThree, "bad projection data size.");
  // width is at most INT_MAX, so the row's byte count cannot wrap in 64 bits.
  double* row = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(size.width)));
  if (!row) Error("memory allocation error.");
  double dr = argc == 4 ? std::atof(argv[2]) : 1.0;

  FILE* out = OpenOutput(outPath);
  if (!out) Error("file not open.");
  WriteProjectionHeader(out, size.width, size.height, size.projections);

  uint64_t rows = static_cast<uint64_t>(size.height) * static_cast<uint64_t>(size.projections);
  size_t width = size.width;
  for (uint64_t r = 0; r < rows; ++r) {
    if (std::fread(row, sizeof(double), width, in) < width) Error("projection data read error.");
    Differences(row, size.width, dr);
    std::fwrite(row, sizeof(double), width, out);
  }

  CloseOutput(out, outPath);
  CloseInput(in);
  std::free(row);
  return 0;
}
