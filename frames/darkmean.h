// The measurement pieces that fringefold and framedump share, both over the
// frames of the frame reader (framefile.h):
// - the DarkMean: one double per pixel, the mean of the dark frames at the
//   start of the file;
// - the dark-corrected sums along one detector row of the used frames of a
//   view group, held in a frame stack: frame after frame of Npz pixels, each
//   row by row.
#pragma once

#include <cstdint>

#include "framefile.h"

// A DarkMean of Npz zeros; "memory allocation error." when there is no room.
double* NewDarkMean();

// Adds one dark frame's share to the DarkMean: every pixel divided by the
// number of dark frames, frame by frame, so that the mean never holds a large
// sum.
void AddDarkFrame(double* darkMean, const uint16_t* pixels, int darks);

constexpr int kRowBlock = 8;  // rows summed side by side

// Row j of the used frames k0 .. k0+count-1 of the stack (count <= kRowBlock):
// for each, the sum of v and the sum of v * column over the columns in
// increasing order, with v = correct(pixel - DarkMean, column). Each row is
// summed on its own; the rows go side by side only so that their additions
// overlap in the processor.
template <typename Correct>
void SumRows(const uint16_t* stack, const double* darkMean, int k0, int count, unsigned j,
             Correct correct, double* sums, double* moments) {
  const uint64_t rowStart = uint64_t{frame::Np} * j;
  const uint16_t* p[kRowBlock];
  double s[kRowBlock] = {};
  double m[kRowBlock] = {};
  // Places past count repeat the first row, so that the block is always whole.
  for (int b = 0; b < kRowBlock; ++b)
    p[b] = stack + frame::Npz * static_cast<unsigned>(k0 + (b < count ? b : 0)) + rowStart;
  const double* d = darkMean + rowStart;
  for (unsigned i = 0; i < frame::Np; ++i) {
    double column = i;
    for (int b = 0; b < kRowBlock; ++b) {
      double v = correct(static_cast<double>(p[b][i]) - d[i], i);
      s[b] += v;
      m[b] += v * column;
    }
  }
  for (int b = 0; b < count; ++b) {
    sums[b] = s[b];
    moments[b] = m[b];
  }
}
