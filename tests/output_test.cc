// How the output is made: a run that fails or is stopped leaves the earlier output as it
// was, and no file of its own; a complete run puts its output in place, and keeps what
// scripts rely on (permissions, links, devices).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "output_tools.h"

namespace {

using namespace output_cases;

TEST(FailedRun, AFullFileSystemLeavesTheEarlierOutput) {
  for (Tool tool : {quarnel(5000, "small/board.pty"), vetrik(5000, "small/board.ssf")}) {
    WorkDir dir;
    SmallFileSystem small(dir, "small");
    if (!small.mounted()) {
      // No file system of our own: a file-size limit stands for it, on POSIX.
      if (e2e::on_windows()) GTEST_SKIP() << "no tmpfs may be mounted here";
    }
    const Files given = give(dir, tool);
    const e2e::Outcome got =
        dir.run(tool.program, tool.args, small.mounted() ? "" : "ulimit -f 32;");
    const std::string reason = small.mounted() ? "No space left on device" : "File too large";
    e2e::expect_run(tool.what + " on a full file system", got,
                    {e2e::console(tool.banner),
                     e2e::console("Can't write output file \n: " + reason + "\n"), 2},
                    dir.files(), given);
  }
}

/// The other end of a terminal: what the tool reads from it, and then, once this end is
/// closed, a read error.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    if (slave_ >= 0 && tcgetattr(slave_, &raw) == 0) {
      cfmakeraw(&raw);  // bytes pass as they are
      tcsetattr(slave_, TCSANOW, &raw);
    }
  }
  ~Terminal() { hang_up(); }
  const std::string& name() const { return name_; }
  /// Sends `bytes` to `reader` once it waits in a read, and waits until it has read them
  /// all and waits in a read again: a hang-up is a read error to a read under way, and an
  /// end to one begun after it. The bytes reach the reader's end a moment after they are
  /// sent, so it is what the reader has read that tells.
  void send(const std::string& bytes, pid_t reader) {
    wait_until([&] { return in_read(reader) && sleeps(reader); });
    const unsigned long long before = bytes_read(reader);
    write_all(master_, bytes);
    wait_until([&] {
      return bytes_read(reader) >= before + bytes.size() && in_read(reader) && sleeps(reader);
    });
  }
  void hang_up() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string name_;
};

TEST(FailedRun, AReadErrorInTheMiddleOfAnInputLeavesTheEarlierOutput) {
  if (e2e::on_windows()) GTEST_SKIP() << "a terminal's hang-up is a POSIX read error";
  for (const Tool& tool : {quarnel(50), vetrik(50)}) {
    WorkDir dir;
    Terminal terminal;
    ASSERT_FALSE(terminal.name().empty());
    const Files given = give(dir, tool, false);
    std::vector<std::string> args = tool.args;
    args[tool.what == "Quarnel" ? 0 : 1] = terminal.name();
    e2e::Running run = dir.start(tool.program, args);
    EXPECT_TRUE(wait_until([&] { return !dir.names_ending(".tmp").empty(); }))
        << tool.what << " made no temporary file";
    terminal.send(tool.fed_bytes.substr(0, tool.fed_bytes.size() / 2), run.pid());
    terminal.hang_up();
    const e2e::Outcome got = run.wait();
    e2e::expect_run(tool.what + " with a read error", got,
                    {tool.banner, "Can't read input file \n: Input/output error\n", 1}, dir.files(),
                    given);
  }
}

TEST(StoppedRun, ASignalLeavesTheEarlierOutputAndNoOtherFile) {
  if (e2e::on_windows()) GTEST_SKIP() << "POSIX signals";
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU, SIGKILL}) {
    for (const Tool& tool : {quarnel(50), vetrik(50)}) {
      const std::string what = tool.what + " stopped by " + strsignal(signal);
      WorkDir dir;
      const Files given = give(dir, tool, false);
      const std::string fifo = dir.path() + "/" + tool.fed;
      ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
      e2e::Running run = dir.start(tool.program, tool.args);
      const int writer = open_writer(fifo);
      write_all(writer, tool.fed_bytes.substr(0, tool.fed_bytes.size() / 2));
      // The tool now waits for the rest, its output begun.
      EXPECT_TRUE(wait_until([&] { return !dir.names_ending(".tmp").empty(); }))
          << what << ": no temporary file";
      kill(run.pid(), signal);
      const e2e::Outcome got = run.wait();
      close(writer);
      EXPECT_EQ(got.status, 128 + signal) << what;
      Files left = dir.files();
      if (signal == SIGKILL) {
        // A kill that cannot be caught may leave the temporary file, never a partial output.
        for (const std::string& name : dir.names_ending(".tmp")) left.erase(name);
      }
      EXPECT_EQ(left, given) << what;
    }
  }
}

