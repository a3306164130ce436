// The measurement pieces that fringefold and framedump share, both over the
// frames of the frame reader (framefile.h):
// - the DarkMean: one double per pixel, the mean of the dark frames at the
//   start of the file;
// - the dark-corrected sums along one detector row of the used frames of a
//   view group, held in a frame stack: frame after frame of Npz pixels, each
//   row by row.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "framefile.h"

// A block for a frame stack of `bytes` bytes, released with free; nullptr
// when there is no room. The reader fills the stack and the row sums sweep
// it once per view group, and with small pages the address translations of
// those sweeps take a noticeable share of the time: a block of a huge page
// or more is aligned to huge pages and the system is asked to back it with
// them. Nothing is touched, so the block costs no memory until it is written.
void* NewFrameStack(size_t bytes);

// A DarkMean of Npz zeros; "memory allocation error." when there is no room.
// The whole huge pages inside it are asked for as such too.
double* NewDarkMean();

// Adds one dark frame's share to the DarkMean: every pixel divided by the
// number of dark frames, frame by frame, so that the mean never holds a large
// sum.
void AddDarkFrame(double* darkMean, const uint16_t* pixels, int darks);

constexpr int kRowBlock = 8;  // rows summed side by side

namespace rowsums {

constexpr unsigned kColumnBlock = 8;  // columns per step: one 16-byte load of each row

// One column of two rows, one row in each lane: v = correct(pixel - DarkMean),
// then the row's sum += v and its moment += v * column.
template <typename Correct>
inline void AddColumn(__m128d pixels, __m128d dark, __m128d column, unsigned i, Correct& correct,
                      __m128d& sum, __m128d& moment) {
  __m128d v = correct(_mm_sub_pd(pixels, dark), i);
  sum = _mm_add_pd(sum, v);
  moment = _mm_add_pd(moment, _mm_mul_pd(v, column));
}

}  // namespace rowsums

// Row j of the used frames k0 .. k0+count-1 of the stack (count <= kRowBlock):
// for each, the sum of v and the sum of v * column over the columns in
// increasing order, with v = correct(pixel - DarkMean, column), the pixel
// converted to double first. correct takes and returns the two values of
// one column i held in an SSE2 vector.
//
// Each row has a lane of its own: rows 2q and 2q+1 share vector q, so every
// row gets exactly the additions of a plain loop over its columns, and the
// rows go side by side only so that their additions overlap in the
// processor.
template <typename Correct>
void SumRows(const uint16_t* stack, const double* darkMean, int k0, int count, unsigned j,
             Correct correct, double* sums, double* moments) {
  using rowsums::AddColumn;
  using rowsums::kColumnBlock;
  constexpr int kPairs = kRowBlock / 2;
  const uint64_t rowStart = uint64_t{frame::Np} * j;
  const uint16_t* p[kRowBlock];
  // Places past count repeat the first row, so that the block is always whole.
  for (int b = 0; b < kRowBlock; ++b)
    p[b] = stack + frame::Npz * static_cast<unsigned>(k0 + (b < count ? b : 0)) + rowStart;
  const double* d = darkMean + rowStart;
  __m128d s[kPairs], m[kPairs];
  for (int q = 0; q < kPairs; ++q) s[q] = m[q] = _mm_setzero_pd();
  const __m128i zero = _mm_setzero_si128();
  const __m128d one = _mm_set1_pd(1.0);
  __m128d column = _mm_setzero_pd();  // counted up by 1.0, exact far beyond 65535
  unsigned i = 0;
  for (; frame::Np - i >= kColumnBlock; i += kColumnBlock) {
    // The DarkMean and the column number of each column of the step, in
    // both lanes; every pair of rows takes them in turn.
    __m128d dark[kColumnBlock], columns[kColumnBlock];
    for (unsigned c = 0; c < kColumnBlock; ++c) {
      dark[c] = _mm_set1_pd(d[i + c]);
      columns[c] = column;
      column = _mm_add_pd(column, one);
    }
    for (int q = 0; q < kPairs; ++q) {
      // Eight pixels of each of the two rows, interleaved (row 2q, row 2q+1,
      // column after column) and widened to 32-bit integers, four to a
      // vector: two columns, each converted on its own.
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[2 * q] + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[2 * q + 1] + i));
      __m128i interleaved[2] = {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)};
      for (unsigned h = 0; h < 2; ++h) {
        __m128i wide[2] = {_mm_unpacklo_epi16(interleaved[h], zero),
                           _mm_unpackhi_epi16(interleaved[h], zero)};
        for (unsigned c = 0; c < 4; ++c) {
          __m128i two = c % 2 ? _mm_unpackhi_epi64(wide[c / 2], wide[c / 2]) : wide[c / 2];
          unsigned at = 4 * h + c;
          AddColumn(_mm_cvtepi32_pd(two), dark[at], columns[at], i + at, correct, s[q], m[q]);
        }
      }
    }
  }
  for (; i < frame::Np; ++i) {
    __m128d dark = _mm_set1_pd(d[i]);
    for (int q = 0; q < kPairs; ++q)
      AddColumn(_mm_set_pd(p[2 * q + 1][i], p[2 * q][i]), dark, column, i, correct, s[q], m[q]);
    column = _mm_add_pd(column, one);
  }
  double sumLanes[kRowBlock], momentLanes[kRowBlock];
  for (int q = 0; q < kPairs; ++q) {
    _mm_storeu_pd(sumLanes + 2 * q, s[q]);
    _mm_storeu_pd(momentLanes + 2 * q, m[q]);
  }
  for (int b = 0; b < count; ++b) {
    sums[b] = sumLanes[b];
    moments[b] = momentLanes[b];
  }
}
