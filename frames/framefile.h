// FrameFile: detector frames back to back, with no file header. A frame is a
// 64-byte FrameHeader, commentLength bytes of comment, then the pixels:
// width * height unsigned 16-bit little-endian values row by row for type 2;
// for the other types (bits * width * height + 7) / 8 bytes.
//
// Runs: the first frame of a run tells how many frames the run holds and
// whether another run follows. Where the frame count is not given, the frames
// end after a run whose remChannels is 0, or earlier at the end of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t kFrameHeaderBytes = 64;

// Where each field of a FrameHeader starts; each is as wide as its member
// below. All numbers are little-endian; the bytes of no field (8 to 11, 20 to
// 63) are never read.
constexpr size_t kMagicAt = 0;
constexpr size_t kCommentLengthAt = 2;
constexpr size_t kWidthAt = 4;
constexpr size_t kHeightAt = 6;
constexpr size_t kPixelTypeAt = 12;
constexpr size_t kNumOfImagesAt = 14;
constexpr size_t kRemChannelsAt = 18;

constexpr uint16_t kFrameMagic = 'I' | 'M' << 8;  // the bytes 'I', 'M' read as one number

struct FrameHeader {
  uint16_t magic;          // kFrameMagic
  uint16_t commentLength;  // bytes of comment after the header
  uint16_t width;          // pixels per row
  uint16_t height;         // rows per frame
  uint16_t pixelType;      // 2 = unsigned 16-bit pixels, the only type converted
  uint32_t numOfImages;    // frames in the run this header opens
  uint16_t remChannels;    // non-zero when another run follows
};

// The fields of the kFrameHeaderBytes bytes of a header; nothing is checked.
FrameHeader DecodeFrameHeader(const unsigned char* bytes);

// Bits per pixel of a pixel type, 0 for an unknown type.
unsigned PixelBits(unsigned pixelType);

// The frame reader. Its state belongs to the single frame input of a program.
namespace frame {

extern uint32_t Image;  // 0-based index of the frame being read, over the whole file
extern unsigned Np;     // pixels per row, fixed by frame 0
extern unsigned Nz;     // rows per frame, fixed by frame 0
extern uint64_t Npz;    // pixels per frame; up to 65535 * 65535, so 64-bit

extern FrameHeader LastHeader;  // the header read last by Header

extern uint32_t NumOfImages;  // frames left in the current run, 0 at the start
extern uint16_t RemChannels;  // remChannels of the current run, 1 at the start

// The frame form of a report: ends the program with "<message> at image
// <Image>." (the path form is the global Abort of error.h).
[[noreturn]] void Abort(const char* message);

// Reads and drops count bytes; false when the input ended first.
bool ReadOver(FILE* in, uint64_t count);

// Moves the input forward over count bytes: reads and discards them on
// standard input, one relative seek on a named file. Returns false when
// standard input ended first or the seek failed.
bool Discard(FILE* in, uint64_t count);

// Discard, reporting a failure as "<name> skip error" in the frame form. A
// named input that cannot seek (a pipe given by its name) is read over
// instead, with the outcome of a seek on a file: an end met inside the count
// is left for the next read to report, so that output and messages are those
// of the same bytes in a file.
void Skip(FILE* in, uint64_t count, const char* name);

// Reads and checks the header of frame Image (type 2 only; frame 0 sets Np,
// Nz and Npz, later frames must match them) and skips its comment, leaving
// the input at the first pixel byte.
void Header(FILE* in);

// Reads the Npz pixels of the current frame into place; a short read ends the
// program with "data read error" in the frame form.
void ReadPixels(FILE* in, uint16_t* pixels);

// Run rule, before a frame: false once the input has ended or the last run
// is used up.
bool FramesLeft(FILE* in);

// Run rule, after a frame's header: takes the run's numbers from the first
// frame of a run, then counts the frame.
void CountFrame(const FrameHeader& header);

}  // namespace frame
