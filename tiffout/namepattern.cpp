#include "namepattern.h"

#include <cstdint>
#include <cstring>

#include "format.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// printf counts a name in an int and forms none at all when a field is
// beyond it; with fields below 2^30 any name a command-line pattern can
// give stays countable.
constexpr uint64_t kMaxField = (uint64_t{1} << 30) - 1;

// Moves over a field width or precision; false when its value is too large.
bool Field(const char*& p) {
  uint64_t value = 0;
  bool fits = true;
  for (; IsDigit(*p); ++p) {
    if (!fits) continue;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    fits = value <= kMaxField;
  }
  return fits;
}

// The conversion character of the one conversion, or '\0' for none; the
// pattern must be valid.
char Conversion(const char* pattern) {
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0'", *p)) ++p;
    while (IsDigit(*p) || *p == '.') ++p;
    return *p;
  }
  return '\0';
}

}  // namespace

bool IsIndexPattern(const char* pattern) {
  int conversions = 0;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (++conversions > 1) return false;
    while (*p != '\0' && std::strchr("-+ #0'", *p)) ++p;
    if (!Field(p)) return false;
    if (*p == '.') {
      ++p;
      if (!Field(p)) return false;
    }
    if (*p == '\0' || !std::strchr("diuoxX", *p)) return false;
  }
  return true;
}

std::string FormatIndex(const char* pattern, uint32_t index) {
  // The pattern was checked to hold one integer conversion at most. A wide
  // field makes a long name: Format asks for its memory once and reports a
  // refusal instead of ending the program without a word.
  char conversion = Conversion(pattern);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (conversion == 'd' || conversion == 'i') return Format(pattern, static_cast<int>(index));
  return Format(pattern, static_cast<unsigned>(index));
#pragma GCC diagnostic pop
}
