// Outputs that are written in place, not replaced, and the console: the earlier bytes of
// an output stay as they were, under every name the file has, until the new ones are
// complete; a run succeeds wherever a plain write would; a console that cannot be written
// costs nothing but its text.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "output_tools.h"

namespace {

using namespace output_cases;

uid_t nobody() { return getpwnam("nobody")->pw_uid; }

/// The owner and group of `path`.
std::pair<uid_t, gid_t> owner_of(const std::string& path) {
  // Zeroed first, so a stat() that fails gives owner 0 and group 0, not stray values.
  struct stat st {};
  stat(path.c_str(), &st);
  return {st.st_uid, st.st_gid};
}

/// Starts `tool` on its inputs with the one it feeds a FIFO, sends it half of that input
/// and waits until it waits for the rest. `prefix` goes before the program.
e2e::Running start_fed(const WorkDir& dir, const Tool& tool, int& writer,
                       const std::string& prefix = "") {
  // The FIFO takes the name of the fed input, so it has to be there before the tool starts, and
  // callers pass false to give() to keep that name free.
  const std::string fifo = dir.path() + "/" + tool.fed;
  mkfifo(fifo.c_str(), 0644);
  e2e::Running run = dir.start(prefix + tool.program, tool.args);
  // Comes back once the tool has its input open: until a FIFO has a reader, a non-blocking open
  // for writing fails and is tried again.
  writer = open_writer(fifo);
  // The cut falls inside a line. quarnel(50) feeds 10 lines of 50 bytes and 40 of 51, 2540 in all;
  // the first 1270 end 5 bytes into the 26th line.
  write_all(writer, tool.fed_bytes.substr(0, tool.fed_bytes.size() / 2));
  wait_until([&] { return sleeps(run.pid()); });
  return run;
}

// A rename over one name would leave the second name on the old file, so both names are compared:
// both keep the earlier bytes after a stop, and both have the new ones after a complete run.
TEST(InPlace, AHardLinkedOutputKeepsItsBytesUnderEveryNameUntilTheRunIsComplete) {
  if (e2e::on_windows()) GTEST_SKIP() << "FIFOs and signals";
  for (const Tool& tool : {quarnel(50), vetrik(50)}) {
    for (bool stopped : {true, false}) {
      const std::string what = tool.what + (stopped ? " stopped" : " complete");
      WorkDir dir;
      Files want = give(dir, tool, false);
      ASSERT_EQ(link((dir.path() + "/" + tool.output).c_str(), (dir.path() + "/other").c_str()), 0);
      want["other"] = kEarlier;
      int writer = -1;
      e2e::Running run = start_fed(dir, tool, writer);
      if (stopped) {
        kill(run.pid(), SIGTERM);
      } else {
        // The second half starts at the same size / 2 where start_fed() stopped, so the tool reads
        // each byte once.
        write_all(writer, tool.fed_bytes.substr(tool.fed_bytes.size() / 2));
        want[tool.output] = want["other"] = tool.made;
      }
      // Closing the only writer is the end of the tool's input. It must come before wait(), or a
      // complete run would go on waiting for more.
      close(writer);
      const e2e::Outcome got = run.wait();
      EXPECT_EQ(got.status, stopped ? 128 + SIGTERM : 0) << what;
      Files left = dir.files();
      // give() left the fed input out of the expected files, so the FIFO is dropped here; any
      // other extra name makes the comparison fail.
      left.erase(tool.fed);
      EXPECT_EQ(left, want) << what;
    }
  }
}

TEST(InPlace, AHardLinkedOutputOnAFullFileSystemKeepsItsBytes) {
  if (e2e::on_windows()) GTEST_SKIP() << "no tmpfs may be mounted here";
  // Only the output lies in the small file system. Quarnel's 5000 names take at least 26 bytes a
  // line, 130000 bytes, which is more than the 64k of the tmpfs and the limit of ulimit -f 32 (at
  // most 32 KiB).
  for (const Tool& tool : {quarnel(5000, "small/board.pty"), vetrik(5000, "small/board.ssf")}) {
    WorkDir dir;
    // Mounted before give() writes, so the earlier output lands on the tmpfs and not beneath it.
    // Declared after dir, it is unmounted before dir is destroyed.
    SmallFileSystem small(dir, "small");
    Files given = give(dir, tool);
    // The second name is also in small/, since a hard link cannot cross from one file system to
    // another.
    ASSERT_EQ(link((dir.path() + "/" + tool.output).c_str(), (dir.path() + "/small/b").c_str()), 0);
    given["small/b"] = kEarlier;
    // Without a file system of our own, a file-size limit stands for it.
    const e2e::Outcome got =
        dir.run(tool.program, tool.args, small.mounted() ? "" : "ulimit -f 32;");
    // A full tmpfs fails a write with ENOSPC, a file-size limit with EFBIG. The limit also raises
    // SIGXFSZ, which ends a process by default, so exit status 2 shows that the tool outlived it.
    const std::string reason = small.mounted() ? "No space left on device" : "File too large";
    e2e::expect_run(tool.what + " on a full file system", got,
                    {tool.banner, "Can't write output file \n: " + reason + "\n", 2}, dir.files(),
                    given);
  }
}

// The tool has to run as nobody, because root is not held back by a directory's permission bits.
TEST(InPlace, AWritableFileInADirectoryThatTakesNoNewFile) {
  const std::string prefix = as_nobody();
  if (prefix.empty()) GTEST_SKIP() << "needs root to run the tool as another user";
  // The output's name is this run's own, so that the copies of another run of the suite,
  // in the same temporary directory, are not taken for this one's.
  const std::string name = "in-place-case-" + std::to_string(getpid());
  for (Tool tool : {quarnel(50, "fixed/" + name + ".pty"), vetrik(50, "fixed/" + name + ".ssf")}) {
    for (bool stopped : {true, false}) {
      const std::string what = tool.what + (stopped ? " stopped" : " complete");
      WorkDir dir;
      open_to_all(dir);
      Files want = give(dir, tool, false);
      // The file was written by root, so nobody may write it only through the bits for others.
      chmod((dir.path() + "/" + tool.output).c_str(), 0666);
      // Without write permission on the directory, nobody can neither create a file beside the
      // output nor rename one over it. Set after give(), which puts the output there.
      chmod((dir.path() + "/fixed").c_str(), 0555);
      // Here name is an input's file name and hides the run's own name, which the check of /tmp
      // below uses again.
      for (const auto& [name, bytes] : tool.inputs) chmod((dir.path() + "/" + name).c_str(), 0644);
      int writer = -1;
      e2e::Running run = start_fed(dir, tool, writer, prefix);
      if (stopped) {
        kill(run.pid(), SIGTERM);
      } else {
        write_all(writer, tool.fed_bytes.substr(tool.fed_bytes.size() / 2));
        want[tool.output] = tool.made;
      }
      close(writer);
      const e2e::Outcome got = run.wait();
      EXPECT_EQ(got.status, stopped ? 128 + SIGTERM : 0) << what << ": " << got.err;
      Files left = dir.files();
      left.erase(tool.fed);
      EXPECT_EQ(left, want) << what;
      // The copy of the earlier bytes, kept in the system's temporary directory, is gone.
      for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(name + "."))
            << what << ": left " << entry.path();
      chmod((dir.path() + "/fixed").c_str(), 0755);
    }
  }
}

