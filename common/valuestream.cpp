#include "valuestream.h"

#include "error.h"

namespace {

constexpr size_t kBlock = 8192;  // values read at once (64 KiB)
double Block[kBlock];            // values read ahead of the one taken
size_t Taken;                    // values of Block already taken
size_t Held;                     // values in Block
uint64_t Ahead;                  // announced values not yet read
FILE* Input;
const char* ReadMessage;

}  // namespace

void StartValues(FILE* in, const ProjectionSize& size, const char* readMessage) {
  uint64_t count = 1;
  for (int n : {size.width, size.height, size.projections}) {
    uint64_t f = static_cast<uint64_t>(n);
    count = f != 0 && count > UINT64_MAX / f ? UINT64_MAX : count * f;
  }
  Input = in;
  Ahead = count;
  ReadMessage = readMessage;
  Taken = Held = 0;
}

double NextValue() {
  if (Taken == Held) {
    Held = std::fread(Block, sizeof(double), Ahead < kBlock ? Ahead : kBlock, Input);
    Taken = 0;
    Ahead -= Held;
    if (Held == 0) Error(ReadMessage);
  }
  return Block[Taken++];
}
