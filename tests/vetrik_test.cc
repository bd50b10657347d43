// Vetrik run as a user runs it.
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using e2e::Case;
using e2e::crlf;
using e2e::Files;

// Printed to stdout first in every case below, failed runs and --version included, so each
// expected output starts with it.
const std::string kBanner = " Vetrik ver 1.6 - special symbol file builder \n";
// Expected on stdout right after the banner when fewer than two arguments are given. Such a run
// also puts kMissing on stderr and ends with status 1.
const std::string kUsage = " Usage : Vetrik FileName.pty Global.ssf <local.ssf>\n";
// Expected at the top of every local file, even one with no entries after it. It is kept with bare
// newlines and goes through crlf() in local_file(). Strings in one source file are initialised in
// the order they are defined, so this one must stay above kLocal and kRulesLocal, which read it
// while being built.
const std::string kLocalHeader =
    "% Local special symbol file\n"
    "% pin   \n"
    "% type  connect  filename       remarks          \n"
    "%------------------------------------------------\n";

// `name` is the output name as the run shows it: the third argument as typed, or the name formed
// from the pin-type file, as when d/sub/board.pty gives board.ssf.
std::string done(const std::string& name) { return "\nDone .. Outfile: " + name + " \n"; }
// Expected on stdout once for a pin type with no entry in the library, and ends in a bell
// character. It pairs with comment() for the same name in the local file, and a run that otherwise
// succeeds then ends with status 1.
std::string warning(const std::string& name) {
  return "\n missing padstack for pintype " + name + "  ! \n\a";
}
// Stands in the local file at the place where the entries of the missing pin type would have been.
// With its % in the first column it has the form of a library comment line.
std::string comment(const std::string& name) {
  return "% missing padstack for pintype " + name + "  \n";
}
/// The local file on disk with these lines after its header.
std::string local_file(const std::string& lines) { return crlf(kLocalHeader + lines); }

// NOPE has no entry in kGlobal, so a completed run over these two warns once and ends with status
// 1, not 0.
const std::string kPinTypes = "%  PIN TYPE  \n    1 \n  A1 \n  NOPE \n";
const std::string kGlobal = "% library\n1 0 one.sym\nA1 1 a1.sym\n";
// The header, the two entries and then the comment, in the order in which kPinTypes asks for them.
const std::string kLocal = local_file("1 0 one.sym\nA1 1 a1.sym\n" + comment("NOPE"));
// Fits only runs whose output is named board.ssf; cases with another output name put the banner,
// warning and closing line together themselves.
const std::string kRunOut = kBanner + warning("NOPE") + done("board.ssf");

// The lookup rules in one library and one pin-type list.
const std::string kRulesGlobal =
    "% library\n"
    "\n"
    "A1 1 a1.sym first\n"
    "A10 1 a10.sym\n"
    "   A1 2 a1b.sym second\n"
    "A1\t3 a1t.sym\n"
    "\tA1 4 a1tab.sym\n"
    "A1\n"
    "  %P 1 pct.sym\n"
    "% A1 9 commented.sym\n"
    "1 0 one.sym\n"
    "A1 5 a1c.sym third";
// The first line would draw a warning for a pin type "lines" if reading began before the header.
// The lines that are blank or hold only spaces ask for nothing, A1 is asked for twice, and the
// last line has no newline but still counts.
const std::string kRulesPinTypes =
    "lines before the header are passed over\n"
    "%  PIN TYPE  \n"
    "  A1 \n"
    "    1 \n"
    "  %P \n"
    "     \n"
    "\n"
    "  A1 \n"
    "  MISSING \n"
    "  A10";
// The lines of kRulesGlobal that answer to A1, in library order. Leading spaces are dropped, and
// the unterminated last line gains a newline. Left out are A10, which is a longer name, the two
// lines with a tab before or after A1, the bare A1 with no space after it, and the line starting
// with %.
const std::string kA1 = "A1 1 a1.sym first\nA1 2 a1b.sym second\nA1 5 a1c.sym third\n";
// Follows the pin-type list, not the library: A1 comes before 1 although its last entry stands
// after it in the library, and the second request for A1 copies all three entries again. The
// indented %P line is an entry, unlike the lines with % in the first column.
const std::string kRulesLocal =
    local_file(kA1 + "1 0 one.sym\n%P 1 pct.sym\n" + kA1 + comment("MISSING") + "A10 1 a10.sym\n");

