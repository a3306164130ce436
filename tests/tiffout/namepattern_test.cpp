// Output-name patterns: which texts are taken, and the names they give.
#include <gtest/gtest.h>

#include <string>

#include "namepattern.h"

TEST(NamePattern, AcceptedPatternsAndTheirNames) {
  struct Case {
    const char* pattern;
    uint32_t index;
    const char* name;
  };
  const Case cases[] = {
      {"p%04d.tif", 7, "p0007.tif"},
      {"%d", 0, "0"},
      {"%i.tif", 12, "12.tif"},
      {"%u", 4294967295u, "4294967295"},
      {"%x-%%", 255, "ff-%"},
      {"%#X", 255, "0XFF"},
      {"%o", 8, "10"},
      {"%-5d|", 3, "3    |"},
      {"%+d", 3, "+3"},
      {"% d", 3, " 3"},
      {"%.3d", 5, "005"},
      {"%.d", 0, ""},
      {"%8.3u", 5, "     005"},
      {"100%%_%d%%", 9, "100%_9%"},
      {"same.tif", 5, "same.tif"},
      {"", 5, ""},
      {"%%%%", 1, "%%"},
      {"%'d", 1234567, "1234567"},  // grouping: none in the C locale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_TRUE(IsIndexPattern(c.pattern));
    EXPECT_EQ(FormatIndex(c.pattern, c.index), c.name);
  }
}

TEST(NamePattern, ALongNameIsNotCut) {
  std::string pattern = std::string(5000, 'a') + "%0300d";
  ASSERT_TRUE(IsIndexPattern(pattern.c_str()));
  EXPECT_EQ(FormatIndex(pattern.c_str(), 1), std::string(5000, 'a') + std::string(299, '0') + "1");
}

TEST(NamePattern, RefusedPatterns) {
  const char* patterns[] = {"%d%d", "%d_%i", "%f",  "%s",  "%e.tif", "%ld",    "%hd", "%lld", "%zu",
                            "%*d",  "%.*d",  "%n",  "%c",  "%p",     "%",      "a%",  "%5",   "%-",
                            "%1$d", "%d%",   "%%%", "%Lf", "%jd",    "%.5.3d", "%a"};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    EXPECT_FALSE(IsIndexPattern(pattern));
  }
}

// printf counts a name in an int: a field it cannot count would leave the
// image without a name, so fields of 2^30 and beyond are refused.
TEST(NamePattern, FieldsPrintfCanCount) {
  for (const char* pattern :
       {"%1073741823d", "p%.1073741823x", "%01073741823u", "%.00001073741823d"}) {
    SCOPED_TRACE(pattern);
    EXPECT_TRUE(IsIndexPattern(pattern));
  }
  for (const char* pattern :
       {"%1073741824d", "p%.1073741824x", "%2147483648d", "a%99999999999d", "%.2147483648d",
        "%5.99999999999999999999999i", "%000001073741824o"}) {
    SCOPED_TRACE(pattern);
    EXPECT_FALSE(IsIndexPattern(pattern));
  }
}
