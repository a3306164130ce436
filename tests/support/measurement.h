// Synthetic measurements as the detector writes them, for the tests of the
// programs that read whole frame files: the frames, their file bytes, and
// the dark mean every such program starts from.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

using Frame = std::vector<uint16_t>;  // width * height pixels, row by row

// Dark frames, then view groups whose first frame is passed over.
struct Measurement {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<Frame> darks;
  std::vector<std::vector<Frame>> groups;
};

// Every frame in file order.
std::vector<Frame> AllFrames(const Measurement& m);

// The header fields of every frame: the measurement's size, and comment
// lengths taken frame by frame in turn, so that the offset of every later
// frame depends on each comment being skipped completely. The other fields
// keep their defaults.
std::vector<FrameFields> MeasurementFields(const Measurement& m,
                                           const std::vector<unsigned>& comments = {0});

// The frames one after another, frame i with fields[i].
std::string FramesBytes(const std::vector<Frame>& frames, const std::vector<FrameFields>& fields);

// The file of the measurement with the fields of MeasurementFields.
std::string MeasurementBytes(const Measurement& m, const std::vector<unsigned>& comments = {0});

// One case of a frame reader's fault tests: a file broken in one frame,
// and how the reader reports it.
struct FaultCase {
  const char* name;
  // The frame that is changed: its header by `change` (nullptr: unchanged),
  // and the file ends after `keep` bytes of it (-1: nothing is cut).
  unsigned frame;
  void (*change)(FrameFields&);
  int keep;
  // The report for a named input, then for the same bytes on standard input.
  const char* namedMessage;
  unsigned namedImage;
  const char* stdinMessage;
  unsigned stdinImage;
};

// Its name, for the test's messages.
void PrintTo(const FaultCase& fault, std::ostream* os);

// The faults of a frame header that the shared frame reader reports alike on
// every input, for each program that reads frames with it: fringefold and
// framedump both run every row. The file is at least eight frames of 5 x 3
// pixels (two darks, then groups of three frames), every header of which
// both programs read in turn, each row changing or cutting one of them.
const std::vector<FaultCase>& FrameHeaderFaults();

// The frames as FramesBytes writes them, but frame `at` with its fields
// changed by `change` (nullptr: unchanged), and the file ending after `keep`
// bytes of that frame (-1: nothing is cut).
std::string FaultyFramesBytes(const std::vector<Frame>& frames, std::vector<FrameFields> fields,
                              unsigned at, void (*change)(FrameFields&), int keep);

// The pixels of one kind of row: from low to high, both included.
struct PixelRange {
  unsigned low;
  unsigned high;
};

// Darks scatter around 500. Each row of a used frame takes one of
// `rowKinds`, each kind as likely, so that a kind listed twice comes twice as
// often. Passed-over frames hold only 0 and 65535, which would show in any
// value they leaked into.
Measurement RandomMeasurement(unsigned width, unsigned height, int darks, int scans, int groups,
                              uint32_t seed, const std::vector<PixelRange>& rowKinds);

// The mean of the dark frames, pixel by pixel, each frame divided by their
// number before it is added.
std::vector<double> DarkMean(const Measurement& m);

// Bytes that are no frame header, so that reading them fails.
extern const std::string kNotAFrame;

// A frame reader's report: "<message> at image <image>.".
std::string ImageMessage(const char* message, unsigned image);