// Goes to stderr with status 1, for either input that does not exist and also for a command line
// with too few arguments.
const std::string kMissing = "Can't open input file \n: No such file or directory\n";
// `which` is "pin-type file" or "global symbol file". The cases expecting this end with status 2
// and print no missing-padstack warning, though kPinTypes holds NOPE: the clash is found before
// any lookup is reported.
std::string is_input(const std::string& which) {
  return "Can't open output file \n: Output file is the " + which + "\n";
}
// The library sits in a subdirectory, so cases can reach it by another spelling, such as
// lib/../lib/global.ssf, or through a link, and the formed output board.ssf does not land beside
// it.
const Files kInputs = {{"board.pty", kPinTypes}, {"lib/global.ssf", kGlobal}};

/// A case with a library of some megabytes, which is read by several threads at once
/// where the machine has the processors: its entries of "P<n>" in a scattered order,
/// with comment and empty lines, and `tail` at its end, which adds `tail_entries`. The
/// pin types asked for are `pin_types`; those from 10007 on are not in the library.
Case large_library(const std::string& what, const std::vector<int>& pin_types,
                   const std::string& tail = "",
                   const std::map<int, std::string>& tail_entries = {}) {
  std::string global = "% a large library\r\n";
  std::map<int, std::string> entries;  // by pin type, as the local file takes them
  // 10007 is prime, so multiplying by 7919 visits each type from 0 to 10006 once in every 10007
  // lines. 60000 lines make five full rounds and 9965 lines more, so each type has five or six
  // entries, spread far apart through the file.
  for (int line = 0; line < 60000; ++line) {
    const int type = line * 7919 % 10007;
    const std::string entry = "P" + std::to_string(type) + " " + std::to_string(line % 3) + " P" +
                              std::to_string(type) + "_" + std::to_string(line) +
                              ".sym  a library entry";
    // Every eleventh entry is indented in the library only. `entries` keeps it without the spaces
    // and with a bare newline, since that is how it is expected to be copied.
    global += (line % 11 == 0 ? "   " : "") + entry + "\r\n";
    if (line % 97 == 0) global += "% a comment\r\n\r\n";
    // Appending in line order records library order within a type. The output has to keep that
    // order however the reading is divided among threads.
    entries[type] += entry + "\n";
  }
  global += tail;
  // Runs after the loop because the tail stands last in the library, so its entries follow the
  // others of their type. A tail line that should not be found is simply left out of
  // `tail_entries`, as with the P4711 line after the Ctrl-Z.
  for (const auto& [type, lines] : tail_entries) entries[type] += lines;
  std::string pin_type_file = "%  PIN TYPE  \n";
  std::string local, out;
  for (int type : pin_types) {
    const std::string name = "P" + std::to_string(type);
    pin_type_file += "  " + name + " \n";
    // Uses find() because indexing would add an empty entry for an unknown type such as 12000,
    // which would then pass for found.
    auto found = entries.find(type);
    // A type listed twice, as 5 is in the first large case, gets its entries twice. A missing one
    // gets its comment here and its warning in `out`, both in the order of the request.
    local += found != entries.end() ? found->second : comment(name);
    if (found == entries.end()) out += warning(name);
  }
  // `out` holds only warnings at this point, so its being empty means that everything was found
  // and the status is 0.
  return {what,
          {{"big.pty", pin_type_file}, {"global.ssf", global}},
          {"big.pty", "global.ssf"},
          out.empty() ? 0 : 1,
          kBanner + out + done("big.ssf"),
          "",
          {{"big.ssf", local_file(local)}}};
}

