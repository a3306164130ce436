// ValueScale: how a double value becomes a sample of a GrayTiff of a given
// number of bits per sample, and back. Sample s stands for base + step * s;
// no TIFF field holds the scale, so the writing program records base and
// its upper value in the image description.
//
// The sample of a value v, by these tests in this order:
//   v <= base          0
//   v >= upper         maxValue
//   otherwise          floor((v - base) / step + 0.5)   (halves round up)
// A value that is not a number fails both tests and gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct ValueScale {
  double base;   // value of sample 0
  double step;   // value of one sample unit
  int maxValue;  // 2^bits - 1, the largest sample
  double upper;  // value from which on the sample is maxValue
};

// 2^bits - 1 for bits from 1 to 16.
int MaxSample(int bits);

uint16_t Sample(const ValueScale& scale, double v);

// Maps the width doubles at row to their samples in place: sample x takes
// bytes 2x and 2x + 1 of the row, after value x has been read, so the row
// holds width unsigned 16-bit samples afterwards.
void MapRow(const ValueScale& scale, void* row, size_t width);
