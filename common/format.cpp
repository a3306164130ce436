#include "format.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "error.h"

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  bool refused = false;
  if (length > 0) {
    // The memory is asked for once, for the length just counted.
    try {
      text.resize(static_cast<size_t>(length));
      std::vsnprintf(&text[0], text.size() + 1, format, again);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
  }
  va_end(again);
  // Reported once the argument lists are closed.
  if (refused) Error("memory allocation error.");
  return text;
}