// The table is built on the first call, made from a running test, so the constants of other source
// files that it reads, such as e2e::kDeep, are already initialised. Across the cases, status 0
// means nothing was missing, 1 a missing pin type or an input that could not be opened or read,
// and 2 an output that was refused or could not be written. Strings holding a zero byte are given
// with their length, 21 for the first, as they would otherwise end at that byte; editing one means
// counting again.
const std::vector<Case>& cases() {
  // 7 + 300 + 4 = 311 characters. The case puts it in the library twice, the second time without a
  // newline, and expects two whole lines.
  static const std::string long_entry = "LONG 1 " + std::string(300, 'l') + ".sym";
  static const std::vector<Case> all = {
      {"entries copied, a missing one named",
       kInputs,
       {"board.pty", "lib/global.ssf"},
       1,
       kRunOut,
       "",
       {{"board.ssf", kLocal}}},
      {"every pin type found",
       {{"b.pty", "%  PIN TYPE  \n    1 \n"}, {"g.ssf", kGlobal}},
       {"b.pty", "g.ssf"},
       0,
       kBanner + done("b.ssf"),
       "",
       {{"b.ssf", local_file("1 0 one.sym\n")}}},
      {"lookup rules",
       {{"board.pty", kRulesPinTypes}, {"global.ssf", kRulesGlobal}},
       {"board.pty", "global.ssf", "local.ssf"},
       1,
       kBanner + warning("MISSING") + done("local.ssf"),
       "",
       {{"local.ssf", kRulesLocal}}},
      {"carriage returns in both inputs",
       {{"board.pty", "%  PIN TYPE  \r\n    1 \r\n"}, {"g.ssf", "% x\r\n\r\n1 0 one.sym\r\n"}},
       {"board.pty", "g.ssf"},
       0,
       kBanner + done("board.ssf"),
       "",
       {{"board.ssf", local_file("1 0 one.sym\n")}}},
      {"long entry copied whole",
       {{"board.pty", "%  PIN TYPE  \n  LONG \n"},
        {"g.ssf", "% x\n" + long_entry + "\n" + long_entry}},
       {"board.pty", "g.ssf"},
       0,
       kBanner + done("board.ssf"),
       "",
       {{"board.ssf", local_file(long_entry + "\n" + long_entry + "\n")}}},
      {"header line alone",
       {{"board.pty", "%  PIN TYPE  \n"}, {"g.ssf", kGlobal}},
       {"board.pty", "g.ssf"},
       0,
       kBanner + done("board.ssf"),
       "",
       {{"board.ssf", local_file("")}}},
      {"no header line",
       {{"board.pty", "    1 \n  A1 \n"}, {"g.ssf", kGlobal}},
       {"board.pty", "g.ssf"},
       0,
       kBanner + done("board.ssf"),
       "",
       {{"board.ssf", local_file("")}}},
      {"a second header is a pin-type line",
       {{"board.pty", "%  PIN TYPE  \n%  PIN TYPE  \n"}, {"g.ssf", kGlobal}},
       {"board.pty", "g.ssf"},
       1,
       kBanner + warning("%") + done("board.ssf"),
       "",
       {{"board.ssf", local_file(comment("%"))}}},
      {"empty pin-type file",
       {{"board.pty", ""}, {"g.ssf", kGlobal}},
       {"board.pty", "g.ssf"},
       0,
       kBanner + done("board.ssf"),
       "",
       {{"board.ssf", local_file("")}}},
      {"bytes are bytes",
       {{"board.pty", std::string("%  PIN TYPE  \n  \xe9\0X \n", 21)},
        {"g.ssf", std::string("\xe9\0X 1 e.sym\n\xe9\0Y 1 no.sym\n", 25)}},
       {"board.pty", "g.ssf"},
       0,
       kBanner + done("board.ssf"),
       "",
       {{"board.ssf", local_file(std::string("\xe9\0X 1 e.sym\n", 12))}}},
      // A byte-order mark (what an editor saving "UTF-8" may put first) is passed over at
      // the start of either input, and nowhere else.
      {"byte-order marks at the start of both inputs",
       {{"board.pty", "\xEF\xBB\xBF%  PIN TYPE  \r\n    1 \r\n  A1 \r\n"},
        {"g.ssf",
         "\xEF\xBB\xBF"
         "1 0 one.sym\r\nA1 1 a1.sym\r\n"}},
       {"board.pty", "g.ssf"},
       0,
       kBanner + done("board.ssf"),
       "",
       {{"board.ssf", local_file("1 0 one.sym\nA1 1 a1.sym\n")}}},
      {"byte-order marks elsewhere are bytes of the line",
       {{"board.pty", "%  PIN TYPE  \n\xEF\xBB\xBF    1 \n  A1 \n"},
        {"g.ssf",
         "A1 1 a1.sym\n\xEF\xBB\xBF"
         "1 0 one.sym\n"}},
       {"board.pty", "g.ssf"},
       1,
       kBanner + warning("\xEF\xBB\xBF") + done("board.ssf"),
       "",
       {{"board.ssf", local_file(comment("\xEF\xBB\xBF") + "A1 1 a1.sym\n")}}},
      {"a byte-order mark alone",
       {{"board.pty", "\xEF\xBB\xBF"}, {"g.ssf", "\xEF\xBB\xBF"}},
       {"board.pty", "g.ssf"},
       0,
       kBanner + done("board.ssf"),
       "",
       {{"board.ssf", local_file("")}}},
      {"relative paths longer than 260 characters",
       {{e2e::kDeep + "/board.pty", kPinTypes}, {e2e::kDeep + "/global.ssf", kGlobal}},
       {e2e::kDeepWindows + "\\board.pty", e2e::kDeepWindows + "\\global.ssf",
        e2e::kDeepWindows + "\\board.ssf"},
       1,
       kBanner + warning("NOPE") + done(e2e::kDeepWindows + "\\board.ssf"),
       "",
       {{e2e::kDeep + "/board.ssf", kLocal}},
       "",
       false,
       true},
      // The command line.
      {"no arguments", {}, {}, 1, kBanner + kUsage, kMissing, {}},
      {"one argument",
       {{"board.pty", kPinTypes}},
       {"board.pty"},
       1,
       kBanner + kUsage,
       kMissing,
       {}},
      {"pin-type file missing",
       {{"g.ssf", kGlobal}},
       {"nothere.pty", "g.ssf"},
       1,
       kBanner,
       kMissing,
       {}},
      {"global file missing",
       {{"board.pty", kPinTypes}},
       {"board.pty", "nothere.ssf"},
       1,
       kBanner,
       kMissing,
       {}},
      {"earlier output untouched when an input is missing",
       {{"board.pty", kPinTypes}, {"board.ssf", "old\n"}},
       {"board.pty", "nothere.ssf"},
       1,
       kBanner,
       kMissing,
       {}},
      {"pin-type file in another directory",
       {{"d/sub/board.pty", kPinTypes}, {"lib/global.ssf", kGlobal}},
       {"d/sub/board.pty", "lib/global.ssf"},
       1,
       kRunOut,
       "",
       {{"board.ssf", kLocal}}},
      {"any extension becomes .ssf",
       {{"board.txt", kPinTypes}, {"g.ssf", kGlobal}},
       {"board.txt", "g.ssf"},
       1,
       kRunOut,
       "",
       {{"board.ssf", kLocal}}},
      {"four arguments: the third is ignored",
       kInputs,
       {"board.pty", "lib/global.ssf", "x.ssf", "y"},
       1,
       kRunOut,
       "",
       {{"board.ssf", kLocal}}},
      {"existing output replaced",
       {{"board.pty", kPinTypes}, {"g.ssf", kGlobal}, {"board.ssf", std::string(5000, 'o')}},
       {"board.pty", "g.ssf"},
       1,
       kRunOut,
       "",
       {{"board.ssf", kLocal}}},
      // The output is never one of the inputs.
      {"formed output name is the global file",
       {{"board.pty", kPinTypes}, {"board.ssf", kGlobal}},
       {"board.pty", "board.ssf"},
       2,
       kBanner,
       is_input("global symbol file"),
       {}},
      {"given output is the pin-type file",
       kInputs,
       {"board.pty", "lib/global.ssf", "board.pty"},
       2,
       kBanner,
       is_input("pin-type file"),
       {}},
      {"given output is the global file",
       kInputs,
       {"board.pty", "lib/global.ssf", "lib/../lib/global.ssf"},
       2,
       kBanner,
       is_input("global symbol file"),
       {}},
      {"output is a symbolic link to the global file",
       kInputs,
       {"board.pty", "lib/global.ssf"},
       2,
       kBanner,
       is_input("global symbol file"),
       {},
       "ln -s lib/global.ssf board.ssf",
       true},
      {"output is a hard link to the pin-type file",
       {{"board.pty", kPinTypes}, {"lib/global.ssf", kGlobal}, {"out.ssf", kPinTypes}},
       {"board.pty", "lib/global.ssf", "out.ssf"},
       2,
       kBanner,
       is_input("pin-type file"),
       {},
       "rm out.ssf && ln board.pty out.ssf"},
      {"pin-type file by drive and backslashes on Windows",
       {{"d/sub/board.pty", kPinTypes}, {"lib/global.ssf", kGlobal}},
       {std::string(e2e::kWindowsWorkDir) + "\\d\\sub\\board.pty", "lib\\global.ssf"},
       1,
       kRunOut,
       "",
       {{"board.ssf", kLocal}},
       "",
       false,
       true},
      // Errors of the system.
      {"pin-type file is a directory",
       {{"g.ssf", kGlobal}},
       {"d.pty", "g.ssf"},
       1,
       kBanner,
       "Can't open input file \n: " + e2e::directory_error() + "\n",
       {},
       "mkdir d.pty"},
      {"global file is a directory",
       {{"board.pty", kPinTypes}},
       {"board.pty", "lib"},
       1,
       kBanner,
       "Can't open input file \n: " + e2e::directory_error() + "\n",
       {},
       "mkdir lib"},
      {"output cannot be created",
       kInputs,
       {"board.pty", "lib/global.ssf", "no/such/dir.ssf"},
       2,
       kBanner,
       "Can't open output file \n: No such file or directory\n",
       {}},
      // A name the system cannot hold is refused before the library is read: no warning.
      {"an output name longer than a file system takes",
       kInputs,
       {"board.pty", "lib/global.ssf", std::string(256, 'n')},
       2,
       kBanner,
       "Can't open output file \n: File name too long\n",
       {}},
      {"an empty output name",
       kInputs,
       {"board.pty", "lib/global.ssf", ""},
       2,
       kBanner,
       "Can't open output file \n: No such file or directory\n",
       {}},
      {"an output name with a colon, which Windows takes for a stream of another file",
       kInputs,
       {"board.pty", "lib/global.ssf", "board.pty:local.ssf"},
       2,
       kBanner,
       "Can't open output file \n: Invalid argument\n",
       {},
       "",
       false,
       true},
      {"output cannot be written",
       kInputs,
       {"board.pty", "lib/global.ssf", "/dev/full"},
       2,
       kBanner + warning("NOPE"),
       "Can't write output file \n: No space left on device\n",
       {},
       "",
       true},
      {"global file cannot be read",
       {{"board.pty", kPinTypes}},
       {"board.pty", "/proc/self/mem"},
       1,
       kBanner,
       "Can't read input file \n: Input/output error\n",
       {},
       "",
       true},
      {"pin-type file cannot be read",
       {{"g.ssf", kGlobal}},
       {"/proc/self/mem", "g.ssf"},
       1,
       kBanner,
       "Can't read input file \n: Input/output error\n",
       {},
       "",
       true},
      {"version", {}, {"--version"}, 0, kBanner, "", {}},
      large_library("a large library", {5, 10006, 12000, 0, 5, 4711, 1}),
      // The text ends at the first Ctrl-Z, and the lines after it are not read.
      large_library("a large library ended by a Ctrl-Z", {5, 10006, 4711},
                    "P5 0 after.sym\r\n\x1a\nP4711 0 after.sym\n", {{5, "P5 0 after.sym\n"}}),
      // A carriage return inside a line near the end: the whole file is read as text.
      large_library("a large library with a carriage return in a line", {5, 10006, 4711},
                    "P4711\r 0 after.sym\n", {{4711, "P4711 0 after.sym\n"}}),
  };
  return all;
}

