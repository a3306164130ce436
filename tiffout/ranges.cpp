/*
 * Turns a comma-separated range text into a linked list, then tells a walk whether to use an
 * index, pass over it or stop. ParseRanges pushes each item at the head and sorts nothing, so both
 * queries scan nodes in any order. The caller owns the list until FreeRanges.
 */
#include "ranges.h"

#include <cstdlib>

#include "error.h"

namespace {

[[noreturn]] void BadList() {
  Error("bad range list.");
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a run of digits at *p, refusing a value beyond 32 bits as soon as
// it appears, so that no digit count can overflow the accumulator.
uint32_t Number(const char*& p) {
  uint64_t value = 0;
  while (IsDigit(*p)) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > kOpenEnd) BadList();
    ++p;
  }
  return static_cast<uint32_t>(value);
}

bool EndsItem(char c) {
  return c == ',' || c == '\0';
}

RangeList Push(RangeList list, uint32_t first, uint32_t last) {
  Range* range = static_cast<Range*>(std::malloc(sizeof(Range)));
  if (!range) Error("no allocatable memory for range list.");
  range->firstIndex = first;
  range->lastIndex = last;
  range->next = list;
  return range;
}

}  // namespace

RangeList ParseRanges(const char* text) {
  RangeList list = nullptr;
  const char* p = text;
  for (;;) {
    while (*p == ',') ++p;
    if (*p == '\0') return list;
    // Stays 0 when the item has no start: "-5" gives 0 to 5.
    uint32_t first = 0;
    if (IsDigit(*p)) {
      first = Number(p);
      if (EndsItem(*p)) {
        list = Push(list, first, first);
        continue;
      }
      if (*p != '-') BadList();
    } else if (*p != '-') {
      BadList();
    }
    ++p;  // the '-' of a range
    uint32_t last = kOpenEnd;
    if (IsDigit(*p)) {
      last = Number(p);
      // The item must end right after its number, so "1-2-3" is refused, as is the descending
      // "5-3".
      if (!EndsItem(*p) || first > last) BadList();
    } else if (!EndsItem(*p)) {
      BadList();
    }
    list = Push(list, first, last);
  }
}

Selection SelectIndex(const Range* list, uint32_t index) {
  bool ahead = false;
  for (const Range* range = list; range; range = range->next) {
    if (index > range->lastIndex) continue;
    if (index >= range->firstIndex) return Selection::kUse;
    // A later node may still hold the index, so the scan goes on: for "2-4,8", index 3 meets 8
    // first, then finds 2-4.
    ahead = true;
  }
  return ahead ? Selection::kPass : Selection::kStop;
}

uint32_t NextRangeStart(const Range* list, uint32_t index) {
  uint32_t next = kOpenEnd;
  for (const Range* r = list; r; r = r->next)
    if (r->firstIndex > index && r->firstIndex < next) next = r->firstIndex;
  return next;
}

void FreeRanges(RangeList list) {
  while (list) {
    // Read before the free, which ends the node's life.
    Range* next = list->next;
    std::free(list);
    list = next;
  }
}
