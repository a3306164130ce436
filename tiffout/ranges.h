// Range lists: the command-line choice of the items (projections, view
// groups) a program uses while it walks its input in file order.
//
//   list  := item? ("," item?)*        empty items are ignored
//   item  := N | N "-" M | N "-" | "-" M | "-"
//   N, M  := decimal digits, at most 4294967295, leading zeros allowed
//
// N-M needs N <= M. An open end is 4294967295. Ranges may overlap, repeat
// and stand in any order; nothing is sorted or merged.
#pragma once

#include <cstdint>

constexpr uint32_t kOpenEnd = 0xFFFFFFFFu;  // last index of "N-" and "-"

struct Range {
  uint32_t firstIndex;
  uint32_t lastIndex;  // inclusive
  Range* next;         // the range parsed before this one
};

// The newest range first; nullptr for a list without any item.
using RangeList = Range*;

enum class Selection { kUse, kPass, kStop };

// Parses the argument text. A fault ends the program with "bad range list.",
// an allocation failure with "no allocatable memory for range list.".
RangeList ParseRanges(const char* text);

// use: a range holds the index; pass: none does, but one begins after it;
// stop: no range holds the index or any later one.
Selection SelectIndex(const Range* list, uint32_t index);

// The first index after `index` at which a range begins, kOpenEnd when none
// does. Where the list answers pass for `index`, no range holds an index
// before that one either, so a walk can pass over the whole run at once.
uint32_t NextRangeStart(const Range* list, uint32_t index);

void FreeRanges(RangeList list);
