#include "common/pin_type_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_streams.h"

namespace {

TEST(PinTypeFile, LineFormat) {
  EXPECT_EQ(kPinTypeHeader, "%  PIN TYPE  \n");
  EXPECT_EQ(pin_type_line("  7"), "    7 \n");
  EXPECT_EQ(pin_type_line("SQ40"), "  SQ40 \n");
}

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
    std::vector<std::string> names;
    int error = 0;
    EXPECT_TRUE(read_pin_types(
        source, [&](std::string_view name) { names.emplace_back(name); }, error));
    EXPECT_EQ(names, c.names) << c.file;
  }
}

}  // namespace
