// tablefold as its users run it: detector images and the tables that list
// them are written here, the program is spawned on them, and the projection
// file is compared bit for bit with a plain computation, written in this
// file, of the interpolated dark and reference pixels and the value rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

using Pixels = std::vector<uint16_t>;

// One image listed in a table.
struct Shot {
  std::string name;  // file name within the test's folder
  double time;
  Pixels pixels;  // width * height, row by row
  unsigned comment = 0;
};

struct Scene {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<Shot> darks;
  std::vector<Shot> references;
  std::vector<Shot> samples;
};

// Columns h1..h2 and rows v1..v2, inclusive.
struct Area {
  int h1, v1, h2, v2;
};

Area Whole(const Scene& s) {
  return {0, 0, static_cast<int>(s.width) - 1, static_cast<int>(s.height) - 1};
}

// ---- the plain computation --------------------------------------------------

struct Timed {
  double time;
  const Pixels* pixels;
};

// A dark or reference table as it is interpolated: in time order; a single
// image stands at both ends of the time range of all three tables.
std::vector<Timed> Ordered(const std::vector<Shot>& table, double first, double last) {
  if (table.size() == 1) return {{first, &table[0].pixels}, {last, &table[0].pixels}};
  std::vector<Timed> t;
  for (const Shot& s : table) t.push_back({s.time, &s.pixels});
  std::stable_sort(t.begin(), t.end(),
                   [](const Timed& a, const Timed& b) { return a.time < b.time; });
  return t;
}

// Pixel p of a table at time t: from the pair that starts with the last entry
// (short of the very last) at or before t, or with the first entry when none
// is; the weight is not clamped, and two entries of one time give their mean.
double Interpolated(const std::vector<Timed>& table, double t, size_t p) {
  size_t i = 0;
  for (size_t k = 0; k + 1 < table.size(); ++k) {
    if (table[k].time <= t) i = k;
  }
  double t0 = table[i].time;
  double t1 = table[i + 1].time;
  double w = t1 == t0 ? 0.5 : (t - t0) / (t1 - t0);
  return (*table[i].pixels)[p] * (1 - w) + (*table[i + 1].pixels)[p] * w;
}

// The values of the first `count` samples (all by default) in file order.
std::vector<double> Expected(const Scene& s, Area a, size_t count = SIZE_MAX) {
  double first = std::numeric_limits<double>::infinity();
  double last = -first;
  for (const auto* table : {&s.darks, &s.references, &s.samples}) {
    for (const Shot& shot : *table) {
      first = std::min(first, shot.time);
      last = std::max(last, shot.time);
    }
  }
  std::vector<Timed> darks = Ordered(s.darks, first, last);
  std::vector<Timed> references = Ordered(s.references, first, last);
  std::vector<double> values;
  for (size_t k = 0; k < s.samples.size() && k < count; ++k) {
    const Shot& sample = s.samples[k];
    for (int y = a.v1; y <= a.v2; ++y) {
      for (int x = a.h1; x <= a.h2; ++x) {
        size_t p = static_cast<size_t>(y) * s.width + x;
        double D = Interpolated(darks, sample.time, p);
        double I = Interpolated(references, sample.time, p);
        double T = sample.pixels[p];
        values.push_back(I > D && T > D ? std::log((I - D) / (T - D)) : 0.0);
      }
    }
  }
  return values;
}

// ---- files ----------------------------------------------------------------------

std::string ImageBytes(const Scene& s, const Shot& shot) {
  FrameFields f;
  f.width = s.width;
  f.height = s.height;
  f.commentLength = shot.comment;
  return FrameBytes(f, shot.pixels);
}

// Times are written with all their digits, so that the program reads the
// very numbers the computation above uses.
std::string TimeText(double t) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", t);
  return text;
}

std::string TableText(const TempDir& dir, const std::vector<Shot>& table) {
  std::string text;
  for (const Shot& s : table) text += dir.Path(s.name) + " " + TimeText(s.time) + "\n";
  return text;
}

void WriteImages(const TempDir& dir, const Scene& s) {
  for (const auto* table : {&s.darks, &s.references, &s.samples}) {
    for (const Shot& shot : *table) WriteFile(dir.Path(shot.name), ImageBytes(s, shot));
  }
}

// Darks scatter around 110. Reference and sample pixels mostly span the
// 16-bit range, but one in eight lies around the dark level, so that both
// sides of the value rule are taken.
Scene RandomScene(unsigned width, unsigned height, const std::vector<double>& darkTimes,
                  const std::vector<double>& referenceTimes, const std::vector<double>& sampleTimes,
                  const std::vector<unsigned>& comments, uint32_t seed) {
  std::mt19937 gen(seed);
  auto uniform = [&](unsigned lo, unsigned hi) {
    return static_cast<uint16_t>(lo + gen() % (hi - lo + 1));
  };
  Scene s;
  s.width = width;
  s.height = height;
  size_t shots = 0;
  auto add = [&](std::vector<Shot>& table, char kind, double time) {
    Shot shot;
    shot.name = kind + std::to_string(table.size()) + ".his";
    shot.time = time;
    shot.comment = comments.empty() ? 0 : comments[shots++ % comments.size()];
    unsigned lo = kind == 'r' ? 1000 : 0;
    for (unsigned p = 0; p < width * height; ++p) {
      if (kind == 'd') {
        shot.pixels.push_back(uniform(80, 140));
      } else {
        shot.pixels.push_back(gen() % 8 == 0 ? uniform(60, 160) : uniform(lo, 65535));
      }
    }
    table.push_back(shot);
  };
  for (double t : darkTimes) add(s.darks, 'd', t);
  for (double t : referenceTimes) add(s.references, 'r', t);
  for (double t : sampleTimes) add(s.samples, 's', t);
  return s;
}

