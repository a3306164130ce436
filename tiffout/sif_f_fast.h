// The float TIFF writer: one image of doubles, stored as 32-bit IEEE float
// samples in one uncompressed strip, with its smallest and largest sample in
// the SMinSampleValue and SMaxSampleValue tags (layout in sif_f_fast.cpp).
#pragma once

constexpr int kFloatDescriptionSize = 2048;  // SIF_F_desc and SIF_F_form, with the zero byte

extern double SIF_F_min;  // smallest sample of the image stored last, before rounding to float
extern double SIF_F_max;  // largest sample of the image stored last, before rounding to float
// Passed as the description, this very buffer is first filled from SIF_F_form
// with the image's minimum and maximum.
extern char SIF_F_desc[kFloatDescriptionSize];
extern char SIF_F_form[kFloatDescriptionSize];  // "%lf\t%lf" unless a caller changes it

// Stores height rows of width doubles each (row 0 first) as a FloatTiff; the
// description is optional (nullptr: no ImageDescription tag). Only the path
// "-" means standard output, which is left open; any other path, "-x"
// included, names a file. A file that cannot be opened or written, or an
// image that does not fit the 32-bit offsets, ends the program with
// "<path> : file not stored.".
void StoreImageFile_Float(const char* path, int width, int height, const double* const* rows,
                          const char* description);
