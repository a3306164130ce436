/*
 * Maps path arguments to streams and finishes them. Failed opens return nullptr to the caller;
 * failed writes surface in CloseOutput, which ends the program.
 */
#include "streams.h"

#include "error.h"

namespace {

constexpr size_t kOutputBuffer = 1 << 16;  // fewer system calls for value-by-value writers

[[noreturn]] void WriteError(const char* path) {
  Abort(path, "file write error.");
}

}  // namespace

bool IsStandardPath(const char* path) {
  return path[0] == '-';
}

FILE* OpenInput(const char* path) {
  if (IsStandardPath(path)) return stdin;
  return std::fopen(path, "rb");
}

FILE* OpenOutput(const char* path) {
  if (IsStandardPath(path)) return stdout;
  FILE* out = std::fopen(path, "wb");
  if (out) std::setvbuf(out, nullptr, _IOFBF, kOutputBuffer);
  return out;
}

void CloseInput(FILE* in) {
  if (in != stdin) std::fclose(in);
}

void CloseOutput(FILE* out, const char* path) {
  // An earlier failed write stays in the error flag, so ferror catches it even when this flush
  // succeeds.
  bool failed = std::fflush(out) != 0 || std::ferror(out);
  if (out != stdout && std::fclose(out) != 0) failed = true;
  if (failed) WriteError(path);
}
