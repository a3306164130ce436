// gridraster: writes an array file as one uncompressed integer TIFF image,
// one image column per array column and one image row per array row.
//
//   gridraster array BPS TIFF              automatic scale: minimum to maximum
//   gridraster array base step BPS TIFF    fixed scale
//
// Standard error gets the array size "%d\t%d\n" once the header is read and
// the value range "%lf\t%lf\n" once the whole array is; the numbers of the
// command line are checked only after that. The description holds the
// range, "%lf\t%lf\n", and with a fixed scale also base and step on a
// second line. The whole array is held, one allocation per row, because the
// automatic scale needs the range before the first sample is made; the
// samples are made in place in the rows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "args.h"
#include "arrayfile.h"
#include "error.h"
#include "format.h"
#include "sif.h"
#include "streams.h"
#include "valuerange.h"
#include "valuescale.h"

namespace {

const char kUsage[] = "usage : gridraster array {base step} BPS TIFF";
const char kMemory[] = "array data memory allocation error.";

int Width;          // values per row
int Height;         // rows
uint16_t** Rows;    // every row: width doubles, then width samples in place
ValueRange Bounds;  // smallest and largest value read

void ReadRows(FILE* in) {
  Rows = static_cast<uint16_t**>(std::malloc(sizeof(uint16_t*) * Height));
  if (!Rows) Error(kMemory);
  size_t width = static_cast<size_t>(Width);
  for (int y = 0; y < Height; ++y) {
    Rows[y] = static_cast<uint16_t*>(std::malloc(width * sizeof(double)));
    if (!Rows[y]) Error(kMemory);
    // A short array is refused: an image of values never read would pass
    // for the array's.
    if (std::fread(Rows[y], sizeof(double), width, in) != width) Error("array data read error.");
    const double* values = reinterpret_cast<const double*>(Rows[y]);
    if (y == 0) {
      Bounds = RangeStart(values[0]);
      Widen(Bounds, values + 1, width - 1);
    } else {
      Widen(Bounds, values, width);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) Error(kUsage);
  FILE* in = OpenInput(argv[1]);
  if (!in) Error("array data file not found.");
  if (ReadArrayHeader(in, &Width, &Height) < 2 || Width <= 0 || Height <= 0)
    Error("bad number of array data.");
  std::fprintf(stderr, "%d\t%d\n", Width, Height);
  ReadRows(in);
  CloseInput(in);
  std::fprintf(stderr, "%lf\t%lf\n", Bounds.low, Bounds.high);

  int bits = ArgInt(argv[argc - 2]);
  if (bits < 1 || bits > 16) Error("bad image BPS.");
  ValueScale scale;
  scale.maxValue = MaxSample(bits);
  std::string description;
  if (argc == 4) {
    scale.base = Bounds.low;
    scale.step = (Bounds.high - Bounds.low) / scale.maxValue;
    description = Format("%lf\t%lf\n", Bounds.low, Bounds.high);
  } else {
    scale.base = std::atof(argv[2]);
    scale.step = std::atof(argv[3]);
    // Written so that a step that is not a number is refused as well.
    if (!(scale.step > 0)) Error("bad value step.");
    description = Format("%lf\t%lf\n%lf\t%lf", Bounds.low, Bounds.high, scale.base, scale.step);
  }
  scale.upper = scale.maxValue * scale.step + scale.base;

  for (int y = 0; y < Height; ++y) MapRow(scale, Rows[y], static_cast<size_t>(Width));
  StoreImageFile(argv[argc - 1], Width, Height, bits, Rows, description.c_str());
  return 0;
}
