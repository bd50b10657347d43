// Quarnel run as a user runs it.
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using e2e::Case;
using e2e::crlf;
using e2e::Files;

const std::string kBanner = " Quarnel 2.6 - pin-type extractor \n";
const std::string kUsage = " Usage : Quarnel FileName[.pdf] <output.pty>\n";
const std::string kHeader = "%  PIN TYPE  \n";

std::string done(const std::string& name) { return "\nDone .. Outfile: " + name + " \n"; }

/// The pin-type file, as it lies on disk, for these names in this order.
std::string pin_type_file(const std::vector<std::string>& names) {
  std::string text = kHeader;
  for (const std::string& name : names) text += "  " + name + " \n";
  return crlf(text);
}

const std::string kWorkedExample =
    "{Pt RND60}\n{V 1}\n{IPT 7 C12 SQ40}\n{IPT A B \n   C D}\n{Pt A}{V B}\n";
const std::string kWorkedPinTypes =
    pin_type_file({"  1", "  7", "  A", "  B", "  C", "  D", "C12", "RND60", "SQ40"});

const std::string kMissing = "Can't open input file \n: No such file or directory\n";
const std::string kIsDesign = "Can't open output file \n: Output file is the design file\n";

/// A case with a design file of some megabytes, which is read by several threads at once
/// where the machine has the processors. It is mostly "{IPT " lists that go on over 211
/// lines, each line with a name of its own, so that wherever the file is cut into parts,
/// the cut falls inside a list. With `mark`, a Ctrl-Z stands after the first half of the
/// lines, and the names after it are not read.
Case large_design(const std::string& what, bool mark) {
  std::string design = "% a large design\r\n";
  std::set<std::string> names;
  constexpr int kLines = 400000, kList = 211;
  for (int line = 0; line < kLines; ++line) {
    if (mark && line == kLines / 2) design += "\x1a";
    const bool read = !mark || line < kLines / 2;
    const std::string n = std::to_string(100000 + line) + "_OF_A_LARGE_DESIGN";
    // Each line ending in one space is followed by more of its list.
    std::string name = "M" + n;
    if (line % kList == 0) {
      design += "{Pt P" + n + "} {At 1000 2000} {Layer TOP BOTTOM}\n";
      name = "P" + n;
    } else if (line % kList == 1) {
      design += "{IPT L" + n + " \n";
      name = "L" + n;
    } else if (line % kList == kList - 1) {
      design += "M" + n + "}\r\n";
    } else {
      design += " M" + n + " \r\n";
    }
    if (read) names.insert(name);
  }
  return {what,
          {{"big.pdf", design}},
          {"big.pdf"},
          0,
          kBanner + done("big.pty"),
          "",
          {{"big.pty", pin_type_file(std::vector<std::string>(names.begin(), names.end()))}}};
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"worked example",
       {{"board.pdf", kWorkedExample}},
       {"board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", kWorkedPinTypes}}},
      {"no arguments", {}, {}, 1, kBanner + kUsage, kMissing, {}},
      {"paths longer than 260 characters",
       {{e2e::kDeep + "/board.pdf", "{Pt X}\n"}},
       {"{WINDIR}\\" + e2e::kDeepWindows + "\\board.pdf",
        "{WINDIR}\\" + e2e::kDeepWindows + "\\board.pty"},
       0,
       kBanner + done("{WINDIR}\\" + e2e::kDeepWindows + "\\board.pty"),
       "",
       {{e2e::kDeep + "/board.pty", pin_type_file({"  X"})}},
       "",
       false,
       true},
      {"a byte-order mark is a byte like any other",
       {{"board.pdf",
         "\xEF\xBB\xBF{Pt A}\n{Pt \xEF\xBB\xBF}\n{V \xEF\xBB\xBF"
         "B}\n"}},
       {"board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  A",
                                     " \xEF\xBB\xBF"
                                     "B",
                                     "\xEF\xBB\xBF"})}}},
      {"design file missing", {}, {"nothere.pdf"}, 1, kBanner, kMissing, {}},
      {"design file in another directory",
       {{"designs/board.pdf", kWorkedExample}},
       {"designs/board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", kWorkedPinTypes}}},
      {"output named verbatim",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", "result"},
       0,
       kBanner + done("result"),
       "",
       {{"result", pin_type_file({"  X"})}}},
      {"extra arguments ignored",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", "a.pty", "b.pty"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  X"})}}},
      {"no extension",
       {{"board", "{Pt X}\n"}},
       {"board"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  X"})}}},
      {"name with two dots",
       {{"my.board.pdf", "{Pt X}\n"}},
       {"my.board.pdf"},
       0,
       kBanner + done("my.board.pty"),
       "",
       {{"my.board.pty", pin_type_file({"  X"})}}},
      {"name that is only an extension",
       {{".board", "{Pt X}\n"}},
       {".board"},
       0,
       kBanner + done(".pty"),
       "",
       {{".pty", pin_type_file({"  X"})}}},
      // Windows drops a name's final dot, so there this file cannot be named.
      {"name ending in a dot",
       {{"board.", "{Pt X}\n"}},
       {"board."},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  X"})}},
       "",
       true},
      // Split by the Windows rules on every system, so these names are files of the
      // current directory here.
      {"backslash separates directories",
       {{"designs\\board.pdf", "{Pt X}\n"}},
       {"designs\\board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  X"})}},
       "",
       true},
      {"drive letter dropped",
       {{"C:board.pdf", "{Pt X}\n"}},
       {"C:board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  X"})}},
       "",
       true},
      // The same paths where they are paths.
      {"backslash directories on Windows",
       {{"designs/board.pdf", "{Pt X}\n"}},
       {"designs\\board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  X"})}},
       "",
       false,
       true},
      {"drive and directories on Windows",
       {{"designs/sub/my.board.pdf", "{Pt X}\n"}},
       {std::string(e2e::kWindowsWorkDir) + "\\designs\\sub\\my.board.pdf"},
       0,
       kBanner + done("my.board.pty"),
       "",
       {{"my.board.pty", pin_type_file({"  X"})}},
       "",
       false,
       true},
      {"output given with drive and backslashes on Windows",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", std::string(e2e::kWindowsWorkDir) + "\\out\\x.pty"},
       0,
       kBanner + done(std::string(e2e::kWindowsWorkDir) + "\\out\\x.pty"),
       "",
       {{"out/x.pty", pin_type_file({"  X"})}},
       "mkdir out",
       false,
       true},
      {"no record tags",
       {{"board.pdf", "{Board\n {Net 1 2}\n}\n"}},
       {"board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({})}}},
      {"empty design file",
       {{"board.pdf", ""}},
       {"board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({})}}},
      {"carriage returns dropped, Ctrl-Z ends the file",
       {{"board.pdf", "{Pt A}\r\n{V 2\r}\r\n{IPT B \r\n C}\r\n\x1a{Pt LOST}\r\n"}},
       {"board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  2", "  A", "  B", "  C"})}}},
      {"duplicates written once, byte order",
       {{"board.pdf",
         "{Pt b}\n{Pt B}\n{Pt b}\n{V 10}\n"
         "{Pt 123}\n{V 123}\n{Pt \xe9}\n"}},
       {"board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  B", "  b", "  \xe9", " 10", " 123", "123"})}}},
      {"last line without line break",
       {{"board.pdf", "{Pt Z}\n{IPT A B}"}},
       {"board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  A", "  B", "  Z"})}}},
      {"long line scanned whole",
       {{"board.pdf", std::string(300, '.') + "{Pt FAR}" + std::string(300, '.') + "\n"}},
       {"board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"FAR"})}}},
      {"long names",
       {{"d/" + std::string(150, 'n') + ".pdf", "{Pt X}\n"}},
       {"d/" + std::string(150, 'n') + ".pdf"},
       0,
       kBanner + done(std::string(150, 'n') + ".pty"),
       "",
       {{std::string(150, 'n') + ".pty", pin_type_file({"  X"})}}},
      // The output is never the design file.
      {"formed output name is the design file",
       {{"board.pty", "{Pt X}\n"}},
       {"board.pty"},
       2,
       kBanner,
       kIsDesign,
       {}},
      {"given output name is the design file",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", "board.pdf"},
       2,
       kBanner,
       kIsDesign,
       {}},
      {"given output is the design file by another path",
       {{"d/board.pdf", "{Pt X}\n"}},
       {"d/board.pdf", "./d/../d/board.pdf"},
       2,
       kBanner,
       kIsDesign,
       {}},
      {"output is a hard link to the design file",
       {{"board.pdf", "{Pt X}\n"}, {"board.pty", "{Pt X}\n"}},
       {"board.pdf"},
       2,
       kBanner,
       kIsDesign,
       {},
       "rm board.pty && ln board.pdf board.pty"},
      {"output is a symbolic link to the design file",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf"},
       2,
       kBanner,
       kIsDesign,
       {},
       "ln -s board.pdf board.pty",
       true},
      // Written in place: what is not a regular file, and a file of several names, which a
      // new file would cut off from its other names.
      {"output is a device",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", "/dev/null"},
       0,
       kBanner + done("/dev/null"),
       "",
       {},
       "",
       true},
      {"output is the NUL device on Windows",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", "NUL"},
       0,
       kBanner + done("NUL"),
       "",
       {},
       "",
       false,
       true},
      {"output with a second name is written in place",
       {{"board.pdf", "{Pt X}\n"}, {"board.pty", "earlier\n"}},
       {"board.pdf"},
       0,
       kBanner + done("board.pty"),
       "",
       {{"board.pty", pin_type_file({"  X"})}, {"also.pty", pin_type_file({"  X"})}},
       "ln board.pty also.pty"},
      // Errors of the system.
      {"design file is a directory",
       {},
       {"dir.pdf"},
       1,
       kBanner,
       "Can't open input file \n: " + e2e::directory_error() + "\n",
       {},
       "mkdir dir.pdf"},
      {"output cannot be created",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", "no/such/out.pty"},
       2,
       kBanner,
       "Can't open output file \n: No such file or directory\n",
       {}},
      // A name the system cannot hold is refused before the work.
      {"an output name longer than a file system takes",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", std::string(256, 'n')},
       2,
       kBanner,
       "Can't open output file \n: File name too long\n",
       {}},
      {"an empty output name",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", ""},
       2,
       kBanner,
       "Can't open output file \n: No such file or directory\n",
       {}},
      {"an output name with a character Windows refuses",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", "a?b.pty"},
       2,
       kBanner,
       "Can't open output file \n: Invalid argument\n",
       {},
       "",
       false,
       true},
      {"output cannot be written",
       {{"board.pdf", "{Pt X}\n"}},
       {"board.pdf", "/dev/full"},
       2,
       kBanner,
       "Can't write output file \n: No space left on device\n",
       {},
       "",
       true},
      {"design file cannot be read",
       {},
       {"/proc/self/mem"},
       1,
       kBanner,
       "Can't read input file \n: Input/output error\n",
       {},
       "",
       true},
      // Help and version.
      {"version", {}, {"--version"}, 0, kBanner, "", {}},
      large_design("a large design file", false),
      large_design("a large design file ended by a Ctrl-Z", true),
  };
  return all;
}

