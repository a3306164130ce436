// The one transform of the rotation-axis search: an in-place radix-2
// decimation-in-time FFT of n complex values, n a power of two, without
// normalisation. Its twiddle factors come from a table built once per length.
//
//   forward  X(k) = sum over j of x(j) e^(-2 pi i jk/n)
//   inverse  x(j) = sum over k of X(k) e^(+2 pi i jk/n)   (no 1/n: the pair gives n x)
//
// A complex value is two binary64 numbers, real part first; an array of n
// of them is 2n doubles, interleaved.
//
// Besides the single transform there is a lane form for the shift RMSD:
// kLanes transforms of the same length side by side, element i of all of
// them in one lane row of 2 * kLanes doubles, the kLanes real parts first
// and then the kLanes imaginary parts. Each lane goes through exactly the
// butterflies of the single transform, with the same twiddles and the same
// operations in the same order, so it gives the same bits; only butterflies
// that are independent of each other are done in another order, two stages
// at a time while the values are in registers, and several lanes with one
// SSE2 instruction.
#pragma once

#include <cstddef>

struct Complex {
  double re;
  double im;
};

enum class Direction { kForward, kInverse };

// Transforms side by side in the lane form; a lane row is 64 bytes, the
// size of a cache line.
constexpr int kLanes = 4;

// Fills table[0 .. 2n-1] with e^(i pi k/n): (cos, sin) of (k * pi) / n for
// k < n, and the same two numbers negated for k + n. The transform reads the
// first half; the second serves the closed-form box spectra of the shift RMSD.
void TwiddleTable(int n, Complex* table);

// Transforms x[0 .. n-1] in place with the table built for the same n.
// Allocates nothing and evaluates no trigonometric function.
void FFT(int n, Direction direction, const Complex* table, Complex* x);

// rev(i + 1) from r = rev(i), rev reversing the log2(n) bits of an index:
// a count upwards that carries from the top bit down. Like the count it
// wraps from rev(n - 1) to 0, so a walk may take one step past its end.
inline int NextReversed(int r, int n) {
  int bit = n >> 1;
  while (r & bit) {
    r ^= bit;
    bit >>= 1;
  }
  return r | bit;
}

// Lane rows are grouped in blocks of 2^kBlockLog, each followed by kPad
// spare rows: the later stages join elements whole blocks apart, which
// without the spare rows would all fall into the same few sets of the
// first-level cache and push each other out.
constexpr int kBlockLog = 8;
constexpr int kPad = 4;

// The lane row of element i, and the lane rows that n elements take.
inline size_t LaneIndex(int i) {
  return static_cast<size_t>(i) + (static_cast<size_t>(i) >> kBlockLog) * kPad;
}
inline size_t LaneRowsFor(int n) {
  return LaneIndex(n - 1) + 1;
}

// The lane form of FFT: n elements in the lane rows LaneIndex(0 .. n - 1)
// of 2 * kLanes doubles each, from `lanes` on, which must be 16-byte
// aligned (malloc's blocks are). LaneReorder is the bit-reversal exchange.
// LaneButterflies are the stages alone and take their input in bit-reversed
// order, so that a caller that gathers its values into the lanes can put
// each in its place then and skip the exchange.
void LaneReorder(int n, double* lanes);
void LaneButterflies(int n, Direction direction, const Complex* table, double* lanes);