TEST(CompleteRun, OfTwoRunsAtOnceTheLastToFinishLeavesItsOutputWhole) {
  if (e2e::on_windows()) GTEST_SKIP() << "FIFOs";
  // One output far longer than the other: a mix of the two would show.
  const Tool longer = vetrik(20000, "same.ssf");
  Tool shorter = vetrik(3, "same.ssf");
  shorter.fed = "other.ssf";
  shorter.args[1] = "other.ssf";
  for (bool longer_last : {false, true}) {
    WorkDir dir;
    dir.write("board.pty", longer.inputs.at("board.pty"));
    for (const Tool* tool : std::vector<const Tool*>{&longer, &shorter})
      ASSERT_EQ(mkfifo((dir.path() + "/" + tool->fed).c_str(), 0644), 0);
    e2e::Running first = dir.start(longer.program, longer.args);
    e2e::Running second = dir.start(shorter.program, shorter.args);
    const int to_first = open_writer(dir.path() + "/" + longer.fed);
    const int to_second = open_writer(dir.path() + "/" + shorter.fed);
    // Both have begun their outputs and wait for their libraries; one run ends, then the
    // other.
    EXPECT_TRUE(wait_until([&] { return dir.names_ending(".tmp").size() == 2; }));
    const Tool& last = longer_last ? longer : shorter;
    std::vector<std::pair<int, e2e::Running*>> order = {{to_second, &second}, {to_first, &first}};
    if (!longer_last) std::swap(order[0], order[1]);
    for (auto [to, run] : order) {
      write_all(to, to == to_first ? longer.fed_bytes : shorter.fed_bytes);
      close(to);
      EXPECT_EQ(run->wait().status, 0);
    }
    const std::string same = e2e::read_file(dir.path() + "/same.ssf");
    EXPECT_TRUE(same == last.made) << (longer_last ? "the longer" : "the shorter")
                                   << " output last: " << same.size() << " bytes";
    EXPECT_TRUE(dir.names_ending(".tmp").empty());
  }
}

TEST(CompleteRun, TheReplacedFileKeepsItsPermissionsAndItsLinks) {
  if (e2e::on_windows()) GTEST_SKIP() << "POSIX permissions and symbolic links";
  for (const Tool& tool : {quarnel(3), vetrik(3)}) {
    // The permissions of the file replaced.
    WorkDir dir;
    Files want = give(dir, tool);
    const std::string output = dir.path() + "/" + tool.output;
    chmod(output.c_str(), 0640);
    e2e::Outcome got = dir.run(tool.program, tool.args);
    want[tool.output] = tool.made;
    e2e::expect_run(tool.what + " replacing a file", got, {tool.banner + done(tool.output), "", 0},
                    dir.files(), want);
    struct stat st;
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << tool.what;

    // A symbolic link stays one, and the file it leads to is replaced; one that leads
    // nowhere yet gets its file.
    for (const char* target : {"keep/earlier", "keep/new"}) {
      WorkDir linked;
      want = give(linked, tool);
      want.erase(tool.output);
      unlink((linked.path() + "/" + tool.output).c_str());
      linked.write("keep/earlier", kEarlier);
      ASSERT_EQ(symlink(target, (linked.path() + "/" + tool.output).c_str()), 0);
      got = linked.run(tool.program, tool.args);
      want["keep/earlier"] = kEarlier;
      want[target] = tool.made;
      e2e::expect_run(tool.what + " writing through a link to " + target, got,
                      {tool.banner + done(tool.output), "", 0}, linked.files(), want);
      char text[64] = {};
      EXPECT_EQ(readlink((linked.path() + "/" + tool.output).c_str(), text, sizeof text - 1),
                static_cast<ssize_t>(std::string(target).size()));
      EXPECT_EQ(std::string(text), target);
    }
  }
}

TEST(CompleteRun, DevicesAndFifosAreWrittenInPlace) {
  if (e2e::on_windows()) GTEST_SKIP() << "POSIX devices";
  for (Tool tool : {quarnel(3), vetrik(3)}) {
    // A FIFO: a reader gets the output as it is written.
    WorkDir dir;
    Files given = tool.inputs;
    given[tool.fed] = tool.fed_bytes;
    for (const auto& [name, bytes] : given) dir.write(name, bytes);
    const std::string fifo = dir.path() + "/" + tool.output;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    e2e::Outcome got = dir.start(tool.program, tool.args).wait();
    std::string read_back;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) read_back.append(buffer, n);
    close(reader);
    e2e::expect_run(tool.what + " writing a FIFO", got, {tool.banner + done(tool.output), "", 0},
                    dir.files(), given);
    EXPECT_EQ(read_back, tool.made) << tool.what;

    // Standard output, when it is a pipe.
    tool.args.back() = "/dev/stdout";
    std::vector<std::string> args = {"-c", tool.program + " \"$@\" | cat", "sh"};
    args.insert(args.end(), tool.args.begin(), tool.args.end());
    got = dir.run("sh", args);
    EXPECT_EQ(got.status, 0) << tool.what;
    EXPECT_NE(got.out.find(tool.made), std::string::npos) << tool.what << " to /dev/stdout";
    EXPECT_EQ(dir.files(), given) << tool.what << " to /dev/stdout";
  }
}

TEST(FailedRun, AnOutputThatMayNotBeWrittenIsRefusedNotReplaced) {
  if (!e2e::on_windows() && geteuid() == 0) GTEST_SKIP() << "root may write any file here";
  for (const Tool& tool : {quarnel(3), vetrik(3)}) {
    WorkDir dir;
    const Files given = give(dir, tool);
    chmod((dir.path() + "/" + tool.output).c_str(), 0444);
    e2e::expect_run(tool.what + " with a read-only output", dir.run(tool.program, tool.args),
                    {e2e::console(tool.banner),
                     e2e::console("Can't open output file \n: Permission denied\n"), 2},
                    dir.files(), given);
  }
}

}  // namespace
