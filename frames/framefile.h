// FrameFile: detector frames back to back, with no file header.
//
//   offset  size  field
//        0     2  magic "IM"
//        2     2  commentLength   bytes of comment after the header
//        4     2  width           pixels per row
//        6     2  height          rows per frame
//       12     2  pixelType       2 = unsigned 16-bit pixels (the only type converted)
//       14     4  numOfImages     frames in the run this header opens
//       18     2  remChannels     non-zero when another run follows
//   every other byte of the 64 is never read; all numbers little-endian.
//
// Then commentLength bytes of comment, then the pixels: width * height
// unsigned 16-bit little-endian values row by row for type 2; for the other
// types (bits * width * height + 7) / 8 bytes.
//
// Runs: the first frame of a run tells how many frames the run holds and
// whether another run follows. Where the frame count is not given, the frames
// end after a run whose remChannels is 0, or earlier at the end of the input.
//
// The reader state below belongs to the single frame input of a program.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kFrameHeaderBytes = 64;

extern uint32_t Image;  // 0-based index of the frame being read, over the whole file
extern unsigned Np;     // pixels per row, fixed by frame 0
extern unsigned Nz;     // rows per frame, fixed by frame 0
extern uint64_t Npz;    // pixels per frame; up to 65535 * 65535, so 64-bit

extern unsigned char LastHeader[kFrameHeaderBytes];  // the header read last by Header

extern uint32_t NumOfImages;  // frames left in the current run, 0 at the start
extern uint16_t RemChannels;  // remChannels of the current run, 1 at the start

inline unsigned Le16(const unsigned char* p) {
  return p[0] | p[1] << 8;
}
inline uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Bits per pixel of a pixel type, 0 for an unknown type.
unsigned PixelBits(unsigned pixelType);

// Ends the program with "<message> at image <Image>.".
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
void CountFrame(const unsigned char* header);
