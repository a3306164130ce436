#include "stripcodec.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// ---- the read-ahead block ----------------------------------------------------------

constexpr size_t kBlockBytes = 1 << 16;  // one read per 64 KiB of the file

uint8_t Block[kBlockBytes];

struct ReadAhead {
  FILE* stream;          // the stream the block holds bytes of; for another one it is empty
  const uint8_t* next;   // the next byte to hand out
  const uint8_t* end;    // the end of the bytes read into the block
  uint64_t endPosition;  // file position of end, once a seek has fixed it
  bool positioned;       // a seek succeeded on this stream, so the stream can seek
};

ReadAhead Ahead;

// The block is the current stream's, empty if it was another one's.
inline void Claim() {
  if (Ahead.stream != Tiff.stream) Ahead = {Tiff.stream, Block, Block, 0, false};
}

// Reads the next block, the one before it used up; false at the end of the
// file, where a read error ends it too, as it did for getc.
bool ReadBlock() {
  Claim();
  ssize_t n;
  do n = read(fileno(Tiff.stream), Block, kBlockBytes);
  while (n < 0 && errno == EINTR);
  Ahead.next = Ahead.end = Block;
  if (n <= 0) return false;
  Ahead.end = Block + n;
  Ahead.endPosition += static_cast<uint64_t>(n);
  return true;
}

struct Span {
  const uint8_t* next;
  const uint8_t* end;
};

[[gnu::noinline]] Span Refill() {
  if (!ReadBlock()) Fatal("unexpected end of file.");
  return {Ahead.next, Ahead.end};
}

// ---- strip bytes -------------------------------------------------------------------

// What every decoder takes from the file: strip bytes through the fill order,
// counted against the budget. A decoder works on a copy held in registers,
// taken by Load and given back by Store; only the block and the budget
// change meanwhile.
struct StripBytes {
  const uint8_t* next;
  const uint8_t* end;
  const uint8_t* fillOrder;
  uint32_t budget;

  void Load() {
    next = Ahead.next;
    end = Ahead.end;
    fillOrder = Tiff.fillOrder;
    budget = Tiff.budget;
  }
  void Store() const {
    Ahead.next = next;
    Ahead.end = end;
    Tiff.budget = budget;
  }
  // The next strip byte; the caller has checked the budget.
  unsigned Take() {
    if (next == end) {
      Span s = Refill();
      next = s.next;
      end = s.end;
    }
    --budget;
    return fillOrder[*next++];
  }
  // The same, but the end of the file gives -1 instead of ending the process.
  int TakeIfThere() {
    if (next == end) {
      if (!ReadBlock()) return -1;
      next = Ahead.next;
      end = Ahead.end;
    }
    --budget;
    return fillOrder[*next++];
  }
};

// The single byte a sink of one byte receives.
struct OneSink {
  unsigned byte;
  bool full;
  bool Full() const { return full; }
  size_t Room() const { return full ? 0 : 1; }
  void Put(unsigned b) {
    byte = b;
    full = true;
  }
};

// Each decoder's byte operation and row operation, from its Fill.
template <class Decoder>
unsigned OneByte() {
  Decoder d;
  d.Load();
  OneSink sink = {0, false};
  d.Fill(sink);
  d.Store();
  return sink.byte;
}

template <class Decoder>
void OneRow(uint16_t* row, uint32_t width, const RowLayout& layout) {
  Decoder d;
  d.Load();
  UnpackRow(d, row, width, layout);
  d.Store();
}

// ---- no compression --------------------------------------------------------------

void PlainStart(uint32_t offset, uint32_t byteCount) {
  SeekTo(offset);
  Tiff.budget = byteCount;
}

