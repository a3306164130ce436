// storefloat: stores one image with the float TIFF writer, for the tests that
// need the writer in a process of its own (standard output, failures).
//
//   storefloat PATH WIDTH HEIGHT DESCRIPTION VALUE...
//
// DESCRIPTION "none" stores no description, "=TEXT" stores TEXT. With
// WIDTH * HEIGHT values the image holds them row by row; with fewer, every
// row is one row of WIDTH values taken from the list in turn, so that a huge
// image costs one row of memory. Past kMost rows or columns neither the
// table nor the row is made in full: such an image must be refused before a
// row is read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sif_f_fast.h"

constexpr int kMost = 1 << 24;

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage : storefloat PATH WIDTH HEIGHT DESCRIPTION VALUE...\n");
    return 2;
  }
  int width = std::atoi(argv[2]);
  int height = std::atoi(argv[3]);
  const char* description = std::strcmp(argv[4], "none") == 0 ? nullptr : argv[4] + 1;
  std::vector<double> values;
  for (int i = 5; i < argc; ++i) values.push_back(std::strtod(argv[i], nullptr));
  std::vector<const double*> rows(static_cast<size_t>(height > 0 && height <= kMost ? height : 1));
  std::vector<double> row;
  if (width > 0 && values.size() == uint64_t{static_cast<unsigned>(width)} * rows.size()) {
    for (size_t r = 0; r < rows.size(); ++r) rows[r] = values.data() + r * width;
  } else {
    row.resize(static_cast<size_t>(width > 0 && width <= kMost ? width : 1));
    for (size_t c = 0; c < row.size(); ++c) row[c] = values[c % values.size()];
    for (auto& r : rows) r = row.data();
  }
  StoreImageFile_Float(argv[1], width, height, rows.data(), description);
  return 0;
}
