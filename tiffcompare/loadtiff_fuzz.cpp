// LoadTIFF never reads or writes outside its buffers, never hangs, and ends
// every input with its image or with one of its own messages about that file,
// whatever the bytes.
//
// Built with libFuzzer by scripts/fuzz.sh, and in the normal build into the
// corpus test, which replays the samples of tests/corpus/tiff through it and
// holds shiftmatch's reports to IsImageMessage.
//
// The reporters below replace those of common/error.cpp: instead of ending the
// process they check the message and throw, and ReleaseTIFF frees what the
// failed LoadTIFF held; warnings are written as the shared reporter writes
// them. Each input is read from a memory file three times:
// sizes alone, the description, and the rows (only for images of at most
// kMostSamples samples, so that memory stays bounded by the fuzzer's limits).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "error.h"
#include "loadtiff.h"

namespace {

constexpr uint64_t kMostSamples = uint64_t{1} << 20;  // larger images are only sized

// Every failure the reader may report, as "<path> : <message>", when it is
// asked for the sizes and the rows only, as shiftmatch asks.
const char* const kImageMessages[] = {
    "file not seekable.",
    "bad magic number.",
    "missing image size.",
    "too large image size.",
    "bad bits per sample.",
    "unknown image compression method.",
    "bad photometric interpretation.",
    "unknown fill order.",
    "bad samples per pixel.",
    "bad rows per strip.",
    "bad planar configuration.",
    "unknown differencing predictor.",
    "no allocatable memory for cell.",
    "no allocatable memory for strip offset.",
    "no allocatable memory for strip bytes count.",
    "bad number of strip offset.",
    "bad number of strip bytes count.",
    "missing strip offset.",
    "missing strip bytes count.",
    "unexpected end of file.",
    "too few codes.",
    "LZW too few codes.",
    "LZW unexpected end of code.",
    "LZW bad code after clear code.",
    "LZW missing clear code.",
    "LZW bad code.",
    "MPB too few codes.",
};

// The failures it may report only when it is asked for the description too.
const char* const kDescriptionMessages[] = {
    "no allocatable memory for image description.",
    "missing image description.",
};

struct Refused {};  // thrown by the reporters in place of ending the process

int File = -1;     // the memory file that holds the input
std::string Path;  // its name for fopen

template <size_t N>
bool Listed(std::string_view message, const char* const (&list)[N]) {
  for (const char* m : list)
    if (message == m) return true;
  return false;
}

// A broken promise of the reader: the fuzzer records the input.
[[noreturn]] void Broken() {
  std::abort();
}

void Check(bool promise) {
  if (!promise) Broken();
}

void Put(const uint8_t* data, size_t size) {
  if (File < 0) {
    File = memfd_create("tiff", 0);
    Check(File >= 0);
    Path = "/proc/self/fd/" + std::to_string(File);
  }
  Check(ftruncate(File, 0) == 0);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(File, data + done, size - done, static_cast<off_t>(done));
    Check(n > 0);
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool IsImageMessage(std::string_view message) {
  return Listed(message, kImageMessages);
}

// The reader reports through Abort with its path; nothing of it calls Error.
void Error(const char*) {
  Broken();
}

void Error(const std::string& message) {
  Error(message.c_str());
}

void Abort(const char* path, const char* message) {
  Check(Path == path && (IsImageMessage(message) || Listed(message, kDescriptionMessages)));
  throw Refused{};
}

void Warning(const char* path, const char* message) {
  std::fprintf(stderr, "%s : %s (warning).\n", path, message);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Put(data, size);
  const char* path = Path.c_str();
  uint32_t width = 0, height = 0;
  unsigned bits = 0;
  try {
    LoadTIFF(path, &width, &height, &bits, nullptr, nullptr);
  } catch (const Refused&) {
    ReleaseTIFF();
    return 0;
  }
  Check(width >= 1 && width <= 0x7FFFFFFFu && height >= 1 && height <= 0x7FFFFFFFu);
  Check(bits >= 1 && bits <= 16);

  try {
    char* text = nullptr;
    LoadTIFF(path, nullptr, nullptr, nullptr, nullptr, &text);
    if (text) Check(std::strlen(text) <= size);
    std::free(text);
  } catch (const Refused&) {
    ReleaseTIFF();
  }

  if (uint64_t{width} * height > kMostSamples) return 0;
  try {
    uint16_t** rows = nullptr;
    uint32_t w = 0, h = 0;
    LoadTIFF(path, &w, &h, nullptr, &rows, nullptr);
    Check(w == width && h == height && rows != nullptr);
    // Every sample of every row is there and within its bits.
    unsigned mask = (1u << bits) - 1;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) Check(rows[y][x] <= mask);
    FreeRows(rows);
  } catch (const Refused&) {
    ReleaseTIFF();
  }
  return 0;
}
