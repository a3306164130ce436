#include "darkmean.h"

#include <sys/mman.h>

#include <cstdlib>

#include "error.h"

namespace {

constexpr uintptr_t kHugePage = uintptr_t{1} << 21;  // 2 MiB, the huge page of x86-64

// Asks for huge pages over the whole huge pages inside the block. It is a
// request: a system that does not grant it leaves the block as it is, so
// the answer is not looked at.
void PreferHugePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace

void* NewFrameStack(size_t bytes) {
  if (bytes < kHugePage) return std::malloc(bytes);
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, bytes) != 0) return nullptr;
  PreferHugePages(block, bytes);
  return block;
}

double* NewDarkMean() {
  // Zeroed by calloc: a huge frame costs no memory until its pixels arrive.
  auto* darkMean = static_cast<double*>(std::calloc(frame::Npz, sizeof(double)));
  if (!darkMean) Error("memory allocation error.");
  PreferHugePages(darkMean, frame::Npz * sizeof(double));
  return darkMean;
}

void AddDarkFrame(double* darkMean, const uint16_t* pixels, int darks) {
  for (uint64_t p = 0; p < frame::Npz; ++p) darkMean[p] += static_cast<double>(pixels[p]) / darks;
}
