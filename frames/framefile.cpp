#include "framefile.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "error.h"

uint32_t Image;
unsigned Np;
unsigned Nz;
uint64_t Npz;
unsigned char LastHeader[kFrameHeaderBytes];
uint32_t NumOfImages = 0;
uint16_t RemChannels = 1;

namespace {

constexpr uint64_t kDiscardChunk = 1 << 16;        // bytes read at a time on standard input
constexpr uint64_t kSeekStep = uint64_t{1} << 62;  // fits any 64-bit off_t

// Only regular files and block devices are passed over by seeking. Anything
// else a name can give, a pipe above all (a FIFO, /dev/stdin on a pipe, a
// shell's <(...)), cannot seek, or, as some character devices do, accepts a
// seek and does not move.
bool Seekable(FILE* in) {
  struct stat s;
  if (fstat(fileno(in), &s) != 0) return true;  // the seek tells
  return S_ISREG(s.st_mode) || S_ISBLK(s.st_mode);
}

}  // namespace

unsigned PixelBits(unsigned pixelType) {
  switch (pixelType) {
    case 1:
      return 8;
    case 2:
      return 16;
    case 3:
      return 32;
    case 6:
      return 12;
    case 11:
      return 24;
    case 12:
      return 48;
    case 13:
      return 96;
    case 14:
      return 36;
    default:
      return 0;
  }
}

void Abort(const char* message) {
  Error(std::string(message) + " at image " + std::to_string(Image) + ".");
}

bool ReadOver(FILE* in, uint64_t count) {
  static char sink[kDiscardChunk];
  while (count > 0) {
    size_t step = count < kDiscardChunk ? static_cast<size_t>(count) : sizeof sink;
    size_t got = std::fread(sink, 1, step, in);
    if (got < step) return false;
    count -= step;
  }
  return true;
}

bool Discard(FILE* in, uint64_t count) {
  if (in == stdin) return ReadOver(in, count);
  while (count > 0) {
    uint64_t step = count < kSeekStep ? count : kSeekStep;
    if (fseeko(in, static_cast<off_t>(step), SEEK_CUR) != 0) return false;
    count -= step;
  }
  return true;
}

void Skip(FILE* in, uint64_t count, const char* name) {
  if (in != stdin && !Seekable(in)) {
    // Read over, but to the same end as a seek on a file: an end met inside
    // the count is no failure, the next read finds it. The end-of-file
    // indicator is cleared as a seek clears it, for the run rule looks at it.
    if (!ReadOver(in, count)) std::clearerr(in);
    return;
  }
  if (!Discard(in, count)) Abort((std::string(name) + " skip error").c_str());
}

void Header(FILE* in) {
  unsigned char* h = LastHeader;
  if (std::fread(h, 1, kFrameHeaderBytes, in) < kFrameHeaderBytes || h[0] != 'I' || h[1] != 'M')
    Abort("header read error");
  if (Le16(h + 12) != 2) Abort("unsupported file type");
  unsigned width = Le16(h + 4);
  unsigned height = Le16(h + 6);
  if (Image == 0) {
    if (width == 0 || height == 0) Abort("bad size");
    Np = width;
    Nz = height;
    Npz = uint64_t{width} * height;
  } else if (width != Np || height != Nz) {
    Abort("size not match");
  }
  unsigned commentLength = Le16(h + 2);
  if (commentLength != 0) Skip(in, commentLength, "comment");
}

void ReadPixels(FILE* in, uint16_t* pixels) {
  if (std::fread(pixels, sizeof *pixels, Npz, in) < Npz) Abort("data read error");
}

bool FramesLeft(FILE* in) {
  if (std::feof(in)) return false;
  return NumOfImages != 0 || RemChannels != 0;
}

void CountFrame(const unsigned char* header) {
  if (NumOfImages == 0) {
    NumOfImages = Le32(header + 14);
    RemChannels = static_cast<uint16_t>(Le16(header + 18));
  }
  --NumOfImages;
}
