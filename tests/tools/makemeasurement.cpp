// makemeasurement: writes a synthetic detector frame file, the measurement of
// the demo and of the benchmark.
//
//   makemeasurement [-x width] [-y height] [-d darks] [-s scans] [-v views]
//                   [-a axis] [-b rows] [-n noise] [-r seed] OUTPUT
//
//   -x  pixels per detector row, the direction of the fringe  (default 64)
//   -y  detector rows per frame                                (default 48)
//   -d  dark frames at the start of the file                   (default 2)
//   -s  frames per view group; the first one of every group is
//       taken while the stage moves and is meant to be skipped (default 33)
//   -v  views over half a turn, at 180 * i / views degrees     (default 16)
//   -a  rotation-axis column of the projections, counted from 0 over the
//       used frames of a group     (default 0.4 * (scans - 2) to a half column)
//   -b  object-free rows at the bottom of every frame          (default 8)
//   -n  noise scale, 0 for noiseless frames                    (default 1)
//   -r  noise seed                                             (default 1)
//   OUTPUT  the frame file; "-" writes to standard output
//
// The file is one run of frames, 16-bit pixels (type 2), every frame with a
// 32-byte comment: the darks, then views + 1 groups of scans frames, the last
// group being the view at 180 degrees. fringefold therefore reads it with
//   fringefold OUTPUT darks rows scans views+1 aXP rXP aXP_180 rXP_180
// and the summary on standard error says so, with the axis column.
//
// Geometry: the used frames k = 0 .. scans-2 of a group are the positions of
// a stage that scans the object across a pencil of X-rays, one column of the
// projection per frame; each detector row looks at one height of the object,
// and along the row the beam makes a bright Gaussian fringe. The object, two
// spheres off the rotation axis, turns with the view angle. A sphere
// attenuates the whole row by exp(-mu * thickness) and moves the fringe along
// the row by delta times the thickness gradient across the scan direction,
// taken as the thickness difference over one scan step, so that summing the
// shifts of a row gives back the thickness. The source intensity and the
// fringe position wander slightly from frame to frame, which only the
// object-free reference rows of the same frame can correct. At 180 degrees
// the object stands mirrored about the axis column.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are written in place");

namespace {

constexpr int kHeaderBytes = 64;
constexpr int kCommentBytes = 32;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDarkLevel = 100;     // counts of the detector offset
constexpr double kReadNoise = 2;       // counts, in every frame
constexpr double kPeak = 30000;        // counts at the top of the fringe, before the object
constexpr double kBackground = 0.02;   // floor under the fringe, relative to its peak
constexpr double kFluxWander = 0.05;   // relative frame-to-frame change of the source
constexpr double kFringeWander = 0.3;  // pixels of frame-to-frame fringe movement
constexpr double kMovingFlux = 0.3;    // relative flux of the first frame of a group
constexpr size_t kOutputBuffer = size_t{1} << 20;
constexpr int kNormalBits = 12;  // noise comes from a table of 2^12 normal deviates

// The object in the units of the default measurement: one lateral unit is a
// scan step of a 32-column projection, one vertical unit a row of a 40-row
// object area; other sizes stretch it (the spheres become ellipsoids).
struct Sphere {
  double x, y;   // lateral position at 0 degrees, from the axis
  double z;      // height, from the top row
  double r;      // radius
  double mu;     // absorption per unit of thickness
  double delta;  // fringe shift per unit of thickness gradient, in pixels of a 64-pixel row
};
constexpr Sphere kObject[] = {
    {5, 0, 17, 8, 0.04, 0.25},
    {-3, 4, 30, 5, 0.1, 0.15},
};
constexpr double kUnitColumns = 32;
constexpr double kUnitRows = 40;
constexpr double kUnitWidth = 64;

int Width = 64;   // pixels per row
int Height = 48;  // rows per frame
int Darks = 2;    // dark frames
int Scans = 33;   // frames per group, the first one moving
int Views = 16;   // groups over half a turn, before the 180-degree group
int Bottom = 8;   // object-free rows at the bottom
double Axis;      // rotation-axis column
bool AxisGiven;
double Noise = 1;  // noise scale
uint64_t Seed = 1;

uint64_t State;                  // noise generator
std::vector<double> Normal;      // standard normal deviates
std::vector<double> Deviates;    // one normal deviate per pixel of the current row, and 3 spare
std::vector<double> Offset;      // per-pixel detector offset, the same in every frame
std::vector<unsigned char> Out;  // the frame being written: header, comment, pixels
FILE* File;
const char* Path;
uint32_t Frame;  // index of the frame being written
uint32_t Frames;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

[[noreturn]] void Usage() {
  Fail(
      "usage : makemeasurement [-x width] [-y height] [-d darks] [-s scans] [-v views] "
      "[-a axis] [-b rows] [-n noise] [-r seed] OUTPUT");
}

// splitmix64: fast, and the same sequence on every platform.
uint64_t Next() {
  uint64_t z = (State += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Uniform in [-1, 1).
double Wander() {
  return static_cast<double>(Next() >> 11) * 0x1.0p-52 - 1;
}

long IntOption(const char* text, long least, long most) {
  char* end;
  long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < least || v > most) Usage();
  return v;
}

double RealOption(const char* text) {
  char* end;
  double v = std::strtod(text, &end);
  if (*text == '\0' || *end != '\0' || !std::isfinite(v)) Usage();
  return v;
}

void Options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-' || a[1] == '\0') {
      if (Path || i != argc - 1) Usage();
      Path = a;
      continue;
    }
    if (a[2] != '\0' || i + 1 >= argc) Usage();
    const char* v = argv[++i];
    switch (a[1]) {
      case 'x':
        Width = IntOption(v, 1, 65535);
        break;
      case 'y':
        Height = IntOption(v, 2, 65535);
        break;
      case 'd':
        Darks = IntOption(v, 1, 1000000);
        break;
      case 's':
        Scans = IntOption(v, 2, 1000000);
        break;
      case 'v':
        Views = IntOption(v, 1, 1000000);
        break;
      case 'a':
        Axis = RealOption(v);
        AxisGiven = true;
        break;
      case 'b':
        Bottom = IntOption(v, 1, 65534);
        break;
      case 'n':
        Noise = RealOption(v);
        if (Noise < 0) Usage();
        break;
      case 'r':
        Seed = static_cast<uint64_t>(IntOption(v, 0, 0x7FFFFFFF));
        break;
      default:
        Usage();
    }
  }
  if (!Path || Bottom >= Height) Usage();
  uint64_t frames = static_cast<uint64_t>(Darks) + (static_cast<uint64_t>(Views) + 1) * Scans;
  if (frames > UINT32_MAX) Usage();
  Frames = static_cast<uint32_t>(frames);
  if (!AxisGiven) Axis = std::round(0.8 * (Scans - 2)) / 2;
}

