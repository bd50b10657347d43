// An output stays as private as the file it replaces: a replaced file keeps its access
// control list and extended attributes, and the file written aside is never open to more
// users than the earlier one; a link that the system keeps from being followed for others
// is not followed; a closed standard stream never becomes an output.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e.h"
#include "output_tools.h"

namespace {

using namespace output_cases;

/// The extended attributes of `path`, its access control list among them, by name; a
/// link is not followed.
std::map<std::string, std::string> attributes_of(const std::string& path) {
  std::map<std::string, std::string> found;
  std::string names(4096, '\0');
  const ssize_t size = llistxattr(path.c_str(), names.data(), names.size());
  if (size <= 0) return found;
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value(4096, '\0');
    const ssize_t got = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    found[name] = value;
  }
  return found;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

bool installed(const std::string& program) { return access(program.c_str(), X_OK) == 0; }

/// Runs `command` in the shell, in `dir`; true when it ends with 0.
bool shell(const WorkDir& dir, const std::string& command) {
  return std::system(("cd " + e2e::shell_quote(dir.path()) + " && " + command).c_str()) == 0;
}

TEST(PrivateOutput, AReplacedFileKeepsItsAccessListAndAttributes) {
  if (e2e::on_windows()) GTEST_SKIP() << "POSIX access control lists";
  if (!installed("/usr/bin/setfacl")) GTEST_SKIP() << "needs setfacl (Debian's acl)";
  struct Setup {
    std::string what;
    std::string commands;  // run in the work directory on the earlier output OUT
    bool replaced;         // the output is there before the run
    bool nobody_reads;     // whether the user nobody may read the output after the run
  };
  const Setup setups[] = {
      {"an entry that refuses one user of the group",
       "chmod 0644 OUT && setfacl -m u:nobody:--- OUT", true, false},
      {"an entry that lets one other user read", "chmod 0600 OUT && setfacl -m u:nobody:r OUT",
       true, true},
      {"no list in a directory whose default list gives one to new files",
       "chmod 0600 OUT && setfacl -d -m u:nobody:rw .", true, false},
      {"a new output in a directory whose default list gives one to new files",
       "rm OUT && setfacl -d -m u:nobody:rw -m m::rw .", false, true},
  };
  for (const Setup& setup : setups) {
    for (const Tool& tool : {quarnel(3), vetrik(3)}) {
      const std::string what = tool.what + ", " + setup.what;
      WorkDir dir;
      Files want = give(dir, tool);
      const std::string output = dir.path() + "/" + tool.output;
      std::string commands = setup.commands;
      commands.replace(commands.find("OUT"), 3, e2e::shell_quote(tool.output));
      if (commands.find("OUT") != std::string::npos)
        commands.replace(commands.find("OUT"), 3, e2e::shell_quote(tool.output));
      if (!shell(dir, commands)) GTEST_SKIP() << "no access control lists on this file system";
      if (setup.replaced) {
        ASSERT_EQ(setxattr(output.c_str(), "user.pinflow", "kept", 4, 0), 0) << what;
      } else {
        // What the system makes of a new file there is what the output must be.
        ASSERT_TRUE(shell(dir, ": >reference")) << what;
        want["reference"] = "";
      }
      const std::string model = setup.replaced ? output : dir.path() + "/reference";
      const auto attributes = attributes_of(model);
      const mode_t mode = mode_of(model);
      const e2e::Outcome got = dir.run(tool.program, tool.args);
      want[tool.output] = tool.made;
      e2e::expect_run(what, got, {tool.banner + done(tool.output), "", 0}, dir.files(), want);
      EXPECT_EQ(attributes_of(output), attributes) << what;
      EXPECT_EQ(mode_of(output), mode) << what;
      const std::string nobody = as_nobody();
      if (nobody.empty()) continue;  // a second user needs root
      open_to_all(dir);
      const e2e::Outcome read = dir.run(nobody + "cat", {tool.output});
      EXPECT_EQ(read.status == 0, setup.nobody_reads) << what << ": " << read.err;
    }
  }
}

TEST(PrivateOutput, TheFileWrittenAsideIsNeverOpenToMoreThanTheFileItReplaces) {
  if (e2e::on_windows()) GTEST_SKIP() << "POSIX permissions";
  if (!installed("/usr/bin/strace")) GTEST_SKIP() << "needs strace to hold the run a moment";
  // The run is held for a moment before it gives the file written aside its permissions:
  // what that file is open to then, anyone who opens it then keeps. (A build with
  // LeakSanitizer cannot check for leaks under strace: it is told not to.)
  const char* const sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string held =
      "env ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") +
      (sanitizer != nullptr && *sanitizer != '\0' ? ":" : "") + "detect_leaks=0 " +
      "/usr/bin/strace -f -qq -o /dev/null -e trace=fchmod,fsetxattr,fchown "
      "-e inject=fchmod,fsetxattr,fchown:delay_enter=300000 ";
  for (const mode_t earlier : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    for (const Tool& tool : {quarnel(3), vetrik(3)}) {
      const std::string what = tool.what + " replacing a file of mode 0" +
                               std::to_string(earlier >> 6) + std::to_string(earlier >> 3 & 7) +
                               std::to_string(earlier & 7);
      WorkDir dir;
      Files want = give(dir, tool);
      const std::string output = dir.path() + "/" + tool.output;
      chmod(output.c_str(), earlier);
      e2e::Running run =
          dir.start("sh -c 'umask 022; exec \"$@\"' sh " + held + tool.program, tool.args);
      mode_t seen = 0;
      EXPECT_TRUE(wait_until([&] {
        const std::vector<std::string> aside = dir.names_ending(".tmp");
        if (aside.empty()) return false;
        seen = mode_of(dir.path() + "/" + aside[0]);
        return true;
      })) << what;
      const e2e::Outcome got = run.wait();
      EXPECT_EQ(seen & 0777 & ~earlier, 0u)
          << what << ": the file aside was of mode " << std::oct << seen;
      want[tool.output] = tool.made;
      e2e::expect_run(what, got, {tool.banner + done(tool.output), "", 0}, dir.files(), want);
      EXPECT_EQ(mode_of(output), earlier) << what;
    }
  }
}

