// sinoslice: one detector row of every projection, as a sinogram.
//
//   input   ProjectionFile "%d\t%d\t%d\n" width, height, projections (all
//           three numbers needed), then the doubles
//   output  ArrayFile "%d\t%d\n" width, projections: row p is row `slice` of
//           projection p, column for column
//
// Values stream through one at a time, each value of the chosen row written
// as soon as it is taken; no data is held beyond a fixed read-ahead block,
// so both ends may be pipes. Every input value is read, the rows after the
// chosen one included: an input that ends early is refused even when the
// sinogram is already complete, since it is not the file its header
// announces.
#include <cstdint>
#include <cstdio>

#include "args.h"
#include "arrayfile.h"
#include "error.h"
#include "projfile.h"
#include "streams.h"
#include "valuestream.h"

int main(int argc, char** argv) {
  if (argc != 4) Error("usage : sinoslice XP.bin slice SG.bin");
  FILE* in = OpenInput(argv[1]);
  if (!in) Error("file not found.");
  ProjectionSize size = ReadProjectionHeader(in, HeaderForm::kThree, "bad projection data size.");
  int slice = ArgInt(argv[2]);
  if (slice < 0 || slice >= size.height) Error("bad slice number.");
  FILE* out = OpenOutput(argv[3]);
  if (!out) Error("file not open.");
  WriteArrayHeader(out, size.width, size.projections);
  StartValues(in, size, "projection data read error.");

  for (int p = 0; p < size.projections; ++p) {
    for (int r = 0; r < size.height; ++r) {
      for (int c = 0; c < size.width; ++c) {
        double v = NextValue();
        if (r == slice) std::fwrite(&v, sizeof v, 1, out);
      }
    }
  }
  CloseOutput(out, argv[3]);
  CloseInput(in);
  return 0;
}