TEST(Vetrik, Cases) { e2e::check_cases(e2e::vetrik(), cases()); }

// Runs the same library once as a regular file and once through a FIFO, which has no size to ask
// for and cannot be read from the middle. The result is compared both with text worked out here
// and with the other run, so a mistake common to both ways still fails.
TEST(Vetrik, ALibraryFromAPipeGivesWhatTheFileGives) {
  if (e2e::on_windows()) GTEST_SKIP() << "a FIFO";
  // Read a piece at a time: lines as stored, lines of megabytes kept and not kept.
  const std::string huge(3 << 20, 'h');
  // The A1 line of three megabytes has to be copied whole, while the % line of the same length has
  // to be passed over.
  std::string global = "% library\r\n1 0 one.sym\r\nA1 " + huge + "\r\n%" + huge + "\n";
  // None of these types is asked for. They put many short lines between the long ones and the last
  // A1 entry.
  for (int i = 0; i < 50000; ++i) global += "P" + std::to_string(i) + " 1 p.sym\n";
  // This pin type starts with NOPE but goes on for megabytes, so NOPE must still be reported
  // missing. The last A1 entry has no newline and must still be found.
  global += "NOPE" + huge + " x\nA1 1 a1.sym";
  e2e::WorkDir dir;
  dir.write("board.pty", kPinTypes);
  dir.write("global.ssf", global);
  // Both runs share one directory, so each is given its own output name and both files are there
  // to compare at the end.
  const e2e::Outcome from_file = dir.run(e2e::vetrik(), {"board.pty", "global.ssf", "f.ssf"});
  EXPECT_EQ(from_file.status, 1);
  // The writer has to run in the background: opening a FIFO for writing waits for a reader, and
  // the reader is the program started afterwards.
  const e2e::Outcome from_pipe = dir.run(e2e::vetrik(), {"board.pty", "global.fifo", "p.ssf"},
                                         "mkfifo global.fifo; cat global.ssf >global.fifo &");
  EXPECT_EQ(from_pipe.status, 1) << from_pipe.err;
  EXPECT_EQ(from_pipe.err, "");
  EXPECT_EQ(from_pipe.out, e2e::console(kBanner + warning("NOPE") + done("p.ssf")));
  Files files = dir.files();
  // The entry for 1, then both A1 entries in library order though megabytes lie between them, then
  // the comment for NOPE.
  EXPECT_EQ(files["p.ssf"],
            local_file("1 0 one.sym\nA1 " + huge + "\nA1 1 a1.sym\n" + comment("NOPE")));
  EXPECT_EQ(files["p.ssf"], files["f.ssf"]);
}

