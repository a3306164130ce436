// What libtiff, an independent decoder, reads from a TIFF file: the fields
// the suite's files carry, every sample, and every warning and error it
// reported on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LibtiffImage {
  bool opened = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t compression = 0;
  uint16_t photometric = 0;
  uint16_t samplesPerPixel = 0;
  uint16_t planar = 0;
  uint16_t sampleFormat = 0;
  uint32_t rowsPerStrip = 0;
  double minSample = 0;  // SMinSampleValue, 0 when the file has none
  double maxSample = 0;  // SMaxSampleValue, 0 when the file has none
  bool hasDescription = false;
  std::string description;
  bool moreDirectories = false;
  // The samples of each row as their bits hold them: a 32-bit float sample
  // as its bit pattern.
  std::vector<std::vector<uint32_t>> rows;
  std::string messages;  // every warning and error, one line each
};

// Reads every strip as stored (strips are not cut into pieces of libtiff's
// choice) and unpacks the samples.
LibtiffImage ReadWithLibtiff(const std::string& path);

// The samples of an image of 32-bit floats, row after row.
std::vector<float> FloatSamples(const LibtiffImage& image);
