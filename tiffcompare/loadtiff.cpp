#include "loadtiff.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "stripcodec.h"
#include "tifftags.h"

namespace {

constexpr uint32_t kMaxSide = 0x7FFFFFFFu;  // width and height: 2^31 - 1 at most
constexpr unsigned kNoPhotometric = 65535;  // so that an absent tag is refused

// Counts from the file are below 2^32 and sides below 2^31, so every buffer
// size formed below (at most 2^63 bytes) is held by a 64-bit size_t.
static_assert(sizeof(size_t) >= sizeof(uint64_t), "buffer sizes are formed in 64 bits");

// The numbers of the header and the directory are made of GetByte bytes;
// the samples come from the decoder's row operation, which has the
// decoder's byte operation and the sample unpacker compiled into one loop.
unsigned (*Short)();  // the 16-bit reader of the file's byte order
uint32_t (*Long)();   // the 32-bit reader of the file's byte order

// What the image being read holds until it is handed over or freed; kept
// here, not in locals, so that ReleaseTIFF can free it after a failure.
char* Text;         // the description copy
uint16_t** Table;   // the row table
uint16_t* Samples;  // the samples of every row, one block
uint32_t* Offsets;  // StripOffsets
uint32_t* Counts;   // StripByteCounts

unsigned ShortII() {
  unsigned a = GetByte();
  unsigned b = GetByte();
  return a + 256 * b;
}

unsigned ShortMM() {
  unsigned a = GetByte();
  unsigned b = GetByte();
  return 256 * a + b;
}

uint32_t LongII() {
  uint32_t low = ShortII();
  uint32_t high = ShortII();
  return low | high << 16;
}

uint32_t LongMM() {
  uint32_t high = ShortMM();
  uint32_t low = ShortMM();
  return low | high << 16;
}

// Leaves the stream at the count field of the first entry with the tag and
// returns its field type; 0 when no entry has the tag. Every lookup scans the
// directory afresh from its start.
unsigned FindTag(uint32_t ifd, unsigned tag) {
  SeekTo(ifd);
  unsigned entries = Short();
  for (unsigned i = 0; i < entries; ++i) {
    if (Short() == tag) return Short();
    for (int skip = 0; skip < 10; ++skip) GetByte();
  }
  return 0;
}

// A SHORT or LONG entry of count 1, else the default.
uint32_t TagLong(uint32_t ifd, unsigned tag, uint32_t fallback) {
  unsigned type = FindTag(ifd, tag);
  if (type != kTypeShort && type != kTypeLong) return fallback;
  if (Long() != 1) return fallback;
  return type == kTypeShort ? Short() : Long();
}

// A SHORT entry of count 1, else the default: LONG counts as absent here.
unsigned TagShort(uint32_t ifd, unsigned tag, unsigned fallback) {
  if (FindTag(ifd, tag) != kTypeShort) return fallback;
  if (Long() != 1) return fallback;
  return Short();
}

[[noreturn]] void StripFault(const char* form, const char* name) {
  Fatal((std::string(form) + name + ".").c_str());
}

// One value per strip, in a new array; name is "offset" or "bytes count".
uint32_t* StripTable(uint32_t ifd, unsigned tag, uint32_t strips, const char* name) {
  uint32_t* table = static_cast<uint32_t*>(std::malloc(size_t{strips} * sizeof(uint32_t)));
  if (!table) StripFault("no allocatable memory for strip ", name);
  (tag == kTagStripOffsets ? Offsets : Counts) = table;  // freed by ReleaseTIFF after a failure
  unsigned type = FindTag(ifd, tag);
  if (type != kTypeShort && type != kTypeLong) StripFault("missing strip ", name);
  if (Long() != strips) StripFault("bad number of strip ", name);
  // The values stand in the entry when they fit in its 4 bytes.
  if (strips > (type == kTypeShort ? 2u : 1u)) SeekTo(Long());
  for (uint32_t k = 0; k < strips; ++k) table[k] = type == kTypeShort ? Short() : Long();
  return table;
}

void ReadDescription(uint32_t ifd) {
  if (FindTag(ifd, kTagImageDescription) != kTypeAscii) return;
  uint32_t n = Long();
  if (n > 4) SeekTo(Long());
  // The count includes the text's own NUL; one more keeps the copy terminated
  // whatever the file holds.
  Text = static_cast<char*>(std::malloc(size_t{n} + 1));
  if (!Text) Fatal("no allocatable memory for image description.");
  if (GetBytes(Text, n) < n) Fatal("missing image description.");
  Text[n] = '\0';
}

const StripCodec& Codec(unsigned compression) {
  switch (compression) {
    case kCompressionNone:
      return kPlainCodec;
    case kCompressionLzw:
      return kLzwCodec;
    case kCompressionPackBits:
      return kPackBitsCodec;
  }
  Fatal("unknown image compression method.");
}

void ReadRows(uint32_t ifd, uint32_t width, uint32_t height, unsigned b) {
  // The decoding tags, in this order: the first refusal ends the run.
  const StripCodec& codec = Codec(TagShort(ifd, kTagCompression, kCompressionNone));
  unsigned photometric = TagShort(ifd, kTagPhotometricInterpretation, kNoPhotometric);
  if (photometric != 0 && photometric != 1 && photometric != 3 && photometric != 4)
    Fatal("bad photometric interpretation.");
  unsigned fillOrder = TagShort(ifd, kTagFillOrder, 1);
  if (fillOrder != 1 && fillOrder != 2) Fatal("unknown fill order.");
  if (TagShort(ifd, kTagSamplesPerPixel, 1) != 1) Fatal("bad samples per pixel.");
  uint32_t rowsPerStrip = TagLong(ifd, kTagRowsPerStrip, height);
  if (rowsPerStrip == 0) Fatal("bad rows per strip.");
  if (TagShort(ifd, kTagPlanarConfiguration, 1) != 1) Fatal("bad planar configuration.");
  unsigned predictor = TagShort(ifd, kTagPredictor, 1);
  if (predictor != 1 && predictor != 2) Fatal("unknown differencing predictor.");

  // One block for all samples: a hostile height then costs one allocation
  // that fails at once or stays untouched, not billions of small ones. Row
  // entries are set as rows are decoded, so a file that ends early never
  // makes the table's pages real. width * height * 2 is below 2^63.
  uint64_t samples = uint64_t{width} * height;
  Table = static_cast<uint16_t**>(std::malloc(size_t{height} * sizeof(uint16_t*)));
  if (!Table) Fatal("no allocatable memory for cell.");
  Samples = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(samples) * sizeof(uint16_t)));
  if (!Samples) Fatal("no allocatable memory for cell.");

  uint32_t strips = (height - 1) / rowsPerStrip + 1;
  Offsets = StripTable(ifd, kTagStripOffsets, strips, "offset");
  Counts = StripTable(ifd, kTagStripByteCounts, strips, "bytes count");

  Tiff.fillOrder = fillOrder == 2 ? kFillOrderReversed.data() : kFillOrderIdentity.data();
  unsigned mask = (1u << b) - 1;
  RowLayout layout = {SampleForm::kBits, b, mask};
  if (b == 8) layout.form = SampleForm::kByte;
  if (b == 16) layout.form = Short == ShortII ? SampleForm::kLowFirst : SampleForm::kHighFirst;
  for (uint32_t i = 0; i < height; ++i) {
    if (i % rowsPerStrip == 0) {
      uint32_t k = i / rowsPerStrip;
      codec.start(Offsets[k], Counts[k]);
    }
    uint16_t* row = Samples + uint64_t{i} * width;
    Table[i] = row;
    codec.row(row, width, layout);
    if (i + 1 == height || (i + 1) % rowsPerStrip == 0) codec.end();
    if (predictor == 2)
      for (uint32_t j = 1; j < width; ++j)
        row[j] = static_cast<uint16_t>((row[j - 1] + row[j]) & mask);
  }
  std::free(Offsets);
  std::free(Counts);
  Offsets = Counts = nullptr;
}

}  // namespace

