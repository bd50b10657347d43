// The whole flow on the bundled example: Quarnel, then Vetrik on what it wrote.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e.h"

namespace {

std::string example(const std::string& name) { return e2e::read_file(EXAMPLES_DIR "/" + name); }
std::string expected(const std::string& name) { return e2e::read_file(EXPECTED_DIR "/" + name); }

const std::string kWarning = "\n missing padstack for pintype TP20  ! \n\a";

TEST(Flow, ExampleBoardEndToEnd) {
  e2e::WorkDir dir;
  dir.write("board.pdf", example("board.pdf"));
  dir.write("global.ssf", example("global.ssf"));

  e2e::Outcome q = dir.run(e2e::quarnel(), {"board.pdf"});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.out,
            e2e::console(" Quarnel 2.6 - pin-type extractor \n\nDone .. Outfile: board.pty \n"));
  EXPECT_EQ(q.err, "");
  e2e::Outcome v = dir.run(e2e::vetrik(), {"board.pty", "global.ssf"});
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.out, e2e::console(" Vetrik ver 1.6 - special symbol file builder \n" + kWarning +
                                "\nDone .. Outfile: board.ssf \n"));
  EXPECT_EQ(v.err, "");
  e2e::Files files = dir.files();
  EXPECT_EQ(files["board.pty"], expected("board.pty"));
  EXPECT_EQ(files["board.ssf"], expected("board.ssf"));
  EXPECT_EQ(files["board.pdf"], example("board.pdf"));
  EXPECT_EQ(files["global.ssf"], example("global.ssf"));

  // With the missing padstack added to the library, the flow ends with 0.
  dir.write("global.ssf",
            example("global.ssf") + "TP20       1        tp20.sym       test point\n");
  v = dir.run(e2e::vetrik(), {"board.pty", "global.ssf"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, e2e::console(" Vetrik ver 1.6 - special symbol file builder \n"
                                "\nDone .. Outfile: board.ssf \n"));
}

TEST(Flow, ShellScriptTestsTheExitStatus) {
  e2e::WorkDir dir;
  dir.write("board.pdf", example("board.pdf"));
  dir.write("lib/global.ssf", example("global.ssf"));
  const std::string script = "QUARNEL=" + e2e::shell_quote(e2e::quarnel()) +
                             " VETRIK=" + e2e::shell_quote(e2e::vetrik()) + " sh " +
                             e2e::shell_quote(EXAMPLES_DIR "/flow.sh");
  e2e::Outcome run = dir.run(script, {"board.pdf", "lib/global.ssf"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.ends_with("flow: padstacks are missing, see board.ssf\n")) << run.out;
  EXPECT_EQ(dir.files()["board.ssf"], expected("board.ssf"));

  run = dir.run(script, {"nothere.pdf", "lib/global.ssf"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("flow: the pin types could not be extracted (status 1)"),
            std::string::npos)
      << run.err;

  // A library that cannot be read is an error of the flow, not a missing padstack, though
  // Vetrik ends with 1 for both: only the run that made its file prints the closing line.
  for (const char* library : {"lib/nothere.ssf", "lib"}) {
    std::filesystem::remove(dir.path() + "/board.ssf");
    run = dir.run(script, {"board.pdf", library});
    EXPECT_EQ(run.status, 2) << library;
    EXPECT_TRUE(run.out.ends_with(e2e::console(" Vetrik ver 1.6 - special symbol file builder \n")))
        << library << ": " << run.out;
    const std::string reason =
        library == std::string("lib") ? e2e::directory_error() : "No such file or directory";
    EXPECT_EQ(run.err, e2e::console("Can't open input file \n: " + reason + "\n") +
                           "flow: the symbol file could not be made (status 1)\n")
        << library;
    EXPECT_EQ(dir.files().count("board.ssf"), 0u) << library;
  }
}

TEST(Flow, ShellScriptEndsWithTheWorksStatusWhoeverReadsIt) {
  // A reader that takes a line, or stops at the first match, and goes away.
  e2e::WorkDir dir;
  dir.write("board.pdf", example("board.pdf"));
  dir.write("global.ssf", example("global.ssf"));
  const std::string script = "QUARNEL=" + e2e::shell_quote(e2e::quarnel()) +
                             " VETRIK=" + e2e::shell_quote(e2e::vetrik()) + " sh " +
                             e2e::shell_quote(EXAMPLES_DIR "/flow.sh") + " board.pdf global.ssf";
  const struct {
    std::string reader;
    std::string out;
  } readers[] = {{"head -1", e2e::console(" Quarnel 2.6 - pin-type extractor \n")},
                 {"grep -q missing", ""},
                 {"head -c 10 >/dev/null", ""},
                 {"true", ""}};
  for (const auto& r : readers) {
    std::filesystem::remove(dir.path() + "/board.ssf");
    const e2e::Outcome run =
        dir.run("sh", {"-c", "{ " + script + "; echo $? >status; } | " + r.reader});
    EXPECT_EQ(e2e::read_file(dir.path() + "/status"), "1\n") << r.reader << ": " << run.err;
    EXPECT_EQ(run.out, r.out) << r.reader;
    EXPECT_EQ(run.err, "") << r.reader;
    EXPECT_EQ(dir.files()["board.ssf"], expected("board.ssf")) << r.reader;
  }
}

}  // namespace

namespace {

TEST(Flow, BatchFilesHaveWindowsLineEnds) {
  // cmd.exe reads a batch file in blocks and, with line feeds alone, can miss a label.
  int batch_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".bat" && extension != ".cmd") continue;
    ++batch_files;
    const std::string bytes = e2e::read_file(entry.path().string());
    for (std::size_t at = bytes.find('\n'); at != std::string::npos;
         at = bytes.find('\n', at + 1)) {
      const std::size_t line = std::count(bytes.begin(), bytes.begin() + at, '\n') + 1;
      ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r')
          << entry.path() << ": line " << line << " ends with a line feed alone";
    }
    EXPECT_TRUE(bytes.ends_with("\r\n")) << entry.path() << ": the last line has no line end";
  }
  EXPECT_GT(batch_files, 0);
}