struct PlainDecoder : StripBytes {
  template <class Sink>
  void Fill(Sink& out) {
    while (!out.Full()) {
      if (budget == 0) Fatal("too few codes.");
      if (next == end) {
        Span s = Refill();
        next = s.next;
        end = s.end;
      }
      // As many bytes as the row, the budget and the block all have.
      size_t n = out.Room();
      if (n > budget) n = budget;
      if (n > static_cast<size_t>(end - next)) n = static_cast<size_t>(end - next);
      for (size_t i = 0; i < n; ++i) out.Put(fillOrder[next[i]]);
      next += n;
      budget -= static_cast<uint32_t>(n);
    }
  }
};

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

// The decoder's state from one row to the next, and through the strip.
//
// Only the unread bits of the bit buffer are ever looked at, by the codes and
// by the end check, never the bits of codes already taken. The current
// string is the ring's from ringStart, of length bytes beginning with first,
// unless the code decoded last is a byte (previous below 256): that byte is
// then the current string, and the ring takes it only when a code needs it
// there, so that a byte code costs no stores but its table entry.
struct LzwState {
  uint32_t bitBuffer;  // the bytes most recently read, the newest in the low 8 bits
  int32_t bitCount;    // unread bits below the code being taken; negative while bytes are due
  unsigned width;      // bits of the next code, 9 to 12
  unsigned mask;       // 2^width - 1
  unsigned previous;   // the code decoded last; kClear at a strip start and after a Clear
  unsigned nextCode;   // the code the next table entry receives
  unsigned ringStart;  // ring position of the current string's last byte
  unsigned length;     // bytes of the current string
  unsigned first;      // first byte of the current string
  unsigned pending;    // bytes of the current string not yet handed out
};

LzwState Lzw;

struct LzwTables {
  // Code c >= kFirstCode stands for the string of prefix[c] followed by
  // suffix[c]; a code below 256 for the byte of its value. Entries are
  // written before they are read again, so nothing is cleared between strips.
  uint16_t prefix[kTableEnd];
  uint8_t suffix[kTableEnd];
  // The current string, stored back to front from ringStart. A code equal to
  // nextCode extends the previous string, still in place, by its first byte
  // in front: one step instead of a walk, hence modulo arithmetic on the ring.
  uint8_t ring[kRingBytes];
};

LzwTables Table;

void LzwStart(uint32_t offset, uint32_t byteCount) {
  SeekTo(offset);
  Tiff.budget = byteCount;
  Lzw.bitCount = 0;
  Lzw.width = 9;
  Lzw.mask = 511;
  Lzw.pending = 0;
  Lzw.previous = kClear;
  Lzw.nextCode = kFirstCode;
}

// Eight bytes as a number, the first one highest.
inline uint64_t BigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? __builtin_bswap64(v) : v;
}

// While a row is decoded, the bit buffer is 64 bits wide and may hold bytes
// taken ahead of need, six at a time, always from the block in hand and
// within the budget, so that one test covers the bytes of several codes.
// They are given back (to the block and the budget) when the row is done:
// from outside, bytes are taken only as codes need them, and every failure
// comes at the code it always did.
//
// kIdentity: the fill order leaves the bytes as they are, so that six of
// them are one load.
template <bool kIdentity>
struct LzwDecoder : StripBytes {
  uint64_t bits;     // the bit buffer
  int32_t bitCount;  // unread bits of it
  unsigned width, mask, previous, nextCode, ringStart, length, first, pending;
  unsigned growAt;  // nextCode at which the width grows; 0 at 12 bits

  void Load() {
    StripBytes::Load();
    bits = Lzw.bitBuffer;
    bitCount = Lzw.bitCount;
    width = Lzw.width;
    mask = Lzw.mask;
    previous = Lzw.previous;
    nextCode = Lzw.nextCode;
    ringStart = Lzw.ringStart;
    length = Lzw.length;
    first = Lzw.first;
    pending = Lzw.pending;
    growAt = width < kMaxWidth ? mask : 0;
  }
  void Store() {
    GiveBack();
    StoreAsIs();
  }
  void StoreAsIs() {
    StripBytes::Store();
    Lzw = {static_cast<uint32_t>(bits),
           bitCount,
           width,
           mask,
           previous,
           nextCode,
           ringStart,
           length,
           first,
           pending};
  }

