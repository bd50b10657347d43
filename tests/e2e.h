// Running the tools as a user would: in a fresh directory, with files in and files out,
// and every byte of what they print and write compared.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

/// Files by their path below the work directory, with their bytes.
using Files = std::map<std::string, std::string>;

/// What one run of a tool gave.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

/// The bytes of the file at `path`.
std::string read_file(const std::string& path);

/// `word` quoted for the shell.
std::string shell_quote(const std::string& word);

/// True when the tools under test are Windows builds (E2E_TARGET=windows).
bool on_windows();
/// The command line that starts Quarnel or Vetrik, from QUARNEL / VETRIK or the build.
std::string quarnel();
std::string vetrik();

/// `text` as the console shows it on the system under test: with CR LF there.
std::string console(std::string_view text);
/// `text` as a text-mode output file holds it: every line feed as CR LF.
std::string crlf(std::string_view text);
/// The system's error text for a directory given as an input file.
std::string directory_error();

/// A directory path of 282 characters below the work directory, with "/" and as Windows
/// writes it: longer than Windows opens in its plain form.
inline const std::string kDeep =
    std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(40, 'f');
inline const std::string kDeepWindows =
    std::string(120, 'd') + "\\" + std::string(120, 'e') + "\\" + std::string(40, 'f');

/// A run of a tool that goes on while the test acts on it.
class Running {
 public:
  Running(int pid, std::string out, std::string err)
      : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  /// The process, to send signals to.
  int pid() const { return pid_; }
  /// Waits for the run to end: its status is 128 + the signal that ended it, if one did.
  Outcome wait();

 private:
  int pid_;
  std::string out_, err_;
};

/// A fresh directory that is removed again at the end of the test.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  /// Every regular file below the directory, with its bytes.
  Files files() const;
  /// Runs `program` (a command line) with `args`, each passed as one word, in the
  /// directory. `shell_prefix` goes before it (e.g. "ulimit -v 100000;").
  Outcome run(const std::string& program, const std::vector<std::string>& args,
              const std::string& shell_prefix = "") const;
  /// Starts `program` as run() does, without waiting for it: the process is the tool's
  /// own, with the default action for every signal.
  Running start(const std::string& program, const std::vector<std::string>& args) const;
  /// The names of the regular files below the directory that end in `suffix`.
  std::vector<std::string> names_ending(const std::string& suffix) const;

 private:
  std::string path_;
  std::string capture_;
};

/// One run of a tool: the files it is given, its arguments, and all it should give.
struct Case {
  std::string what;
  Files given;                    ///< in the work directory before the run
  std::vector<std::string> args;  ///< the tool's arguments
  int status;
  std::string out;  ///< standard output, with plain line feeds
  std::string err;
  Files made;                 ///< files written by the run, as they lie on disk
  std::string setup = "";     ///< shell commands run first in the work directory
  bool posix_only = false;    ///< needs what Windows has not (symbolic links, /dev/full, ...)
  bool windows_only = false;  ///< a Windows path (drive letter, backslashes)
};

/// In a case's arguments, stands for the work directory as a Windows path with its drive.
inline constexpr std::string_view kWindowsWorkDir = "{WINDIR}";

/// Runs every case with `program` in a directory of its own and checks it.
void check_cases(const std::string& program, const std::vector<Case>& cases);

/// Checks that each help option prints `start` (the banner and the usage line) and a
/// description of the exit statuses, and ends with 0, writing no file.
void check_help(const std::string& program, const std::string& start);

/// Compares an outcome and the files left with what was expected; names `what` on failure.
void expect_run(const std::string& what, const Outcome& got, const Outcome& want,
                const Files& files_got, const Files& files_want);

}  // namespace e2e
