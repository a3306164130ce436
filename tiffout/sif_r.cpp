#include "sif_r.h"

#include <cstdio>

#include "sif_f_fast.h"

void StoreImageFile_Raw(const char* path, int width, int height, double low, double high,
                        const double* const* rows) {
  // "%lf" of the largest double takes 316 characters: the text is never cut.
  char description[kFloatDescriptionSize];
  std::snprintf(description, sizeof description, "%lf\t%lf", low, high);
  StoreImageFile_Float(path, width, height, rows, description);
}