TEST(Quarnel, Cases) { e2e::check_cases(e2e::quarnel(), cases()); }

TEST(Quarnel, HelpDescribesTheCommandLine) { e2e::check_help(e2e::quarnel(), kBanner + kUsage); }

TEST(Quarnel, ALongLineIsReadInBoundedMemory) {
  // Only what can become a name is held of a line: before a tag the few bytes where one
  // may begin, after the records' end nothing. Natively the line is of 200 MB and the
  // address space of 64 MiB; under an emulator, or with the sanitizers, the line is
  // shorter and the space unbounded.
  const bool limited = !e2e::on_windows() && !std::getenv("E2E_NO_MEMORY_LIMIT");
  const std::size_t half = limited ? 100 << 20 : 4 << 20;
  e2e::WorkDir dir;
  dir.write("board.pdf", "{V 1}\n{Pt A}" + std::string(half, 'x') + "{Pt B}" +
                             std::string(half, ' ') + "{Pt C}\r\n{IPT D E}\n");
  const e2e::Outcome got =
      dir.run(e2e::quarnel(), {"board.pdf"}, limited ? "ulimit -v 65536;" : "");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, e2e::console(kBanner + done("board.pty")));
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(dir.files()["board.pty"], pin_type_file({"  1", "  A", "  D", "  E"}));
}

