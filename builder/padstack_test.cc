/*
 * Checks the lookup of pin types in a global symbol file, from the helpers that take one line
 * apart up to the whole local text. The index tests keep one order: want() for the names, then
 * index() over the text with a crew or null, then entries(), local() or missing(). Most of the
 * lookups are repeated for each member of crews(), so a result that hung on where the text is
 * split would show. The crews are shared between tests, while each index is built afresh.
 */
#include "builder/padstack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(PinTypeFile, HeaderIsKnownByItsFirstTwelveCharacters) {
  EXPECT_TRUE(is_pin_type_header("%  PIN TYPE  \n"));
  EXPECT_TRUE(is_pin_type_header("%  PIN TYPE x"));
  // Eleven characters, one short of what is compared, so this is no header although all of it
  // agrees.
  EXPECT_FALSE(is_pin_type_header("%  PIN TYPE"));
  EXPECT_FALSE(is_pin_type_header("% PIN TYPE  \n"));
  EXPECT_FALSE(is_pin_type_header("%  pin type  \n"));
}

// Only the space character is skipped, so a tab belongs to the name: "  \tT \n" gives "\tT". A
// line feed ends a name as a space does, which is why a blank line gives an empty one.
TEST(PinTypeName, FromTheFirstNonSpaceToTheNextSpace) {
  struct {
    std::string_view line, name;
  } cases[] = {
      {"  RND60 \n", "RND60"},  {"    7 \n", "7"}, {"  X", "X"},
      {"  X\n", "X"},           {"A B \n", "A"},   {"\n", ""},
      {"     \n", ""},          {"", ""},          {"  \tT \n", "\tT"},
      {"%  PIN TYPE  \n", "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(pin_type_name(c.line), c.name) << c.line;
}

// A % makes a comment only as the very first character; after spaces it begins a pin type, as in "
// %X 1 pct.sym". BARE has no space after its column, so no key could match it and it is no entry.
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
    // A line that rightly gives no entry has no fields to compare, and reading an empty optional
    // is undefined.
    if (!entry) continue;
    EXPECT_EQ(entry->pin_type, c.pin_type) << c.line;
    EXPECT_EQ(entry->text, c.text) << c.line;
  }
}

/// No crew, and crews of one to three helpers: each lookup is tried with each, so that
/// the texts are read in one to four parts.
const std::vector<Crew*>& crews() {
  // Made at the first call and kept to the end of the program, so the pointers in the list stay
  // good for every test that walks it.
  static Crew one(1), two(2), three(3);
  static const std::vector<Crew*> all{nullptr, &one, &two, &three};
  return all;
}

std::string parts_of(const Crew* crew) {
  // A null crew has no size to ask for; the text is then read in one part.
  return " in " + std::to_string(crew ? crew->size() : 1) + " parts";
}

