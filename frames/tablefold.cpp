// tablefold: corrects single detector images, listed with the times they were
// taken in three tables (dark, reference and sample images), into one
// absorption projection file, one projection per sample image in table order.
// The dark and the reference images are interpolated linearly in time to each
// sample's time, and every pixel of the area gives
//   ln((I - D) / (T - D))   where I > D and T > D, else 0,
// with T the sample pixel, D the dark and I the reference pixel.
//
// TableFile: text, one entry per line:
//
//   <image path> <time> [anything]
//
// the path a word without white space, the time a decimal number (only
// differences and ratios of times are used), leading white space allowed. A
// table ends at the end of its input or at the first line that is no entry
// (an empty line, a path alone), which is consumed: so several tables can
// follow one another on standard input. Lines are taken 1023 characters at a
// time; the rest of a longer line counts as a line of its own.
//
// Image file: a frame file of one frame (framefile.h) of pixel type 2. Its
// header is read field by field as far as the file reaches, and only for
// magic, commentLength, width and height (the same in every image of the
// three tables, fixed by the first image of the dark table) and pixelType.
// Of the pixels, only the rows and columns of the area are read; the rest is
// passed over by seeking.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "args.h"
#include "error.h"
#include "framefile.h"
#include "projfile.h"
#include "streams.h"

namespace {

const char kUsage[] = "usage : tablefold {d.tbl i.tbl t.tbl} {v1 v2}|{h1 v1 h2 v2} XP";

constexpr int kTableLine = 1024;         // a table line is read at most 1023 characters at a time
constexpr char kEntry[] = "%1023s %lf";  // the path, a word of such a line, then the time
static_assert(kTableLine == 1024, "the path width of kEntry is kTableLine - 1");
constexpr size_t kField = 2;                             // bytes of each header field read here
constexpr size_t kCheckedHead = kPixelTypeAt + kField;   // the header up to its last field checked
constexpr size_t kAreaHead = kCommentLengthAt + kField;  // the header as far as an area read needs
constexpr size_t kMaxEntries = INT_MAX;  // the sample count becomes a header number of the output

struct TableEntry {
  char* path;        // the image path from the table, released once the area is read
  uint16_t* pixels;  // the image's area, rows v1..v2 of columns h1..h2
  double time;
};

bool first = true;  // no image has been checked yet
int Nh;             // width of the first image checked: every image must have it
int Nv;             // height of the first image checked
double time1;       // smallest time over all entries of the tables checked so far
double time2;       // largest time over all entries of the tables checked so far
int h1, h2;         // first and last column of the area, inclusive
int v1, v2;         // first and last row of the area, inclusive

TableEntry* Darks;       // sorted by time, at least two entries once the areas are read
size_t NumDarks;         // entries of Darks
TableEntry* References;  // as Darks
size_t NumReferences;    // entries of References
TableEntry* Samples;     // in table order
size_t NumSamples;       // entries of Samples, the projections of the output

const char* Shown(const char* table) {
  return IsStandardPath(table) ? "-" : table;
}

FILE* OpenImage(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) Abort(path, "file not found.");
  return f;
}

// Both bytes of the header field at `at` are among the `got` bytes read.
bool Holds(size_t got, size_t at) {
  return got >= at + kField;
}

// The header fields are checked in file order as far as the file reaches, so
// that a short file is refused for the first field it lacks.
void CheckImage(const char* path, double time) {
  FILE* f = OpenImage(path);
  unsigned char bytes[kFrameHeaderBytes] = {};
  size_t got = std::fread(bytes, 1, kCheckedHead, f);
  FrameHeader h = DecodeFrameHeader(bytes);
  if (!Holds(got, kMagicAt) || h.magic != kFrameMagic) Abort(path, "bad magic number.");
  if (!Holds(got, kCommentLengthAt)) Abort(path, "bad comment length.");
  if (first) {
    // No lower bound here: an image without pixels leaves no valid area, and
    // the area is checked once all tables are.
    if (!Holds(got, kWidthAt) || !Holds(got, kHeightAt)) Abort(path, "bad image size.");
    Nh = h.width;
    Nv = h.height;
    first = false;
    time1 = time2 = time;
  } else {
    if (!Holds(got, kWidthAt) || !Holds(got, kHeightAt) || h.width != Nh || h.height != Nv)
      Abort(path, "image size not match.");
    if (time < time1) {
      time1 = time;
    } else if (time > time2) {
      time2 = time;
    }
  }
  if (!Holds(got, kPixelTypeAt) || h.pixelType != 2) Abort(path, "bad image type.");
  std::fclose(f);
}

char* CopyPath(const char* path) {
  size_t bytes = std::strlen(path) + 1;
  char* copy = static_cast<char*>(std::malloc(bytes));
  if (!copy) Abort(path, "list memory allocation error.");
  std::memcpy(copy, path, bytes);
  return copy;
}

