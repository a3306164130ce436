// Failure reporting shared by every program: one line on standard error,
// then exit status 1. Nothing is put in front of a message.
#pragma once

#include <string>

// Writes the message and a newline to standard error and ends with status 1.
[[noreturn]] void Error(const char* message);
[[noreturn]] void Error(const std::string& message);

// The path form: "<path> : <message>" as one line, then status 1.
[[noreturn]] void Abort(const char* path, const char* message);

// The warning form of the TIFF reader: "<path> : <message> (warning)." as one
// line; the program goes on.
void Warning(const char* path, const char* message);
