#include "builder/pin_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_streams.h"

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

/// The names read_pin_types() hands out for `file`.
std::vector<std::string> names_in(std::string_view file) {
  StringSource source(file);
  std::vector<std::string> names;
  int error = 0;
  EXPECT_TRUE(read_pin_types(
      source, [&](std::string_view name) { names.emplace_back(name); }, error));
  return names;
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
  for (const auto& c : cases) EXPECT_EQ(names_in(c.file), c.names) << c.file;
}

TEST(ReadPinTypes, ReadsTheFileAsText) {
  // Carriage returns are dropped wherever they stand, the first Ctrl-Z ends the file, and
  // a byte-order mark before the header is passed over.
  struct {
    std::string_view file;
    std::vector<std::string> names;
  } cases[] = {
      {"%  PIN TYPE  \r\n  A1 \r\n  B2\r\n", {"A1", "B2"}},
      {"\xEF\xBB\xBF%  PIN TYPE  \r\n  C \r\n", {"C"}},
      {"%  PIN\r TYPE  \n  A\rB \r\n \r  D\r\r\n\r\r\n", {"AB", "D"}},
      {"%  PIN TYPE  \r\n  E \r\n\x1a  F \r\n", {"E"}},
      {"%  PIN TYPE  \r\n  G\r", {"G"}},
      {"%  PIN TYPE  \n  H \n\r\r", {"H"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_in(c.file), c.names) << c.file;

  // Long enough to be searched many bytes at a time: carriage returns before line feeds,
  // inside names, among the spaces before them and in lines of their own, at every place.
  std::string file = "%  PIN TYPE  \r\n";
  for (int i = 0; i < 300; ++i) {
    std::string line = "  N" + std::to_string(i) + std::string(i % 37, 'x') + " \n";
    if (i % 3 == 0) line.insert(line.size() - 1, "\r");
    if (i % 5 == 0) line.insert(static_cast<std::size_t>(i) % line.size(), "\r");
    if (i % 7 == 0) line += "\r\n";
    file += line;
  }
  std::string decoded = file;
  bool ended = false;
  decoded.resize(decode_text(decoded.data(), decoded.size(), ended));
  EXPECT_EQ(decoded.find('\r'), std::string::npos);
  EXPECT_EQ(names_in(file), names_in(decoded));
  EXPECT_EQ(names_in(file).size(), 300u);
}

TEST(ReadPinTypes, ReadsTheWholeFileWhateverSizeItWasOpenedAt) {
  // A file read in chunks of the size it had when opened: it may have grown or shrunk
  // since.
  class OpenedAt : public StringSource {
   public:
    OpenedAt(std::string_view bytes, std::size_t size) : StringSource(bytes), size_(size) {}
    std::size_t size_hint() const override { return size_; }

   private:
    std::size_t size_;
  };
  std::string file = "%  PIN TYPE  \r\n";
  for (int i = 0; i < 3000; ++i) file += "  P" + std::to_string(i * 7) + " \r\n";
  const std::vector<std::string> all = names_in(file);
  ASSERT_EQ(all.size(), 3000u);
  for (std::size_t size : {std::size_t{1}, std::size_t{5000}, file.size() - 1, file.size(),
                           file.size() * 3, std::size_t{1} << 20}) {
    OpenedAt source(file, size);
    std::vector<std::string> names;
    int error = 0;
    EXPECT_TRUE(read_pin_types(
        source, [&](std::string_view name) { names.emplace_back(name); }, error));
    EXPECT_EQ(names, all) << size;
  }
}

}  // namespace

TEST(ReadPinTypes, ALineLongerThanIsHeldGivesWhatTheWholeLineGives) {
  // Lines read in parts of a few bytes: before the header, the header itself, names
  // after leading spaces, after a name, carriage returns anywhere, a last line without its
  // line feed, a byte-order mark at the start.
  const std::string files[] = {
      "junk junk junk junk\n%  PIN TYPE  and more after it\r\n  A1 and the rest of it\n"
      "                 B2\r\n  \r\r  C\r3 x\r\n          \n  LONGER_THAN_A_PART",
      "\xEF\xBB\xBF%  PIN TYPE     \r\n  D \n",
      "\xEF\r\xBB\xBF%  PIN TYPE  \n  E \n",
      "%  PIN TYPE\r\n  F \n%  PIN TYPE  \n" + std::string(100, ' ') + "G" + std::string(50, 'g') +
          " " + std::string(100, 'x') + "\n  H",
      "%  PIN TYPE  \n" + std::string(40, '\r') + "  I\r\n\r\r\r\r\r\r\r\r\r\r\r\r",
  };
  for (const std::string& file : files) {
    const std::vector<std::string> whole = names_in(file);
    EXPECT_FALSE(whole.empty()) << file;
    for (std::size_t longest : {1, 2, 3, 5, 8, 13, 64}) {
      StringSource source(file, 7);
      std::vector<std::string> names;
      int error = 0;
      EXPECT_TRUE(read_pin_types(
          source, [&](std::string_view name) { names.emplace_back(name); }, error, longest));
      EXPECT_EQ(names, whole) << testing::PrintToString(file) << " in parts of " << longest;
    }
  }
}
