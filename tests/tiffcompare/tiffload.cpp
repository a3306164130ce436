/*
 * Copies the rows and any description that LoadTIFF hands back into plain values before releasing
 * its buffers, so callers have nothing to free.
 */
#include "tiffload.h"

#include <cstdlib>

#include "loadtiff.h"

Loaded Load(const std::string& path) {
  Loaded r;
  uint16_t** rows = nullptr;
  char* text = nullptr;
  LoadTIFF(path.c_str(), &r.width, &r.height, &r.bits, &rows, &text);
  for (uint32_t y = 0; y < r.height; ++y) r.rows.emplace_back(rows[y], rows[y] + r.width);
  FreeRows(rows);
  if (text) {
    r.hasDescription = true;
    r.description = text;
    std::free(text);
  }
  return r;
}
