/*
 * Makes measurements from a seed and turns them into file bytes, intact or with one frame broken.
 * AllFrames sets the order, darks first and then group by group, and both the header fields and
 * the frame bytes follow it, so fields[i] belongs to frame i.
 */
#include "measurement.h"

#include <random>

std::vector<Frame> AllFrames(const Measurement& m) {
  std::vector<Frame> frames = m.darks;
  for (const auto& g : m.groups) frames.insert(frames.end(), g.begin(), g.end());
  return frames;
}

std::vector<FrameFields> MeasurementFields(const Measurement& m,
                                           const std::vector<unsigned>& comments) {
  std::vector<FrameFields> fields(AllFrames(m).size());
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].width = m.width;
    fields[i].height = m.height;
    // `comments` must not be empty; with {0, 5} the frames get 0, 5, 0, 5 and so on.
    fields[i].commentLength = comments[i % comments.size()];
  }
  return fields;
}

std::string FramesBytes(const std::vector<Frame>& frames, const std::vector<FrameFields>& fields) {
  std::string bytes;
  for (size_t i = 0; i < frames.size(); ++i) bytes += FrameBytes(fields[i], frames[i]);
  return bytes;
}

std::string MeasurementBytes(const Measurement& m, const std::vector<unsigned>& comments) {
  return FramesBytes(AllFrames(m), MeasurementFields(m, comments));
}

std::string FaultyFramesBytes(const std::vector<Frame>& frames, std::vector<FrameFields> fields,
                              unsigned at, void (*change)(FrameFields&), int keep) {
  std::string bytes;
  for (unsigned i = 0; i < frames.size(); ++i) {
    if (i == at && change) change(fields[i]);
    std::string frame = FrameBytes(fields[i], frames[i]);
    // `keep` counts bytes of the frame after `change`, so a changed comment length moves what the
    // cut falls on. Later frames are dropped; 0 ends the file right before this frame.
    if (i == at && keep >= 0) return bytes + frame.substr(0, keep);
    bytes += frame;
  }
  return bytes;
}

void PrintTo(const FaultCase& fault, std::ostream* os) {
  *os << fault.name;
}

Measurement RandomMeasurement(unsigned width, unsigned height, int darks, int scans, int groups,
                              uint32_t seed, const std::vector<PixelRange>& rowKinds) {
  std::mt19937 gen(seed);
  auto uniform = [&](unsigned lo, unsigned hi) {
    // Both ends are included: 400 to 600 is 400 plus a remainder below 201. Every pixel comes from
    // the one generator, so adding or reordering a draw changes those after it.
    return static_cast<uint16_t>(lo + gen() % (hi - lo + 1));
  };
  Measurement m;
  m.width = width;
  m.height = height;
  for (int d = 0; d < darks; ++d) {
    Frame f(width * height);
    for (auto& p : f) p = uniform(400, 600);
    m.darks.push_back(f);
  }
  for (int g = 0; g < groups; ++g) {
    std::vector<Frame> group;
    Frame wild(width * height);
    for (auto& p : wild) p = gen() % 2 ? 65535 : 0;
    group.push_back(wild);
    // The frame of extremes already counts as scan 0, so `scans` 3 adds two more.
    for (int k = 1; k < scans; ++k) {
      Frame f(width * height);
      for (unsigned y = 0; y < height; ++y) {
        const PixelRange& kind = rowKinds[gen() % rowKinds.size()];
        for (unsigned x = 0; x < width; ++x) f[y * width + x] = uniform(kind.low, kind.high);
      }
      group.push_back(f);
    }
    m.groups.push_back(group);
  }
  return m;
}

std::vector<double> DarkMean(const Measurement& m) {
  std::vector<double> dark(m.width * m.height, 0.0);
  double darks = static_cast<double>(m.darks.size());
  for (const Frame& f : m.darks) {
    // Dividing before adding rounds differently from dividing the sum: ten darks of 1 give
    // 0.9999999999999999, not 1, which a bitwise comparison would notice.
    for (size_t p = 0; p < dark.size(); ++p) dark[p] += static_cast<double>(f[p]) / darks;
  }
  return dark;
}

const std::string kNotAFrame = "this is no frame" + std::string(64, '\xff');

std::string ImageMessage(const char* message, unsigned image) {
  return std::string(message) + " at image " + std::to_string(image) + ".";
}
