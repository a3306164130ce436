// The sample unpacker of LoadTIFF: how the decoded bytes of one row become
// its samples.
//
//   8 bits      one byte per sample
//   16 bits     two bytes per sample, in the file's byte order
//   1 to 15     a string of bits, most significant first: sample j is the b
//   (not 8)     bits from bit j * b of the row, which may straddle two or
//               three bytes; the bits after the last sample are dropped and
//               the next row starts on a new byte
//
// A row takes a known number of bytes, so a decoder hands them out to a sink
// one at a time, as many as the row takes and no more, in the order it
// decodes them. Each sink is a small inline type, so that every decoder
// compiles with each form of row into one loop: no call per byte, the
// decoder's state in registers for the whole row.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SampleForm { kByte, kLowFirst, kHighFirst, kBits };

struct RowLayout {
  SampleForm form;
  unsigned bits;  // 1 to 16
  unsigned mask;  // 2^bits - 1
};

// Each sink takes the bytes of one row: Put one at a time until Full; Room
// is the number of bytes it still takes.

// 8 bits: each byte is a sample.
struct WideSink {
  uint16_t* sample;
  uint16_t* end;
  bool Full() const { return sample == end; }
  size_t Room() const { return static_cast<size_t>(end - sample); }
  void Put(unsigned byte) { *sample++ = static_cast<uint16_t>(byte); }
};

// 16 bits: byte k of the row is the low or the high byte of sample k / 2;
// it is stored straight into that byte of the sample, whose place in memory
// depends on the machine's byte order: kFlip is 1 when the file's order is
// not the machine's.
template <uint32_t kFlip>
struct PairSink {
  uint8_t* row;
  uint32_t k;
  uint32_t bytes;
  bool Full() const { return k == bytes; }
  size_t Room() const { return bytes - k; }
  void Put(unsigned byte) { row[k++ ^ kFlip] = static_cast<uint8_t>(byte); }
};

// 1 to 15 bits: a window of the bits most recently read, the newest lowest;
// every sample is taken as soon as its last bit is in.
struct BitSink {
  uint16_t* sample;
  uint16_t* end;
  unsigned bits;
  unsigned mask;
  uint32_t left;    // bytes the row still takes
  uint32_t window;  // the bits most recently read, the newest lowest
  unsigned have;    // bits of the window not yet taken
  bool Full() const { return left == 0; }
  size_t Room() const { return left; }
  void Put(unsigned byte) {
    --left;
    window = window << 8 | byte;
    have += 8;
    while (have >= bits && sample < end) {
      have -= bits;
      *sample++ = static_cast<uint16_t>(window >> have & mask);
    }
  }
};

constexpr bool kMachineLowFirst = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The row's samples from decoder.Fill(sink), which hands out bytes until the
// sink is full. A row of width samples takes width bytes at 8 bits, 2 x
// width at 16, ceil(width x b / 8) otherwise: below 2^32 for any width below
// 2^31.
template <class Decoder>
inline void UnpackRow(Decoder& decoder, uint16_t* row, uint32_t width, const RowLayout& layout) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(row);
  bool machineOrder = (layout.form == SampleForm::kLowFirst) == kMachineLowFirst;
  switch (layout.form) {
    case SampleForm::kByte: {
      WideSink sink = {row, row + width};
      decoder.Fill(sink);
      return;
    }
    case SampleForm::kLowFirst:
    case SampleForm::kHighFirst:
      if (machineOrder) {
        PairSink<0> sink = {bytes, 0, 2 * width};
        decoder.Fill(sink);
      } else {
        PairSink<1> sink = {bytes, 0, 2 * width};
        decoder.Fill(sink);
      }
      return;
    case SampleForm::kBits: {
      uint32_t left = static_cast<uint32_t>((uint64_t{width} * layout.bits + 7) / 8);
      BitSink sink = {row, row + width, layout.bits, layout.mask, left, 0, 0};
      decoder.Fill(sink);
      return;
    }
  }
}
