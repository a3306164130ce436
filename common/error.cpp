#include "error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Every report leaves in one write when it fits in kOneWrite bytes: standard
// error is unbuffered, and programs of a pipeline or of parallel runs often
// share it, so a line written in pieces could be broken by another program's
// line (a pipe keeps writes of up to 4096 bytes whole). A longer line, which
// only a long path makes, goes out in pieces rather than being cut.
constexpr size_t kOneWrite = 4096;

void WriteLine(std::initializer_list<const char*> pieces) {
  char line[kOneWrite];
  size_t used = 0;
  bool fits = true;
  for (const char* piece : pieces) {
    size_t length = std::strlen(piece);
    if (length > sizeof line - used) {
      fits = false;
      break;
    }
    std::memcpy(line + used, piece, length);
    used += length;
  }
  if (fits) {
    std::fwrite(line, 1, used, stderr);
    return;
  }
  for (const char* piece : pieces) std::fputs(piece, stderr);
}

}  // namespace

void Error(const char* message) {
  WriteLine({message, "\n"});
  std::exit(1);
}

void Error(const std::string& message) {
  Error(message.c_str());
}

void Abort(const char* path, const char* message) {
  WriteLine({path, " : ", message, "\n"});
  std::exit(1);
}

void Warning(const char* path, const char* message) {
  WriteLine({path, " : ", message, " (warning).\n"});
}