  // Returns the whole bytes taken ahead: afterwards bitCount is below 8, as
  // if each byte had been read only when a code needed it.
  void GiveBack() {
    unsigned ahead = static_cast<unsigned>(bitCount) / 8;
    next -= ahead;
    budget += ahead;
    bitCount -= static_cast<int32_t>(8 * ahead);
    bits >>= 8 * ahead;
  }

  // Shifts in one strip byte; the caller has checked the budget.
  void ShiftIn() {
    bits = bits << 8 | Take();
    bitCount += 8;
  }

  unsigned Code() {
    if (bitCount < static_cast<int32_t>(width)) {
      // Fewer than 12 bits left, so six more bytes fit in the 64.
      if (budget >= 6 && end - next >= 8) {
        uint64_t six = 0;
        if (kIdentity) {
          six = BigEndian64(next) >> 16;
        } else {
          for (int i = 0; i < 6; ++i) six = six << 8 | fillOrder[next[i]];
        }
        bits = bits << 48 | six;
        next += 6;
        budget -= 6;
        bitCount += 48;
      } else {
        // Fewer bits in hand than a code takes, so nothing is left ahead
        // once this code is in, whatever blocks it is read from.
        do {
          if (budget == 0) Fatal("LZW too few codes.");
          ShiftIn();
        } while (bitCount < static_cast<int32_t>(width));
      }
    }
    bitCount -= static_cast<int32_t>(width);
    return static_cast<unsigned>(bits >> bitCount) & mask;
  }

  // The table entry nextCode: the previous string followed by the first byte
  // of the current one; the width grows one code early.
  void AddEntry(unsigned firstByte) {
    Table.prefix[nextCode] = static_cast<uint16_t>(previous);
    Table.suffix[nextCode] = static_cast<uint8_t>(firstByte);
    if (++nextCode == growAt) {
      ++width;
      mask = 2 * mask + 1;
      growAt = width < kMaxWidth ? mask : 0;
    }
  }

  void Restart() {
    width = 9;
    mask = 511;
    growAt = 511;
    previous = kClear;
  }

  // Makes the string of table code c (258 or more) and the next table entry.
  void String(unsigned c) {
    if (nextCode == kTableEnd) Fatal("LZW missing clear code.");
    if (c > nextCode) Fatal("LZW bad code.");
    if (c < nextCode) {
      // Walk the prefix chain: the last byte lands at ring[0], the first byte
      // at ring[length - 1]. Every prefix is below its code, so the walk ends,
      // and a code below kTableEnd has at most kRingBytes bytes.
      unsigned n = 0;
      do {
        Table.ring[n++] = Table.suffix[c];
        c = Table.prefix[c];
      } while (c >= kFirstCode);
      Table.ring[n++] = static_cast<uint8_t>(c);
      length = n;
      first = c;
      ringStart = 0;
    } else {
      // The code being defined: the previous string followed by its own first byte.
      if (previous < 256) {
        Table.ring[0] = static_cast<uint8_t>(previous);
        ringStart = 0;
        length = 1;
        first = previous;
      }
      ringStart = ringStart == 0 ? kRingBytes - 1 : ringStart - 1;
      Table.ring[ringStart] = static_cast<uint8_t>(first);
      ++length;
    }
    pending = length;
    AddEntry(first);
  }

  // Hands out what the sink takes of the current string, first to last:
  // the ring positions from ringStart + pending - 1 down, modulo the ring,
  // as the part beyond the ring's end (taken from its start) and the part
  // within it.
  template <class Sink>
  void HandOut(Sink& out) {
    size_t room = out.Room();
    unsigned top = ringStart + pending;
    if (pending <= room && top <= kRingBytes) {
      // The whole string, in one piece of the ring: the common case.
      for (unsigned at = top; at > ringStart;) out.Put(Table.ring[--at]);
      pending = 0;
      return;
    }
    unsigned n = room < pending ? static_cast<unsigned>(room) : pending;
    unsigned stop = top - n;
    pending -= n;
    for (unsigned at = top; at > kRingBytes && at > stop;) out.Put(Table.ring[--at - kRingBytes]);
    for (unsigned at = top < kRingBytes ? top : kRingBytes; at > stop;) out.Put(Table.ring[--at]);
  }

