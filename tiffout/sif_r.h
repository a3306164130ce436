// The float TIFF writer with the value range as its description.
#pragma once

// StoreImageFile_Float with the description "%lf\t%lf" made from low and high.
void StoreImageFile_Raw(const char* path, int width, int height, double low, double high,
                        const double* const* rows);
