// Images of integer samples for the tests of the TIFF writer and the TIFF
// reader: the samples each test writes and expects back.
#pragma once

#include <cstdint>
#include <vector>

using Samples = std::vector<std::vector<uint16_t>>;  // rows of samples, row 0 first

// Samples of the given bits (1 to 16) with runs (for PackBits repeats and long
// LZW strings), ramps and noise, so that every coder meets every kind of
// data; the same for the same seed.
Samples SamplePattern(uint32_t width, uint32_t height, unsigned bits, uint32_t seed);

// Samples drawn evenly from 0 to 2^bits - 1, the same for the same seed; from
// 16 bits on, from the whole 16-bit range.
Samples RandomSamples(uint32_t width, uint32_t height, unsigned bits, uint32_t seed);
