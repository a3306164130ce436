// Sizes formed from header numbers are multiplied in 64 bits, dividing
// before multiplying, so that no product wraps around unnoticed.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "error.h"

// The product of the factors; when it would exceed limit the program ends
// with the given message.
inline uint64_t CheckedProduct(std::initializer_list<uint64_t> factors, uint64_t limit,
                               const char* message) {
  uint64_t product = 1;
  for (uint64_t f : factors) {
    if (f != 0 && product > limit / f) Error(message);
    product *= f;
  }
  if (product > limit) Error(message);
  return product;
}
