// The byte layer under LoadTIFF: the state of the TIFF being read, the raw
// byte input, the reader's fatal report, the fill-order tables and the three
// strip decoders. The end checks warn through Warning (error.h) with the
// path of the TIFF being read.
//
// A decoder knows nothing of the image: it is started on one strip (offset
// and byte count from the strip tables), hands out decoded bytes one at a
// time to the unpacker of the row LoadTIFF fills (unpackrow.h), as many as
// the row takes, and after the strip's last row checks what is left. It may take only the strip's
// byte count (the budget) from the file; running short of it is fatal, bytes or runs left over are
// warnings.
//
//   Compression 1       plain bytes
//   Compression 5       LZW, TIFF variant: codes of 9 to 12 bits, most
//                       significant bit first; 256 Clear, 257 End, table codes
//                       from 258; the width grows one code early (10 bits from
//                       next code 511, 11 from 1023, 12 from 2047)
//   Compression 32773   PackBits: header h < 128 is h + 1 literal bytes,
//                       h > 128 is 257 - h copies of the next byte, 128 nothing
//
// Every strip byte passes through the fill-order table in force the moment
// it is read (FillOrder 2 stores the bits of every byte reversed); header and
// directory bytes, which LoadTIFF reads with GetByte, do not.
//
// The bytes of the file come from a read-ahead block of 64 KiB, filled by
// one read(2) of the stream's descriptor at a time and shared by GetByte and
// the decoders: a seek that lands within the block, as the next strip mostly
// does, costs no system call and reads nothing again. Only the first seek on
// a stream always goes to the system, which refuses it for a pipe.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "unpackrow.h"

struct TiffInput {
  const char* path;          // the file being read, borrowed from the caller; every report names it
  FILE* stream;              // the open file, opened by LoadTIFF, closed with CloseTiff
  uint32_t budget;           // bytes of the current strip not yet taken
  const uint8_t* fillOrder;  // table every strip byte passes through
};

extern TiffInput Tiff;  // the one TIFF being read in this process

// The next raw byte of the file, 0 to 255; "unexpected end of file." at its end.
unsigned GetByte();

// Moves the stream to an offset from the start of the file, the full 32-bit
// position. A stream that cannot seek (a pipe) is reported: reading on at the
// wrong place would give wrong samples.
void SeekTo(uint32_t offset);

// Up to n raw bytes, straight from the file; fewer only at its end.
uint32_t GetBytes(char* to, uint32_t n);

// Closes the stream and forgets what was read ahead from it.
void CloseTiff();

// "<path> : <message>" on standard error, then exit status 1.
[[noreturn]] void Fatal(const char* message);

using FillOrderTable = std::array<uint8_t, 256>;
extern const FillOrderTable kFillOrderIdentity;  // FillOrder 1
extern const FillOrderTable kFillOrderReversed;  // FillOrder 2: bit 0 becomes bit 7 and so on

struct StripCodec {
  // Seeks to the strip, sets the budget to its byte count, resets the decoder.
  void (*start)(uint32_t offset, uint32_t byteCount);
  // The next decoded byte, 0 to 255.
  unsigned (*byte)();
  // After the strip's last row: warns about data left over.
  void (*end)();
  // One row of samples from as many decoded bytes as byte would hand out,
  // in the same order, with the same failures at the same byte.
  void (*row)(uint16_t* row, uint32_t width, const RowLayout& layout);
};

extern const StripCodec kPlainCodec;     // Compression 1
extern const StripCodec kLzwCodec;       // Compression 5
extern const StripCodec kPackBitsCodec;  // Compression 32773
