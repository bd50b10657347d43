/*
 * Checks entry_of against a table of lines, and the header, comment line and warning against their
 * exact text, trailing spaces included.
 */
#include "builder/symbol_file.h"

#include <gtest/gtest.h>

namespace {

// A column ends at a space alone: the tab in "TAB\t1 tab.sym" stays in the name, and "BARE\n" is
// no entry. A "%" makes a comment only as the line's first byte, so "  %X" gives a pin type.
TEST(EntryOf, FirstColumnAfterLeadingSpaces) {
  struct {
    std::string_view line;
    bool entry;
    std::string_view pin_type, text;
  } cases[] = {
      {"RND60 1 rnd60.sym round\n", true, "RND60", "RND60 1 rnd60.sym round\n"},
      {"   1 0 one.sym\n", true, "1", "1 0 one.sym\n"},
      {"  %X 1 pct.sym\n", true, "%X", "%X 1 pct.sym\n"},
      {"\tT 1 tab.sym\n", true, "\tT", "\tT 1 tab.sym\n"},
      {"LAST 1 last.sym", true, "LAST", "LAST 1 last.sym"},
      {"% comment\n", false, "", ""},
      {"%X 1 not.sym\n", false, "", ""},
      {"\n", false, "", ""},
      {"    \n", false, "", ""},
      {"TAB\t1 tab.sym\n", true, "TAB\t1", "TAB\t1 tab.sym\n"},
      {"BARE\n", false, "", ""},
  };
  for (const auto& c : cases) {
    std::optional<Entry> entry = entry_of(c.line);
    ASSERT_EQ(entry.has_value(), c.entry) << c.line;
    // An empty optional must not be read, and its case has no views to compare.
    if (!entry) continue;
    EXPECT_EQ(entry->pin_type, c.pin_type) << c.line;
    EXPECT_EQ(entry->text, c.text) << c.line;
  }
}

TEST(LocalFile, FixedLines) {
  EXPECT_EQ(kLocalHeader,
            "% Local special symbol file\n"
            "% pin   \n"
            "% type  connect  filename       remarks          \n"
            "%------------------------------------------------\n");
  EXPECT_EQ(missing_comment("X7"), "% missing padstack for pintype X7  \n");
  EXPECT_EQ(missing_warning("X7"), "\n missing padstack for pintype X7  ! \n\a");
}

}  // namespace
