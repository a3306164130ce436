// framedump: turns a frame file of dark frames and view groups into two
// float TIFF images per selected view, and one report line per view:
//   RI  the mean corrected intensity of every detector row,
//   RR  the intensity centroid along every detector row, in pixels from 0;
// one column per used frame of the view's group (the group's first frame is
// passed over), one row per detector row.
//
// Every pixel is corrected by the mean of the dark frames and by the gain of
// its column, v = (pixel - dark) * gain, and only v > 0 counts:
//   RI = (sum of v) / width        RR = (sum of v * column) / (sum of v)
// both 0 for a row where nothing counts. With the coefficients A B C the
// gain of column i is uMax / u(i), u(i) = i * (A * i + B) + C, so that the
// brightest column of the model keeps its value; without them it is 1.
//
// The number of views is not given: groups follow one another until the
// frames end by the run rule, or until the range list has no view left
// ahead. A view that is not selected has its headers read and checked and
// its pixels skipped. Standard output carries the report lines only.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "args.h"
#include "darkmean.h"
#include "error.h"
#include "framefile.h"
#include "namepattern.h"
#include "ranges.h"
#include "sif_r.h"
#include "sizes.h"
#include "streams.h"
#include "valuerange.h"

namespace {

const char kUsage[] =
    "usage : framedump HIS_file scans viewsRangeList darks {A B C} RI_format RR_format";
const char kNoMemory[] = "memory allocation error.";
const char kBadCoefficients[] = "bad coefficients for vignetting correction.";

uint64_t SNpz;           // pixel bytes per frame, 2 * Npz
int Steps;               // used frames per group, scans - 1
char** Coefficients;     // A, B and C on the command line, or nullptr
double* VignettingGain;  // per column: the vignetting gain
uint16_t* Stack;         // the used frames of the current view, frame after frame
double* DarkMean;        // per pixel: the mean of the dark frames
double* RI;              // the row intensities of the view: Nz rows of Steps values
double* RR;              // the row centroids of the view, the same shape
double** RIRows;         // row starts of RI, as the writer takes them
double** RRRows;         // row starts of RR

// The run rule over the frame reader: 0 when no further frame is due;
// otherwise the next header is read and checked as the reader does, then
// counted in its run.
int Header(FILE* in) {
  if (!frame::FramesLeft(in)) return 0;
  frame::Header(in);
  if (frame::Image == 0) SNpz = 2 * frame::Npz;
  frame::CountFrame(frame::LastHeader);
  return 1;
}

void* Allocate(uint64_t count, uint64_t size) {
  void* p = std::malloc(CheckedProduct({count, size}, PTRDIFF_MAX, kNoMemory));
  if (!p) Error(kNoMemory);
  return p;
}

double** RowTable(double* values) {
  double** rows = static_cast<double**>(Allocate(frame::Nz, sizeof(double*)));
  for (unsigned j = 0; j < frame::Nz; ++j)
    rows[j] = values + uint64_t{static_cast<unsigned>(Steps)} * j;
  return rows;
}

// u(i) is checked column by column from 0, so the first bad column decides.
// Then every gain must be finite: one that is not (a model value of
// infinity makes uMax infinite, and a ratio uMax / u(i) can overflow) is
// refused like a model value <= 0. Nothing more is refused: a large finite
// gain is taken even where it carries corrected values or their sums past
// the largest double, which then reach the images as infinities or values
// that are no numbers.
void SetGains() {
  if (!Coefficients) {
    for (unsigned i = 0; i < frame::Np; ++i) VignettingGain[i] = 1.0;
    return;
  }
  double a = std::atof(Coefficients[0]);
  double b = std::atof(Coefficients[1]);
  double c = std::atof(Coefficients[2]);
  double most = 0;
  for (unsigned i = 0; i < frame::Np; ++i) {
    double x = i;
    double u = x * (a * x + b) + c;
    if (!(u > 0)) Error(kBadCoefficients);
    VignettingGain[i] = u;
    if (u > most) most = u;
  }
  for (unsigned i = 0; i < frame::Np; ++i) {
    VignettingGain[i] = most / VignettingGain[i];
    if (!std::isfinite(VignettingGain[i])) Error(kBadCoefficients);
  }
}

// After the header of frame 0, before its pixels: the sizes are known now.
void Setup() {
  VignettingGain = static_cast<double*>(Allocate(frame::Np, sizeof(double)));
  Stack = static_cast<uint16_t*>(Allocate(static_cast<unsigned>(Steps), SNpz));
  DarkMean = NewDarkMean();
  uint64_t values =
      CheckedProduct({frame::Nz, static_cast<unsigned>(Steps)}, PTRDIFF_MAX, kNoMemory);
  RI = static_cast<double*>(Allocate(values, sizeof(double)));
  RR = static_cast<double*>(Allocate(values, sizeof(double)));
  RIRows = RowTable(RI);
  RRRows = RowTable(RR);
  SetGains();
}

void ReadDarks(FILE* in, int darks) {
  for (frame::Image = 0; frame::Image < static_cast<uint32_t>(darks); ++frame::Image) {
    if (!Header(in)) frame::Abort("missing dark data");
    if (frame::Image == 0) Setup();
    if (std::fread(Stack, 1, SNpz, in) < SNpz) frame::Abort("dark data read error");
    AddDarkFrame(DarkMean, Stack, darks);
  }
}

void ReadView(FILE* in) {
  for (int k = 0; k < Steps; ++k) {
    if (!Header(in)) frame::Abort("missing data");
    frame::ReadPixels(in, Stack + frame::Npz * k);
    ++frame::Image;
  }
}

void PassView(FILE* in) {
  for (int k = 0; k < Steps; ++k) {
    if (!Header(in)) frame::Abort("missing data");
    frame::Skip(in, SNpz, "data");
    ++frame::Image;
  }
}

// RI and RR of row j of used frames k0 .. k0+count-1 (count <= kRowBlock).
void RowStats(int k0, int count, unsigned j) {
  // A v that does not count is added as 0, which leaves both sums exactly as
  // they are: the mask of the comparison, false for a value that is no
  // number as well, clears it.
  auto counted = [](__m128d v, unsigned i) {
    __m128d corrected = _mm_mul_pd(v, _mm_set1_pd(VignettingGain[i]));
    return _mm_and_pd(_mm_cmpgt_pd(corrected, _mm_setzero_pd()), corrected);
  };
  double t[kRowBlock], s[kRowBlock];
  SumRows(Stack, DarkMean, k0, count, j, counted, t, s);
  for (int b = 0; b < count; ++b) {
    RIRows[j][k0 + b] = t[b] > 0 ? t[b] / frame::Np : 0;
    RRRows[j][k0 + b] = t[b] > 0 ? s[b] / t[b] : 0;
  }
}

// Over every element from (0, 0), row by row, the way the writer scans them.
ValueRange RangeOf(double* const* rows) {
  ValueRange r = RangeStart(rows[0][0]);
  for (unsigned j = 0; j < frame::Nz; ++j) Widen(r, rows[j], static_cast<unsigned>(Steps));
  return r;
}

// A pattern that begins with '-' asks for no image at all.
bool Wanted(const char* pattern) {
  return pattern[0] != '-';
}

void Store(const char* pattern, uint32_t view, double* const* rows, ValueRange r) {
  if (!Wanted(pattern)) return;
  StoreImageFile_Raw(FormatIndex(pattern, view).c_str(), Steps, static_cast<int>(frame::Nz), r.low,
                     r.high, rows);
}

void Dump(uint32_t view, const char* intensityPattern, const char* centroidPattern) {
  for (unsigned j = 0; j < frame::Nz; ++j) {
    for (int k0 = 0; k0 < Steps; k0 += kRowBlock)
      RowStats(k0, Steps - k0 < kRowBlock ? Steps - k0 : kRowBlock, j);
  }
  ValueRange intensity = RangeOf(RIRows);
  ValueRange centroid = RangeOf(RRRows);
  std::printf("%d\t%lf\t%lf\t%lf\t%lf\n", static_cast<int>(view), intensity.low, intensity.high,
              centroid.low, centroid.high);
  Store(intensityPattern, view, RIRows, intensity);
  Store(centroidPattern, view, RRRows, centroid);
}

void Views(FILE* in, const Range* list, const char* intensityPattern, const char* centroidPattern) {
  for (uint32_t view = 0;; ++view) {
    if (!Header(in)) return;
    frame::Skip(in, SNpz, "junk data");
    ++frame::Image;
    Selection selection = SelectIndex(list, view);
    if (selection == Selection::kStop) return;
    if (selection == Selection::kUse) {
      ReadView(in);
      Dump(view, intensityPattern, centroidPattern);
    } else {
      PassView(in);
    }
    if (std::feof(in)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 10) Error(kUsage);
  FILE* in = OpenInput(argv[1]);
  if (!in) Error("file not found.");
  int scans = ArgInt(argv[2]);
  if (scans < 2) Error("bad number of scans.");
  RangeList views = ParseRanges(argv[3]);
  int darks = ArgInt(argv[4]);
  if (darks < 1) Error("bad number of darks.");
  const char* intensityPattern = argv[argc - 2];
  const char* centroidPattern = argv[argc - 1];
  // Refused before any frame is read, so that no run stops at its first image.
  for (const char* pattern : {intensityPattern, centroidPattern}) {
    if (Wanted(pattern) && !IsIndexPattern(pattern)) Error(kBadNamePattern);
  }
  Steps = scans - 1;
  Coefficients = argc == 10 ? argv + 5 : nullptr;

  frame::Image = 0;
  frame::NumOfImages = 0;
  frame::RemChannels = 1;
  ReadDarks(in, darks);
  Views(in, views, intensityPattern, centroidPattern);

  CloseOutput(stdout, "-");
  std::free(VignettingGain);
  std::free(Stack);
  std::free(DarkMean);
  std::free(RI);
  std::free(RR);
  std::free(RIRows);
  std::free(RRRows);
  FreeRanges(views);
  CloseInput(in);
  return 0;
}
