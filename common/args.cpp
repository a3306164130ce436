/*
 * Parses decimal text as a long, then clamps it before narrowing to int.
 */
#include "args.h"

#include <climits>
#include <cstdlib>

int ArgInt(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
