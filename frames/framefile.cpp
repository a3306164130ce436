#include "framefile.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "error.h"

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

uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

FrameHeader DecodeFrameHeader(const unsigned char* bytes) {
  FrameHeader h;
  h.magic = Le16(bytes + kMagicAt);
  h.commentLength = Le16(bytes + kCommentLengthAt);
  h.width = Le16(bytes + kWidthAt);
  h.height = Le16(bytes + kHeightAt);
  h.pixelType = Le16(bytes + kPixelTypeAt);
  h.numOfImages = Le32(bytes + kNumOfImagesAt);
  h.remChannels = Le16(bytes + kRemChannelsAt);
  return h;
}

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

namespace frame {

uint32_t Image;
unsigned Np;
unsigned Nz;
uint64_t Npz;
FrameHeader LastHeader;
uint32_t NumOfImages = 0;
uint16_t RemChannels = 1;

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
  unsigned char bytes[kFrameHeaderBytes];
  if (std::fread(bytes, 1, sizeof bytes, in) < sizeof bytes) Abort("header read error");
  LastHeader = DecodeFrameHeader(bytes);
  const FrameHeader& h = LastHeader;
  if (h.magic != kFrameMagic) Abort("header read error");
  if (h.pixelType != 2) Abort("unsupported file type");
  if (Image == 0) {
    if (h.width == 0 || h.height == 0) Abort("bad size");
    Np = h.width;
    Nz = h.height;
    Npz = uint64_t{h.width} * h.height;
  } else if (h.width != Np || h.height != Nz) {
    Abort("size not match");
  }
  if (h.commentLength != 0) Skip(in, h.commentLength, "comment");
}

void ReadPixels(FILE* in, uint16_t* pixels) {
  if (std::fread(pixels, sizeof *pixels, Npz, in) < Npz) Abort("data read error");
}

bool FramesLeft(FILE* in) {
  if (std::feof(in)) return false;
  return NumOfImages != 0 || RemChannels != 0;
}

void CountFrame(const FrameHeader& header) {
  if (NumOfImages == 0) {
    NumOfImages = header.numOfImages;
    RemChannels = header.remChannels;
  }
  --NumOfImages;
}

}  // namespace frame