// Reads a table and checks the header of every image it lists; the entries
// come back in table order. With `pair` set, a table of one entry gets room
// for a second one, which the caller fills.
void Check(const char* table, size_t* count, TableEntry** entries, bool pair) {
  const char* shown = Shown(table);
  FILE* in = OpenInput(table);
  if (!in) Abort(shown, "file not found.");

  TableEntry* list = nullptr;
  size_t n = 0;
  size_t room = 0;
  char line[kTableLine];
  char path[kTableLine];
  double time;
  while (std::fgets(line, sizeof line, in) && std::sscanf(line, kEntry, path, &time) == 2) {
    if (n == kMaxEntries) Abort(path, "list memory allocation error.");
    if (n == room) {
      size_t more = room == 0 ? 16 : room * 2;
      void* grown = std::realloc(list, more * sizeof *list);
      if (!grown) Abort(path, "list memory allocation error.");
      list = static_cast<TableEntry*>(grown);
      room = more;
    }
    list[n] = {CopyPath(path), nullptr, time};
    CheckImage(list[n].path, time);
    ++n;
  }
  CloseInput(in);
  if (n == 0) Abort(shown, "empty table.");

  size_t slots = pair && n == 1 ? 2 : n;
  auto* array = static_cast<TableEntry*>(std::malloc(slots * sizeof(TableEntry)));
  if (!array) Abort(shown, "table memory allocation error.");
  std::memcpy(array, list, n * sizeof(TableEntry));
  std::free(list);
  *count = n;
  *entries = array;
}

// Orders two entries by time; a time that is no number is equal to every time.
int Compare(const TableEntry& a, const TableEntry& b) {
  if (a.time > b.time) return 1;
  if (a.time < b.time) return -1;
  return 0;
}

// A merge sort of our own rather than qsort: it is stable, so that entries
// of one time keep their table order, and it stays within the array whatever
// Compare says of times that are no numbers.
void Sort(TableEntry* entries, size_t n, const char* table) {
  auto* scratch = static_cast<TableEntry*>(std::malloc(n * sizeof(TableEntry)));
  if (!scratch) Abort(table, "table memory allocation error.");
  TableEntry* from = entries;
  TableEntry* to = scratch;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = lo + width < n ? lo + width : n;
      size_t hi = mid + width < n ? mid + width : n;
      size_t a = lo, b = mid, k = lo;
      while (a < mid && b < hi) to[k++] = Compare(from[b], from[a]) < 0 ? from[b++] : from[a++];
      while (a < mid) to[k++] = from[a++];
      while (b < hi) to[k++] = from[b++];
    }
    TableEntry* swap = from;
    from = to;
    to = swap;
  }
  if (from != entries) std::memcpy(entries, from, n * sizeof(TableEntry));
  std::free(scratch);
}

size_t AreaColumns() {
  return static_cast<size_t>(h2 - h1 + 1);
}

size_t AreaRows() {
  return static_cast<size_t>(v2 - v1 + 1);
}

uint16_t* NewBlock(const char* path) {
  // At most 65535 * 65535 values: the product needs 64 bits.
  uint64_t values = static_cast<uint64_t>(AreaRows()) * AreaColumns();
  auto* block = static_cast<uint16_t*>(std::malloc(values * sizeof(uint16_t)));
  if (!block) Abort(path, "data memory allocation error.");
  return block;
}

void Seek(FILE* f, uint64_t offset, int whence, const char* path) {
  if (fseeko(f, static_cast<off_t>(offset), whence) != 0) Abort(path, "data read error.");
}

// Reads the area of an image into the block. The image was checked as the
// table was read; a file that has changed since then is refused only for
// the pixels it cannot give.
void ReadArea(const char* path, uint16_t* block) {
  FILE* f = OpenImage(path);
  unsigned char bytes[kFrameHeaderBytes] = {};
  if (std::fread(bytes, 1, kAreaHead, f) < kAreaHead) Abort(path, "data read error.");
  // Up to 64 + 65535 + 65534 * 65535 * 2 + 65534 * 2 bytes: formed in 64 bits.
  uint64_t rowBytes = static_cast<uint64_t>(Nh) * sizeof(uint16_t);
  uint64_t start = kFrameHeaderBytes + DecodeFrameHeader(bytes).commentLength +
                   static_cast<uint64_t>(v1) * rowBytes +
                   static_cast<uint64_t>(h1) * sizeof(uint16_t);
  Seek(f, start, SEEK_SET, path);
  size_t columns = AreaColumns();
  size_t rows = AreaRows();
  if (columns == static_cast<size_t>(Nh)) {
    // Whole rows lie back to back in the file: one read takes them all.
    if (std::fread(block, sizeof *block, rows * columns, f) < rows * columns)
      Abort(path, "data read error.");
  } else {
    // From the end of one row's area to the start of the next one's.
    uint64_t gap = (static_cast<uint64_t>(Nh) - columns) * sizeof(uint16_t);
    for (size_t y = 0; y < rows; ++y) {
      if (y > 0) Seek(f, gap, SEEK_CUR, path);
      if (std::fread(block + y * columns, sizeof *block, columns, f) < columns)
        Abort(path, "data read error.");
    }
  }
  std::fclose(f);
}

