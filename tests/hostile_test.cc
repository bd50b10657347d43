// Files from broken exports, hand edits and bad transfers: each run ends with the output
// the rules give, or a clear error, and the exit status says which.
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using e2e::Case;
using e2e::crlf;

const std::string kQuarnelBanner = " Quarnel 2.6 - pin-type extractor \n";
const std::string kVetrikBanner = " Vetrik ver 1.6 - special symbol file builder \n";
// Kept with plain line feeds; the cases pass expected files through crlf(), because they expect CR
// LF on disk.
const std::string kHeader = "%  PIN TYPE  \n";
const std::string kLocalHeader =
    "% Local special symbol file\n% pin   \n% type  connect  filename       remarks          \n"
    "%------------------------------------------------\n";

std::string done(const std::string& name) { return "\nDone .. Outfile: " + name + " \n"; }

/// Bytes that look like nothing: NULs, control characters and high bytes.
std::string junk(std::size_t size) {
  std::string bytes(size, '\0');
  // A fixed start value gives the same bytes in every run. Unsigned arithmetic wraps, so the
  // multiplication may overflow.
  unsigned state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    // Takes bits 16 to 23, since the low bits of such a generator repeat after short cycles. The
    // first state is 3554416254, which gives the byte 0xdc.
    c = static_cast<char>((state >> 16) & 0xff);
    if (c == '{' || c == '\x1a') c = '\0';  // no tag, and no end of the file
  }
  return bytes;
}

const std::string kHugeName(10 << 20, 'x');

// One tag opened on the first line and closed on the last, with 100,000 lines between them that
// name the same X. The case expects A, X and END once each, so it covers both a long tag and the
// removal of duplicates.
std::string many_continuations() {
  std::string text = "{IPT A \n";
  for (int i = 0; i < 100000; ++i) text += "  X \n";
  return text + "END}\n";
}

const std::vector<Case>& quarnel_cases() {
  // Built on the first call, from within a test, when the string constants above are already set.
  // Input without a tag is not an error: the cases expect status 0 and a file with the header
  // alone. A found name is expected after two spaces, right-justified to three characters and
  // followed by a space, so A gets two more spaces in front while END gets none. The name holding
  // a NUL is built with an explicit length, as the NUL would otherwise end it.
  static const std::vector<Case> all = {
      {"empty file",
       {{"b.pdf", ""}},
       {"b.pdf"},
       0,
       kQuarnelBanner + done("b.pty"),
       "",
       {{"b.pty", crlf(kHeader)}}},
      {"only carriage returns",
       {{"b.pdf", std::string(1000, '\r')}},
       {"b.pdf"},
       0,
       kQuarnelBanner + done("b.pty"),
       "",
       {{"b.pty", crlf(kHeader)}}},
      {"Ctrl-Z first",
       {{"b.pdf", "\x1a{Pt A}\n"}},
       {"b.pdf"},
       0,
       kQuarnelBanner + done("b.pty"),
       "",
       {{"b.pty", crlf(kHeader)}}},
      {"binary junk",
       {{"b.pdf", junk(1 << 20)}},
       {"b.pdf"},
       0,
       kQuarnelBanner + done("b.pty"),
       "",
       {{"b.pty", crlf(kHeader)}}},
      {"binary junk around a tag",
       {{"b.pdf", junk(5000) + "\n{Pt " + std::string("\0\x01\xff", 3) + "}\n" + junk(5000)}},
       {"b.pdf"},
       0,
       kQuarnelBanner + done("b.pty"),
       "",
       {{"b.pty", crlf(kHeader + "  " + std::string("\0\x01\xff", 3) + " \n")}}},
      {"10 MB line without tags",
       {{"b.pdf", kHugeName + "\n"}},
       {"b.pdf"},
       0,
       kQuarnelBanner + done("b.pty"),
       "",
       {{"b.pty", crlf(kHeader)}}},
      {"10 MB line with a tag",
       {{"b.pdf", "{Pt " + kHugeName + "}\n"}},
       {"b.pdf"},
       0,
       kQuarnelBanner + done("b.pty"),
       "",
       {{"b.pty", crlf(kHeader + "  " + kHugeName + " \n")}}},
      {"100,000 continuation lines",
       {{"b.pdf", many_continuations()}},
       {"b.pdf"},
       0,
       kQuarnelBanner + done("b.pty"),
       "",
       {{"b.pty", crlf(kHeader + "    A \n    X \n  END \n")}}},
      {"name with spaces",
       {{"my board.pdf", "{Pt A}\n"}},
       {"my board.pdf"},
       0,
       kQuarnelBanner + done("my board.pty"),
       "",
       {{"my board.pty", crlf(kHeader + "    A \n")}}},
      {"name with a leading dash",
       {{"-board.pdf", "{Pt A}\n"}},
       {"-board.pdf"},
       0,
       kQuarnelBanner + done("-board.pty"),
       "",
       {{"-board.pty", crlf(kHeader + "    A \n")}}},
      {"name outside ASCII",
       {{"platin\xc3\xa9.pdf", "{Pt A}\n"}},
       {"platin\xc3\xa9.pdf"},
       0,
       kQuarnelBanner + done("platin\xc3\xa9.pty"),
       "",
       {{"platin\xc3\xa9.pty", crlf(kHeader + "    A \n")}}},
  };
  return all;
}

