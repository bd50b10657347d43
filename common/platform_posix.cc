// The platform layer on POSIX systems.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/platform.h"

namespace platform {
namespace {

FileId id_of(const struct stat& st) {
  return FileId{static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino)};
}

// The temporary file of the run's output while it exists, which a run ended by a signal
// removes. A signal handler may read it at any moment.
std::atomic<const char*> pending_output{nullptr};

/// Removes the temporary file of the output, if any. Safe in a signal handler.
void remove_pending_output() {
  if (const char* name = pending_output.exchange(nullptr)) ::unlink(name);
}

/// The signals by which a user or the system ends a run: a terminal's Ctrl-C, Ctrl-\ and
/// hang-up, kill's default, and a reader of our output that went away.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

void on_ending_signal(int signal) {
  remove_pending_output();
  // The run then ends as the signal ends it: the signal is delivered again, with its
  // default action, as soon as this handler returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

/// Sets the handlers that remove the temporary output, once per run.
void catch_ending_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int signal : kEndingSignals) {
    struct sigaction old;
    // A signal ignored by whoever started the run (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  // A file-size limit (ulimit -f) then makes the write fail with EFBIG, which is reported
  // as a write error, instead of ending the run.
  ::signal(SIGXFSZ, SIG_IGN);
}

/// Creates a new file beside `target` for writing, under a name of its own put in `name`.
/// Returns its descriptor, or -1 with the error number in `error`.
int create_temporary(const std::string& target, std::string& name, int& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name(target, random_word());
    // No signal between the file's creation and its name reaching the handlers.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    error = errno;
    if (fd >= 0) pending_output.store(name.c_str());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd >= 0) return fd;
    if (error != EEXIST) break;
  }
  name.clear();
  return -1;
}

/// True when the symbolic link `link` stands for a file that is open, not for a place in
/// the file system: /dev/stdout and /dev/fd/N lead through such links of /proc.
bool names_open_file(const std::string& link) {
#if defined(__linux__)
  constexpr long kProcFileSystem = 0x9fa0;
  const std::size_t slash = link.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : link.substr(0, slash + 1);
  struct statfs fs;
  return ::statfs(directory.c_str(), &fs) == 0 && fs.f_type == kProcFileSystem;
#else
  (void)link;
  return false;  // /dev/stdout is a device there
#endif
}

/// Follows the symbolic links that `path` may be to the file they lead to, which is the
/// one to replace. False when there is no such file to replace: a link that stands for an
/// open file, or one that cannot be read.
bool follow_links(std::string& path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (names_open_file(path)) return false;
    std::string text(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.c_str(), text.data(), text.size());
    if (size < 0 || static_cast<std::size_t>(size) >= text.size()) return false;
    text.resize(static_cast<std::size_t>(size));
    path = link_target(path, text);
  }
  return false;
}

// The mapped file whose lost bytes end the run, and how: read by the signal handler.
volatile std::uintptr_t guarded_begin = 0;
volatile std::uintptr_t guarded_end = 0;
std::string* fault_report_text = nullptr;  // set once, before any file is mapped
int fault_exit_status = 1;

void on_bus_error(int signal, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (at >= guarded_begin && at < guarded_end) {
    // Only what may be called in a signal handler: unlink, write and _exit.
    remove_pending_output();
    const char* text = fault_report_text ? fault_report_text->data() : "";
    std::size_t left = fault_report_text ? fault_report_text->size() : 0;
    while (left > 0) {
      ssize_t put = ::write(STDERR_FILENO, text, left);
      if (put <= 0) break;
      text += put;
      left -= static_cast<std::size_t>(put);
    }
    ::_exit(fault_exit_status);
  }
  // Not a mapped file's fault: the access is retried and ends the run as it would have.
  ::signal(signal, SIG_DFL);
}

}  // namespace

MappedBytes::~MappedBytes() { release(); }

