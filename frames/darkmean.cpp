#include "darkmean.h"

#include <cstdlib>

#include "error.h"

double* NewDarkMean() {
  // Zeroed by calloc: a huge frame costs no memory until its pixels arrive.
  auto* darkMean = static_cast<double*>(std::calloc(frame::Npz, sizeof(double)));
  if (!darkMean) Error("memory allocation error.");
  return darkMean;
}

void AddDarkFrame(double* darkMean, const uint16_t* pixels, int darks) {
  for (uint64_t p = 0; p < frame::Npz; ++p) darkMean[p] += static_cast<double>(pixels[p]) / darks;
}
