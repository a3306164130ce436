// projraster: writes the projections of a projection file that a range list
// selects as LZW-compressed integer TIFF images, one per projection, and
// prints the minimum and maximum of each on standard output.
//
//   projraster XP.bin rangeList                              statistics only
//   projraster XP.bin rangeList BPS TIFF_format              automatic scale
//   projraster XP.bin rangeList base step BPS TIFF_format    fixed scale
//
// The automatic scale stretches every projection from its minimum (sample 0)
// to its maximum (sample 2^BPS - 1); the fixed one takes base and step from
// the command line. Either way the image description holds the value of
// sample 0 and the value from which on the sample is the largest, "%lf\t%lf".
// A run of projections that are not selected is passed over with one seek in
// a named file, and each is read and dropped on standard input; reading ends
// where the list can select nothing more.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "args.h"
#include "error.h"
#include "format.h"
#include "namepattern.h"
#include "projfile.h"
#include "ranges.h"
#include "sif.h"
#include "sizes.h"
#include "streams.h"
#include "valuerange.h"
#include "valuescale.h"

namespace {

const char kUsage[] =
    "usage : projraster XP.bin rangeList\n"
    "        projraster XP.bin rangeList {base step} BPS TIFF_format";

// A projection must fit in memory and be passed over with one 64-bit seek.
constexpr uint64_t kMaxProjectionBytes = PTRDIFF_MAX;

FILE* In;                  // the projection file
bool Named;                // In is a named file, so projections are passed over by seeking
ProjectionSize Size;       // header numbers
uint64_t ProjectionBytes;  // bytes of one projection
double* Buffer;            // the current projection, then its samples in place
uint16_t** Rows;           // image forms: start of every row of Buffer
bool RowsSet;              // Rows filled, after the first projection was read
uint64_t Pending;          // named file: bytes of the passed run not yet sought over
int PendingFrom;           // the first projection of that run, for the report
int Bits;                  // bits per sample
bool Fixed;                // base and step come from the command line
ValueScale Scale;          // the fixed scale, or the current projection's
std::string Description;   // the fixed scale's text, or the current projection's

std::string AtIndex(const char* message, int i) {
  return std::string(message) + " at " + std::to_string(i) + ".";
}

// Seeks over the passed run of a named file.
void SeekOverPassed() {
  if (Pending == 0) return;
  if (fseeko(In, static_cast<off_t>(Pending), SEEK_CUR) != 0)
    Error(AtIndex("projection data skip error", PendingFrom));
  Pending = 0;
}

// Passes over the projections from `first` to `end` - 1. A named file is
// sought over once for the whole run, before the next projection is read:
// a seek beyond the end of a regular file never fails, so going index by
// index, with or without a seek each, would take billions of steps for a
// header that claims billions. Standard input is read and dropped.
void PassRun(int first, int end) {
  if (!Named) {
    for (int i = first; i < end; ++i)
      if (std::fread(Buffer, 1, ProjectionBytes, In) != ProjectionBytes)
        Error(AtIndex("projection data skip error", i));
    return;
  }
  for (int i = first; i < end;) {
    // A run too long for one offset is sought over in parts.
    uint64_t room = (kMaxProjectionBytes - Pending) / ProjectionBytes;
    if (room == 0) {
      SeekOverPassed();
      continue;
    }
    if (Pending == 0) PendingFrom = i;
    uint64_t count = std::min<uint64_t>(room, static_cast<uint64_t>(end - i));
    Pending += count * ProjectionBytes;
    i += static_cast<int>(count);
  }
}

void Use(int i, const char* pattern) {
  SeekOverPassed();
  if (std::fread(Buffer, 1, ProjectionBytes, In) != ProjectionBytes)
    Error(AtIndex("projection data read error", i));
  // The row starts are filled once a whole projection is in, so that a
  // header claiming rows its file lacks never has their table touched.
  if (Rows && !RowsSet) {
    for (int y = 0; y < Size.height; ++y)
      Rows[y] = reinterpret_cast<uint16_t*>(Buffer + static_cast<size_t>(y) * Size.width);
    RowsSet = true;
  }
  uint64_t values = ProjectionBytes / sizeof(double);
  ValueRange range = RangeStart(Buffer[0]);
  Widen(range, Buffer + 1, static_cast<size_t>(values - 1));
  double min = range.low;
  double max = range.high;
  std::printf("%d\t%lf\t%lf\n", i, min, max);
  // Each line goes out at once, ahead of any later report on standard error.
  std::fflush(stdout);
  if (!Rows) return;

  if (!Fixed) {
    Scale.base = min;
    Scale.upper = max;
    Scale.step = max > min ? (max - min) / Scale.maxValue : 1.0;
    Description = Format("%lf\t%lf", min, max);
  }
  for (int y = 0; y < Size.height; ++y) MapRow(Scale, Rows[y], static_cast<size_t>(Size.width));
  std::string name = FormatIndex(pattern, static_cast<uint32_t>(i));
  StoreImageFile(name.c_str(), Size.width, Size.height, Bits, Rows, Description.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5 && argc != 7) Error(kUsage);
  In = OpenInput(argv[1]);
  if (!In) Error("file not found.");
  Named = !IsStandardPath(argv[1]);
  RangeList list = ParseRanges(argv[2]);
  if (!list) Error("empty range list.");

  Size = ReadProjectionHeader(In, HeaderForm::kTwoOrThree, "bad projection data size.");
  ProjectionBytes = CheckedProduct(
      {static_cast<uint64_t>(Size.width), static_cast<uint64_t>(Size.height), sizeof(double)},
      kMaxProjectionBytes, "bad projection data size.");
  Buffer = static_cast<double*>(std::malloc(ProjectionBytes));
  if (!Buffer) Error("no allocatable memory for projection data.");

  const char* pattern = nullptr;
  if (argc > 3) {
    Rows = static_cast<uint16_t**>(std::malloc(sizeof(uint16_t*) * Size.height));
    if (!Rows) Error("no allocatable memory for cell pointer.");
    Bits = ArgInt(argv[argc - 2]);
    if (Bits < 1 || Bits > 16) Error("bad image BPS (bits per sample.");
    Scale.maxValue = MaxSample(Bits);
    if (argc == 7) {
      Fixed = true;
      Scale.base = std::atof(argv[3]);
      Scale.step = std::atof(argv[4]);
      // Written so that a step that is not a number is refused as well.
      if (!(Scale.step > 0)) Error("bad value step.");
      Scale.upper = Scale.maxValue * Scale.step + Scale.base;
      Description = Format("%lf\t%lf", Scale.base, Scale.upper);
    }
    pattern = argv[argc - 1];
    if (!IsIndexPattern(pattern)) Error(kBadNamePattern);
  }

  for (int i = 0; i < Size.projections;) {
    Selection s = SelectIndex(list, static_cast<uint32_t>(i));
    if (s == Selection::kStop) break;
    if (s == Selection::kUse) {
      Use(i, pattern);
      ++i;
    } else {
      uint32_t next = NextRangeStart(list, static_cast<uint32_t>(i));
      int end = static_cast<int>(std::min<uint64_t>(next, static_cast<uint64_t>(Size.projections)));
      PassRun(i, end);
      i = end;
    }
  }
  // A run at the end is sought over too: a named input that cannot seek is
  // reported wherever the passed run stands.
  SeekOverPassed();

  CloseOutput(stdout, "-");
  std::free(Rows);
  std::free(Buffer);
  FreeRanges(list);
  CloseInput(In);
  return 0;
}