TEST(SplitLines, WholeLinesOfAboutTheSameSize) {
  struct {
    std::string_view text;
    std::size_t parts;
    std::vector<std::string_view> split;
  } cases[] = {
      {"", 3, {""}},
      {"abc", 3, {"abc"}},
      {"a\nb\nc\n", 1, {"a\nb\nc\n"}},
      {"a\nb\nc\n", 3, {"a\n", "b\n", "c\n"}},
      {"a\nb\nc", 3, {"a\n", "b\n", "c"}},
      {"a\nb\nc\n", 10, {"a\n", "b\n", "c\n"}},
      {"aaaaaaaa\nb\nc\n", 3, {"aaaaaaaa\n", "b\n", "c\n"}},
      {"aaaaaaaa\nbbbbbbbb\nc\n", 2, {"aaaaaaaa\nbbbbbbbb\n", "c\n"}},
      {"a\nb\nccccccccccc\n", 2, {"a\nb\nccccccccccc\n"}},
      {"a\nbbbb\ncc\ndddd\n", 2, {"a\nbbbb\n", "cc\ndddd\n"}},
      {"\n\n\n\n", 2, {"\n\n", "\n\n"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_lines(c.text, c.parts), c.split)
        << testing::PrintToString(c.text) << " in " << c.parts;
}

TEST(GlobalIndex, KeepsTheFileOrderAcrossParts) {
  // Entries of A and B in turn, some longer than others, and comment lines: A's entries
  // fall into every part.
  std::string global;
  std::vector<std::string> a_entries, b_entries;
  for (int i = 0; i < 300; ++i) {
    // The run of 0 to 6 letters varies the length: 8 gives "A 8a a.sym".
    const std::string a = "A " + std::to_string(i) + std::string(i % 7, 'a') + " a.sym\n";
    const std::string b = "B " + std::to_string(i) + " b.sym\n";
    global += a + (i % 5 == 0 ? "% comment\n\n" : "") + b;
    a_entries.push_back(a);
    if (i % 3 == 0) b_entries.push_back(b);
    // The B line was appended last, so its start lies b.size() before the end. The % put there
    // turns it into a comment, which leaves B 100 entries of the 300 lines: those where i is a
    // multiple of 3.
    if (i % 3 != 0) global.insert(global.size() - b.size(), "%");
  }
  for (Crew* crew : crews()) {
    GlobalIndex index;
    // Asked for in another order than the file has them, and C has no line at all: entries() goes
    // by the name, and what was not found gives an empty list.
    index.want("B");
    index.want("A");
    index.want("C");
    index.index(global, crew);
    EXPECT_EQ(index.entries("A"), a_entries) << parts_of(crew);
    EXPECT_EQ(index.entries("B"), b_entries) << parts_of(crew);
    EXPECT_TRUE(index.entries("C").empty()) << parts_of(crew);
  }
}

// "A1\t3" is a first column of its own and not A1, and the bare A1 has no space after it. The last
// line lacks a line feed, yet its entry is expected with one.
TEST(GlobalIndex, KeepsEveryEntryOfTheWantedPinTypesInFileOrder) {
  const std::string global =
      "% global special symbol file\n"
      "\n"
      "A1 1 a1.sym first\n"
      "A10 1 a10.sym\n"
      "   A1 2 a1b.sym second\n"
      "B 1 b.sym\n"
      "A1\t3 a1t.sym\n"
      "A1\n"
      "% A1 4 commented.sym\n"
      "A1 5 a1c.sym third";
  using Entries = std::vector<std::string>;
  for (Crew* crew : crews()) {
    GlobalIndex index;
    // A and a1 try a mere prefix and the other case, and % the comment lines. A1 is asked for
    // twice, which must not double its entries.
    for (const char* name : {"A1", "A10", "A", "a1", "%", "A1"}) index.want(name);
    index.index(global, crew);
    EXPECT_EQ(index.entries("A1"),
              (Entries{"A1 1 a1.sym first\n", "A1 2 a1b.sym second\n", "A1 5 a1c.sym third\n"}))
        << parts_of(crew);
    EXPECT_EQ(index.entries("A10"), Entries{"A10 1 a10.sym\n"}) << parts_of(crew);
    EXPECT_EQ(index.entries("A"), Entries{}) << parts_of(crew);
    EXPECT_EQ(index.entries("a1"), Entries{}) << parts_of(crew);
    EXPECT_EQ(index.entries("%"), Entries{}) << parts_of(crew);
    EXPECT_EQ(index.entries("B"), Entries{}) << "B was not asked for" << parts_of(crew);
  }
}

TEST(GlobalIndex, CopiesLongEntriesInPieces) {
  for (std::uint32_t piece : {1u, 2u, 3u, 7u, 100u}) {
    for (Crew* crew : crews()) {
      // The piece sizes run from 1 to 100 while the whole text has 36 characters; the entries must
      // not depend on them, nor may the carriage return in the middle line survive.
      GlobalIndex index(piece);
      index.want("A");
      index.want("B");
      index.index("A 1 a.sym\nB 2 b.sym long\r\nA 3 c.sym\n", crew);
      EXPECT_EQ(index.entries("A"), (std::vector<std::string>{"A 1 a.sym\n", "A 3 c.sym\n"}))
          << piece << parts_of(crew);
      EXPECT_EQ(index.entries("B"), (std::vector<std::string>{"B 2 b.sym long\n"}))
          << piece << parts_of(crew);
    }
  }
}

TEST(GlobalIndex, NumbersEachNameOnce) {
  GlobalIndex index;
  EXPECT_EQ(index.want("A"), 0u);
  EXPECT_EQ(index.want("B"), 1u);
  EXPECT_EQ(index.want("A"), 0u);
}

// The global file as stored, read as the text layer reads it: carriage returns dropped
// wherever they stand, the text ended by the first Ctrl-Z. Each file is tried with lines
// before it, so that every byte falls once in the 32-byte steps and once in the last bytes.
TEST(GlobalIndex, ReadsTheStoredFileAsText) {
  // A line is judged once its carriage returns are gone: "\r%A 1 a.sym" is a comment. An entry
  // ended by the Ctrl-Z still gets a line feed. The literal that begins with Ctrl-Z is in two
  // pieces because the A would otherwise be read as a further hex digit.
  struct {
    std::string_view stored;
    std::vector<std::string> a_entries;
  } cases[] = {
      {"A 1 a.sym\r\nA 2 b.sym\r\n", {"A 1 a.sym\n", "A 2 b.sym\n"}},
      {"A 1 a.sym\r\nA 2 b.sym\r", {"A 1 a.sym\n", "A 2 b.sym\n"}},
      {"A 1 a.sym\r\r\n", {"A 1 a.sym\n"}},
      {"A 1\ra.sym\n", {"A 1a.sym\n"}},
      {"A\r 1 a.sym\n", {"A 1 a.sym\n"}},
      {"\rA 1 a.sym\n", {"A 1 a.sym\n"}},
      {"\r\n\r\n%\r\nA 1 a.sym\r\n", {"A 1 a.sym\n"}},
      {"\r%A 1 a.sym\n", {}},
      {"A 1 a.sym\nA 2 b.sym\x1a\nA 3 c.sym\n", {"A 1 a.sym\n", "A 2 b.sym\n"}},
      {"A 1 a.sym\r\x1a\nA 3 c.sym\n", {"A 1 a.sym\n"}},
      {"A 1 a.sym\n\x1a\rA 3 c.sym\n", {"A 1 a.sym\n"}},
      {"\x1a"
       "A 1 a.sym\n",
       {}},
      {"A 1 a.sym\x1a\x1a", {"A 1 a.sym\n"}},
      // A Ctrl-Z in one part, a carriage return inside a line in a later one.
      {"A 1 a.sym\n\x1a\nA 2 b.sym\nA 3 c.sym\nA\r 4 d.sym\n", {"A 1 a.sym\n"}},
      {"A 1 a.sym\nA\r 2 b.sym\nA 3 c.sym\nA 4 d.sym\n\x1a\nA 5 e.sym\n",
       {"A 1 a.sym\n", "A 2 b.sym\n", "A 3 c.sym\n", "A 4 d.sym\n"}},
  };
  for (const auto& c : cases) {
    for (std::size_t before : {0, 1, 20, 31, 32, 33, 63, 64, 65, 100}) {
      std::string padding;
      // Lines of at most nine bytes: 20 is made of 9, 9 and 2. They hold no space, so none is an
      // entry, and the last ends in a line feed, so the case starts a line of its own.
      while (padding.size() < before)
        padding += std::string(std::min<std::size_t>(before - padding.size(), 9) - 1, 'x') + "\n";
      padding.resize(before);
      if (!padding.empty()) padding.back() = '\n';
      const std::string stored = padding + std::string(c.stored);
      for (Crew* crew : crews()) {
        GlobalIndex index;
        index.want("A");
        index.index(stored, crew);
        EXPECT_EQ(index.entries("A"), c.a_entries)
            << testing::PrintToString(stored) << parts_of(crew);
      }
    }
  }
}

// Only the first header counts as one: a second gives the name %. Blank lines give no name,
// repeated names are kept, and a file without the header gives none but still reads as a success.
TEST(ReadPinTypes, NamesAfterTheHeaderInOrder) {
  struct {
    std::string_view file;
    std::vector<std::string> names;
  } cases[] = {
      {"%  PIN TYPE  \n    1 \n  A1 \n  A1 \n", {"1", "A1", "A1"}},
      {"before\n%  PIN TYPE  \n  X\n     \n\n  %P \n  LAST", {"X", "%P", "LAST"}},
      {"%  PIN TYPE  \n%  PIN TYPE  \n", {"%"}},
      {"    1 \n  A1 \n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    StringSource source(c.file);
    TextReader reader(source);
    std::vector<std::string> names;
    EXPECT_TRUE(read_pin_types(reader, [&](std::string_view name) { names.emplace_back(name); }));
    EXPECT_EQ(names, c.names) << c.file;
  }
}

TEST(LocalFile, FixedLines) {
  EXPECT_EQ(kLocalHeader,
            "% Local special symbol file\n"
            "% pin   \n"
            "% type  connect  filename       remarks          \n"
            "%------------------------------------------------\n");
  // The space at the end keeps X7 from matching an entry of X70.
  EXPECT_EQ(lookup_key("X7"), "X7 ");
  EXPECT_EQ(missing_comment("X7"), "% missing padstack for pintype X7  \n");
  EXPECT_EQ(missing_warning("X7"), "\n missing padstack for pintype X7  ! \n\a");
}

TEST(GlobalIndex, TheLocalFileHasTheEntriesOrTheMissingCommentInTheOrderAskedFor) {
  // `missing` holds places in the list asked for, not the numbers want() gives: with C, A, C, A, C
  // it is 0, 2 and 4, though C has one number. A name asked for again has its entries, or its
  // comment, written again.
  struct {
    std::vector<std::string> names;
    std::string_view local;
    std::vector<std::size_t> missing;
  } cases[] = {
      {{"A", "B", "C"},
       "A 1 a.sym\nA 2 a2.sym\nB 1 b.sym\n% missing padstack for pintype C  \n",
       {2}},
      {{"C", "B", "A", "B"},
       "% missing padstack for pintype C  \nB 1 b.sym\nA 1 a.sym\nA 2 a2.sym\nB 1 b.sym\n",
       {0}},
      {{"A", "C", "D", "B", "E"},
       "A 1 a.sym\nA 2 a2.sym\n% missing padstack for pintype C  \n"
       "% missing padstack for pintype D  \nB 1 b.sym\n% missing padstack for pintype E  \n",
       {1, 2, 4}},
      {{"B", "B", "A", "A"},
       "B 1 b.sym\nB 1 b.sym\nA 1 a.sym\nA 2 a2.sym\nA 1 a.sym\nA 2 a2.sym\n",
       {}},
      {{"C", "A", "C", "A", "C"},
       "% missing padstack for pintype C  \nA 1 a.sym\nA 2 a2.sym\n"
       "% missing padstack for pintype C  \nA 1 a.sym\nA 2 a2.sym\n"
       "% missing padstack for pintype C  \n",
       {0, 2, 4}},
      {{}, "", {}},
  };
  for (const auto& c : cases) {
    for (Crew* crew : crews()) {
      GlobalIndex index;
      for (const std::string& name : c.names) index.want(name);
      index.index("A 1 a.sym\n  A 2 a2.sym\nB 1 b.sym", crew);
      std::string expected;
      // The cases are written as plain text, while local() is compared in the encoded form.
      encode_text(c.local, expected);
      EXPECT_EQ(index.local(), expected) << c.local << parts_of(crew);
      EXPECT_EQ(index.missing(), c.missing) << c.local << parts_of(crew);
    }
  }
}

}  // namespace
