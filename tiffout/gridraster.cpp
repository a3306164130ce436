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
#include "sif.h"
#include "streams.h"
#include "valuescale.h"

namespace {

const char kUsage[] = "usage : gridraster array {base step} BPS TIFF";
const char kMemory[] = "array data memory allocation error.";

int Width;        // values per row
int Height;       // rows
uint16_t** Rows;  // every row: width doubles, then width samples in place
double Min;       // smallest value read
double Max;       // largest value read

std::string Format(const char* format, double a, double b, double c = 0, double d = 0) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Values near 1e300 print with hundreds of digits: the text is sized first.
  int length = std::snprintf(nullptr, 0, format, a, b, c, d);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, a, b, c, d);
#pragma GCC diagnostic pop
  text.resize(static_cast<size_t>(length));
  return text;
}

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
    size_t x = 0;
    if (y == 0) {
      Min = Max = values[0];
      x = 1;
    }
    for (; x < width; ++x) {
      double v = values[x];
      if (v > Max) Max = v;
      if (v < Min) Min = v;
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
  std::fprintf(stderr, "%lf\t%lf\n", Min, Max);

  int bits = ArgInt(argv[argc - 2]);
  if (bits < 1 || bits > 16) Error("bad image BPS.");
  ValueScale scale;
  scale.maxValue = MaxSample(bits);
  std::string description;
  if (argc == 4) {
    scale.base = Min;
    scale.step = (Max - Min) / scale.maxValue;
    description = Format("%lf\t%lf\n", Min, Max);
  } else {
    scale.base = std::atof(argv[2]);
    scale.step = std::atof(argv[3]);
    // Written so that a step that is not a number is refused as well.
    if (!(scale.step > 0)) Error("bad value step.");
    description = Format("%lf\t%lf\n%lf\t%lf", Min, Max, scale.base, scale.step);
  }
  scale.upper = scale.maxValue * scale.step + scale.base;

  for (int y = 0; y < Height; ++y) MapRow(scale, Rows[y], static_cast<size_t>(Width));
  StoreImageFile(argv[argc - 1], Width, Height, bits, Rows, description.c_str());
  return 0;
}
