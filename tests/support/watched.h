// Runs of the suite's programs on hostile input, watched for what a plain
// run would not show: a hang, a sanitizer report, more than a line of report.
// Shared by the tests that replay the committed frame corpus.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

constexpr int kAsanStatus = 86;   // a child's AddressSanitizer report
constexpr int kUbsanStatus = 87;  // a child's UndefinedBehaviorSanitizer report
constexpr int kHung = 124;        // timeout's status when it had to stop the run

// Has every child the test program starts from now on, watched or not,
// report its sanitizer findings by the statuses above; the options already
// set (the sanitizer build runs with allocator_may_return_null=1) are kept.
// Harmless without sanitizers. Returns true, so that a test program can make
// the call as it starts: `const bool kSanitizerStatuses = ...;`.
bool SetChildSanitizerStatuses();

// Runs a program of the suite under a time limit: a hang ends as kHung.
RunResult RunWatched(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "");

// The status and (the start of) standard error, for a failure message.
std::string Show(const RunResult& r);

// The checks every watched run must pass: no hang, no sanitizer report, and
// status 0 or 1.
void ExpectNoHangOrSanitizerReport(const RunResult& r);

// The little-endian 16-bit field at `at` of a frame file.
unsigned Le16(const std::string& bytes, size_t at);

// Whether frame 0 claims more than 2^24 pixels of type 2. A reader asks for
// its buffers from that header before it reads a pixel, which under the
// address sanitizer costs a second of bookkeeping for each run.
bool ClaimsHugeFrame(const std::string& bytes);

// ---- the committed corpus of hostile frame files -----------------------------------

// Read when the cases are registered, so a sample added needs a rebuild (for
// the CTest names) and nothing else.
std::string FrameCorpusDir();

// The names of the .his samples there, sorted.
std::vector<std::string> FrameCorpusFiles();

// A sample's name without ".his", every other character than a
// letter or digit made '_': a CTest name.
std::string CorpusCaseName(const ::testing::TestParamInfo<std::string>& info);
