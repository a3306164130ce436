/*
 * Runs a program on the same bytes given as a regular file, a named pipe or /dev/stdin, and
 * compares the runs. For the named pipe a forked child writes while the parent runs the program
 * and then reaps the child. The regular file's run comes first and is checked on its own, then
 * serves as the standard for the other two, output files included.
 */
#include "fifo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <stdexcept>

RunResult RunThroughFifo(const std::string& fifo, const std::string& bytes,
                         const std::string& program, const std::vector<std::string>& args) {
  // mkfifo fails on a name that exists, so anything left there goes first; with nothing there, the
  // failed unlink does not matter.
  unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + fifo);
  pid_t writer = fork();
  if (writer < 0) throw std::runtime_error("fork failed");
  if (writer == 0) {
    // Opening for writing waits for the program to open the pipe for reading.
    int fd = open(fifo.c_str(), O_WRONLY);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) break;  // the program has closed the pipe
      done += static_cast<size_t>(w);
    }
    // _exit keeps this forked copy of the test process from running exit handlers or flushing
    // stdio buffers it inherited.
    _exit(0);
  }
  RunResult r = Run(program, args);
  // The writer may still be blocked in open or write. If it has already ended, its pid stays
  // reserved until waitpid below, so the signal cannot reach another process.
  kill(writer, SIGKILL);
  while (waitpid(writer, nullptr, 0) < 0 && errno == EINTR) {
  }
  return r;
}

const char* NamedInputName(NamedInput way) {
  switch (way) {
    case NamedInput::kFile:
      return "regular file";
    case NamedInput::kFifo:
      return "named pipe";
    case NamedInput::kDevStdin:
      return "/dev/stdin on a pipe";
  }
  return "";
}

RunResult RunWithNamedInput(NamedInput way, const TempDir& dir, const std::string& bytes,
                            const std::string& program, std::vector<std::string> args, size_t at) {
  switch (way) {
    case NamedInput::kFile:
      // This counts as one of the folder's regular files while the pipe does not, so `dir` must
      // not be an output folder given to ExpectSameRun: the names would differ.
      args[at] = dir.Path("frames.his");
      WriteFile(args[at], bytes);
      return Run(program, args);
    case NamedInput::kFifo:
      args[at] = dir.Path("frames.fifo");
      return RunThroughFifo(args[at], bytes, program, args);
    case NamedInput::kDevStdin:
      args[at] = "/dev/stdin";
      return Run(program, args, bytes);
  }
  throw std::logic_error("no such way of giving an input");
}

namespace {

// The regular files in a folder, by name.
std::map<std::string, std::string> FilesIn(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadFile(e.path().string());
  }
  return files;
}

std::string Names(const std::map<std::string, std::string>& files) {
  std::string names;
  for (const auto& [name, bytes] : files) names += name + " ";
  return names;
}

}  // namespace

void ExpectSameRun(const RunResult& got, const TempDir& gotOutputs, const RunResult& want,
                   const TempDir& wantOutputs) {
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.err, want.err);
  {
    SCOPED_TRACE("standard output");
    ExpectSameBytes(got.out, want.out);
  }
  std::map<std::string, std::string> gotFiles = FilesIn(gotOutputs);
  std::map<std::string, std::string> wantFiles = FilesIn(wantOutputs);
  EXPECT_EQ(Names(gotFiles), Names(wantFiles));
  for (const auto& [name, bytes] : wantFiles) {
    SCOPED_TRACE(name);
    // A missing file reads as empty here instead of stopping the loop; missing and extra files are
    // told by the names above.
    ExpectSameBytes(gotFiles[name], bytes);
  }
}

void ExpectNamedInputsRunAsTheFile(const std::function<RunResult(NamedInput, const TempDir&)>& run,
                                   const std::string& message) {
  TempDir fileOutputs;
  RunResult file = run(NamedInput::kFile, fileOutputs);
  if (!message.empty()) {
    ExpectFailure(file, message);
  } else {
    ExpectSuccess(file);
  }
  for (NamedInput way : {NamedInput::kFifo, NamedInput::kDevStdin}) {
    SCOPED_TRACE(NamedInputName(way));
    TempDir outputs;
    RunResult r = run(way, outputs);
    ExpectSameRun(r, outputs, file, fileOutputs);
  }
}
