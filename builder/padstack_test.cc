#include "builder/padstack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PinTypeFile, HeaderIsKnownByItsFirstTwelveCharacters) {
  EXPECT_TRUE(is_pin_type_header("%  PIN TYPE  \n"));
  EXPECT_TRUE(is_pin_type_header("%  PIN TYPE x"));
  EXPECT_FALSE(is_pin_type_header("%  PIN TYPE"));
  EXPECT_FALSE(is_pin_type_header("% PIN TYPE  \n"));
  EXPECT_FALSE(is_pin_type_header("%  pin type  \n"));
}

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
    if (!entry) continue;
    EXPECT_EQ(entry->pin_type, c.pin_type) << c.line;
    EXPECT_EQ(entry->text, c.text) << c.line;
  }
}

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
  // However the file is cut into runs of whole lines.
  for (std::size_t cut : {std::size_t{0}, global.find("B 1"), global.find("A1 5")}) {
    GlobalIndex index;
    for (const char* name : {"A1", "A10", "A", "a1", "%", "A1"}) index.want(name);
    index.add(std::string_view(global).substr(0, cut));
    index.add(std::string_view(global).substr(cut));
    index.finish();
    EXPECT_EQ(index.entries("A1"),
              (Entries{"A1 1 a1.sym first\n", "A1 2 a1b.sym second\n", "A1 5 a1c.sym third\n"}));
    EXPECT_EQ(index.entries("A10"), Entries{"A10 1 a10.sym\n"});
    EXPECT_EQ(index.entries("A"), Entries{});
    EXPECT_EQ(index.entries("a1"), Entries{});
    EXPECT_EQ(index.entries("%"), Entries{});
    EXPECT_EQ(index.entries("B"), Entries{}) << "B was not asked for";
  }
}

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
    EXPECT_TRUE(read_pin_types(reader, names));
    EXPECT_EQ(names, c.names) << c.file;
  }
}

TEST(LocalFile, FixedLines) {
  EXPECT_EQ(kLocalHeader,
            "% Local special symbol file\n"
            "% pin   \n"
            "% type  connect  filename       remarks          \n"
            "%------------------------------------------------\n");
  EXPECT_EQ(lookup_key("X7"), "X7 ");
  EXPECT_EQ(missing_comment("X7"), "% missing padstack for pintype X7  \n");
  EXPECT_EQ(missing_warning("X7"), "\n missing padstack for pintype X7  ! \n\a");
}

}  // namespace

namespace {

TEST(WritePadstacks, TheEntriesOrTheMissingComment) {
  GlobalIndex index;
  for (const char* name : {"A", "B", "C"}) index.want(name);
  index.add("A 1 a.sym\n  A 2 a2.sym\nB 1 b.sym");
  index.finish();
  struct {
    std::string_view name;
    bool found;
    std::string_view local;
  } cases[] = {
      {"A", true, "A 1 a.sym\nA 2 a2.sym\n"},
      {"B", true, "B 1 b.sym\n"},
      {"C", false, "% missing padstack for pintype C  \n"},
      {"D", false, "% missing padstack for pintype D  \n"},
  };
  for (const auto& c : cases) {
    StringSink sink;
    TextWriter local(sink);
    EXPECT_EQ(write_padstacks(c.name, index, local), c.found) << c.name;
    int error = 0;
    ASSERT_TRUE(local.flush(error));
    std::string expected;
    encode_text(c.local, expected);
    EXPECT_EQ(sink.bytes, expected) << c.name;
  }
}

}  // namespace
