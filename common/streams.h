// The path convention: an argument whose first character is '-' stands for
// standard input where a program reads and for standard output where it
// writes; the rest of such an argument is ignored. Standard streams are
// never closed; named files are opened in binary mode.
#pragma once

#include <cstdio>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "frames, projection and array files are read and written in place as little-endian");

bool IsStandardPath(const char* path);

// Standard input for a '-' path, else the named file for binary reading;
// nullptr when the file cannot be opened (each program has its own message).
FILE* OpenInput(const char* path);

// Standard output for a '-' path, else the named file created or truncated for
// binary writing; nullptr when it cannot be created.
FILE* OpenOutput(const char* path);

// Closes a named input; leaves standard input open.
void CloseInput(FILE* in);

// Finishes an output: flushes it, checks its error state and, for a named
// file, the result of closing it. A failed write ends the program with
// "<path> : file write error." so that a truncated output never passes for
// a complete one. Standard output is flushed and checked but stays open.
void CloseOutput(FILE* out, const char* path);
