#include "namepattern.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The conversion character of the one conversion, or '\0' for none; the
// pattern must be valid.
char Conversion(const char* pattern) {
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0", *p)) ++p;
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
    while (*p != '\0' && std::strchr("-+ #0", *p)) ++p;
    while (IsDigit(*p)) ++p;
    if (*p == '.') {
      ++p;
      while (IsDigit(*p)) ++p;
    }
    if (*p == '\0' || !std::strchr("diuoxX", *p)) return false;
  }
  return true;
}

std::string FormatIndex(const char* pattern, uint32_t index) {
  // The pattern was checked to hold one integer conversion at most.
  auto format = [&](char* out, size_t size) {
    char conversion = Conversion(pattern);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (conversion == 'd' || conversion == 'i') {
      return std::snprintf(out, size, pattern, static_cast<int>(index));
    }
    return std::snprintf(out, size, pattern, static_cast<unsigned>(index));
#pragma GCC diagnostic pop
  };
  int length = format(nullptr, 0);
  if (length <= 0) return std::string();
  std::vector<char> name(static_cast<size_t>(length) + 1);
  format(name.data(), name.size());
  return std::string(name.data(), static_cast<size_t>(length));
}