// ---- checks -----------------------------------------------------------------------

using ::ExpectProjection;  // not hidden by the overload below

// The whole file of the first `count` samples' values over the area.
void ExpectProjection(const std::string& bytes, const Scene& s, Area a, size_t count = SIZE_MAX) {
  ExpectProjection(bytes, a.h2 - a.h1 + 1, a.v2 - a.v1 + 1, static_cast<int>(s.samples.size()),
                   Expected(s, a, count));
}

RunResult Tablefold(const std::vector<std::string>& args, const std::string& input = "") {
  return ::Run("tablefold", args, input);
}

std::vector<std::string> AreaArgs(const std::vector<int>& numbers) {
  std::vector<std::string> args;
  for (int n : numbers) args.push_back(std::to_string(n));
  return args;
}

// The three named tables, the area numbers, then the output.
std::vector<std::string> NamedArgs(const TempDir& dir, const std::vector<std::string>& area,
                                   const std::string& out) {
  std::vector<std::string> args = {dir.Path("d.tbl"), dir.Path("i.tbl"), dir.Path("t.tbl")};
  args.insert(args.end(), area.begin(), area.end());
  args.push_back(out);
  return args;
}

void WriteTables(const TempDir& dir, const Scene& s) {
  WriteFile(dir.Path("d.tbl"), TableText(dir, s.darks));
  WriteFile(dir.Path("i.tbl"), TableText(dir, s.references));
  WriteFile(dir.Path("t.tbl"), TableText(dir, s.samples));
}

// ---- values -----------------------------------------------------------------------

enum Tables {
  kNamed,  // three named tables
  kStdin,  // the three tables one after the other on standard input
  kMixed   // named dark and sample tables, the reference table "-x" on standard input
};
enum Output { kFile, kStdout };

struct ValueCase {
  const char* name;
  unsigned width, height;
  std::vector<double> darkTimes, referenceTimes, sampleTimes;
  std::vector<int> area;  // none, {v1, v2} or {h1, v1, h2, v2}
  Tables tables;
  Output output;
  bool cut;  // every image ends right after the last pixel of the area
  std::vector<unsigned> comments;
  uint32_t seed;
};

