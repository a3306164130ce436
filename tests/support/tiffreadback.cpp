/*
 * Decodes a TIFF file with libtiff into a plain struct for tests to compare. ReadWithLibtiff
 * points a file-wide pointer at the image's message text, so that the handler can gather reports
 * while the fields and strips are read, and clears it on each return. SampleAt then takes single
 * samples out of the decoded rows.
 */
#include "tiffreadback.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::string* Messages;  // where libtiff's reports of the current read go

// The handler gets no pointer from its caller, hence the shared Messages. It stays installed after
// a read, and while Messages is null its reports are dropped. Text beyond 1023 characters is cut.
void Collect(const char* module, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  if (Messages) *Messages += std::string(module ? module : "") + ": " + text + "\n";
}

// Sample x of an unpacked row of the given bits, as libtiff hands it over:
// 8, 16 and 32 bits in host order, other widths as a string of bits, most
// significant first.
uint32_t SampleAt(const unsigned char* row, uint32_t x, unsigned bits) {
  if (bits == 8) return row[x];
  if (bits == 16) {
    // Copied, since the byte buffer need not be aligned for a wider type.
    uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
  }
  if (bits == 32) {
    uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    return v;
  }
  uint32_t v = 0;
  // With 12 bits, sample 1 is bits 12 to 23: the low half of byte 1, then byte 2.
  for (uint64_t b = uint64_t{x} * bits; b < uint64_t{x + 1} * bits; ++b)
    v = v << 1 | (row[b / 8] >> (7 - b % 8) & 1);
  return v;
}

}  // namespace

LibtiffImage ReadWithLibtiff(const std::string& path) {
  LibtiffImage image;
  Messages = &image.messages;
  TIFFSetWarningHandler(Collect);
  TIFFSetErrorHandler(Collect);
  // The "c" turns strip chopping off, so RowsPerStrip and the strip count are those of the file.
  TIFF* tif = TIFFOpen(path.c_str(), "rc");
  if (!tif) {
    Messages = nullptr;
    return image;
  }
  image.opened = true;
  // A tag that is not found leaves the struct's 0 in place.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image.height);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &image.bits);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &image.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &image.photometric);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &image.samplesPerPixel);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &image.planar);
  TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &image.sampleFormat);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &image.rowsPerStrip);
  TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &image.minSample);
  TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &image.maxSample);
  char* text = nullptr;
  // The text belongs to libtiff and goes with TIFFClose, so it is copied.
  if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text) {
    image.hasDescription = true;
    image.description = text;
  }
  // Rows end on a whole byte: 13 samples of 12 bits are 156 bits, stored in 20 bytes.
  uint64_t rowBytes = (uint64_t{image.width} * image.bits + 7) / 8;
  std::vector<unsigned char> buffer(static_cast<size_t>(TIFFStripSize(tif)));
  uint32_t strips = TIFFNumberOfStrips(tif);
  for (uint32_t s = 0; s < strips; ++s) {
    uint32_t first = s * image.rowsPerStrip;
    // The last strip may be shorter: 23 rows at 5 per strip leave 3 for strip 4.
    uint32_t count = std::min(image.rowsPerStrip, image.height - first);
    tmsize_t got = TIFFReadEncodedStrip(tif, s, buffer.data(), -1);
    // An error (-1) or a wrong length ends the reading, so rows holds fewer rows than height.
    if (got != static_cast<tmsize_t>(count * rowBytes)) {
      image.messages +=
          "strip " + std::to_string(s) + " decodes to " + std::to_string(got) + " bytes\n";
      break;
    }
    for (uint32_t r = 0; r < count; ++r) {
      std::vector<uint32_t> row(image.width);
      for (uint32_t x = 0; x < image.width; ++x)
        row[x] = SampleAt(buffer.data() + r * rowBytes, x, image.bits);
      image.rows.push_back(row);
    }
  }
  // This replaces the current directory, so it must follow the reading of fields and strips.
  image.moreDirectories = TIFFReadDirectory(tif) != 0;
  TIFFClose(tif);
  Messages = nullptr;
  return image;
}

std::vector<float> FloatSamples(const LibtiffImage& image) {
  std::vector<float> samples;
  for (const std::vector<uint32_t>& row : image.rows) {
    for (uint32_t bits : row) {
      float f;
      std::memcpy(&f, &bits, sizeof f);
      samples.push_back(f);
    }
  }
  return samples;
}