void Put16(unsigned char* p, unsigned v) {
  p[0] = v & 0xFF;
  p[1] = v >> 8 & 0xFF;
}

void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = v >> (8 * i) & 0xFF;
}

// Every frame carries the run's numbers, as a detector writes them; readers
// take them from the first frame only.
void Start(const char* what) {
  std::memset(Out.data(), 0, kHeaderBytes + kCommentBytes);
  Out[0] = 'I';
  Out[1] = 'M';
  Put16(&Out[2], kCommentBytes);
  Put16(&Out[4], Width);
  Put16(&Out[6], Height);
  Put16(&Out[12], 2);
  Put32(&Out[14], Frames);
  Put16(&Out[18], 0);
  std::snprintf(reinterpret_cast<char*>(&Out[kHeaderBytes]), kCommentBytes, "frame %u %s", Frame,
                what);
}

void Finish() {
  if (std::fwrite(Out.data(), 1, Out.size(), File) != Out.size())
    Fail(std::string(Path) + " : file write error.");
  ++Frame;
}

uint16_t* Pixels() {
  return reinterpret_cast<uint16_t*>(&Out[kHeaderBytes + kCommentBytes]);
}

// One row of counts: offset, the signal and its shot and read noise. The
// deviates come four to a draw from a table small enough for the first-level
// cache, which keeps a 1 GiB measurement to a few seconds.
void Row(int j, const double* signal) {
  uint16_t* p = Pixels() + uint64_t{static_cast<unsigned>(Width)} * j;
  const double* offset = Offset.data() + uint64_t{static_cast<unsigned>(Width)} * j;
  double* n = Deviates.data();
  constexpr uint64_t mask = (uint64_t{1} << kNormalBits) - 1;
  for (int l = 0; l < Width; l += 4) {
    uint64_t draw = Next();
    for (int i = 0; i < 4; ++i, draw >>= 16) n[l + i] = Normal[draw & mask];
  }
  for (int l = 0; l < Width; ++l) {
    double sd = Noise * std::sqrt(signal[l] + kReadNoise * kReadNoise);
    double v = offset[l] + signal[l] + sd * n[l] + 0.5;
    p[l] = static_cast<uint16_t>(static_cast<int>(std::min(std::max(v, 0.0), 65535.0)));
  }
}

// The fringe along a row: flux times the floor plus a Gaussian of width
// Width / 10 centred at c. The Gaussian is stepped by its ratio from pixel
// to pixel, two products a pixel instead of an exponential.
void Fringe(double flux, double c, double* signal) {
  double s2 = 2 * (Width / 10.0) * (Width / 10.0);
  double g = std::exp(-c * c / s2);           // at pixel 0
  double ratio = std::exp((2 * c - 1) / s2);  // g(l + 1) / g(l) at l = 0
  double step = std::exp(-2 / s2);            // change of that ratio per pixel
  for (int l = 0; l < Width; ++l) {
    signal[l] = flux * (kBackground + g);
    g *= ratio;
    ratio *= step;
  }
}