TEST(Quarnel, LongLinesOfSpacesGiveTheirNames) {
  // Megabytes of spaces that end names, or follow one another, in each kind of record.
  std::string words;
  for (int i = 0; i < 700000; ++i) words += "AB ";
  const std::string spaces(4800000, ' ');
  const struct {
    std::string line;
    std::vector<std::string> names;
  } cases[] = {
      {"{V " + words + "}\n", {"   "}},
      {"{V " + words + "CD}\n", {" CD"}},
      {"{IPT A" + spaces + "B}\n", {"  A", "  B"}},
      {"{IPT \n" + spaces + "\n", {"   "}},
      {"{IPT " + words + "\n" + spaces + "C}\n", {"  C", " AB"}},
  };
  for (const auto& c : cases) {
    e2e::WorkDir dir;
    dir.write("board.pdf", c.line);
    const e2e::Outcome got = dir.run(e2e::quarnel(), {"board.pdf"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(dir.files()["board.pty"], pin_type_file(c.names)) << c.line.substr(0, 12);
  }
}

/// What a terminal shows of `shown`: the text, without the carriage returns and the
/// escape sequences of a console drawn on it, nor the spaces that end a line, which such
/// a console does not draw.
std::string as_seen(const std::string& shown) {
  std::string text;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (shown[at] == '\r') continue;
    if (shown[at] == '\x1b' && at + 1 < shown.size() && shown[at + 1] == '[') {
      at += 2;
      while (at < shown.size() && !std::isalpha(static_cast<unsigned char>(shown[at]))) ++at;
      continue;
    }
    if (shown[at] == '\n')
      while (!text.empty() && text.back() == ' ') text.pop_back();
    text.push_back(shown[at]);
  }
  return text;
}

TEST(Quarnel, NamesOutsideAsciiShowAsTypedOnAConsole) {
  // A Windows build run through a pseudo-terminal, which Wine takes for a console: the
  // closing line shows the name as typed, and an error report reads as it reads redirected.
  // Redirected, the output holds the name's bytes as UTF-8.
  if (!e2e::on_windows()) GTEST_SKIP() << "a Windows console";
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script";
  for (const std::string name : {"\xC3\x9C"
                                 "berplatine",
                                 "\xE7\x94\xB5\xE8\xB7\xAF\xE6\x9D\xBF"}) {
    e2e::WorkDir dir;
    dir.write(name + ".pdf", "{Pt A}\n");
    auto on_console = [&](const std::string& design) {
      return as_seen(
          dir.run("script", {"-qec", e2e::quarnel() + " " + e2e::shell_quote(design), "/dev/null"})
              .out);
    };
    const std::string done_shown = on_console(name + ".pdf");
    EXPECT_NE(done_shown.find("Done .. Outfile: " + name + ".pty"), std::string::npos)
        << done_shown;
    const std::string error_shown = on_console("no " + name + ".pdf");
    EXPECT_NE(error_shown.find("Can't open input file\n: No such file or directory"),
              std::string::npos)
        << error_shown;
    const e2e::Outcome redirected = dir.run(e2e::quarnel(), {name + ".pdf"});
    EXPECT_EQ(redirected.out, e2e::console(kBanner + done(name + ".pty")));
    EXPECT_EQ(dir.files()[name + ".pty"], pin_type_file({"  A"}));
  }
}

TEST(Quarnel, RunningOutOfMemoryEndsWithAMessage) {
  if (e2e::on_windows() || std::getenv("E2E_NO_MEMORY_LIMIT")) GTEST_SKIP();
  // One line of 64 MiB must be held whole; 32 MiB of address space cannot hold it.
  e2e::WorkDir dir;
  dir.write("board.pdf", "{Pt " + std::string(64 << 20, 'x') + "}\n");
  e2e::Outcome got = dir.run(e2e::quarnel(), {"board.pdf"}, "ulimit -v 32768;");
  EXPECT_EQ(got.status, 3);
  EXPECT_EQ(got.out, kBanner);
  EXPECT_EQ(got.err, "Out of memory\n");
}

}  // namespace