// In the sticky directory nobody may write root's file but not rename over it or delete it, so it
// has to be written in place. Root may replace nobody's file, but a new file would be root's, so
// its owner has to be carried over.
TEST(InPlace, AReplacedFileKeepsItsOwnerOrIsWrittenInPlace) {
  const std::string prefix = as_nobody();
  if (prefix.empty()) GTEST_SKIP() << "needs root to run the tool as another user";
  struct Owned {
    std::string what;
    std::string runner;  // the command prefix that runs the tool
    uid_t owner;         // of the earlier output, in a sticky directory that all may write
  };
  for (const Owned& owned : {Owned{"another user's file in a sticky directory", prefix, 0},
                             Owned{"a file root replaces for another user", "", nobody()}}) {
    for (const Tool& tool : {quarnel(3, "shared/board.pty"), vetrik(3, "shared/board.ssf")}) {
      const std::string what = tool.what + ", " + owned.what;
      WorkDir dir;
      open_to_all(dir);
      Files want = give(dir, tool);
      const std::string output = dir.path() + "/" + tool.output;
      // The group is nogroup in both cases, so a new file that took root's own group would show as
      // well as one with a wrong owner.
      ASSERT_EQ(chown(output.c_str(), owned.owner, getgrnam("nogroup")->gr_gid), 0);
      chmod(output.c_str(), 0666);
      chmod((dir.path() + "/shared").c_str(), 01777);
      const std::pair<uid_t, gid_t> before = owner_of(output);
      const e2e::Outcome got = dir.run(owned.runner + tool.program, tool.args);
      want[tool.output] = tool.made;
      e2e::expect_run(what, got, {tool.banner + done(tool.output), "", 0}, dir.files(), want);
      EXPECT_EQ(owner_of(output), before) << what;
    }
  }
}