TEST(Flow, BatchFileTestsTheExitStatus) {
  // E2E_BATCH runs a Windows batch file with the tools on its PATH (under Wine:
  // "wine cmd /c" with WINEPATH naming the build).
  const char* batch = std::getenv("E2E_BATCH");
  if (batch == nullptr || *batch == '\0') GTEST_SKIP() << "E2E_BATCH is not set";
  e2e::WorkDir dir;
  dir.write("board.pdf", example("board.pdf"));
  dir.write("global.ssf", example("global.ssf"));
  dir.write("flow.bat", example("flow.bat"));
  e2e::Outcome run = dir.run(batch, {"flow.bat", "board.pdf", "global.ssf"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.ends_with("flow: padstacks are missing, see board.ssf\r\n")) << run.out;
  EXPECT_EQ(dir.files()["board.ssf"], expected("board.ssf"));

  dir.write("global.ssf",
            example("global.ssf") + "TP20       1        tp20.sym       test point\n");
  run = dir.run(batch, {"flow.bat", "board.pdf", "global.ssf"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.ends_with("flow: every padstack found, see board.ssf\r\n")) << run.out;

  run = dir.run(batch, {"flow.bat", "nothere.pdf", "global.ssf"});
  EXPECT_EQ(run.status, 2);

  // A library that cannot be read stops the flow; missing padstacks did not.
  std::filesystem::remove(dir.path() + "/board.ssf");
  run = dir.run(batch, {"flow.bat", "board.pdf", "nothere.ssf"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.out.ends_with("flow: stopped on the error above\r\n")) << run.out;
  EXPECT_NE(run.err.find("Can't open input file \r\n: "), std::string::npos) << run.err;
  EXPECT_EQ(dir.files().count("board.ssf"), 0u);
}

TEST(Flow, BatchFileTakesNamesAsWrittenAndCallsTheSystemsFind) {
  // Names that cmd.exe would read as commands or escapes, given quoted by a user's script,
  // with stand-ins for find and findstr first on PATH (E2E_STUBS, a Windows folder) that
  // fail whatever they are given.
  const char* batch = std::getenv("E2E_BATCH");
  if (batch == nullptr || *batch == '\0') GTEST_SKIP() << "E2E_BATCH is not set";
  const char* stubs = std::getenv("E2E_STUBS");
  const std::string first_on_path =
      stubs == nullptr ? ""
                       : "WINEPATH=" + e2e::shell_quote(std::string(stubs)) + "\\;\"$WINEPATH\"";
  for (const std::string base : {"R&D board", "x^y (1)!", "a)b(c&&d"}) {
    e2e::WorkDir dir;
    dir.write(base + ".pdf", example("board.pdf"));
    dir.write("lib & more!/global.ssf", example("global.ssf"));
    dir.write("flow.bat", example("flow.bat"));
    dir.write("run.bat", "@call flow.bat \"" + base +
                             ".pdf\" \"lib & more!\\global.ssf\"\r\n"
                             "@exit /b %errorlevel%\r\n");
    const e2e::Outcome run = dir.run(batch, {"run.bat"}, first_on_path);
    EXPECT_EQ(run.status, 1) << base << ": " << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with("flow: padstacks are missing, see " + base + ".ssf\r\n"))
        << base << ": " << run.out;
    EXPECT_EQ(run.err, "") << base;
    e2e::Files files = dir.files();
    EXPECT_EQ(files[base + ".pty"], expected("board.pty")) << base;
    EXPECT_EQ(files[base + ".ssf"], expected("board.ssf")) << base;
  }
}

}  // namespace
