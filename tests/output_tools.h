// What the cases on how outputs are made share: the tools with inputs of a chosen size,
// the earlier output they must not lose, and ways to act on a run while it goes on.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"

namespace output_cases {

using e2e::crlf;
using e2e::Files;
using e2e::WorkDir;

inline const std::string kEarlier = "the earlier output, complete\r\n";
inline const std::string kLocalHeader =
    "% Local special symbol file\n% pin   \n% type  connect  filename       remarks          \n"
    "%------------------------------------------------\n";

inline std::string done(const std::string& name) { return "\nDone .. Outfile: " + name + " \n"; }

/// A tool with its inputs, one of which (`fed`) a case may feed through a FIFO or a
/// terminal, and what a complete run gives.
struct Tool {
  std::string what;
  std::string program;
  Files inputs;           ///< the other inputs, regular files
  std::string fed;        ///< the name of the input a case may feed
  std::string fed_bytes;  ///< its bytes
  std::vector<std::string> args;
  std::string output;  ///< the output's name
  std::string banner;
  std::string made;  ///< the output of a complete run, as it lies on disk
};

/// Quarnel on a design file of `names` distinct pin types, writing `output`.
inline Tool quarnel(int names, const std::string& output = "board.pty") {
  Tool tool{"Quarnel",
            e2e::quarnel(),
            {},
            "board.pdf",
            "",
            {"board.pdf", output},
            output,
            " Quarnel 2.6 - pin-type extractor \n",
            "%  PIN TYPE  \n"};
  for (int i = 0; i < names; ++i) {
    const std::string name = "PAD" + std::to_string(100000 + i) + "_OF_THE_BOARD";
    tool.fed_bytes += "  {Pad U" + std::to_string(i) + " {Pt " + name + "} {At 10 20}}\n";
    tool.made += "  " + name + " \n";
  }
  tool.made = crlf(tool.made);
  return tool;
}

/// Vetrik on a library of `entries` entries of one pin type, asked for, writing `output`.
inline Tool vetrik(int entries, const std::string& output = "board.ssf") {
  Tool tool{"Vetrik",
            e2e::vetrik(),
            {{"board.pty", "%  PIN TYPE  \n  RND60 \n"}},
            "global.ssf",
            "% the library\n",
            {"board.pty", "global.ssf", output},
            output,
            " Vetrik ver 1.6 - special symbol file builder \n",
            kLocalHeader};
  for (int i = 0; i < entries; ++i) {
    const std::string entry = "RND60 " + std::to_string(i) + " rnd60_" + std::to_string(i) + ".sym";
    tool.fed_bytes += entry + "\n";
    tool.made += entry + "\n";
  }
  tool.made = crlf(tool.made);
  return tool;
}

/// The command that runs a program as the unprivileged user nobody, or empty where a test
/// cannot (not root, or no setpriv).
inline std::string as_nobody() {
  if (e2e::on_windows() || geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) return "";
  return "/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups ";
}

/// Lets other users into `dir`: its work directory and the one that holds it.
inline void open_to_all(const WorkDir& dir) {
  chmod(std::filesystem::path(dir.path()).parent_path().c_str(), 0755);
  chmod(dir.path().c_str(), 0755);
}

/// Writes the tool's inputs, and the earlier output, into `dir`.
inline Files give(const WorkDir& dir, const Tool& tool, bool fed_as_file = true) {
  Files given = tool.inputs;
  if (fed_as_file) given[tool.fed] = tool.fed_bytes;
  given[tool.output] = kEarlier;
  for (const auto& [name, bytes] : given) dir.write(name, bytes);
  return given;
}

/// Waits up to ten seconds for `done`; false when it did not come.
template <class Done>
bool wait_until(const Done& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

/// True when process `pid` sleeps, as a process waiting for input does.
inline bool sleeps(pid_t pid) {
  const std::string stat = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');  // the state follows the command's name
  return name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0;
}

/// True when the main thread of process `pid` is in a read() now.
inline bool in_read(pid_t pid) {
  const std::string call = e2e::read_file("/proc/" + std::to_string(pid) + "/syscall");
  return call.starts_with(std::to_string(SYS_read) + " ");
}

/// The bytes that process `pid` has read so far, from every file.
inline unsigned long long bytes_read(pid_t pid) {
  const std::string io = e2e::read_file("/proc/" + std::to_string(pid) + "/io");
  const std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

/// Opens the FIFO `path` for writing once the tool has opened it for reading.
inline int open_writer(const std::string& path) {
  int fd = -1;
  wait_until([&] {
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  });
  if (fd >= 0) fcntl(fd, F_SETFL, 0);
  return fd;
}

inline void write_all(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
    if (put <= 0) return;
    at += static_cast<std::size_t>(put);
  }
}

/// A small file system of its own below a work directory, which fills up: a tmpfs, where
/// the test may mount one.
class SmallFileSystem {
 public:
  SmallFileSystem(const WorkDir& dir, const std::string& name) : path_(dir.path() + "/" + name) {
    mkdir(path_.c_str(), 0755);
    mounted_ = mount("pinflow-test", path_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount(path_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace output_cases
