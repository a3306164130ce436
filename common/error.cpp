#include "error.h"

#include <cstdio>
#include <cstdlib>

void Error(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::exit(1);
}

void Error(const std::string& message) {
  Error(message.c_str());
}

void Abort(const char* path, const char* message) {
  // The path is written on its own so that no buffer limits its length.
  std::fputs(path, stderr);
  std::fputs(" : ", stderr);
  Error(message);
}
