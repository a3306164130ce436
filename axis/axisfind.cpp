// axisfind: the rotation-axis column from a 0-degree and a 180-degree
// projection. The 180-degree image is mirrored left to right and compared
// with the 0-degree image by RMSD over every horizontal shift within Rx of
// the width and every vertical shift within Ry of the rows used; the shift s
// of the smallest RMSD stands for the axis at column ((W - 1) + s) / 2.
//
// Inputs: the first projection of each ProjectionFile. 0.bin takes a header
// of two or three numbers (width W > 0, height H > 0, projections unchecked);
// 180.bin must start with the same W and H (anything after them on the line
// is ignored). Nothing after the first projection of either file is read,
// except that when both come from standard input the other projections of
// 0.bin are read and dropped, so that the header of 180.bin follows. In the
// rows used, every value of both images and the sum of the squares of each
// image must be finite; 0.bin is checked first.
//
// RmsdTable, the optional table file, one line per shift, vertical shift
// outer and horizontal inner, both ascending:
//   "%d\t%d\t%lf\n"   horizontal shift, vertical shift, RMSD
//
// Standard output, after the table when it goes there:
//   "%lg\t%lg\t%lg\n"   axis columns at both ends of the search and the one found
//   "%d\t%d\t%d\n"      -D, D and the vertical shift found
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "args.h"
#include "error.h"
#include "projfile.h"
#include "rmsd.h"
#include "streams.h"

namespace {

const char kUsage[] = "usage : axisfind 0.bin 180.bin {y1 y2} Rx Ry {RMSD.txt}";
const char kReadError[] = "projection image data read error.";
const char kNoMemory[] = "no allocatable memory for projection image.";

// No block may be larger than the largest difference of two addresses.
constexpr uint64_t kMaxBytes = PTRDIFF_MAX;

int W;            // values per row of both images
int H;            // rows of both images
int Projections;  // projections of 0.bin by its header; 1 for a header of two numbers
double* Image1;   // the 0-degree image, H rows of W values
double* Image2;   // the 180-degree image, each row stored mirrored
double** Rows1;   // row addresses of Image1
double** Rows2;   // row addresses of Image2

FILE* OpenProjection(const char* path) {
  FILE* in = OpenInput(path);
  if (!in) Abort(path, "projection image file not found.");
  return in;
}

// The header of 0.bin; its third number is taken as it stands.
void ReadFirstHeader(FILE* in, const char* path) {
  int numbers[3] = {0, 0, 1};
  int found = ReadHeaderLine(in, kProjectionLine, numbers, 3);
  if (found < 2 || numbers[0] <= 0 || numbers[1] <= 0) Abort(path, "bad projection image size.");
  W = numbers[0];
  H = numbers[1];
  Projections = numbers[2];
  // The image blocks (the row indexes are smaller) must be representable.
  uint64_t values = static_cast<uint64_t>(W) * static_cast<uint64_t>(H);
  if (values > kMaxBytes / sizeof(double)) Abort(path, "bad projection image size.");
}

void Allocate() {
  uint64_t values = static_cast<uint64_t>(W) * static_cast<uint64_t>(H);
  Rows1 = static_cast<double**>(std::malloc(sizeof(double*) * H));
  if (!Rows1) Error(kNoMemory);
  Image1 = static_cast<double*>(std::malloc(sizeof(double) * values));
  if (!Image1) Error(kNoMemory);
  Rows2 = static_cast<double**>(std::malloc(sizeof(double*) * H));
  if (!Rows2) Error(kNoMemory);
  Image2 = static_cast<double*>(std::malloc(sizeof(double) * values));
  if (!Image2) Error(kNoMemory);
}

// Each row address is set only when its row is read, so that the memory of a
// header that claims far more rows than its file holds is never touched:
// filling both indexes at once would write 32 GiB for a header of 2^31 - 1
// rows of one value before the read error is found.
void ReadImage1(FILE* in, const char* path) {
  for (int y = 0; y < H; ++y) {
    Rows1[y] = Image1 + static_cast<uint64_t>(W) * y;
    if (std::fread(Rows1[y], sizeof(double), W, in) != static_cast<size_t>(W))
      Abort(path, kReadError);
  }
}

// The other projections of 0.bin on standard input, read row by row into the
// still unused first row of image 2 and dropped.
void SkipProjections(FILE* in, const char* path) {
  for (int p = 1; p < Projections; ++p) {
    for (int y = 0; y < H; ++y) {
      if (std::fread(Image2, sizeof(double), W, in) != static_cast<size_t>(W))
        Abort(path, kReadError);
    }
  }
}

void ReadImage2(FILE* in, const char* path) {
  int numbers[2] = {0, 0};
  int found = ReadHeaderLine(in, kProjectionLine, numbers, 2);
  if (found < 2 || numbers[0] != W || numbers[1] != H)
    Abort(path, "projection image size not match.");
  // A row is read whole into its place and mirrored there: value i of the
  // file's row ends at column W - 1 - i, as if read one value at a time
  // from the last column back, and a short file fails in the same row.
  for (int y = 0; y < H; ++y) {
    Rows2[y] = Image2 + static_cast<uint64_t>(W) * y;
    if (std::fread(Rows2[y], sizeof(double), W, in) != static_cast<size_t>(W))
      Abort(path, kReadError);
    std::reverse(Rows2[y], Rows2[y] + W);
  }
}

// RMSD takes its sums by transforms over whole images, so a single value
// that is not finite, or squares that overflow, would reach every entry of
// the table, and the entries, all 0 by then, would name the first shift.
// A value that is not finite leaves its square, and so the sum, not finite
// as well: one sum over the rows used finds both.
void CheckFinite(double* const* rows, int y1, int y2, const char* path) {
  double sum = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = 0; x < W; ++x) sum += rows[y][x] * rows[y][x];
  }
  if (!std::isfinite(sum)) Abort(path, "projection values not finite.");
}

