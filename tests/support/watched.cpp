/*
 * Runs programs under a time limit and turns hangs and sanitizer findings into statuses a test can
 * check. SetChildSanitizerStatuses must run before the children it is to affect, since they
 * inherit its environment variables; RunWatched then starts a program and
 * ExpectNoHangOrSanitizerReport judges the result. The rest finds, names and sorts out the corpus
 * files.
 */
#include "watched.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace {

constexpr const char* kTimeout = "/usr/bin/timeout";
constexpr const char* kSeconds = "10";  // a run takes milliseconds, the costliest one a second

}  // namespace

bool SetChildSanitizerStatuses() {
  // Leak checks are left to the other tests: at every exit they would double
  // the cost of the thousands of runs here, and a leak is no stray read.
  const std::string asan = ":exitcode=" + std::to_string(kAsanStatus) + ":detect_leaks=0";
  const std::string ubsan = ":exitcode=" + std::to_string(kUbsanStatus) + ":print_stacktrace=1";
  for (auto [name, extra] : {std::pair{"ASAN_OPTIONS", asan}, std::pair{"UBSAN_OPTIONS", ubsan}}) {
    const char* old = std::getenv(name);
    // The old options stand first, because a later setting of the same option wins.
    setenv(name, ((old ? std::string(old) : std::string()) + extra).c_str(), 1);
  }
  return true;
}

RunResult RunWatched(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input) {
  // After 10 seconds timeout sends SIGTERM, and 5 seconds later SIGKILL to a program that is still
  // running.
  std::vector<std::string> all = {"-k", "5", kSeconds, BinPath(program)};
  all.insert(all.end(), args.begin(), args.end());
  return Run(kTimeout, all, input);
}

std::string Show(const RunResult& r) {
  std::string err = r.err.size() > 2000 ? r.err.substr(0, 2000) + "..." : r.err;
  return "status " + std::to_string(r.status) + ", stderr \"" + err + "\"";
}

void ExpectNoHangOrSanitizerReport(const RunResult& r) {
  EXPECT_NE(r.status, kHung) << "hung: " << Show(r);
  EXPECT_NE(r.status, kAsanStatus) << "address sanitizer report: " << Show(r);
  EXPECT_NE(r.status, kUbsanStatus) << "undefined behaviour: " << Show(r);
  // Catches the other endings too, such as 139 for a segmentation fault.
  EXPECT_TRUE(r.status == 0 || r.status == 1) << Show(r);
  // The text is searched as well, since a sanitizer set to carry on after a report can leave the
  // status at 0.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << Show(r);
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << Show(r);
}

unsigned Le16(const std::string& bytes, size_t at) {
  // Without the casts, a byte from 0x80 up could be extended as a negative number. The caller must
  // make sure that at + 1 lies within bytes.
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

bool ClaimsHugeFrame(const std::string& bytes) {
  // The length is checked first, so the reads after it stay inside the string.
  if (bytes.size() < 64 || bytes[0] != 'I' || bytes[1] != 'M' || Le16(bytes, 12) != 2) return false;
  // 4096 x 4096 is exactly 2^24 and not yet huge; 4097 x 4096 is.
  return uint64_t{Le16(bytes, 4)} * Le16(bytes, 6) > (uint64_t{1} << 24);
}

std::string FrameCorpusDir() {
  return std::string(SUITE_SOURCE_DIR) + "/tests/corpus/frames";
}

std::vector<std::string> FrameCorpusFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(FrameCorpusDir(), ec))
    if (e.path().extension() == ".his") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string CorpusCaseName(const ::testing::TestParamInfo<std::string>& info) {
  // Expects a name ending in ".his". Both "a-b.his" and "a_b.his" become "a_b", and test names
  // must be unique.
  std::string n = info.param.substr(0, info.param.size() - 4);
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}