void MappedBytes::release() {
  if (data_ == nullptr) return;
  guarded_begin = 0;
  guarded_end = 0;
  ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

void set_lost_bytes_exit(std::string report, int status) {
  static std::string text;
  text = std::move(report);
  fault_report_text = &text;
  fault_exit_status = status;
}

bool map_whole(const File& file, MappedBytes& mapped) {
  struct stat st;
  if (file.fd_ < 0 || mapped.data_ != nullptr || guarded_end != 0 || ::fstat(file.fd_, &st) != 0 ||
      !S_ISREG(st.st_mode) || st.st_size <= 0)
    return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (static_cast<off_t>(size) != st.st_size) return false;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd_, 0);
  if (data == MAP_FAILED) return false;

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, nullptr) != 0) {
    ::munmap(data, size);
    return false;
  }
  std::fflush(stdout);  // what was printed stays printed if the run ends in the handler
  guarded_begin = reinterpret_cast<std::uintptr_t>(data);
  guarded_end = guarded_begin + size;
  mapped.data_ = static_cast<const char*>(data);
  mapped.size_ = size;
  return true;
}

int read_fault_error() { return EIO; }

/// Runs `read` again while a signal interrupts it; `got` is what it read.
template <class Read>
static bool read_retried(const Read& read, std::size_t& got, int& error) {
  for (;;) {
    const ssize_t n = read();
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
}

bool File::read(char* buffer, std::size_t size, std::size_t& got, int& error) {
  return read_retried([&] { return ::read(fd_, buffer, size); }, got, error);
}

bool File::read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got,
                   int& error) const {
  return read_retried([&] { return ::pread(fd_, buffer, size, static_cast<off_t>(offset)); }, got,
                      error);
}

bool File::write(const char* data, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t put = ::write(fd_, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool File::close(int& error) {
  if (fd_ < 0) return true;
  int result = ::close(fd_);
  fd_ = -1;
  if (result != 0 && errno != EINTR) {
    error = errno;
    return false;
  }
  return true;
}

bool open_input(const std::string& path, File& file, int& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    ::close(fd);
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  file = File();
  file.fd_ = fd;
  file.id_ = id_of(st);
  file.size_ = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  return true;
}

bool open_output(const std::string& path, const std::vector<const File*>& inputs, Output& output,
                 int& error, std::size_t& same_as) {
  same_as = inputs.size();
  catch_ending_signals();
  // Look before opening, so that an input we may not write to is still named as the
  // reason.
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && (same_as = find_input(id_of(st), inputs)) < inputs.size()) return false;

  std::string target = path;
  if ((!exists || (S_ISREG(st.st_mode) && st.st_nlink == 1)) && follow_links(target)) {
    if (exists) {
      // An existing file that may not be written is refused, not replaced.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) {
        error = errno;
        return false;
      }
      ::close(fd);
    }
    const int fd = create_temporary(target, output.temporary_, error);
    if (fd >= 0) {
      if (exists) ::fchmod(fd, st.st_mode & 07777);  // the permissions of the file replaced
      output.file_.fd_ = fd;
      output.target_ = std::move(target);
      return true;
    }
    if (!exists || (error != EACCES && error != EPERM)) return false;
    // The directory takes no new file, but this one may be written: in place, then.
  }

  // Written in place. Look again at what was opened, so that no rename since the look can
  // make us truncate an input.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return false;
  }
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    return false;
  }
  if ((same_as = find_input(id_of(st), inputs)) < inputs.size()) {
    ::close(fd);
    return false;
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    error = errno;
    ::close(fd);
    return false;
  }
  output.file_.fd_ = fd;
  return true;
}

bool Output::replace_target(int& error) {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
    return false;
  }
  pending_output.store(nullptr);
  return true;
}

void Output::remove_temporary() {
  pending_output.store(nullptr);
  ::unlink(temporary_.c_str());
}

std::string error_text(int error) { return std::strerror(error); }

int no_such_file_error() { return ENOENT; }

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

void write_stdout(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_stderr(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void prefer_large_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  // Only whole large pages inside the range can be given.
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t last = (begin + size) & ~(kLarge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

std::size_t processor_count() {
#if defined(__linux__)
  // The processors this process is allowed, which a container or `taskset` may narrow.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&allowed));
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace platform
