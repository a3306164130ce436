#include "stripcodec.h"

#include <cstdio>

#include "error.h"

TiffInput Tiff;

namespace {

constexpr FillOrderTable FillOrder(bool reversed) {
  FillOrderTable t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if (v >> bit & 1) r |= 0x80u >> bit;
    t[v] = static_cast<uint8_t>(reversed ? r : v);
  }
  return t;
}

static_assert(FillOrder(true)[0x01] == 0x80 && FillOrder(true)[0x06] == 0x60 &&
              FillOrder(true)[0xF0] == 0x0F);

// The strip byte as the decoders see it: raw, then through the fill order.
inline unsigned StripByte() {
  return Tiff.fillOrder[GetByte()];
}

// ---- no compression --------------------------------------------------------------

void PlainStart(uint32_t offset, uint32_t byteCount) {
  SeekTo(offset);
  Tiff.budget = byteCount;
}

unsigned PlainByte() {
  if (Tiff.budget == 0) Fatal("too few codes.");
  --Tiff.budget;
  return StripByte();
}

void PlainEnd() {
  if (Tiff.budget != 0) Warning(Tiff.path, "too many codes");
}

// ---- LZW -------------------------------------------------------------------------

constexpr unsigned kClear = 256;       // empties the table; first code of every strip
constexpr unsigned kEnd = 257;         // End of information
constexpr unsigned kFirstCode = 258;   // first code a table entry receives
constexpr unsigned kTableEnd = 4096;   // next code of a full table: only Clear may follow
constexpr unsigned kMaxWidth = 12;     // bits of the widest code
constexpr unsigned kRingBytes = 3839;  // longest string: code 258 has 2 bytes, each later one more

uint32_t BitBuffer;  // the bytes most recently read, the newest in the low 8 bits
int32_t BitCount;    // unread bits below the code being taken; negative while bytes are due
unsigned CodeWidth;  // bits of the next code, 9 to 12
unsigned CodeMask;   // 2^CodeWidth - 1
unsigned Previous;   // the code decoded last; kClear at a strip start and after a Clear
unsigned NextCode;   // the code the next table entry receives

// Code c >= kFirstCode stands for the string of Prefix[c] followed by Suffix[c];
// a code below 256 for the byte of its value. Entries are written before they
// are read again, so nothing is cleared between strips.
uint16_t Prefix[kTableEnd];
uint8_t Suffix[kTableEnd];

// The current string, stored back to front from RingStart. A code equal to
// NextCode extends the previous string, still in place, by its first byte in
// front: one step instead of a walk, hence modulo arithmetic on the ring.
uint8_t Ring[kRingBytes];
unsigned RingStart;  // ring position of the current string's last byte
unsigned Length;     // bytes of the current string
unsigned First;      // first byte of the current string
unsigned Pending;    // bytes of the current string not yet handed out

void LzwStart(uint32_t offset, uint32_t byteCount) {
  SeekTo(offset);
  Tiff.budget = byteCount;
  BitCount = 0;
  CodeWidth = 9;
  CodeMask = 511;
  Pending = 0;
  Previous = kClear;
  NextCode = kFirstCode;
}

// Shifts in one strip byte; the caller has checked the budget.
inline void LzwShiftIn() {
  BitBuffer = BitBuffer << 8 | StripByte();
  --Tiff.budget;
  BitCount += 8;
}

unsigned LzwCode() {
  BitCount -= static_cast<int32_t>(CodeWidth);
  while (BitCount < 0) {
    if (Tiff.budget == 0) Fatal("LZW too few codes.");
    LzwShiftIn();
  }
  return BitBuffer >> BitCount & CodeMask;
}

// Makes the string of code c, the next table entry and the width change.
void LzwString(unsigned c) {
  if (NextCode == kTableEnd) Fatal("LZW missing clear code.");
  if (c > NextCode) Fatal("LZW bad code.");
  if (c < NextCode) {
    // Walk the prefix chain: the last byte lands at Ring[0], the first byte at
    // Ring[Length - 1]. Every prefix is below its code, so the walk ends, and
    // a code below kTableEnd has at most kRingBytes bytes.
    Length = 0;
    while (c >= kFirstCode) {
      Ring[Length++] = Suffix[c];
      c = Prefix[c];
    }
    Ring[Length++] = static_cast<uint8_t>(c);
    First = c;
    RingStart = 0;
  } else {
    // The code being defined: the previous string followed by its own first byte.
    RingStart = RingStart == 0 ? kRingBytes - 1 : RingStart - 1;
    Ring[RingStart] = static_cast<uint8_t>(First);
    ++Length;
  }
  Pending = Length;
  Prefix[NextCode] = static_cast<uint16_t>(Previous);
  Suffix[NextCode] = static_cast<uint8_t>(First);
  ++NextCode;
  if (NextCode == CodeMask && CodeWidth < kMaxWidth) {
    ++CodeWidth;
    CodeMask = 2 * CodeMask + 1;
  }
}