FILE* OpenTable(const char* path) {
  FILE* out = OpenOutput(path);
  if (!out) Abort(path, "file not open.");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int args = argc - 1;
  if (args < 4 || args > 7) Error(kUsage);
  bool slices = args >= 6;
  const char* path1 = argv[1];
  const char* path2 = argv[2];
  const char* tablePath = args == 5 || args == 7 ? argv[args] : nullptr;

  double rx = std::atof(argv[slices ? 5 : 3]);
  double ry = std::atof(argv[slices ? 6 : 4]);
  // Written so that a value that is no number fails too.
  if (!(rx > 0 && rx < 1)) Error("bad distance ratio.");
  if (!(ry > 0 && ry < 1)) Error("bad distance ratio.");

  FILE* in1 = OpenProjection(path1);
  FILE* in2 = OpenProjection(path2);
  ReadFirstHeader(in1, path1);

  int y1 = 0;
  int y2 = H - 1;
  if (slices) {
    y1 = ArgInt(argv[3]);
    if (y1 < 0) Error("bad slice range.");
    y2 = ArgInt(argv[4]);
    if (y2 >= H || y2 < y1) Error("bad slice range.");
  }

  Allocate();
  ReadImage1(in1, path1);
  if (in1 == stdin && in2 == stdin) SkipProjections(in1, path1);
  CloseInput(in1);
  ReadImage2(in2, path2);
  CloseInput(in2);
  CheckFinite(Rows1, y1, y2, path1);
  CheckFinite(Rows2, y1, y2, path2);

  int c = y2 - y1 + 1;
  int d = static_cast<int>(ry * c);
  int r = static_cast<int>(rx * W);
  double* table = RMSD(W, c, Rows1 + y1, W, c, Rows2 + y1, -r, -d, r, d);
  if (!table) Error("no allocatable memory for RMSD calculation.");

  FILE* out = tablePath ? OpenTable(tablePath) : nullptr;
  // The first entry in table order wins among equal values.
  int bx = -r;
  int by = -d;
  double best = table[0];
  const double* entry = table;
  for (int sy = -d; sy <= d; ++sy) {
    for (int sx = -r; sx <= r; ++sx, ++entry) {
      if (out) std::fprintf(out, "%d\t%d\t%lf\n", sx, sy, *entry);
      if (*entry < best) {
        best = *entry;
        bx = sx;
        by = sy;
      }
    }
  }
  if (out) CloseOutput(out, tablePath);
  std::free(table);
  std::free(Image2);
  std::free(Rows2);
  std::free(Image1);
  std::free(Rows1);

  // The sums are exact in 64 bits, then halved.
  int64_t last = int64_t{W} - 1;
  std::printf("%lg\t%lg\t%lg\n%d\t%d\t%d\n", static_cast<double>(last - r) / 2,
              static_cast<double>(last + r) / 2, static_cast<double>(last + bx) / 2, -d, d, by);
  CloseOutput(stdout, "-");
  return 0;
}
