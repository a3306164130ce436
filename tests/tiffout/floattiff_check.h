// FloatTiff files as the tests expect them: the bytes put together field by
// field from the file layout; tiffreadback.h gives the file as libtiff
// decodes it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tiffreadback.h"

inline uint32_t FloatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

inline void AppendLe(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// The whole file: header, the samples as given, then the IFD with the
// minimum and maximum as given, and the description (nullptr: none).
inline std::string FloatTiffBytes(uint32_t width, uint32_t height,
                                  const std::vector<float>& samples, float min, float max,
                                  const char* description) {
  std::string s = "II";
  uint32_t strip = 4 * width * height;
  AppendLe(s, 42, 2);
  AppendLe(s, 8 + strip, 4);
  for (float f : samples) AppendLe(s, FloatBits(f), 4);
  size_t len = description ? std::strlen(description) + 1 : 0;
  AppendLe(s, description ? 14 : 13, 2);
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    AppendLe(s, tag, 2);
    AppendLe(s, type, 2);
    AppendLe(s, count, 4);
    AppendLe(s, value, 4);
  };
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  entry(258, 3, 1, 32);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 1);
  if (description && len > 4) entry(270, 2, static_cast<uint32_t>(len), strip + 182);
  if (description && len <= 4) {
    AppendLe(s, 270, 2);
    AppendLe(s, 2, 2);
    AppendLe(s, static_cast<uint32_t>(len), 4);
    s.append(description, len);
    s.append(4 - len, '\0');
  }
  entry(273, 4, 1, 8);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, height);
  entry(279, 4, 1, strip);
  entry(284, 3, 1, 1);
  entry(339, 3, 1, 3);
  entry(340, 11, 1, FloatBits(min));
  entry(341, 11, 1, FloatBits(max));
  AppendLe(s, 0, 4);
  if (len > 4) s.append(description, len);
  return s;
}