  // The first code after a Clear, or of the strip: a byte, or more Clears.
  template <class Sink>
  void FirstCode(Sink& out) {
    for (;;) {
      unsigned c = Code();
      if (c == kEnd) Fatal("LZW unexpected end of code.");
      if (c == kClear) {
        Restart();
        continue;
      }
      if (c >= 256) Fatal("LZW bad code after clear code.");
      nextCode = kFirstCode;
      previous = c;
      out.Put(c);
      return;
    }
  }

  // A code is taken only when the sink wants a byte and the current string
  // is used up; a string longer than the sink takes stays pending for the
  // next row.
  template <class Sink>
  void Fill(Sink& out) {
    HandOut(out);
    if (!out.Full() && previous == kClear) FirstCode(out);
    while (!out.Full()) {
      unsigned c = Code();
      if (c < 256) {
        // A byte: the common case of data that hardly compresses.
        if (nextCode == kTableEnd) Fatal("LZW missing clear code.");
        AddEntry(c);
        previous = c;
        out.Put(c);
      } else if (c == kEnd) {
        Fatal("LZW unexpected end of code.");
      } else if (c == kClear) {
        // nextCode is reset with the following code, which is wanted at once.
        Restart();
        FirstCode(out);
      } else {
        String(c);
        previous = c;
        HandOut(out);
      }
    }
  }

  // libtiff ends a strip whose table fills on its last code with Clear and
  // then End, which is 9 bits wide after the Clear. True when the code just
  // taken is Clear and such an End takes exactly the bytes left. A file that
  // ends within those bytes gives false, not "unexpected end of file.": the
  // strip only warns, as it would without the look.
  bool ClearThenEnd() {
    // The caller stopped shifting in with bytes left, so bitCount is 0 to 7.
    if ((bits >> bitCount & mask) != kClear) return false;
    bitCount -= 9;
    if (budget != static_cast<uint32_t>(-bitCount + 7) / 8) return false;
    while (bitCount < 0) {
      int c = TakeIfThere();
      if (c < 0) return false;
      bits = bits << 8 | static_cast<unsigned>(c);
      bitCount += 8;
    }
    return (bits >> bitCount & 511) == kEnd;
  }

  // The end check on the state as stored; the warning it gives, or null.
  const char* End() {
    if (pending > 0) return "LZW too many data";
    bitCount -= static_cast<int32_t>(width);
    while (bitCount < 0 && budget > 0) ShiftIn();
    if (budget > 0) {
      // More bytes remain than one more code needs; the code is not looked
      // at, unless it is a Clear that only an End follows.
      return ClearThenEnd() ? nullptr : "LZW too many code";
    }
    // Some writers give the End code the width it had before the last change.
    if (bitCount >= 0 && (bits >> bitCount & mask) == kEnd) return nullptr;
    if (bitCount >= -1 && (bits >> (bitCount + 1) & mask >> 1) == kEnd) return nullptr;
    return "LZW missing end of code";
  }
};

void LzwEnd() {
  LzwDecoder<false> d;
  d.Load();
  const char* warning = d.End();
  d.StoreAsIs();  // End takes nothing ahead, and may leave bitCount negative
  if (warning) Warning(Tiff.path, warning);
}

bool IdentityFill() {
  return Tiff.fillOrder == kFillOrderIdentity.data();
}

unsigned LzwByte() {
  return IdentityFill() ? OneByte<LzwDecoder<true>>() : OneByte<LzwDecoder<false>>();
}

void LzwRow(uint16_t* row, uint32_t width, const RowLayout& layout) {
  if (IdentityFill())
    OneRow<LzwDecoder<true>>(row, width, layout);
  else
    OneRow<LzwDecoder<false>>(row, width, layout);
}