// Takes codes until one gives a string; kept out of LzwByte, so that handing
// out a byte of the current string costs no more than a few instructions.
[[gnu::noinline]] void LzwNextString() {
  while (Pending == 0) {
    unsigned c = LzwCode();
    if (c == kEnd) Fatal("LZW unexpected end of code.");
    if (c == kClear) {
      // NextCode is reset with the following code.
      CodeWidth = 9;
      CodeMask = 511;
    } else if (Previous == kClear) {
      if (c >= 256) Fatal("LZW bad code after clear code.");
      RingStart = 0;
      Ring[0] = static_cast<uint8_t>(c);
      Length = 1;
      First = c;
      Pending = 1;
      NextCode = kFirstCode;
    } else {
      LzwString(c);
    }
    Previous = c;
  }
}

unsigned LzwByte() {
  if (Pending == 0) LzwNextString();
  --Pending;
  unsigned at = RingStart + Pending;
  return Ring[at < kRingBytes ? at : at - kRingBytes];
}

// libtiff ends a strip whose table fills on its last code with Clear and then
// End, which is 9 bits wide after the Clear. True when the code just taken is
// Clear and such an End takes exactly the bytes left. A file that ends within
// those bytes gives false, not "unexpected end of file.": the strip only
// warns, as it would without the look.
bool LzwClearThenEnd() {
  // The caller stopped shifting in with bytes left, so BitCount is 0 to 7.
  if ((BitBuffer >> BitCount & CodeMask) != kClear) return false;
  BitCount -= 9;
  if (Tiff.budget != static_cast<uint32_t>(-BitCount + 7) / 8) return false;
  while (BitCount < 0) {
    int c = getc_unlocked(Tiff.stream);
    if (c == EOF) return false;
    BitBuffer = BitBuffer << 8 | Tiff.fillOrder[c];
    --Tiff.budget;
    BitCount += 8;
  }
  return (BitBuffer >> BitCount & 511) == kEnd;
}

void LzwEnd() {
  if (Pending > 0) {
    Warning(Tiff.path, "LZW too many data");
    return;
  }
  BitCount -= static_cast<int32_t>(CodeWidth);
  while (BitCount < 0 && Tiff.budget > 0) LzwShiftIn();
  if (Tiff.budget > 0) {
    // More bytes remain than one more code needs; the code is not looked at,
    // unless it is a Clear that only an End follows.
    if (!LzwClearThenEnd()) Warning(Tiff.path, "LZW too many code");
    return;
  }
  // Some writers give the End code the width it had before the last change.
  if (BitCount >= 0 && (BitBuffer >> BitCount & CodeMask) == kEnd) return;
  if (BitCount >= -1 && (BitBuffer >> (BitCount + 1) & CodeMask >> 1) == kEnd) return;
  Warning(Tiff.path, "LZW missing end of code");
}

// ---- PackBits --------------------------------------------------------------------

int Run;         // literal bytes still to come (> 0), minus the copies still to come (< 0)
uint8_t Repeat;  // the byte of the current repeat run

void PackBitsStart(uint32_t offset, uint32_t byteCount) {
  SeekTo(offset);
  Tiff.budget = byteCount;
  Run = 0;
}

unsigned PackBitsCode() {
  if (Tiff.budget == 0) Fatal("MPB too few codes.");
  --Tiff.budget;
  return StripByte();
}

unsigned PackBitsByte() {
  if (Run < 0) {
    ++Run;
    return Repeat;
  }
  if (Run > 0) {
    --Run;
    return PackBitsCode();
  }
  unsigned h;
  do h = PackBitsCode();
  while (h == 128);
  if (h < 128) {
    Run = static_cast<int>(h);
    return PackBitsCode();
  }
  Repeat = static_cast<uint8_t>(PackBitsCode());
  Run = static_cast<int>(h) - 256;
  return Repeat;
}

void PackBitsEnd() {
  if (Run != 0)
    Warning(Tiff.path, "MPB too many data");
  else if (Tiff.budget != 0)
    Warning(Tiff.path, "MPB too many code");
}

}  // namespace

const FillOrderTable kFillOrderIdentity = FillOrder(false);
const FillOrderTable kFillOrderReversed = FillOrder(true);

const StripCodec kPlainCodec = {PlainStart, PlainByte, PlainEnd};
const StripCodec kLzwCodec = {LzwStart, LzwByte, LzwEnd};
const StripCodec kPackBitsCodec = {PackBitsStart, PackBitsByte, PackBitsEnd};

unsigned GetByte() {
  // One stream, one thread: the unlocked form saves a lock per byte.
  int c = getc_unlocked(Tiff.stream);
  if (c == EOF) Fatal("unexpected end of file.");
  return static_cast<unsigned>(c);
}

void SeekTo(uint32_t offset) {
  if (fseeko(Tiff.stream, static_cast<off_t>(offset), SEEK_SET) != 0) Fatal("file not seekable.");
}

void Fatal(const char* message) {
  Abort(Tiff.path, message);
}