void Setup() {
  State = Seed;
  Normal.resize(size_t{1} << kNormalBits);
  for (size_t i = 0; i < Normal.size(); i += 2) {
    double u1 = (static_cast<double>(Next() >> 11) + 1) * 0x1.0p-53;  // never 0
    double u2 = static_cast<double>(Next() >> 11) * 0x1.0p-53;
    double r = std::sqrt(-2 * std::log(u1));
    Normal[i] = r * std::cos(2 * kPi * u2);
    Normal[i + 1] = r * std::sin(2 * kPi * u2);
  }
  // A fixed pattern that the dark mean has to remove.
  uint64_t npz = uint64_t{static_cast<unsigned>(Width)} * static_cast<unsigned>(Height);
  Offset.resize(npz);
  for (int j = 0; j < Height; ++j)
    for (int l = 0; l < Width; ++l)
      Offset[uint64_t{static_cast<unsigned>(Width)} * j + l] =
          kDarkLevel + 3 * ((7 * l + 13 * j) % 5);
  Deviates.resize(Width + 3);
  Out.resize(kHeaderBytes + kCommentBytes + npz * 2);
}

void WriteDark() {
  Start("dark");
  std::vector<double> zero(Width, 0.0);
  for (int j = 0; j < Height; ++j) Row(j, zero.data());
  Finish();
}

// Thickness of the object along the beam at lateral position u and height z
// (object units) for a view with the given cosine and sine.
double Thickness(const Sphere& s, double u, double z, double cs, double sn) {
  double du = u - (s.x * cs + s.y * sn);
  double dz = z - s.z;
  double q = s.r * s.r - du * du - dz * dz;
  return q > 0 ? 2 * std::sqrt(q) : 0;
}

void WriteGroup(double degrees) {
  double centre = (Width - 1) / 2.0;
  std::vector<double> signal(Width);

  Start("moving");
  Fringe(kMovingFlux * kPeak, Width / 4.0, signal.data());
  for (int j = 0; j < Height; ++j) Row(j, signal.data());
  Finish();

  // Exact at 180 degrees, so that the last group is the exact mirror of the first.
  double cs = degrees == 180 ? -1 : std::cos(degrees * kPi / 180);
  double sn = degrees == 180 ? 0 : std::sin(degrees * kPi / 180);
  double lateral = kUnitColumns / (Scans - 1);  // object units per scan step
  double vertical = kUnitRows / (Height - Bottom);
  double pixels = Width / kUnitWidth;
  std::vector<double> free(Width);
  for (int k = 0; k < Scans - 1; ++k) {
    Start("view");
    double flux = kPeak * (1 + kFluxWander * Wander());
    double c = centre + kFringeWander * Wander();
    Fringe(flux, c, free.data());
    double u = (k - Axis) * lateral;
    for (int j = 0; j < Height; ++j) {
      double absorption = 0;
      double shift = 0;
      if (j < Height - Bottom) {
        double z = j * vertical;
        for (const Sphere& s : kObject) {
          absorption += s.mu * Thickness(s, u, z, cs, sn);
          double step =
              Thickness(s, u + lateral / 2, z, cs, sn) - Thickness(s, u - lateral / 2, z, cs, sn);
          shift += s.delta * pixels * step / lateral;
        }
      }
      if (absorption == 0 && shift == 0) {
        Row(j, free.data());
        continue;
      }
      Fringe(flux * std::exp(-absorption), c + shift, signal.data());
      Row(j, signal.data());
    }
    Finish();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options(argc, argv);
  Setup();
  if (Path[0] == '-') {
    File = stdout;
  } else {
    File = std::fopen(Path, "wb");
    if (!File) Fail(std::string(Path) + " : file not open.");
  }
  std::setvbuf(File, nullptr, _IOFBF, kOutputBuffer);

  for (int d = 0; d < Darks; ++d) WriteDark();
  for (int v = 0; v < Views; ++v) WriteGroup(180.0 * v / Views);
  WriteGroup(180);

  bool failed = std::fflush(File) != 0 || std::ferror(File);
  if (File != stdout && std::fclose(File) != 0) failed = true;
  if (failed) Fail(std::string(Path) + " : file write error.");

  std::fprintf(stderr, "frames %u of %d x %d pixels, %llu bytes\n", Frames, Width, Height,
               static_cast<unsigned long long>(Frames) * Out.size());
  std::fprintf(stderr, "fringefold darks %d I0s %d scans %d views %d\n", Darks, Bottom, Scans,
               Views + 1);
  std::fprintf(stderr, "axis %g\n", Axis);
  return 0;
}