TEST(PrivateOutput, ALinkTheSystemKeepsFromBeingFollowedIsNotFollowed) {
  if (e2e::on_windows()) GTEST_SKIP() << "POSIX symbolic links";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of another user";
  const uid_t nobody = getpwnam("nobody")->pw_uid;
  struct Setup {
    std::string what;
    mode_t shared_mode;  // of the directory `shared`, where the output's link stands
    uid_t shared_owner;
    uid_t link_owner;
    bool two_names;    // the file the link leads to has a second name
    bool by_own_link;  // the output is a link of the user's own, leading to that link
    bool followed;
  };
  const uid_t self = geteuid();
  const Setup setups[] = {
      {"another user's link in a sticky directory all may write", 01777, self, nobody, false, false,
       false},
      {"that link, leading to a file of two names", 01777, self, nobody, true, false, false},
      {"that link, reached through a link of the user's own", 01777, self, nobody, false, true,
       false},
      {"the link of the sticky directory's owner", 01777, nobody, nobody, false, false, true},
      {"the user's own link in a sticky directory", 01777, self, self, false, false, true},
      {"another user's link in a directory that is not sticky", 0777, self, nobody, false, false,
       true},
  };
  for (const Setup& setup : setups) {
    for (Tool tool : {quarnel(3), vetrik(3)}) {
      const std::string what = tool.what + ", " + setup.what;
      WorkDir dir;
      Files want = give(dir, tool);
      std::filesystem::create_directory(dir.path() + "/shared");
      chown((dir.path() + "/shared").c_str(), setup.shared_owner, 0);
      chmod((dir.path() + "/shared").c_str(), setup.shared_mode);
      const std::string planted = dir.path() + "/shared/" + tool.output;
      ASSERT_EQ(symlink(("../" + tool.output).c_str(), planted.c_str()), 0);
      ASSERT_EQ(lchown(planted.c_str(), setup.link_owner, static_cast<gid_t>(-1)), 0);
      if (setup.two_names) {
        ASSERT_EQ(link((dir.path() + "/" + tool.output).c_str(), (dir.path() + "/second").c_str()),
                  0);
        want["second"] = kEarlier;
      }
      tool.args.back() = "shared/" + tool.output;
      if (setup.by_own_link) {
        ASSERT_EQ(symlink(planted.c_str(), (dir.path() + "/mine").c_str()), 0);
        tool.args.back() = "mine";
      }
      const e2e::Outcome got = dir.run(tool.program, tool.args);
      if (setup.followed) {
        want[tool.output] = tool.made;
        e2e::expect_run(what, got, {tool.banner + done(tool.args.back()), "", 0}, dir.files(),
                        want);
      } else {
        e2e::expect_run(what, got,
                        {tool.banner, "Can't open output file \n: Permission denied\n", 2},
                        dir.files(), want);
      }
    }
  }
}

