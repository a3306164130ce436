/*
 * Runs a program as a child process and returns its status and all it wrote. Run does the work: it
 * feeds standard input and drains both outputs in one poll loop, then waits for the child. The
 * variants go through Run as well, starting /bin/sh with a short script that changes the
 * surroundings and then replaces itself with the program.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "support.h"

// A name with a slash passes unchanged, so "/bin/sh" or a path that has already been through here
// can be given to Run.
std::string BinPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  return std::string(SUITE_BIN_DIR) + "/" + program;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  std::string path = BinPath(program);
  std::vector<char*> argv;
  // The pointers refer to the strings in path and args, which outlive the execv. Building the
  // array before the fork leaves the child only system calls to make.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep in[1]: while it holds a write end of its own input, it would never
    // see the end of that input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execv(path.c_str(), argv.data());
    // _exit skips the exit handlers and the stdio buffers copied from the test program; 127 is
    // also the shell's status for a command not found.
    _exit(127);
  }
  // With the parent's copies of out[1] and err[1] open, read would never return 0 and the loop
  // below would not end.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  // A program may stop reading early (an error, or input it does not need):
  // writing the rest must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // A blocking write of a large input could wait for a child that is itself waiting for its full
  // output pipe to be drained.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  RunResult r{0, "", ""};
  size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  char buf[1 << 16];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    // The entries are packed, so an index of -1 means the pipe is not polled in this round.
    if (outOpen) fds[outIdx = n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[errIdx = n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[inIdx = n++] = {inFd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    // Any event counts, not just POLLOUT: when the reader has gone, the write fails and the input
    // is given up.
    if (inIdx >= 0 && fds[inIdx].revents) {
      ssize_t w = write(inFd, input.data() + written, input.size() - written);
      if (w > 0) written += w;
      if (w < 0 && errno != EAGAIN) written = input.size();  // reader has gone
      if (written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    for (auto [idx, fd, sink, open] : {std::make_tuple(outIdx, out[0], &r.out, &outOpen),
                                       std::make_tuple(errIdx, err[0], &r.err, &errOpen)}) {
      if (idx < 0 || !fds[idx].revents) continue;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        sink->append(buf, got);
      } else if (got == 0 || errno != EINTR) {
        *open = false;
      }
    }
  }
  // Reached when the child closed both outputs before taking all its input; a child still reading
  // would otherwise keep waitpid waiting.
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGSEGV (11) gives 139.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

RunResult RunWithFullStdout(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input) {
  // The shell takes the word after the script as $0 and the rest as "$@", so arguments need no
  // quoting. Because of exec, the status is the program's own.
  std::vector<std::string> sh = {"-c", "exec \"$0\" \"$@\" >/dev/full", BinPath(program)};
  sh.insert(sh.end(), args.begin(), args.end());
  return Run("/bin/sh", sh, input);
}

RunResult RunIn(const TempDir& dir, const std::string& program,
                const std::vector<std::string>& args, const std::string& input) {
  // Here $0 is the folder and the program leads "$@"; if cd fails, the program is not started.
  std::vector<std::string> sh = {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), BinPath(program)};
  sh.insert(sh.end(), args.begin(), args.end());
  return Run("/bin/sh", sh, input);
}

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

RunResult RunWithLittleMemory(const std::string& program, const std::vector<std::string>& args,
                              const MemoryLimit& limit) {
#ifdef UNDER_ASAN
  std::string prefix = "ASAN_OPTIONS=\"${ASAN_OPTIONS}:allocator_may_return_null=1:" +
                       std::string("max_allocation_size_mb=") +
                       std::to_string(limit.largestBlockMiB) + "\"";
#else
  // The limit is set in the shell and inherited through exec, so the test program itself keeps its
  // memory.
  std::string prefix = "ulimit -v " + std::to_string(limit.addressSpaceKiB) + ";";
#endif
  std::vector<std::string> sh = {"-c", prefix + " exec \"$0\" \"$@\"", BinPath(program)};
  sh.insert(sh.end(), args.begin(), args.end());
  return WithoutSanitizerWarnings(Run("/bin/sh", sh));
}

RunResult WithoutSanitizerWarnings(RunResult r) {
#ifdef UNDER_ASAN
  // The test for a newline is needed to end the loop: without one, npos + 1 is 0 and nothing would
  // be erased. Lines after the first ordinary one stay.
  while (r.err.compare(0, 2, "==") == 0 && r.err.find('\n') != std::string::npos)
    r.err.erase(0, r.err.find('\n') + 1);
#endif
  return r;
}

std::string WithoutSanitizerLines(const std::string& err) {
  std::string kept;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    // A last line without a newline ends at the end of the text.
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(at, 2, "==") != 0) kept += err.substr(at, end - at);
    at = end;
  }
  return kept;
}

// A high-water mark that never falls: after a large child, a smaller one leaves it unchanged.
long LargestChildKiB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}