// One comment line and one entry, for A; the cases expect the entry to be copied and the comment
// left out.
const std::string kGlobal = "% lib\nA 1 a.sym\n";

const std::vector<Case>& vetrik_cases() {
  // Status 1 is expected only where a wanted name has no entry: with the empty global file, A is
  // reported on the console and noted in an output file that is still written. A Ctrl-Z in front
  // of the pin types hides A, so nothing is wanted and the status is 0. The huge global line has
  // no line feed at its end, yet the expected copy has one.
  static const std::vector<Case> all = {
      {"empty pin-type file",
       {{"b.pty", ""}, {"g.ssf", kGlobal}},
       {"b.pty", "g.ssf"},
       0,
       kVetrikBanner + done("b.ssf"),
       "",
       {{"b.ssf", crlf(kLocalHeader)}}},
      {"empty global file",
       {{"b.pty", kHeader + "  A \n"}, {"g.ssf", ""}},
       {"b.pty", "g.ssf"},
       1,
       kVetrikBanner + "\n missing padstack for pintype A  ! \n\a" + done("b.ssf"),
       "",
       {{"b.ssf", crlf(kLocalHeader + "% missing padstack for pintype A  \n")}}},
      {"only carriage returns",
       {{"b.pty", std::string(1000, '\r')}, {"g.ssf", "\r\r"}},
       {"b.pty", "g.ssf"},
       0,
       kVetrikBanner + done("b.ssf"),
       "",
       {{"b.ssf", crlf(kLocalHeader)}}},
      {"Ctrl-Z first",
       {{"b.pty", "\x1a" + kHeader + "  A \n"}, {"g.ssf", kGlobal}},
       {"b.pty", "g.ssf"},
       0,
       kVetrikBanner + done("b.ssf"),
       "",
       {{"b.ssf", crlf(kLocalHeader)}}},
      {"binary junk in both",
       {{"b.pty", junk(100000)}, {"g.ssf", junk(100000)}},
       {"b.pty", "g.ssf"},
       0,
       kVetrikBanner + done("b.ssf"),
       "",
       {{"b.ssf", crlf(kLocalHeader)}}},
      {"global file of one huge line",
       {{"b.pty", kHeader + "  X \n"}, {"g.ssf", "X 1 " + kHugeName}},
       {"b.pty", "g.ssf"},
       0,
       kVetrikBanner + done("b.ssf"),
       "",
       {{"b.ssf", crlf(kLocalHeader + "X 1 " + kHugeName + "\n")}}},
      {"names with spaces, dashes and outside ASCII",
       {{"-my b\xc3\xa9.pty", kHeader + "  A \n"}, {"-g l.ssf", kGlobal}},
       {"-my b\xc3\xa9.pty", "-g l.ssf"},
       0,
       kVetrikBanner + done("-my b\xc3\xa9.ssf"),
       "",
       {{"-my b\xc3\xa9.ssf", crlf(kLocalHeader + "A 1 a.sym\n")}}},
  };
  return all;
}

// Mismatches are non-fatal, so one failing case does not stop the rest. The input files are also
// expected to be unchanged.
TEST(HostileFiles, Quarnel) { e2e::check_cases(e2e::quarnel(), quarnel_cases()); }
TEST(HostileFiles, Vetrik) { e2e::check_cases(e2e::vetrik(), vetrik_cases()); }

}  // namespace
