// LoadTIFF's results as plain values, for the tests that compare an image
// read back with the samples that were written.
#pragma once

#include <cstdint>
#include <string>

#include "samples.h"

struct Loaded {
  uint32_t width = 0;
  uint32_t height = 0;
  unsigned bits = 0;
  Samples rows;
  std::string description;
  bool hasDescription = false;  // true for an empty description too
};

// Everything LoadTIFF gives for the file, its buffers freed. A file it
// refuses ends the process, as in the programs.
Loaded Load(const std::string& path);