TEST(Vetrik, ALibraryFromAPipeTellsAByteOrderMarkAsTheFileDoes) {
  if (e2e::on_windows()) GTEST_SKIP() << "a FIFO";
  // The mark is told by the bytes as stored: with a carriage return among them it is no
  // mark, and its bytes are the start of the first entry's pin type.
  const std::string kMark = "\xEF\xBB\xBF";
  // `start` is put before the first library entry. Only the unbroken mark leaves A1 to be found;
  // in the other rows the first pin type is the mark's bytes followed by A1, so A1 is missing. X
  // is found in every row, which shows that reading goes on correctly after the first line.
  struct {
    std::string start;
    std::string local;
    std::string out;
    int status;
  } cases[] = {
      {kMark, "A1 1 a1.sym\nX 1 x.sym\n", "", 0},
      {"\xEF\r\xBB\xBF", comment("A1") + "X 1 x.sym\n", warning("A1"), 1},
      {"\r" + kMark, comment("A1") + "X 1 x.sym\n", warning("A1"), 1},
      {"\xEF\xBB\r\xBF", comment("A1") + "X 1 x.sym\n", warning("A1"), 1},
  };
  for (const auto& c : cases) {
    e2e::WorkDir dir;
    dir.write("board.pty", "%  PIN TYPE  \n  A1 \n  X \n");
    // The second line starts with a mark too, but not at the start of the file, so "A1 2
    // other.sym" must not be taken for an A1 entry even in the row where the first mark is passed
    // over.
    dir.write("global.ssf", c.start + "A1 1 a1.sym\r\n" + kMark + "A1 2 other.sym\nX 1 x.sym\n");
    // Both ways of reading are held to the same expected values, the pipe run writing over the
    // local.ssf of the file run.
    for (const bool piped : {false, true}) {
      // PrintToString escapes the unprintable bytes, so a failure message tells the rows apart.
      const std::string what = testing::PrintToString(c.start) + (piped ? " from a pipe" : "");
      const e2e::Outcome got =
          dir.run(e2e::vetrik(), {"board.pty", piped ? "global.fifo" : "global.ssf", "local.ssf"},
                  piped ? "mkfifo global.fifo; cat global.ssf >global.fifo &" : "");
      EXPECT_EQ(got.out, kBanner + c.out + done("local.ssf")) << what;
      EXPECT_EQ(got.status, c.status) << what;
      EXPECT_EQ(e2e::read_file(dir.path() + "/local.ssf"), local_file(c.local)) << what;
      // After the file run there is no FIFO, and the failed unlink is ignored. After the pipe run
      // it removes one that has no writer left, on which a blocking open for reading would wait.
      unlink((dir.path() + "/global.fifo").c_str());
    }
  }
}

// Checks the help against the same kUsage that a command line with too few arguments prints, so a
// change of the usage text is made in one place here.
TEST(Vetrik, HelpDescribesTheCommandLine) { e2e::check_help(e2e::vetrik(), kBanner + kUsage); }

}  // namespace