void LoadTIFF(const char* path, uint32_t* width, uint32_t* height, unsigned* bitsPerSample,
              uint16_t*** rows, char** description) {
  Tiff.path = path;
  Tiff.fillOrder = kFillOrderIdentity.data();
  Tiff.stream = std::fopen(path, "rb");
  if (!Tiff.stream) Fatal("file not found.");

  unsigned order = GetByte();
  if (order == 'I') {
    Short = ShortII;
    Long = LongII;
  } else if (order == 'M') {
    Short = ShortMM;
    Long = LongMM;
  } else {
    Fatal("bad magic number.");
  }
  if (GetByte() != order || Short() != 42) Fatal("bad magic number.");
  uint32_t ifd = Long();

  uint32_t w = TagLong(ifd, kTagImageWidth, 0);
  if (w == 0) Fatal("missing image size.");
  uint32_t h = TagLong(ifd, kTagImageLength, 0);
  if (h == 0) Fatal("missing image size.");
  if (w > kMaxSide || h > kMaxSide) Fatal("too large image size.");
  unsigned b = TagShort(ifd, kTagBitsPerSample, 1);
  if (b < 1 || b > 16) Fatal("bad bits per sample.");
  if (width) *width = w;
  if (height) *height = h;
  if (bitsPerSample) *bitsPerSample = b;

  if (description) ReadDescription(ifd);
  if (rows) ReadRows(ifd, w, h, b);

  CloseTiff();
  if (description) *description = Text;
  if (rows) *rows = Table;
  Text = nullptr;
  Table = nullptr;
  Samples = nullptr;
}

void FreeRows(uint16_t** rows) {
  if (!rows) return;
  std::free(rows[0]);
  std::free(rows);
}

void ReleaseTIFF() {
  CloseTiff();
  std::free(Text);
  std::free(Table);
  std::free(Samples);
  std::free(Offsets);
  std::free(Counts);
  Text = nullptr;
  Table = nullptr;
  Samples = nullptr;
  Offsets = Counts = nullptr;
}
