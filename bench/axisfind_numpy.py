"""axisfind's RMSD table with numpy.fft, for bench/axisfind.sh to time next
to axisfind on the same two projection files:

    axisfind_numpy.py 0.bin 180.bin Rx Ry

It reads the first projection of each file (the header line, then width x
height little-endian doubles), mirrors the second left to right and computes
the RMSD for every shift of -R .. R by -D .. D (R = Rx * width, D = Ry *
height, truncated) as axisfind does: the sums of squares and the cross term
over each overlap by correlation of arrays zero-padded to the same
Nx x Ny = powers of two, with four rfft2 (both images and their squares) and
two irfft2; the transforms of the two supports come from rfft/fft of ones.
Only numpy's own FFT (pocketfft, one thread) and element-wise arithmetic run.

Standard output: the two result lines of axisfind. Standard error: the
seconds spent after reading the files, in the form "numpy seconds: S".
"""
import sys
import time

import numpy as np


def load(path, mirror):
    with open(path, "rb") as f:
        head = f.readline().split()
        width, height = int(head[0]), int(head[1])
        values = np.frombuffer(f.read(8 * width * height), dtype="<f8")
    image = values.reshape(height, width)
    return image[:, ::-1] if mirror else image


def power_of_two(n):
    m = 1
    while m < n:
        m *= 2
    return m


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: axisfind_numpy.py 0.bin 180.bin Rx Ry")
    a = load(sys.argv[1], False)
    b = load(sys.argv[2], True)
    rx, ry = float(sys.argv[3]), float(sys.argv[4])
    start = time.perf_counter()

    height, width = a.shape
    r, d = int(rx * width), int(ry * height)
    shape = (power_of_two(d + 1 + height), power_of_two(r + 1 + width))
    fa = np.fft.rfft2(a, shape)
    fb = np.fft.rfft2(b, shape)
    fa2 = np.fft.rfft2(a * a, shape)
    fb2 = np.fft.rfft2(b * b, shape)
    # Both images have the same support, so one box spectrum serves both.
    box = np.fft.fft(np.ones(height), shape[0])[:, None] * np.fft.rfft(np.ones(width), shape[1])
    squares = np.fft.irfft2(fa2 * np.conj(box) + box * np.conj(fb2), shape)
    cross = np.fft.irfft2(fa * np.conj(fb), shape)

    sy = np.arange(-d, d + 1)
    sx = np.arange(-r, r + 1)
    at = np.ix_(sy % shape[0], sx % shape[1])
    overlap = (height - np.abs(sy))[:, None] * (width - np.abs(sx))[None, :]
    q = (squares[at] - 2 * cross[at]) / overlap
    rmsd = np.sqrt(np.where(q > 0, q, 0))
    elapsed = time.perf_counter() - start

    # The first smallest value in table order, as axisfind takes it.
    by, bx = np.unravel_index(np.argmin(rmsd), rmsd.shape)
    last = width - 1
    print("%g\t%g\t%g" % ((last - r) / 2, (last + r) / 2, (last + bx - r) / 2))
    print("%d\t%d\t%d" % (-d, d, by - d))
    print("numpy seconds: %.3f" % elapsed, file=sys.stderr)


main()
