/*
 * A table of faulty frame headers for tests of frame readers. Each row names the frame that is
 * spoiled and either an edit to that frame's header fields or, where the edit is null, a number of
 * 0 or 40 in place of -1, followed by two pairs of expected message and frame number. Rows that
 * spoil two fields at once pin the order of the checks.
 */
#include "measurement.h"

// The sizes written below differ from the 5 x 3 of the file's frame 0.
const std::vector<FaultCase>& FrameHeaderFaults() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<FaultCase> rows = {
      {"empty_file", 0, nullptr, 0, "header read error", 0, "header read error", 0},
      {"short_header_at_3", 3, nullptr, 40, "header read error", 3, "header read error", 3},
      {"ends_after_first_group", 5, nullptr, 0, "header read error", 5, "header read error", 5},
      {"magic_at_0", 0, [](FrameFields& s) { s.magic = "I"; }, -1, "header read error", 0,
       "header read error", 0},
      {"magic_at_5", 5, [](FrameFields& s) { s.magic = "MI"; }, -1, "header read error", 5,
       "header read error", 5},
      // The magic is checked before the type.
      {"magic_before_type_at_3", 3,
       [](FrameFields& s) {
         // Both fields are wrong, yet the message expected is the one a wrong magic alone gives; a
         // type looked at first would give "unsupported file type".
         s.magic = "XM";
         s.pixelType = 3;
       },
       -1, "header read error", 3, "header read error", 3},
      {"type_at_0", 0, [](FrameFields& s) { s.pixelType = 1; }, -1, "unsupported file type", 0,
       "unsupported file type", 0},
      {"type_at_6", 6, [](FrameFields& s) { s.pixelType = 3; }, -1, "unsupported file type", 6,
       "unsupported file type", 6},
      // The type is checked before the size.
      {"type_before_size_at_0", 0,
       [](FrameFields& s) {
         // Width 0 alone gives "bad size" at frame 0, so this row tells the two checks apart.
         s.pixelType = 0;
         s.width = 0;
       },
       -1, "unsupported file type", 0, "unsupported file type", 0},
      {"type_before_size_at_2", 2,
       [](FrameFields& s) {
         // In a later frame the rival message is "size not match", which a wrong width alone
         // gives.
         s.pixelType = 0;
         s.width = 9;
       },
       -1, "unsupported file type", 2, "unsupported file type", 2},
      {"type_before_size_at_4", 4,
       [](FrameFields& s) {
         s.pixelType = 3;
         s.width = 9;
       },
       -1, "unsupported file type", 4, "unsupported file type", 4},
      {"width_0_at_0", 0, [](FrameFields& s) { s.width = 0; }, -1, "bad size", 0, "bad size", 0},
      {"height_0_at_0", 0, [](FrameFields& s) { s.height = 0; }, -1, "bad size", 0, "bad size", 0},
      {"width_at_1", 1, [](FrameFields& s) { s.width = 6; }, -1, "size not match", 1,
       "size not match", 1},
      {"height_at_5", 5, [](FrameFields& s) { s.height = 4; }, -1, "size not match", 5,
       "size not match", 5},
      {"height_at_7", 7, [](FrameFields& s) { s.height = 4; }, -1, "size not match", 7,
       "size not match", 7},
      {"width_at_7", 7, [](FrameFields& s) { s.width = 4; }, -1, "size not match", 7,
       "size not match", 7},
  };
  return rows;
}