Area AreaOf(const ValueCase& c) {
  int w = static_cast<int>(c.width), h = static_cast<int>(c.height);
  if (c.area.size() == 2) return {0, c.area[0], w - 1, c.area[1]};
  if (c.area.size() == 4) return {c.area[0], c.area[1], c.area[2], c.area[3]};
  return {0, 0, w - 1, h - 1};
}

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class TablefoldValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TablefoldValues, MatchThePlainComputation) {
  const ValueCase& c = GetParam();
  Scene s = RandomScene(c.width, c.height, c.darkTimes, c.referenceTimes, c.sampleTimes, c.comments,
                        c.seed);
  Area a = AreaOf(c);
  TempDir dir;
  for (const auto* table : {&s.darks, &s.references, &s.samples}) {
    for (const Shot& shot : *table) {
      std::string bytes = ImageBytes(s, shot);
      // Nothing behind the area is there to be read.
      if (c.cut)
        bytes.resize(64 + shot.comment + (static_cast<size_t>(a.v2) * c.width + a.h2 + 1) * 2);
      WriteFile(dir.Path(shot.name), bytes);
    }
  }
  std::string d = TableText(dir, s.darks);
  std::string i = TableText(dir, s.references);
  std::string t = TableText(dir, s.samples);
  std::vector<std::string> args;
  std::string input;
  if (c.tables == kStdin) {
    input = d + "\n" + i + "\n" + t;
  } else {
    WriteFile(dir.Path("d.tbl"), d);
    WriteFile(dir.Path("i.tbl"), i);
    WriteFile(dir.Path("t.tbl"), t);
    args = {dir.Path("d.tbl"), c.tables == kMixed ? "-x" : dir.Path("i.tbl"), dir.Path("t.tbl")};
    if (c.tables == kMixed) input = i;
  }
  for (const std::string& n : AreaArgs(c.area)) args.push_back(n);
  args.push_back(c.output == kStdout ? "-" : dir.Path("xp.bin"));

  RunResult r = Tablefold(args, input);
  ExpectSuccess(r);
  if (c.output == kStdout) {
    ExpectProjection(r.out, s, a);
  } else {
    EXPECT_EQ(r.out, "");
    ExpectProjection(ReadFile(dir.Path("xp.bin")), s, a);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TablefoldValues,
    ::testing::Values(
        // Unsorted dark and reference tables, samples out of time order: in
        // between, at entry times, at the ends and beyond them both ways.
        ValueCase{"interpolate_and_extrapolate",
                  5,
                  4,
                  {10, 0, 20},
                  {25, 5},
                  {3, 15, 10, 0, 20, 30, -5, 7.25},
                  {},
                  kNamed,
                  kFile,
                  false,
                  {0},
                  1},
        ValueCase{"many_entries_fractional_times",
                  3,
                  2,
                  {0.5, 9.75, 3.125, 1e-3, 6, 2},
                  {4.5, -1, 8, 0.25},
                  {9.75, 0.5, 5, 11, -3, 6, 1e-3, 2.0000001},
                  {},
                  kNamed,
                  kFile,
                  false,
                  {3, 0},
                  2},
        ValueCase{
            "rows_form", 6, 5, {0, 10}, {0, 10}, {5, 12, -1}, {1, 3}, kNamed, kFile, false, {0}, 3},
        ValueCase{"rows_form_first_row",
                  6,
                  5,
                  {0, 10},
                  {3},
                  {5, 12},
                  {0, 0},
                  kNamed,
                  kFile,
                  false,
                  {0},
                  4},
        ValueCase{"full_form",
                  7,
                  6,
                  {4, 1},
                  {2, 9, 5},
                  {1, 5, 3, 9},
                  {2, 1, 4, 5},
                  kNamed,
                  kFile,
                  false,
                  {0},
                  5},
        ValueCase{"single_pixel",
                  7,
                  6,
                  {4, 1},
                  {2, 9},
                  {1, 5, 3},
                  {3, 2, 3, 2},
                  kNamed,
                  kFile,
                  false,
                  {0},
                  6},
        ValueCase{"last_column_and_row",
                  7,
                  6,
                  {4, 1},
                  {2, 9},
                  {1, 5},
                  {6, 0, 6, 5},
                  kNamed,
                  kFile,
                  false,
                  {0},
                  7},
        // One-entry tables span the time range of all three tables.
        ValueCase{"one_entry_tables",
                  4,
                  3,
                  {4},
                  {9},
                  {0, 4, 20, 9, -2},
                  {},
                  kNamed,
                  kFile,
                  false,
                  {0},
                  8},
        ValueCase{"one_entry_dark_table",
                  4,
                  3,
                  {4},
                  {9, 1, 5},
                  {0, 4, 20},
                  {1, 0, 2, 2},
                  kNamed,
                  kFile,
                  false,
                  {0},
                  9},
        ValueCase{"one_entry_reference_table",
                  4,
                  3,
                  {2, 8},
                  {30},
                  {0, 4, 20},
                  {1, 2},
                  kNamed,
                  kFile,
                  false,
                  {0},
                  10},
        ValueCase{"stdin_whole",
                  5,
                  4,
                  {10, 0, 20},
                  {25, 5},
                  {3, 15, 30},
                  {},
                  kStdin,
                  kStdout,
                  false,
                  {0},
                  11},
        ValueCase{"stdin_rows", 5, 4, {10, 0}, {5}, {3, 15}, {2, 3}, kStdin, kFile, false, {0}, 12},
        ValueCase{"stdin_full",
                  5,
                  4,
                  {10},
                  {5, 1},
                  {3, 15, 8},
                  {1, 1, 3, 2},
                  kStdin,
                  kStdout,
                  false,
                  {0},
                  13},
        ValueCase{"reference_table_on_stdin",
                  5,
                  4,
                  {10, 0},
                  {5, 7, 6},
                  {3, 15, 8},
                  {1, 3},
                  kMixed,
                  kFile,
                  false,
                  {0},
                  14},
        // Every image's own comment length places its pixels.
        ValueCase{"comments",
                  6,
                  5,
                  {0, 10},
                  {1, 9},
                  {5, 2},
                  {1, 1, 4, 3},
                  kNamed,
                  kFile,
                  false,
                  {65535, 0, 1, 200, 7},
                  15},
        // Only the area's rows and columns are read: the files end with it.
        ValueCase{"area_read_alone",
                  9,
                  7,
                  {0, 10},
                  {1, 9},
                  {5, 2},
                  {2, 1, 5, 4},
                  kNamed,
                  kFile,
                  true,
                  {0, 33},
                  16},
        ValueCase{
            "rows_read_alone", 9, 7, {0, 10}, {1}, {5, 2}, {2, 3}, kStdin, kFile, true, {5}, 17},
        // Rows wider than the stream buffer, an area inside them.
        ValueCase{"wide_rows",
                  3000,
                  3,
                  {0, 10},
                  {1, 9},
                  {5, 2},
                  {17, 0, 2950, 2},
                  kNamed,
                  kFile,
                  false,
                  {0, 100},
                  18},
        ValueCase{
            "wide_rows_whole", 3000, 2, {0, 10}, {1, 9}, {5}, {}, kNamed, kStdout, false, {0}, 19}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// The rules worked out by hand, on images of one row.
Scene RowScene(const std::vector<std::pair<double, Pixels>>& darks,
               const std::vector<std::pair<double, Pixels>>& references,
               const std::vector<std::pair<double, Pixels>>& samples) {
  Scene s;
  s.width = static_cast<unsigned>(samples[0].second.size());
  s.height = 1;
  auto fill = [](std::vector<Shot>& table, const char* prefix,
                 const std::vector<std::pair<double, Pixels>>& shots) {
    for (const auto& [time, pixels] : shots)
      table.push_back({prefix + std::to_string(table.size()) + ".his", time, pixels});
  };
  fill(s.darks, "d", darks);
  fill(s.references, "r", references);
  fill(s.samples, "s", samples);
  return s;
}

std::vector<double> RunRowScene(const Scene& s) {
  TempDir dir;
  WriteImages(dir, s);
  WriteTables(dir, s);
  RunResult r = Tablefold(NamedArgs(dir, {}, "-"));
  ExpectSuccess(r);
  Projection p = ParseProjection(r.out);
  EXPECT_EQ(p.width, static_cast<int>(s.width));
  EXPECT_EQ(p.height, 1);
  EXPECT_EQ(p.projections, static_cast<int>(s.samples.size()));
  EXPECT_EQ(p.trailingBytes, 0u);
  return p.values;
}

TEST(TablefoldRules, ValueIsZeroUnlessBothDifferencesArePositive) {
  // All images share one time: dark and reference come out as they are.
  Scene s = RowScene({{7, {100, 100, 100, 100, 100}}}, {{7, {200, 100, 50, 300, 500}}},
                     {{7, {100, 150, 150, 300, 300}}});
  // T = D; I = D; I < D; T = I (ln 1); ln(400 / 200).
  ExpectSameValues(RunRowScene(s), {0, 0, 0, 0, std::log(2.0)});
}

// Dark images of 100 at time 0 and 110 at time 8. The one reference image
// (1120) spans the times -8 to 24, where its weights are exact: it gives 1120
// at every time.
TEST(TablefoldRules, DarkTimesZeroAndEightInterpolateAndExtrapolate) {
  Scene s = RowScene({{0, {100, 100}}, {8, {110, 110}}}, {{3, {1120, 1120}}},
                     {{16, {620, 1120}},
                      {-8, {605, 91}},
                      {4, {610, 106}},
                      {0, {550, 99}},
                      {8, {555, 111}},
                      {24, {630, 130}}});
  ExpectSameValues(RunRowScene(s), {
                                       // D = 100 * (1 - 2) + 110 * 2 = 120; T = I gives ln 1
                                       std::log(2.0),
                                       0,
                                       // D = 100 * (1 + 1) + 110 * -1 = 90
                                       std::log(2.0),
                                       std::log(1030.0),
                                       // D = 105
                                       std::log(1015.0 / 505.0),
                                       std::log(1015.0),
                                       // at the first entry: D = 100; T < D
                                       std::log(1020.0 / 450.0),
                                       0,
                                       // at the last entry, weight 1: D = 110
                                       std::log(1010.0 / 445.0),
                                       std::log(1010.0),
                                       // D = 100 * (1 - 3) + 110 * 3 = 130; T = D
                                       std::log(990.0 / 500.0),
                                       0,
                                   });
}

// Two bracketing images of one time give no slope; their mean stands for
// both, at any sample time, instead of values that all come out as 0.
TEST(TablefoldRules, BracketOfOneTimeUsesTheMeanOfItsImages) {
  Scene s = RowScene({{5, {100, 90}}, {5, {200, 130}}}, {{5, {1150, 1110}}, {5, {1150, 1110}}},
                     {{2, {650, 610}}, {5, {650, 200}}, {9, {650, 110}}});
  std::vector<double> want = {
      std::log(2.0), std::log(1000.0 / 500.0),  // D = 150, 110
      std::log(2.0), std::log(1000.0 / 90.0),   //
      std::log(2.0), 0,                         // T = D
  };
  ExpectSameValues(RunRowScene(s), want);
}

TEST(TablefoldRules, OneEntryTablesOfTheOnlyTimeAreTheirImages) {
  Scene s = RowScene({{3, {100, 7, 65535}}}, {{3, {900, 65535, 65535}}},
                     {{3, {500, 8, 65534}}, {3, {100, 65535, 1}}});
  ExpectSameValues(RunRowScene(s), {std::log(800.0 / 400.0), std::log(65528.0), 0,  //
                                    0, 0, 0});
}

// An unsorted dark table: each sample takes the pair that starts with the
// last dark time at or before its own (never the last entry), the first pair
// when there is none. The reference (2000) spans the times -7 to 25, where
// its weights are exact.
TEST(TablefoldRules, DarkPairsFollowTheSampleTime) {
  Scene s = RowScene({{10, {110}}, {0, {100}}, {20, {140}}}, {{0, {2000}}},
                     {{15, {1000}}, {25, {1000}}, {-7, {1000}}, {10, {1000}}, {20, {1000}}});
  auto D = [](double d0, double d1, double w) { return d0 * (1 - w) + d1 * w; };
  std::vector<double> darks = {D(110, 140, (15 - 10) / 10.0),  // the pair (10, 20)
                               D(110, 140, (25 - 10) / 10.0),  // beyond the last entry
                               D(100, 110, (-7 - 0) / 10.0),   // before the first
                               D(110, 140, 0),                 // at 10: the pair it starts
                               D(110, 140, 1)};                // at the last entry
  std::vector<double> want;
  for (double d : darks) want.push_back(std::log((2000 - d) / (1000 - d)));
  ExpectSameValues(RunRowScene(s), want);
}

// Times that are no numbers are read like any other ("nan", "inf"): the
// program neither fails nor leaves its arrays, and writes every value.
TEST(TablefoldRules, TimesThatAreNoNumbersDoNoHarm) {
  Scene s = RandomScene(3, 2, {0, 0, 10, 0, 5, 0}, {0, 3}, {0, 4, 0}, {0}, 36);
  TempDir dir;
  WriteImages(dir, s);
  auto table = [&](const std::vector<Shot>& shots, const std::vector<const char*>& times) {
    std::string text;
    for (size_t k = 0; k < shots.size(); ++k)
      text += dir.Path(shots[k].name) + " " + times[k] + "\n";
    return text;
  };
  WriteFile(dir.Path("d.tbl"), table(s.darks, {"nan", "0", "10", "-nan", "5", "NAN(1)"}));
  WriteFile(dir.Path("i.tbl"), table(s.references, {"inf", "3"}));
  WriteFile(dir.Path("t.tbl"), table(s.samples, {"nan", "4", "-infinity"}));
  RunResult r = Tablefold(NamedArgs(dir, {}, "-"));
  ExpectSuccess(r);
  Projection p = ParseProjection(r.out);
  EXPECT_EQ(p.headerLine, ProjectionLine(3, 2, 3));
  EXPECT_EQ(p.values.size(), 3u * 2 * 3);
  EXPECT_EQ(p.trailingBytes, 0u);
}

// ---- table text ----------------------------------------------------------------------

// Tables on standard input end at a line that is no entry: an empty line, a
// blank one, a path alone; entries take leading white space and ignore what
// follows the time. What follows the third table is never read.
TEST(TablefoldTables, StandardInputTablesEndAtTheFirstLineThatIsNoEntry) {
  Scene s = RandomScene(4, 3, {0, 10}, {5}, {2, 7}, {0}, 31);
  TempDir dir;
  WriteImages(dir, s);
  std::string input = "  " + dir.Path("d0.his") + "\t0 extra words here\n" +  //
                      dir.Path("d1.his") + " 10\n" +                          //
                      dir.Path("lonely.his") + "\n" +                         //
                      dir.Path("r0.his") + " 5 more\n" +                      //
                      " \t \n" +                                              //
                      dir.Path("s0.his") + " 2 12.5\n" +                      //
                      dir.Path("s1.his") + " 7\n" +                           //
                      "\n" + dir.Path("missing.his") + " 3\n";
  RunResult r = Tablefold({"-"}, input);
  ExpectSuccess(r);
  ExpectProjection(r.out, s, Whole(s));
}

TEST(TablefoldTables, NamedTablesStopAtTheFirstLineThatIsNoEntry) {
  Scene s = RandomScene(4, 3, {0, 10}, {5}, {2, 12.5}, {0}, 32);
  TempDir dir;
  WriteImages(dir, s);
  // The time may carry more words; a line without a time ends the table.
  WriteFile(dir.Path("d.tbl"), TableText(dir, s.darks) + dir.Path("d0.his") + " soon\n" +
                                   dir.Path("missing.his") + " 3\n");
  WriteFile(dir.Path("i.tbl"),
            dir.Path("r0.his") + " 5 volts\n#\n" + dir.Path("missing.his") + " 1\n");
  WriteFile(dir.Path("t.tbl"),
            dir.Path("s0.his") + " 2\n" + dir.Path("s1.his") + " 12.5 then 99\n");
  RunResult r = Tablefold(NamedArgs(dir, {}, dir.Path("xp.bin")));
  ExpectSuccess(r);
  ExpectProjection(ReadFile(dir.Path("xp.bin")), s, Whole(s));
}

// A line is taken 1023 characters at a time: the rest of a longer line is a
// line of its own.
TEST(TablefoldTables, LongLinesAreTakenInPiecesOf1023Characters) {
  Scene s = RandomScene(4, 3, {0, 10}, {5}, {2, 7}, {0}, 33);
  TempDir dir;
  WriteImages(dir, s);
  // The first piece holds d0's entry padded out; d1's entry is the rest.
  std::string d0 = dir.Path("d0.his") + " 0";
  std::string padded = d0 + std::string(1023 - d0.size(), ' ');
  WriteFile(dir.Path("d.tbl"), padded + dir.Path("d1.his") + " 10\n");
  // The rest of r0's line is blank and ends the table: r1 is not in it.
  WriteFile(dir.Path("i.tbl"), dir.Path("r0.his") + " 5" + std::string(1500, ' ') + "\n" +
                                   dir.Path("missing.his") + " 6\n");
  WriteFile(dir.Path("t.tbl"), TableText(dir, s.samples));
  RunResult r = Tablefold(NamedArgs(dir, {}, dir.Path("xp.bin")));
  ExpectSuccess(r);
  ExpectProjection(ReadFile(dir.Path("xp.bin")), s, Whole(s));
}

TEST(TablefoldArguments, AreaNumbersAreReadLikeAtoi) {
  Scene s = RandomScene(5, 4, {0, 10}, {5}, {2, 7}, {0}, 34);
  TempDir dir;
  WriteImages(dir, s);
  WriteTables(dir, s);
  RunResult r = Tablefold(NamedArgs(dir, {" +1", "x", "3.9 columns", "2"}, dir.Path("xp.bin")));
  ExpectSuccess(r);
  ExpectProjection(ReadFile(dir.Path("xp.bin")), s, {1, 0, 3, 2});
}

// Positions beyond 4 GiB: a 65535 x 65535 image whose area is the end of its
// last rows, in sparse files of about 8 GiB each.
TEST(TablefoldArguments, AreaOfAHugeImageIsFoundBySeeking) {
  const unsigned side = 65535;
  const Area a = {65530, 65533, 65534, 65534};
  Scene s = RandomScene(5, 2, {0, 10}, {1, 9}, {5}, {0}, 35);
  TempDir dir;
  for (const auto* table : {&s.darks, &s.references, &s.samples}) {
    for (const Shot& shot : *table) {
      FrameFields f;
      f.width = side;
      f.height = side;
      std::ofstream file(dir.Path(shot.name), std::ios::binary);
      file << FrameHeaderBytes(f);
      for (int y = 0; y < 2; ++y) {
        uint64_t at = 64 + (static_cast<uint64_t>(a.v1 + y) * side + a.h1) * 2;
        file.seekp(static_cast<std::streamoff>(at));
        for (int x = 0; x < 5; ++x) {
          uint16_t v = shot.pixels[y * 5 + x];
          file.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8));
        }
      }
      ASSERT_TRUE(file.good());
    }
  }
  WriteTables(dir, s);
  RunResult r = Tablefold(NamedArgs(dir, AreaArgs({a.h1, a.v1, a.h2, a.v2}), "-"));
  ExpectSuccess(r);
  ExpectProjection(r.out, 5, 2, 1, Expected(s, Whole(s)));
}

// ---- messages ---------------------------------------------------------------------------

TEST(TablefoldArguments, OtherArgumentCountsGiveTheUsage) {
  // The tables do not exist: the count is checked before anything else.
  std::vector<std::string> all(10, "missing.tbl");
  for (size_t n : {0, 2, 7, 9, 10}) {
    SCOPED_TRACE(n);
    RunResult r = Tablefold(std::vector<std::string>(all.begin(), all.begin() + n));
    ExpectFailure(r, "usage : tablefold {d.tbl i.tbl t.tbl} {v1 v2}|{h1 v1 h2 v2} XP");
    EXPECT_EQ(r.out, "");
  }
}

// The folder of a fault case: 4 x 3 images; darks d0 (time 0, the first image,
// which fixes the size) and d1 (10); reference r0 (5); samples s0, s1, s2.
// In file contents and arguments '@' stands for the folder.
struct Job {
  std::map<std::string, std::string> files;
  std::vector<std::string> tables = {"@d.tbl", "@i.tbl", "@t.tbl"};
  std::vector<std::string> area;
  std::string out = "@xp.bin";
};

Scene FaultScene() {
  return RandomScene(4, 3, {0, 10}, {5}, {2, 4, 8}, {0, 9}, 41);
}

std::string Resolve(const std::string& text, const TempDir& dir) {
  std::string out;
  for (char c : text) out += c == '@' ? dir.path() + "/" : std::string(1, c);
  return out;
}

// The first bytes of a valid header of the fault case's size, or of another.
std::string Head(size_t bytes, unsigned width = 4, unsigned height = 3, unsigned type = 2,
                 const char* magic = "IM") {
  FrameFields f;
  f.width = width;
  f.height = height;
  f.pixelType = type;
  f.magic = magic;
  return FrameHeaderBytes(f).substr(0, bytes);
}

struct FaultCase {
  const char* name;
  void (*change)(Job&);
  const char* message;  // '@' for the folder
  int written;          // projections the output holds; -1: there is no output
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class TablefoldFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(TablefoldFaults, ReportOneLineNamingThePath) {
  const FaultCase& c = GetParam();
  Scene s = FaultScene();
  Job job;
  TempDir dir;
  for (const auto* table : {&s.darks, &s.references, &s.samples}) {
    for (const Shot& shot : *table) job.files[shot.name] = ImageBytes(s, shot);
  }
  job.files["d.tbl"] = "@d0.his 0\n@d1.his 10\n";
  job.files["i.tbl"] = "@r0.his 5\n";
  job.files["t.tbl"] = "@s0.his 2\n@s1.his 4\n@s2.his 8\n";
  c.change(job);
  for (const auto& [name, bytes] : job.files) {
    bool table = name.size() > 4 && name.substr(name.size() - 4) == ".tbl";
    WriteFile(dir.Path(name), table ? Resolve(bytes, dir) : bytes);
  }
  std::vector<std::string> args;
  for (const std::string& t : job.tables) args.push_back(Resolve(t, dir));
  args.insert(args.end(), job.area.begin(), job.area.end());
  args.push_back(Resolve(job.out, dir));

  RunResult r = Tablefold(args);
  ExpectFailure(r, Resolve(c.message, dir));
  EXPECT_EQ(r.out, "");
  if (c.written < 0) {
    EXPECT_FALSE(FileExists(dir.Path("xp.bin")));
  } else {
    ExpectProjection(ReadFile(dir.Path("xp.bin")), s, Whole(s), c.written);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TablefoldFaults,
    ::testing::Values(
        // tables, in the order dark, reference, sample
        FaultCase{"dark_table_missing",
                  [](Job& j) {
                    j.files.erase("d.tbl");
                    j.files.erase("i.tbl");
                  },
                  "@d.tbl : file not found.", -1},
        FaultCase{"reference_table_missing",
                  [](Job& j) {
                    j.files.erase("i.tbl");
                    j.files.erase("t.tbl");
                  },
                  "@i.tbl : file not found.", -1},
        FaultCase{"sample_table_missing", [](Job& j) { j.files.erase("t.tbl"); },
                  "@t.tbl : file not found.", -1},
        FaultCase{"dark_table_empty",
                  [](Job& j) {
                    j.files["d.tbl"] = "";
                    j.files.erase("i.tbl");
                  },
                  "@d.tbl : empty table.", -1},
        FaultCase{"dark_table_first_line_empty",
                  [](Job& j) { j.files["d.tbl"] = "\n" + j.files["d.tbl"]; },
                  "@d.tbl : empty table.", -1},
        FaultCase{"reference_table_path_alone",
                  [](Job& j) { j.files["i.tbl"] = "@r0.his\n@r0.his 5\n"; },
                  "@i.tbl : empty table.", -1},
        FaultCase{"sample_table_time_no_number",
                  [](Job& j) { j.files["t.tbl"] = "@s0.his two\n@s1.his 4\n"; },
                  "@t.tbl : empty table.", -1},
        FaultCase{"table_a_folder", [](Job& j) { j.tables[1] = "@"; }, "@ : empty table.", -1},
        // images, each named in its own message
        FaultCase{"image_missing", [](Job& j) { j.files.erase("s1.his"); },
                  "@s1.his : file not found.", -1},
        FaultCase{"image_a_folder", [](Job& j) { j.files["t.tbl"] = "@ 2\n"; },
                  "@ : bad magic number.", -1},
        FaultCase{"image_empty", [](Job& j) { j.files["s1.his"] = ""; },
                  "@s1.his : bad magic number.", -1},
        FaultCase{"image_one_byte", [](Job& j) { j.files["r0.his"] = "I"; },
                  "@r0.his : bad magic number.", -1},
        FaultCase{"image_magic_mi", [](Job& j) { j.files["d1.his"] = Head(64, 4, 3, 2, "MI"); },
                  "@d1.his : bad magic number.", -1},
        FaultCase{"magic_before_type", [](Job& j) { j.files["s2.his"] = Head(64, 4, 3, 3, "XM"); },
                  "@s2.his : bad magic number.", -1},
        FaultCase{"image_two_bytes", [](Job& j) { j.files["s1.his"] = Head(2); },
                  "@s1.his : bad comment length.", -1},
        FaultCase{"image_three_bytes", [](Job& j) { j.files["d0.his"] = Head(3); },
                  "@d0.his : bad comment length.", -1},
        FaultCase{"first_image_seven_bytes", [](Job& j) { j.files["d0.his"] = Head(7); },
                  "@d0.his : bad image size.", -1},
        FaultCase{"first_image_four_bytes", [](Job& j) { j.files["d0.his"] = Head(4); },
                  "@d0.his : bad image size.", -1},
        FaultCase{"later_image_seven_bytes", [](Job& j) { j.files["s1.his"] = Head(7); },
                  "@s1.his : image size not match.", -1},
        FaultCase{"sample_wider", [](Job& j) { j.files["s1.his"] = Head(64, 5, 3); },
                  "@s1.his : image size not match.", -1},
        FaultCase{"reference_taller", [](Job& j) { j.files["r0.his"] = Head(64, 4, 4); },
                  "@r0.his : image size not match.", -1},
        FaultCase{"first_image_fixes_the_size",
                  [](Job& j) { j.files["d0.his"] = Head(64, 3, 4) + std::string(24, '\0'); },
                  "@d1.his : image size not match.", -1},
        FaultCase{"size_before_type", [](Job& j) { j.files["s0.his"] = Head(64, 4, 2, 3); },
                  "@s0.his : image size not match.", -1},
        FaultCase{"type_3", [](Job& j) { j.files["s1.his"] = Head(64, 4, 3, 3); },
                  "@s1.his : bad image type.", -1},
        FaultCase{"type_0_first_image", [](Job& j) { j.files["d0.his"] = Head(64, 4, 3, 0); },
                  "@d0.his : bad image type.", -1},
        FaultCase{"type_missing", [](Job& j) { j.files["s1.his"] = Head(12); },
                  "@s1.his : bad image type.", -1},
        FaultCase{"type_half_there", [](Job& j) { j.files["r0.his"] = Head(13); },
                  "@r0.his : bad image type.", -1},
        FaultCase{"dark_before_reference_table",
                  [](Job& j) {
                    j.files["d1.his"] = "XX";
                    j.files.erase("i.tbl");
                  },
                  "@d1.his : bad magic number.", -1},
        FaultCase{"reference_before_sample_table",
                  [](Job& j) {
                    j.files["r0.his"] = Head(14, 4, 3, 6);
                    j.files.erase("t.tbl");
                  },
                  "@r0.his : bad image type.", -1},
        // the area, checked once all tables are
        FaultCase{"area_h2_is_width",
                  [](Job& j) {
                    j.area = {"0", "0", "4", "2"};
                  },
                  "bad image area.", -1},
        FaultCase{"area_v2_is_height",
                  [](Job& j) {
                    j.area = {"0", "0", "3", "3"};
                  },
                  "bad image area.", -1},
        FaultCase{"area_h1_after_h2",
                  [](Job& j) {
                    j.area = {"2", "0", "1", "2"};
                  },
                  "bad image area.", -1},
        FaultCase{"area_v1_after_v2",
                  [](Job& j) {
                    j.area = {"0", "2", "3", "1"};
                  },
                  "bad image area.", -1},
        FaultCase{"area_h1_negative",
                  [](Job& j) {
                    j.area = {"-1", "0", "3", "2"};
                  },
                  "bad image area.", -1},
        FaultCase{"rows_v1_negative",
                  [](Job& j) {
                    j.area = {"-1", "2"};
                  },
                  "bad image area.", -1},
        FaultCase{"rows_beyond_height",
                  [](Job& j) {
                    j.area = {"0", "3"};
                  },
                  "bad image area.", -1},
        FaultCase{"rows_huge",
                  [](Job& j) {
                    j.area = {"0", "99999999999"};
                  },
                  "bad image area.", -1},
        FaultCase{"images_without_columns",
                  [](Job& j) {
                    for (auto& [name, bytes] : j.files) {
                      if (name.find(".his") != std::string::npos) bytes = Head(64, 0, 3);
                    }
                  },
                  "bad image area.", -1},
        FaultCase{"images_without_rows",
                  [](Job& j) {
                    for (auto& [name, bytes] : j.files) {
                      if (name.find(".his") != std::string::npos) bytes = Head(14, 4, 0);
                    }
                  },
                  "bad image area.", -1},
        FaultCase{"tables_before_area",
                  [](Job& j) {
                    j.area = {"0", "0", "4", "2"};
                    j.files.erase("s2.his");
                  },
                  "@s2.his : file not found.", -1},
        FaultCase{"area_before_pixels",
                  [](Job& j) {
                    j.area = {"0", "0", "4", "2"};
                    j.files["d0.his"] = Head(14);
                  },
                  "bad image area.", -1},
        // pixels: darks and references before the output is opened, then
        // each sample in turn
        FaultCase{"dark_image_of_fourteen_bytes", [](Job& j) { j.files["d1.his"] = Head(14); },
                  "@d1.his : data read error.", -1},
        FaultCase{"reference_image_one_byte_short", [](Job& j) { j.files["r0.his"].pop_back(); },
                  "@r0.his : data read error.", -1},
        FaultCase{"comment_longer_than_the_file",
                  [](Job& j) {
                    std::string& r0 = j.files["r0.his"];
                    r0[2] = '\xff';
                    r0[3] = '\x00';
                  },
                  "@r0.his : data read error.", -1},
        FaultCase{"first_sample_of_fourteen_bytes", [](Job& j) { j.files["s0.his"] = Head(14); },
                  "@s0.his : data read error.", 0},
        FaultCase{"last_sample_of_fourteen_bytes", [](Job& j) { j.files["s2.his"] = Head(14); },
                  "@s2.his : data read error.", 2},
        FaultCase{"sample_image_cut_in_its_last_row",
                  [](Job& j) { j.files["s1.his"].resize(j.files["s1.his"].size() - 3); },
                  "@s1.his : data read error.", 1},
        // the output, opened once every dark and reference area is read
        FaultCase{"output_not_open", [](Job& j) { j.out = "@missing/xp.bin"; },
                  "@missing/xp.bin : file not open.", -1},
        FaultCase{"pixels_before_output",
                  [](Job& j) {
                    j.out = "@missing/xp.bin";
                    j.files["r0.his"] = Head(14);
                  },
                  "@r0.his : data read error.", -1},
        FaultCase{"output_before_samples",
                  [](Job& j) {
                    j.out = "@missing/xp.bin";
                    j.files["s0.his"] = Head(14);
                  },
                  "@missing/xp.bin : file not open.", -1}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(TablefoldMessages, StandardInputTablesAreNamedDash) {
  Scene s = FaultScene();
  TempDir dir;
  WriteImages(dir, s);
  std::string d = TableText(dir, s.darks);
  std::string i = TableText(dir, s.references);
  {
    SCOPED_TRACE("the sample table is missing");
    ExpectFailure(Tablefold({"0", "1", "-"}, d + "\n" + i), "- : empty table.");
  }
  {
    SCOPED_TRACE("nothing on standard input");
    ExpectFailure(Tablefold({"-"}), "- : empty table.");
  }
  {
    SCOPED_TRACE("a named form's '-x' table");
    WriteFile(dir.Path("d.tbl"), d);
    ExpectFailure(Tablefold({dir.Path("d.tbl"), "-x", dir.Path("t.tbl"), dir.Path("xp.bin")}, "\n"),
                  "- : empty table.");
  }
  {
    SCOPED_TRACE("an image of a table on standard input");
    ExpectFailure(Tablefold({"-"}, d + "\n" + dir.Path("nowhere.his") + " 1\n"),
                  dir.Path("nowhere.his") + " : file not found.");
  }
}

TEST(TablefoldMessages, PathsAreNeverCut) {
  Scene s = FaultScene();
  TempDir dir;
  WriteImages(dir, s);
  WriteTables(dir, s);
  {
    SCOPED_TRACE("table path of 5000 characters");
    std::string table = dir.Path(std::string(5000, 't'));
    ExpectFailure(Tablefold({table, table, table, dir.Path("xp.bin")}),
                  table + " : file not found.");
  }
  {
    SCOPED_TRACE("image path of 1000 characters");
    std::string image = dir.Path(std::string(1000 - dir.path().size() - 1, 'i'));
    ASSERT_EQ(image.size(), 1000u);
    WriteFile(dir.Path("t.tbl"), image + " 3\n");
    ExpectFailure(Tablefold(NamedArgs(dir, {}, dir.Path("xp.bin"))), image + " : file not found.");
  }
  {
    SCOPED_TRACE("output path of 5000 characters");
    WriteTables(dir, s);
    std::string out = dir.Path(std::string(5000, 'o'));
    ExpectFailure(Tablefold(NamedArgs(dir, {}, out)), out + " : file not open.");
  }
}

TEST(TablefoldMessages, FailedWriteOfStandardOutputIsReported) {
  Scene s = FaultScene();
  TempDir dir;
  WriteImages(dir, s);
  WriteTables(dir, s);
  RunResult r = RunWithFullStdout("tablefold", NamedArgs(dir, {}, "-"));
  ExpectFailure(r, "- : file write error.");
}

// An allocation of more than about 1 GiB fails.
constexpr MemoryLimit kLittleMemory = {1048576, 1024};

TEST(TablefoldMessages, AreaBlockBeyondMemoryIsReported) {
  // 65535 x 65535 images: an area block of 8 GiB. The headers alone pass
  // the checks; the block is made before the image is opened again.
  TempDir dir;
  std::string huge = Head(14, 65535, 65535);
  for (const char* name : {"d0.his", "r0.his", "s0.his"}) WriteFile(dir.Path(name), huge);
  WriteFile(dir.Path("d.tbl"), dir.Path("d0.his") + " 0\n");
  WriteFile(dir.Path("i.tbl"), dir.Path("r0.his") + " 1\n");
  WriteFile(dir.Path("t.tbl"), dir.Path("s0.his") + " 2\n");
  RunResult r =
      RunWithLittleMemory("tablefold", NamedArgs(dir, {}, dir.Path("xp.bin")), kLittleMemory);
  ExpectFailure(r, dir.Path("d0.his") + " : data memory allocation error.");
  EXPECT_FALSE(FileExists(dir.Path("xp.bin")));
  // The same images with an area of one row fit: their pixels are missing.
  r = RunWithLittleMemory("tablefold", NamedArgs(dir, {"65534", "65534"}, dir.Path("xp.bin")),
                          kLittleMemory);
  ExpectFailure(r, dir.Path("d0.his") + " : data read error.");
}

}  // namespace
