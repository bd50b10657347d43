/*
 * Runs the path functions over tables of inputs and expected results, the four parts of a split
 * compared one by one. The paths are only text, so no file needs to exist.
 */
#include "common/path.h"

#include <gtest/gtest.h>

namespace {

// The last three inputs carry a prefix already and must come back unchanged: taken for a share,
// "\\.\NUL" would become "\\?\UNC\.\NUL".
TEST(LongPathForm, MarksFullPathsAndShares) {
  struct {
    std::wstring_view full, long_form;
  } cases[] = {
      {L"C:\\deep\\board.pdf", L"\\\\?\\C:\\deep\\board.pdf"},
      {L"\\\\server\\share\\board.pdf", L"\\\\?\\UNC\\server\\share\\board.pdf"},
      {L"\\\\?\\C:\\board.pdf", L"\\\\?\\C:\\board.pdf"},
      {L"\\\\?\\UNC\\server\\x", L"\\\\?\\UNC\\server\\x"},
      {L"\\\\.\\NUL", L"\\\\.\\NUL"},
  };
  for (const auto& c : cases) EXPECT_TRUE(long_path_form(c.full) == c.long_form);
}

// In ".board" the only dot comes first, so the file name is empty and the whole is extension. In
// "1:board.pdf" and "ab:c.pdf" the colon does not follow a single letter, so it stays in the file
// name.
TEST(SplitPath, WindowsRules) {
  struct {
    std::string_view path, drive, directory, file_name, extension;
  } cases[] = {
      {"board.pdf", "", "", "board", ".pdf"},
      {"C:\\work\\board.pdf", "C:", "\\work\\", "board", ".pdf"},
      {"c:board.pdf", "c:", "", "board", ".pdf"},
      {"work/sub\\board.pdf", "", "work/sub\\", "board", ".pdf"},
      {"/abs/board", "", "/abs/", "board", ""},
      {"my.board.pdf", "", "", "my.board", ".pdf"},
      {"dir.x/board", "", "dir.x/", "board", ""},
      {".board", "", "", "", ".board"},
      {"board.", "", "", "board", "."},
      {"C:\\work\\", "C:", "\\work\\", "", ""},
      {"1:board.pdf", "", "", "1:board", ".pdf"},
      {"ab:c.pdf", "", "", "ab:c", ".pdf"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.file_name, c.file_name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

// An input of ".board" gives ".pty" alone, as its file name is empty; "my.board.pdf" loses only
// its last extension.
TEST(OutputName, FileNameWithTheNewExtensionInTheCurrentDirectory) {
  struct {
    std::string_view input, extension, output;
  } cases[] = {
      {"board.pdf", ".pty", "board.pty"},
      {"C:\\work\\board.pdf", ".pty", "board.pty"},
      {"board", ".pty", "board.pty"},
      {"my.board.pdf", ".pty", "my.board.pty"},
      {".board", ".pty", ".pty"},
      {"board.", ".pty", "board.pty"},
      {"../designs/board.pdf", ".pty", "board.pty"},
      {"board.pty", ".ssf", "board.ssf"},
      {"C:\\work\\board.pty", ".ssf", "board.ssf"},
      {"board.txt", ".ssf", "board.ssf"},
      {"my.board.pty", ".ssf", "my.board.ssf"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_name(c.input, c.extension), c.output) << c.input;
  // A name longer than MAX_PATH must come through uncut.
  std::string long_name(300, 'b');
  EXPECT_EQ(output_name("dir/" + long_name + ".pdf", ".pty"), long_name + ".pty");
}

}  // namespace
