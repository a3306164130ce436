// frameprobe: lists width, height and pixel type of every frame of a frame
// file and prints the bytes the frames occupy. Pixels are never read: each
// comment and pixel block is passed over with one seek (read on standard
// input and on a named pipe), and every pixel type is accepted.
#include <cstdint>
#include <cstdio>

#include "error.h"
#include "framefile.h"
#include "streams.h"

namespace {

// The header fields are printed as signed 16-bit numbers.
int Signed16(unsigned v) {
  return v >= 0x8000 ? static_cast<int>(v) - 0x10000 : static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Error("usage : frameprobe HIS_file");
  FILE* in = OpenInput(argv[1]);
  if (!in) Error("file not found.");

  uint64_t total = 0;  // header, comment and pixel bytes of every frame
  unsigned char bytes[kFrameHeaderBytes];
  while (frame::FramesLeft(in)) {
    if (std::fread(bytes, 1, sizeof bytes, in) < sizeof bytes) Error("header read error.");
    FrameHeader h = DecodeFrameHeader(bytes);
    if (h.magic != kFrameMagic) Error("header read error.");
    std::printf("%d\t%d\t%d\n", Signed16(h.width), Signed16(h.height), Signed16(h.pixelType));
    unsigned bits = PixelBits(h.pixelType);
    if (bits == 0) {
      std::fflush(stdout);  // keep the frame lines ahead of the report when both streams are one
      Error("unkonown file type.");
    }
    uint64_t n = h.commentLength + (uint64_t{bits} * h.width * h.height + 7) / 8;
    total += kFrameHeaderBytes + n;
    // A short file is not reported here: the next header read finds it, and
    // on standard input the walk simply ends with the input. A named input
    // that cannot seek (a pipe given by its name) is read over instead, since
    // a seek that fails leaves it at the comment, which would be taken for
    // the next header.
    if (!frame::Discard(in, n) && in != stdin) frame::ReadOver(in, n);
    frame::CountFrame(h);
  }
  // Standard output is checked first: a run that fails reports one line only.
  CloseOutput(stdout, "-");
  std::fprintf(stderr, "%llu\n", static_cast<unsigned long long>(total));
  CloseInput(in);
  return 0;
}
