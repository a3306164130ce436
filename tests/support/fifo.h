// Inputs given by a name that cannot seek: a named pipe that a writer feeds,
// as mkfifo or a shell's process substitution (<(zcat ...)) hands a program
// its input, and /dev/stdin on a pipe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support.h"

// Makes a named pipe at `fifo` and runs the program while a writer process
// feeds `bytes` into it; `args` name the pipe where the program is to read
// it. The writer is stopped once the program has ended, so a program that
// stops reading early (or never opens the pipe) leaves nothing waiting.
RunResult RunThroughFifo(const std::string& fifo, const std::string& bytes,
                         const std::string& program, const std::vector<std::string>& args);

// The ways of giving a program its input by name.
enum class NamedInput {
  kFile,     // a regular file, which seeks
  kFifo,     // a named pipe
  kDevStdin  // the path /dev/stdin, standard input being a pipe
};

const char* NamedInputName(NamedInput way);

// Runs the program with `bytes` given in that way: argument `at` of `args`
// is replaced by the input's name, and the file or the pipe is made in `dir`.
RunResult RunWithNamedInput(NamedInput way, const TempDir& dir, const std::string& bytes,
                            const std::string& program, std::vector<std::string> args,
                            size_t at = 0);

// A run on an input given by a name that cannot seek against the run on the
// same bytes in a regular file: the same status, standard output and
// standard error, and the same regular files in their output folders, byte
// for byte.
void ExpectSameRun(const RunResult& got, const TempDir& gotOutputs, const RunResult& want,
                   const TempDir& wantOutputs);

// Runs the case on a regular file first and checks that run against the
// case's report (`message` empty for success), so that two runs that fail
// alike do not pass unnoticed; then through a named pipe and /dev/stdin on a
// pipe, each of which must give what the regular file gave (ExpectSameRun).
// `run` makes one run with its outputs in the folder it is given.
void ExpectNamedInputsRunAsTheFile(const std::function<RunResult(NamedInput, const TempDir&)>& run,
                                   const std::string& message);
