// The one transform of the rotation-axis search: an in-place radix-2
// decimation-in-time FFT of n complex values, n a power of two, without
// normalisation. Its twiddle factors come from a table built once per length.
//
//   forward  X(k) = sum over j of x(j) e^(-2 pi i jk/n)
//   inverse  x(j) = sum over k of X(k) e^(+2 pi i jk/n)   (no 1/n: the pair gives n x)
//
// A complex value is two binary64 numbers, real part first; an array of n
// of them is 2n doubles, interleaved.
#pragma once

struct Complex {
  double re;
  double im;
};

enum class Direction { kForward, kInverse };

// Fills table[0 .. 2n-1] with e^(i pi k/n): (cos, sin) of (k * pi) / n for
// k < n, and the same two numbers negated for k + n. The transform reads the
// first half; the second serves the closed-form box spectra of the shift RMSD.
void TwiddleTable(int n, Complex* table);

// Transforms x[0 .. n-1] in place with the table built for the same n.
// Allocates nothing and evaluates no trigonometric function.
void FFT(int n, Direction direction, const Complex* table, Complex* x);