// Takes over the path and gives the image's area in its place.
uint16_t* Read(char* path) {
  uint16_t* block = NewBlock(path);
  ReadArea(path, block);
  std::free(path);
  return block;
}

// Reads the areas of a dark or reference table and makes it ready for
// interpolation: sorted by time, or, for a single image, that image at both
// ends of the whole time range.
void Prepare(TableEntry* entries, size_t* count, const char* table) {
  for (size_t k = 0; k < *count; ++k) {
    entries[k].pixels = Read(entries[k].path);
    entries[k].path = nullptr;
  }
  if (*count == 1) {
    entries[0].time = time1;
    entries[1] = {nullptr, entries[0].pixels, time2};
    *count = 2;
  } else {
    Sort(entries, *count, Shown(table));
  }
}

// The pair (i, i + 1) of a sorted table of n >= 2 entries that brackets time
// t, and the weight of entry i + 1. The weight is not clamped: a time outside
// the table extrapolates from its first or last pair.
size_t Bracket(const TableEntry* entries, size_t n, double t, double* weight) {
  size_t i = n - 2;
  while (i > 0 && !(entries[i].time <= t)) --i;
  double t0 = entries[i].time;
  double t1 = entries[i + 1].time;
  // Two images of one time give no slope: their mean stands for both, where
  // the division by zero would turn every value of the sample into 0.
  *weight = t1 == t0 ? 0.5 : (t - t0) / (t1 - t0);
  return i;
}

// Writes one projection per sample, row by row, each value from the
// interpolated dark and reference pixels.
void Fold(FILE* out, const char* outPath) {
  size_t columns = AreaColumns();
  size_t rows = AreaRows();
  uint16_t* sample = nullptr;  // one block for every sample in turn
  double* row = nullptr;       // the values of one row, written at once
  for (size_t s = 0; s < NumSamples; ++s) {
    char* path = Samples[s].path;
    if (!sample) {
      sample = NewBlock(path);
      row = static_cast<double*>(std::malloc(columns * sizeof(double)));
      if (!row) Abort(path, "data memory allocation error.");
    }
    ReadArea(path, sample);
    std::free(path);
    Samples[s].path = nullptr;

    double t = Samples[s].time;
    double wd, wr;
    size_t i = Bracket(Darks, NumDarks, t, &wd);
    size_t j = Bracket(References, NumReferences, t, &wr);
    const uint16_t* d0 = Darks[i].pixels;
    const uint16_t* d1 = Darks[i + 1].pixels;
    const uint16_t* r0 = References[j].pixels;
    const uint16_t* r1 = References[j + 1].pixels;
    for (size_t y = 0; y < rows; ++y) {
      for (size_t x = 0; x < columns; ++x) {
        size_t p = y * columns + x;
        double D = d0[p] * (1 - wd) + d1[p] * wd;
        double I = r0[p] * (1 - wr) + r1[p] * wr;
        double T = sample[p];
        row[x] = I > D && T > D ? std::log((I - D) / (T - D)) : 0;
      }
      std::fwrite(row, sizeof *row, columns, out);
    }
    // An output that has failed ends the run now, not after the last sample.
    if (std::ferror(out)) CloseOutput(out, outPath);
  }
  std::free(row);
  std::free(sample);
}

}  // namespace

int main(int argc, char** argv) {
  int args = argc - 1;
  if (args != 1 && args != 3 && args != 5 && args != 4 && args != 6 && args != 8) Error(kUsage);
  bool named = args % 2 == 0;
  const char* darkTable = named ? argv[1] : "-";
  const char* referenceTable = named ? argv[2] : "-";
  const char* sampleTable = named ? argv[3] : "-";
  char** numbers = argv + (named ? 4 : 1);
  int areaNumbers = args - (named ? 4 : 1);
  const char* outPath = argv[argc - 1];

  Check(darkTable, &NumDarks, &Darks, true);
  Check(referenceTable, &NumReferences, &References, true);
  Check(sampleTable, &NumSamples, &Samples, false);

  h1 = 0;
  v1 = 0;
  h2 = Nh - 1;
  v2 = Nv - 1;
  if (areaNumbers == 2) {
    v1 = ArgInt(numbers[0]);
    v2 = ArgInt(numbers[1]);
  } else if (areaNumbers == 4) {
    h1 = ArgInt(numbers[0]);
    v1 = ArgInt(numbers[1]);
    h2 = ArgInt(numbers[2]);
    v2 = ArgInt(numbers[3]);
  }
  if (h1 < 0 || h1 > h2 || h2 >= Nh || v1 < 0 || v1 > v2 || v2 >= Nv) Error("bad image area.");

  Prepare(Darks, &NumDarks, darkTable);
  Prepare(References, &NumReferences, referenceTable);

  FILE* out = Open(outPath, static_cast<int>(AreaColumns()), static_cast<int>(AreaRows()),
                   static_cast<int>(NumSamples));
  Fold(out, outPath);
  // The dark and reference areas are held until the program ends.
  CloseOutput(out, outPath);
  return 0;
}