TEST(PrivateOutput, AClosedStandardStreamIsNeverAnOutput) {
  if (e2e::on_windows()) GTEST_SKIP() << "POSIX descriptors";
  const bool may_hide_dev = geteuid() == 0 && installed("/usr/bin/unshare");
  struct Setup {
    std::string what;
    std::string streams;  // the shell's redirections of the run
    bool no_dev;          // run where /dev is an empty file system of its own
    std::string input;    // the design file
    int status;
    bool written;
  };
  const Setup setups[] = {
      {"standard input and error closed, no /dev, a read error", "<&- 2>&-", true, "/proc/self/mem",
       1, false},
      {"standard input and error closed, no /dev", "<&- 2>&-", true, "board.pdf", 0, true},
      {"standard output closed, no /dev", ">&-", true, "board.pdf", 0, true},
      {"all three closed, no /dev, a read error", "<&- >&- 2>&-", true, "/proc/self/mem", 1, false},
      {"all three closed", "<&- >&- 2>&-", false, "board.pdf", 0, true},
      {"standard error closed, no descriptor left to stand in", "2>&-", false, "board.pdf", 2,
       false},
  };
  for (const Setup& setup : setups) {
    if (setup.no_dev && !may_hide_dev) continue;  // needs root, below
    // An output of two names, written in place: a descriptor of it that stood for standard
    // error would take the error report into the file itself.
    Tool tool = quarnel(3);
    WorkDir dir;
    Files want = give(dir, tool);
    ASSERT_EQ(link((dir.path() + "/" + tool.output).c_str(), (dir.path() + "/second").c_str()), 0);
    want["second"] = kEarlier;
    tool.args[0] = setup.input;
    std::string command = "exec " + tool.program;
    for (const std::string& arg : tool.args) command += " " + e2e::shell_quote(arg);
    command += " " + setup.streams;
    if (setup.no_dev)
      command = "unshare -m sh -c " + e2e::shell_quote("mount -t tmpfs none /dev && " + command);
    if (setup.status == 2) command = "ulimit -n 2; " + command;
    const e2e::Outcome got = dir.run("sh", {"-c", "(" + command + "); echo $? >status"});
    Files left = dir.files();
    EXPECT_EQ(left["status"], std::to_string(setup.status) + "\n") << setup.what;
    left.erase("status");
    if (setup.written) want[tool.output] = want["second"] = tool.made;
    EXPECT_EQ(left, want) << setup.what;
  }
  if (!may_hide_dev) GTEST_SKIP() << "needs root to run where there is no /dev";
}

}  // namespace
