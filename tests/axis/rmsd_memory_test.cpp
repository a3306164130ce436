// When any of the seven memory requests of the shift RMSD fails, no table
// comes back and nothing it obtained stays held. malloc and free of this
// test program are replaced by counting ones that can refuse the n-th
// request; under the address sanitizer, which owns malloc, the test is
// skipped (its leak check covers the other builds' success paths).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "rmsd.h"

#if defined(__SANITIZE_ADDRESS__)
#define REPLACED_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPLACED_MALLOC 0
#endif
#endif
#ifndef REPLACED_MALLOC
#define REPLACED_MALLOC 1
#endif

namespace {

bool Armed;      // count and track requests
int Requests;    // requests made while armed
int RefuseAt;    // 0-based index of the request to refuse, -1 for none
int Live;        // blocks obtained while armed and not yet released
void* Held[16];  // those blocks

}  // namespace

#if REPLACED_MALLOC
extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);

extern "C" void* malloc(size_t size) {
  if (!Armed) return __libc_malloc(size);
  if (Requests++ == RefuseAt) return nullptr;
  void* p = __libc_malloc(size);
  if (p && Live < 16) Held[Live++] = p;
  return p;
}

extern "C" void free(void* p) {
  if (Armed && p) {
    for (int i = 0; i < Live; ++i) {
      if (Held[i] == p) {
        Held[i] = Held[--Live];
        break;
      }
    }
  }
  __libc_free(p);
}
#endif

namespace {

struct Images {
  std::vector<double> a, b;
  std::vector<const double*> rowsA, rowsB;
};

Images Make() {
  Images im;
  im.a.resize(12 * 5);
  im.b.resize(9 * 7);
  for (size_t i = 0; i < im.a.size(); ++i) im.a[i] = static_cast<double>(i % 7) - 2.5;
  for (size_t i = 0; i < im.b.size(); ++i) im.b[i] = static_cast<double>(i % 5) * 0.5;
  for (int y = 0; y < 5; ++y) im.rowsA.push_back(im.a.data() + 12 * y);
  for (int y = 0; y < 7; ++y) im.rowsB.push_back(im.b.data() + 9 * y);
  return im;
}

double* Call(const Images& im, int refuseAt) {
  Requests = 0;
  Live = 0;
  RefuseAt = refuseAt;
  Armed = true;
  double* t = RMSD(12, 5, im.rowsA.data(), 9, 7, im.rowsB.data(), -3, -2, 4, 1);
  Armed = false;
  return t;
}

TEST(RMSDMemory, EveryRefusedRequestReleasesTheOthers) {
  if (!REPLACED_MALLOC) GTEST_SKIP() << "malloc belongs to the address sanitizer here";
  Images im = Make();
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE("request " + std::to_string(k) + " refused");
    double* t = Call(im, k);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(Requests, k + 1) << "requests go on after a refusal";
    EXPECT_EQ(Live, 0) << "blocks left held";
  }
}

TEST(RMSDMemory, SevenRequestsAndOnlyTheTableStaysHeld) {
  if (!REPLACED_MALLOC) GTEST_SKIP() << "malloc belongs to the address sanitizer here";
  Images im = Make();
  double* t = Call(im, -1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Requests, 7);
  EXPECT_EQ(Live, 1);
  EXPECT_EQ(Held[0], static_cast<void*>(t));
  std::free(t);
}

}  // namespace
