// fringefold: turns a frame file of dark frames and view groups into two
// projection files, absorption and centroid shift, one value per (used frame
// of the group, detector row, view).
//
// Each used frame's rows are dark-corrected; the row sum S and the intensity
// centroid G along the row are compared with the same quantities averaged
// over the frame's last I0s rows (the reference rows):
//   A = ln(reference sum) - ln(S)        (a log of a value <= 0 counts as 0)
//   R = G - reference centroid           (G = 0 where S <= 0)
// The first frame of every group is passed over. With two more paths, the
// group after the last main group goes to the 180-degree outputs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "args.h"
#include "darkmean.h"
#include "error.h"
#include "framefile.h"
#include "projfile.h"
#include "streams.h"

namespace {

const char kUsage[] =
    "usage : fringefold HIS.bin darks I0s scans views aXP.bin rXP.bin {aXP_180 rXP_180}";

int I0s;                    // reference rows at the bottom of every frame
int Used;                   // used frames per group, scans - 1
uint16_t* Stack;            // the used frames of the current group, frame after frame
double* DarkMean;           // per-pixel mean of the dark frames
double* ReferenceSum;       // per used frame: mean row sum of the reference rows, then its log
double* ReferenceCentroid;  // per used frame: mean centroid of the reference rows

// Dark-corrected sums and centroids of row j of used frames k0 .. k0+count-1
// (count <= kRowBlock). A row whose sum is <= 0 has sum and centroid 0.
void RowStats(int k0, int count, unsigned j, double* sums, double* centroids) {
  double s[kRowBlock], m[kRowBlock];
  SumRows(
      Stack, DarkMean, k0, count, j, [](__m128d v, unsigned) { return v; }, s, m);
  for (int b = 0; b < count; ++b) {
    sums[b] = s[b] <= 0 ? 0 : s[b];
    centroids[b] = s[b] <= 0 ? 0 : m[b] / s[b];
  }
}

void Allocate() {
  // The stack is the one buffer whose size multiplies a command-line count
  // with the frame size: form it without wrap-around.
  uint64_t frameBytes = frame::Npz * sizeof(uint16_t);
  if (static_cast<uint64_t>(Used) > SIZE_MAX / frameBytes) Error("memory allocation error.");
  Stack = static_cast<uint16_t*>(NewFrameStack(frameBytes * Used));
  DarkMean = NewDarkMean();
  ReferenceSum = static_cast<double*>(std::malloc(sizeof(double) * Used));
  ReferenceCentroid = static_cast<double*>(std::malloc(sizeof(double) * Used));
  if (!Stack || !ReferenceSum || !ReferenceCentroid) Error("memory allocation error.");
}

void ReadDarks(FILE* in, int darks) {
  frame::Image = 0;
  for (int d = 0; d < darks; ++d) {
    frame::Header(in);
    if (frame::Image == 0) {
      if (static_cast<long long>(frame::Nz) <= I0s) Error("too few slices.");
      Allocate();
    }
    frame::ReadPixels(in, Stack);
    AddDarkFrame(DarkMean, Stack, darks);
    ++frame::Image;
  }
}

// The logarithm of a sum, 0 for a sum <= 0.
double LogOrZero(double sum) {
  return sum > 0 ? std::log(sum) : 0;
}

void WriteValue(double v, FILE* out) {
  std::fwrite(&v, sizeof v, 1, out);
}

// One group: its first frame passed over, the used frames read, the
// references formed, then every row of every used frame written.
void Group(FILE* in, FILE* absorption, FILE* shift) {
  frame::Header(in);
  frame::Skip(in, frame::Npz * sizeof(uint16_t), "data");
  ++frame::Image;
  for (int k = 0; k < Used; ++k) {
    frame::Header(in);
    frame::ReadPixels(in, Stack + frame::Npz * k);
    ReferenceSum[k] = 0;
    ReferenceCentroid[k] = 0;
    ++frame::Image;
  }
  double s[kRowBlock], g[kRowBlock];
  for (unsigned j = frame::Nz - I0s; j < frame::Nz; ++j) {
    for (int k0 = 0; k0 < Used; k0 += kRowBlock) {
      int count = Used - k0 < kRowBlock ? Used - k0 : kRowBlock;
      RowStats(k0, count, j, s, g);
      for (int b = 0; b < count; ++b) {
        ReferenceSum[k0 + b] += s[b] / I0s;
        ReferenceCentroid[k0 + b] += g[b] / I0s;
      }
    }
  }
  // Each frame's reference sum is wanted only as its logarithm from here on:
  // taken once per frame, not once per row.
  for (int k = 0; k < Used; ++k) ReferenceSum[k] = LogOrZero(ReferenceSum[k]);
  for (unsigned j = 0; j < frame::Nz; ++j) {
    for (int k0 = 0; k0 < Used; k0 += kRowBlock) {
      int count = Used - k0 < kRowBlock ? Used - k0 : kRowBlock;
      RowStats(k0, count, j, s, g);
      for (int b = 0; b < count; ++b) {
        int k = k0 + b;
        WriteValue(ReferenceSum[k] - LogOrZero(s[b]), absorption);
        WriteValue(g[b] - ReferenceCentroid[k], shift);
      }
    }
  }
}

// Writes `groups` view groups to a fresh pair of outputs.
void Split(FILE* in, int groups, const char* absorptionPath, const char* shiftPath) {
  FILE* absorption = Open(absorptionPath, Used, static_cast<int>(frame::Nz), groups);
  FILE* shift = Open(shiftPath, Used, static_cast<int>(frame::Nz), groups);
  for (int g = 0; g < groups; ++g) Group(in, absorption, shift);
  CloseOutput(shift, shiftPath);
  CloseOutput(absorption, absorptionPath);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && argc != 10) Error(kUsage);
  FILE* in = OpenInput(argv[1]);
  if (!in) Error("file not found.");
  int darks = ArgInt(argv[2]);
  if (darks < 1) Error("bad number of darks.");
  I0s = ArgInt(argv[3]);
  if (I0s < 1) Error("bad number of I0s at bottom.");
  int scans = ArgInt(argv[4]);
  if (scans < 2) Error("bad number of scans.");
  int views = ArgInt(argv[5]);
  if (views < 2) Error("bad number of views.");
  Used = scans - 1;

  ReadDarks(in, darks);
  Split(in, views - 1, argv[6], argv[7]);
  if (argc == 10) Split(in, 1, argv[8], argv[9]);

  std::free(Stack);
  std::free(DarkMean);
  std::free(ReferenceSum);
  std::free(ReferenceCentroid);
  CloseInput(in);
  return 0;
}
