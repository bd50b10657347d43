/*
 * Runs a command line through /bin/sh in a fresh temporary directory and compares its exit status,
 * both output streams and the files left behind with what a test expects. A WorkDir keeps two
 * nested paths: the outer one receives the captured output, and the inner one is where the tool
 * runs and where files() looks, so captures are not taken for the tool's files. run() and start()
 * write to the same two capture files, so an outcome must be collected before the next run begins.
 * check_cases() and check_help() take a new WorkDir for each case or option, which keeps them
 * independent.
 */
#include "e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value && *value ? value : fallback;
}

/// Bytes shown so that a difference can be read: control characters escaped.
std::string visible(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c == '\n')
      out << "\\n";
    else if (c == '\r')
      out << "\\r";
    else if (c < 32 || c >= 127)
      out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    else
      out << c;
  }
  return out.str();
}

}  // namespace

std::string read_file(const std::string& path) {
  // Binary mode keeps CR LF as it lies on disk. A file that cannot be opened gives an empty
  // string, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string shell_quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

bool on_windows() { return env_or("E2E_TARGET", "") == "windows"; }
std::string quarnel() { return env_or("QUARNEL", QUARNEL_DEFAULT); }
std::string vetrik() { return env_or("VETRIK", VETRIK_DEFAULT); }

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string console(std::string_view text) { return on_windows() ? crlf(text) : std::string(text); }

std::string directory_error() { return on_windows() ? "Permission denied" : "Is a directory"; }

WorkDir::WorkDir() {
  std::string pattern = (fs::temp_directory_path() / "pinflow-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
  capture_ = pattern;
  path_ = (fs::path(pattern) / "work").string();
  fs::create_directory(path_);
}

WorkDir::~WorkDir() {
  // The overload with an error code does not throw on a file system error, which in a destructor
  // would end the test program.
  std::error_code ignored;
  fs::remove_all(capture_, ignored);
}

void WorkDir::write(const std::string& name, const std::string& bytes) const {
  fs::path path = fs::path(path_) / name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

Files WorkDir::files() const {
  Files found;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    // is_regular_file() follows links, so a link to a file needs the second test to be left out.
    if (entry.is_regular_file() && !entry.is_symlink())
      found[fs::relative(entry.path(), path_).generic_string()] = read_file(entry.path().string());
  }
  return found;
}

Outcome WorkDir::run(const std::string& program, const std::vector<std::string>& args,
                     const std::string& shell_prefix) const {
  const fs::path out = fs::path(capture_) / "stdout";
  const fs::path err = fs::path(capture_) / "stderr";
  // The program stays unquoted because it may be a command line of several words; the arguments
  // are quoted so that each stays one word.
  std::string command = "cd " + shell_quote(path_) + " && " + shell_prefix + " " + program;
  for (const std::string& arg : args) command += " " + shell_quote(arg);
  command += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string()) + " </dev/null";
  int raw = std::system(("/bin/sh -c " + shell_quote(command)).c_str());
  Outcome outcome;
  // A run ended by SIGKILL, signal 9, gives 137, the number a shell reports for it too.
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  outcome.out = read_file(out.string());
  outcome.err = read_file(err.string());
  return outcome;
}

Running WorkDir::start(const std::string& program, const std::vector<std::string>& args) const {
  const std::string out = (fs::path(capture_) / "stdout").string();
  const std::string err = (fs::path(capture_) / "stderr").string();
  // exec puts the tool in the shell's place, so the pid from fork() is the tool's own and signals
  // reach it directly.
  std::string command = "exec " + program;
  for (const std::string& arg : args) command += " " + shell_quote(arg);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: what the tool is to find, then the shell that becomes the tool.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    // Blocked signals stay blocked across exec, so the mask inherited from the test is emptied.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int to_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int to_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit() skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be written twice.
    if (in < 0 || to_out < 0 || to_err < 0 || chdir(path_.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(to_out, 1);
    dup2(to_err, 2);
    close(in);
    close(to_out);
    close(to_err);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) ADD_FAILURE() << "cannot start " << program;
  return Running(pid, out, err);
}

Outcome Running::wait() {
  int raw = 0;
  Outcome outcome;
  // After a failed fork pid_ is -1, which waitpid would take as any child; the status then stays
  // -1.
  if (pid_ > 0 && waitpid(pid_, &raw, 0) == pid_)
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  // The process has been reaped and its number may be reused, so a second wait() must not use it.
  pid_ = -1;
  outcome.out = read_file(out_);
  outcome.err = read_file(err_);
  return outcome;
}

std::vector<std::string> WorkDir::names_ending(const std::string& suffix) const {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files())
    if (name.ends_with(suffix)) names.push_back(name);
  return names;
}

void expect_run(const std::string& what, const Outcome& got, const Outcome& want,
                const Files& files_got, const Files& files_want) {
  EXPECT_EQ(got.status, want.status) << what << ": exit status";
  EXPECT_EQ(visible(got.out), visible(want.out)) << what << ": standard output";
  EXPECT_EQ(visible(got.err), visible(want.err)) << what << ": standard error";
  for (const auto& [name, bytes] : files_want) {
    auto it = files_got.find(name);
    if (it == files_got.end())
      ADD_FAILURE() << what << ": file " << name << " is missing";
    else
      EXPECT_EQ(visible(it->second), visible(bytes)) << what << ": file " << name;
  }
  for (const auto& [name, bytes] : files_got) {
    if (!files_want.count(name)) ADD_FAILURE() << what << ": unexpected file " << name;
  }
}

void check_cases(const std::string& program, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    if ((c.posix_only && on_windows()) || (c.windows_only && !on_windows())) continue;
    WorkDir dir;
    for (const auto& [name, bytes] : c.given) dir.write(name, bytes);
    // Setup runs once the given files exist, and its outcome is dropped; the tool's run then
    // overwrites its captures.
    if (!c.setup.empty()) dir.run(c.setup, {});
    // Under Wine the drive Z: is the root of the file system.
    std::string windows_dir = "Z:" + dir.path();
    std::replace(windows_dir.begin(), windows_dir.end(), '/', '\\');
    auto place = [&windows_dir](std::string text) {
      const std::size_t at = text.find(kWindowsWorkDir);
      if (at != std::string::npos) text.replace(at, kWindowsWorkDir.size(), windows_dir);
      return text;
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(place(arg));
    Outcome got = dir.run(program, args);
    // Starting from the given files makes the case fail if the tool changes or removes an input; a
    // made file of the same name takes precedence.
    Files want = c.given;
    for (const auto& [name, bytes] : c.made) want[name] = bytes;
    expect_run(c.what, got, {console(place(c.out)), console(c.err), c.status}, dir.files(), want);
  }
}

void check_help(const std::string& program, const std::string& start) {
  for (const char* option : {"--help", "-h", "/?"}) {
    WorkDir dir;
    Outcome got = dir.run(program, {option});
    EXPECT_EQ(got.status, 0) << option;
    EXPECT_EQ(got.err, "") << option;
    EXPECT_TRUE(got.out.starts_with(console(start))) << option;
    EXPECT_NE(got.out.find("Exit status"), std::string::npos) << option;
    EXPECT_TRUE(dir.files().empty()) << option;
  }
}

}  // namespace e2e