// ---- PackBits --------------------------------------------------------------------

struct PackBitsState {
  int run;         // literal bytes still to come (> 0), minus the copies still to come (< 0)
  uint8_t repeat;  // the byte of the current repeat run
};

PackBitsState PackBits;

void PackBitsStart(uint32_t offset, uint32_t byteCount) {
  SeekTo(offset);
  Tiff.budget = byteCount;
  PackBits.run = 0;
}

struct PackBitsDecoder : StripBytes {
  PackBitsState s;

  void Load() {
    StripBytes::Load();
    s = PackBits;
  }
  void Store() const {
    StripBytes::Store();
    PackBits = s;
  }

  unsigned Code() {
    if (budget == 0) Fatal("MPB too few codes.");
    return Take();
  }

  unsigned Byte() {
    if (s.run < 0) {
      ++s.run;
      return s.repeat;
    }
    if (s.run > 0) {
      --s.run;
      return Code();
    }
    unsigned h;
    do h = Code();
    while (h == 128);
    if (h < 128) {
      s.run = static_cast<int>(h);
      return Code();
    }
    s.repeat = static_cast<uint8_t>(Code());
    s.run = static_cast<int>(h) - 256;
    return s.repeat;
  }

  template <class Sink>
  void Fill(Sink& out) {
    while (!out.Full()) out.Put(Byte());
  }
};

void PackBitsEnd() {
  if (PackBits.run != 0)
    Warning(Tiff.path, "MPB too many data");
  else if (Tiff.budget != 0)
    Warning(Tiff.path, "MPB too many code");
}

}  // namespace

const FillOrderTable kFillOrderIdentity = FillOrder(false);
const FillOrderTable kFillOrderReversed = FillOrder(true);

const StripCodec kPlainCodec = {PlainStart, OneByte<PlainDecoder>, PlainEnd, OneRow<PlainDecoder>};
const StripCodec kLzwCodec = {LzwStart, LzwByte, LzwEnd, LzwRow};
const StripCodec kPackBitsCodec = {PackBitsStart, OneByte<PackBitsDecoder>, PackBitsEnd,
                                   OneRow<PackBitsDecoder>};

unsigned GetByte() {
  Claim();
  if (Ahead.next == Ahead.end) Refill();
  return *Ahead.next++;
}

uint32_t GetBytes(char* to, uint32_t n) {
  Claim();
  uint32_t done = 0;
  size_t held = static_cast<size_t>(Ahead.end - Ahead.next);
  if (held > 0) {
    done = held < n ? static_cast<uint32_t>(held) : n;
    std::memcpy(to, Ahead.next, done);
    Ahead.next += done;
  }
  // The rest straight into the destination, past the block, which is left
  // empty; only what the file holds is ever written.
  if (done < n) Ahead.next = Ahead.end = Block;
  while (done < n) {
    ssize_t got = read(fileno(Tiff.stream), to + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
    Ahead.endPosition += static_cast<uint64_t>(got);
  }
  return done;
}

void SeekTo(uint32_t offset) {
  Claim();
  // The block holds the file from endPosition - held to endPosition.
  uint64_t held = static_cast<uint64_t>(Ahead.end - Block);
  if (Ahead.positioned && offset <= Ahead.endPosition && offset + held >= Ahead.endPosition) {
    Ahead.next = Ahead.end - (Ahead.endPosition - offset);
    return;
  }
  if (lseek(fileno(Tiff.stream), static_cast<off_t>(offset), SEEK_SET) < 0)
    Fatal("file not seekable.");
  Ahead.next = Ahead.end = Block;
  Ahead.endPosition = offset;
  Ahead.positioned = true;
}

void CloseTiff() {
  if (Tiff.stream) std::fclose(Tiff.stream);
  Tiff.stream = nullptr;
  Ahead = {};
}

void Fatal(const char* message) {
  Abort(Tiff.path, message);
}
