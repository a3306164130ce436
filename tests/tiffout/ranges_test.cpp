// The range list: its grammar, its refusals and the use/pass/stop answers a
// program walks its input by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ranges.h"

using ::testing::ExitedWithCode;

namespace {

// The answers for the indices 0 .. count-1, one letter each: u, p or s.
std::string Answers(const char* text, uint32_t count) {
  // The caller owns the parsed list, so it is freed below once the answers are collected.
  RangeList list = ParseRanges(text);
  std::string answers;
  for (uint32_t i = 0; i < count; ++i) {
    switch (SelectIndex(list, i)) {
      case Selection::kUse:
        answers += 'u';
        break;
      case Selection::kPass:
        answers += 'p';
        break;
      case Selection::kStop:
        answers += 's';
        break;
    }
  }
  FreeRanges(list);
  return answers;
}

}  // namespace

TEST(RangeList, AnswersForEachIndex) {
  struct Case {
    const char* text;
    const char* answers;  // indices 0 to 9
  };
  // Stop means that no range holds the index or lies beyond it. In "7,2-3" the indices 4 to 6
  // still pass because 7 is ahead, and 8 is the first to stop; "20-30" passes all ten. Empty
  // fields add no range, so ",,," stops at once.
  const Case cases[] = {
      {"-", "uuuuuuuuuu"},     {"0-", "uuuuuuuuuu"},    {"0-4294967295", "uuuuuuuuuu"},
      {"3", "pppussssss"},     {"7,2-3", "ppuupppuss"}, {"2-4,3-6", "ppuuuuusss"},
      {",,5,,", "pppppussss"}, {"-2", "uuusssssss"},    {"4-", "ppppuuuuuu"},
      {"08", "ppppppppus"},    {"0,0,0", "usssssssss"}, {"20-30", "pppppppppp"},
      {"", "ssssssssss"},      {",,,", "ssssssssss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Answers(c.text, 10), c.answers);
  }
}

// Ranges come back in reverse order of the text, neither sorted nor merged: 0-7 and 1-2 overlap
// and both stay.
TEST(RangeList, NewestRangeFirstWithTheFieldsAsWritten) {
  RangeList list = ParseRanges("1-2,5-,-7,9");
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const Range* r = list; r; r = r->next) ranges.push_back({r->firstIndex, r->lastIndex});
  FreeRanges(list);
  std::vector<std::pair<uint32_t, uint32_t>> expected = {{9, 9}, {0, 7}, {5, kOpenEnd}, {1, 2}};
  EXPECT_EQ(ranges, expected);
}

// The largest 32-bit index equals kOpenEnd, so it must work as an ordinary number too. Leading
// zeros do not make a number too large.
TEST(RangeList, LargestNumbers) {
  for (const char* text : {"4294967295", "00004294967295", "4294967295-4294967295"}) {
    SCOPED_TRACE(text);
    RangeList list = ParseRanges(text);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->firstIndex, kOpenEnd);
    EXPECT_EQ(SelectIndex(list, kOpenEnd), Selection::kUse);
    EXPECT_EQ(SelectIndex(list, 0), Selection::kPass);
    FreeRanges(list);
  }
}

TEST(RangeList, NextRangeStart) {
  RangeList list = ParseRanges("20-,0,5-7");
  ASSERT_NE(list, nullptr);
  // The answer is the smallest start strictly above the index, whatever the list order: 5 gives 20
  // although 5 starts a range, and 20 gives kOpenEnd as nothing starts later.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 5}, {1, 5}, {4, 5}, {5, 20}, {8, 20}, {19, 20}, {20, kOpenEnd}, {kOpenEnd, kOpenEnd}};
  for (const auto& [index, next] : cases) {
    SCOPED_TRACE(index);
    EXPECT_EQ(NextRangeStart(list, index), next);
  }
  FreeRanges(list);
  EXPECT_EQ(NextRangeStart(nullptr, 0), kOpenEnd);
}

TEST(RangeList, RefusedTexts) {
  const char* texts[] = {"4-2",  "1-2-3",      "1,a",          "1-x",
                         "--1",  "+1",         " 1",           "1 ",
                         "1-2 ", "4294967296", "0-4294967296", "1.5",
                         "-,-x", "a",          "3-2-",         "99999999999999999999999999"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The exit happens in a child process, so the loop goes on to the next text. Eq compares the
    // whole standard error, so any extra output fails.
    EXPECT_EXIT(ParseRanges(text), ExitedWithCode(1), ::testing::Eq("bad range list.\n"));
  }
}