TEST(InPlace, AFileMountedInPlaceIsWritten) {
  if (e2e::on_windows() || geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  for (const Tool& tool : {quarnel(3), vetrik(3)}) {
    WorkDir dir;
    Files want = give(dir, tool);
    dir.write("source", "the mounted file\r\n");
    const std::string output = dir.path() + "/" + tool.output;
    // A mount point cannot be renamed over, so the tool has to write through it. The skip leaves
    // the whole test, the second tool included.
    if (mount((dir.path() + "/source").c_str(), output.c_str(), nullptr, MS_BIND, nullptr) != 0)
      GTEST_SKIP() << "no bind mount may be made here";
    const e2e::Outcome got = dir.run(tool.program, tool.args);
    // Read while the mount is up: after umount() the same name leads to the covered file, which
    // dir.files() must then find with its earlier bytes.
    const std::string through_mount = e2e::read_file(output);
    umount(output.c_str());
    // The mounted file has the output; the file under the mount is untouched.
    want["source"] = tool.made;
    e2e::expect_run(tool.what + " writing a mounted file", got,
                    {tool.banner + done(tool.output), "", 0}, dir.files(), want);
    EXPECT_EQ(through_mount, tool.made) << tool.what;
  }
}

TEST(InPlace, ARenamedDirectoryKeepsNoTemporaryFile) {
  if (e2e::on_windows()) GTEST_SKIP() << "a directory with an open file in it cannot be renamed";
  for (Tool tool : {quarnel(50, "sub/board.pty"), vetrik(50, "sub/board.ssf")}) {
    for (bool stopped : {true, false}) {
      const std::string what = tool.what + (stopped ? " stopped" : " complete");
      WorkDir dir;
      Files given = give(dir, tool, false);
      tool.args.back() = dir.path() + "/" + tool.output;  // a name that the rename leaves behind
      int writer = -1;
      e2e::Running run = start_fed(dir, tool, writer);
      // Proves that a temporary file exists when the directory moves; without it, finding none at
      // the end would prove nothing.
      EXPECT_EQ(dir.names_ending(".tmp").size(), 1u) << what;
      std::filesystem::rename(dir.path() + "/sub", dir.path() + "/moved");
      if (stopped)
        kill(run.pid(), SIGTERM);
      else
        write_all(writer, tool.fed_bytes.substr(tool.fed_bytes.size() / 2));
      close(writer);
      const e2e::Outcome got = run.wait();
      // A complete run fails too, with 2, because the directory in the output's name is gone. A
      // stopped one gives 128 + 15 = 143.
      EXPECT_EQ(got.status, stopped ? 128 + SIGTERM : 2) << what;
      if (!stopped) {
        EXPECT_EQ(got.err, "Can't write output file \n: No such file or directory\n") << what;
      }
      Files left = dir.files();
      left.erase(tool.fed);
      // substr(4) cuts "sub/", so "sub/board.pty" is expected as "moved/board.pty". The bytes are
      // copied before the old name is erased.
      given["moved/" + tool.output.substr(4)] = given[tool.output];
      given.erase(tool.output);
      EXPECT_EQ(left, given) << what;
    }
  }
}

TEST(Console, AConsoleThatCannotBeWrittenCostsOnlyItsText) {
  if (e2e::on_windows()) GTEST_SKIP() << "POSIX pipes and descriptors";
  // Many pin types missing: the warnings fill the pipe long before the run ends.
  Tool missing = vetrik(3);
  missing.inputs["board.pty"] = "%  PIN TYPE  \n  RND60 \n";
  for (int i = 0; i < 5000; ++i) {
    missing.inputs["board.pty"] += "  MISSING" + std::to_string(i) + " \n";
    // vetrik() has already converted the rest of made, so only the added line goes through crlf().
    missing.made += crlf("% missing padstack for pintype MISSING" + std::to_string(i) + "  \n");
  }
  struct Console {
    std::string what;
    Tool tool;
    std::string before, after;  // shell text around the tool's command
    // The tool's own status, which the shell writes to a file, as a pipeline reports that of its
    // last command. It is 1 only in the case with missing pin types; the other consoles that fail
    // expect 0.
    int status;
  };
  // grep -q leaves at its first match and true at once, so later writes meet a pipe with no
  // reader. With >&- descriptor 1 is free, and the next file opened could get that number. Each
  // write to /dev/full fails with ENOSPC.
  const Console cases[] = {
      {"a reader that stops at the first warning", missing, "{ ",
       "; echo $? >status; } | grep -q 'missing padstack'", 1},
      {"a reader gone before the banner", quarnel(3), "{ sleep 0.2; ",
       "; echo $? >status; } | true", 0},
      {"a closed standard output", quarnel(3), "", " >&-; echo $? >status", 0},
      {"a full disk behind standard output", vetrik(3), "", " >/dev/full; echo $? >status", 0},
  };
  for (const Console& c : cases) {
    WorkDir dir;
    Files want = give(dir, c.tool);
    std::string command = c.tool.program;
    for (const std::string& arg : c.tool.args) command += " " + e2e::shell_quote(arg);
    const e2e::Outcome got = dir.run("sh", {"-c", c.before + command + c.after});
    EXPECT_EQ(got.err, "") << c.what;
    Files left = dir.files();
    // A status file that was never written reads as empty text here and fails the comparison.
    EXPECT_EQ(left["status"], std::to_string(c.status) + "\n") << c.what;
    left.erase("status");
    want[c.tool.output] = c.tool.made;
    EXPECT_EQ(left, want) << c.what;
  }
}

TEST(Console, WhatWasPrintedIsOutBeforeTheOutputIsInPlace) {
  if (e2e::on_windows()) GTEST_SKIP() << "POSIX FIFOs and signals";
  // Warnings to a FIFO read slowly: the reader stops once the output is in place, and the
  // run is stopped. Every warning printed before then is in the FIFO.
  Tool missing = vetrik(3);
  missing.inputs["board.pty"] = "%  PIN TYPE  \n";
  std::string comments;
  for (int i = 0; i < 3000; ++i) {
    missing.inputs["board.pty"] += "  MISSING" + std::to_string(i) + " \n";
    comments += "% missing padstack for pintype MISSING" + std::to_string(i) + "  \n";
  }
  // Built anew, as the pin type list no longer asks for RND60: the library's three entries stay
  // out, and only the header and the comments remain.
  missing.made = crlf(kLocalHeader + comments);
  WorkDir dir;
  give(dir, missing);
  const std::string fifo = dir.path() + "/console";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opened before the run starts and without blocking: the open returns though there is no writer
  // yet, and the shell's >console then finds a reader and does not hang.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // exec puts the tool in the shell's place, so the signal sent to run.pid() reaches the tool
  // itself.
  std::string command = "exec " + missing.program;
  for (const std::string& arg : missing.args) command += " " + e2e::shell_quote(arg);
  e2e::Running run = dir.start("sh", {"-c", command + " >console"});
  const std::string output = dir.path() + "/" + missing.output;
  std::string printed;
  char buffer[4096];
  // Each round takes at most 4096 bytes and then sleeps, so the FIFO can fill and hold the tool
  // back. Reading stops as soon as the output is complete under its name.
  wait_until([&] {
    const ssize_t got = read(reader, buffer, sizeof buffer);
    if (got > 0) printed.append(buffer, static_cast<std::size_t>(got));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return e2e::read_file(output) == missing.made;
  });
  // Nothing is read during this pause, so text that the run still holds and the FIFO has no room
  // for is lost when the signal comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(run.pid(), SIGTERM);
  run.wait();
  // The run is over, so what is left in the FIFO can be read to its end; blocking reads make 0,
  // not an empty moment, end the loop.
  fcntl(reader, F_SETFL, 0);
  for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
    printed.append(buffer, static_cast<std::size_t>(got));
  close(reader);
  EXPECT_EQ(e2e::read_file(output), missing.made);
  std::size_t warnings = 0;
  // ++at steps past the start of each match, so the next search finds the next warning and not the
  // same one.
  for (std::size_t at = 0; (at = printed.find("missing padstack", at)) != std::string::npos; ++at)
    ++warnings;
  EXPECT_EQ(warnings, 3000u);
}

TEST(InPlace, AFileHeldOpenByAnotherProgramIsWrittenInPlace) {
  const char* holder = std::getenv("E2E_HOLD_OPEN");
  if (!e2e::on_windows() || holder == nullptr || *holder == '\0')
    GTEST_SKIP() << "a Windows file held open without sharing deletion (E2E_HOLD_OPEN)";
  for (const Tool& tool : {quarnel(300), vetrik(300)}) {
    WorkDir dir;
    Files want = give(dir, tool);
    e2e::Running held = dir.start(holder, {tool.output});
    const std::string marker = dir.path() + "/" + tool.output + ".held";
    // The marker tells that the holder has the file; a run started sooner could meet a file not
    // yet held.
    ASSERT_TRUE(wait_until([&] { return access(marker.c_str(), F_OK) == 0; })) << tool.what;
    const e2e::Outcome got = dir.run(tool.program, tool.args);
    Files left = dir.files();
    left.erase(tool.output + ".held");
    // Removing the marker is all the test does to end the holder, so it comes before held.wait(),
    // and after the run and the listing of files, which need the file still held.
    unlink(marker.c_str());
    EXPECT_EQ(held.wait().status, 0) << tool.what;
    want[tool.output] = tool.made;
    e2e::expect_run(tool.what + " writing a file held open", got,
                    {e2e::console(tool.banner + done(tool.output)), "", 0}, left, want);
  }
}

}  // namespace
