// The platform layer on POSIX systems.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "common/platform_console.h"
#include "common/platform_files.h"
#include "common/platform_internal.h"
#include "common/platform_memory.h"
#include "common/platform_output.h"
#include "common/platform_process.h"

namespace platform {

const std::string_view kSeparators = "/";

namespace {

FileId id_of(const struct stat& st) {
  return FileId{static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino)};
}

/// `path` up to its last component, or "." for a name in the current directory.
std::string directory_of(const std::string& path) {
  const std::string directory = path.substr(0, path.size() - last_component(path).size());
  return directory.empty() ? "." : directory;
}

// The temporary file of the run's output while it exists, which a run ended by a signal
// removes: its name in its directory, and that directory, held open so that the file is
// found even when the directory is renamed meanwhile. A signal handler may read them at
// any moment; the name is set last.
int pending_directory = AT_FDCWD;
std::string pending_storage;
std::atomic<const char*> pending_name{nullptr};

/// Removes the temporary file of the output, if any. Safe in a signal handler.
void remove_pending_output() {
  const char* name = pending_name.exchange(nullptr);
  // What cannot be removed is left: there is nothing else a handler can do.
  if (name != nullptr) ::unlinkat(pending_directory, name, 0);
}

/// The temporary file is gone or has taken the output's name: a signal no longer removes
/// it, and its directory is let go.
void forget_pending_output() {
  pending_name.store(nullptr);
  if (pending_directory != AT_FDCWD) ::close(pending_directory);  // held open for its name only
  pending_directory = AT_FDCWD;
}

/// The signals that end a run and can be caught: a terminal's Ctrl-C, Ctrl-\ and hang-up,
/// kill's default, the limits and timers a batch system sets, the user's own, and the
/// real-time ones. A program's own faults (SIGSEGV, SIGILL, SIGFPE, SIGTRAP, SIGSYS) are
/// left to their default, so that a crash leaves its core as it is.
sigset_t ending_signals() {
  static constexpr int kNamed[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGTERM,
    SIGALRM,
    SIGUSR1,
    SIGUSR2,
    SIGXCPU,
    SIGVTALRM,
    SIGPROF,
    SIGABRT,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
  };
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kNamed) sigaddset(&set, signal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
#endif
  return set;
}

void on_ending_signal(int signal) {
  remove_pending_output();
  // The run then ends as the signal ends it: the signal is delivered again, with its
  // default action, as soon as this handler returns. Neither fails for a signal that
  // came.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

/// Sets the handlers that remove the temporary output.
void catch_ending_signals() {
  const sigset_t ending = ending_signals();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&ending, signal) != 1) continue;
    struct sigaction action, old;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    // One call a signal, at every start. Where the system refuses, the signal keeps its
    // default; one ignored by whoever started the run (nohup, a background job) is put back
    // to stay ignored.
    if (::sigaction(signal, &action, &old) == 0 && old.sa_handler == SIG_IGN)
      (void)::sigaction(signal, &old, nullptr);  // restores what was there a moment ago
  }
}

/// Creates a new file beside `target` for writing, with the permissions `mode` less the
/// umask, under a name of its own put in `name`, which a signal that ends the run removes.
/// False, with the error number, when none can be made.
bool create_temporary(const std::string& target, mode_t mode, std::string& name, int& fd,
                      int& error) {
  const std::string directory = directory_of(target);
#if defined(O_PATH)
  const int directory_fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  auto create = [&](const std::string& tried, int& made, bool& taken, int& e) {
    // No signal between the file's creation and its name reaching the handlers.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);  // fails only for a bad argument
    made = ::open(tried.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    e = errno;
    if (made >= 0) {
      // Where the directory cannot be held open, the file is known by its whole name.
      pending_directory = directory_fd >= 0 ? directory_fd : AT_FDCWD;
      pending_storage = directory_fd >= 0 ? std::string(last_component(tried)) : tried;
      pending_name.store(pending_storage.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);  // as blocked above
    taken = made < 0 && e == EEXIST;
    return made >= 0;
  };
  const bool created = create_named_after(target, name, fd, error, create);
  if (!created && directory_fd >= 0) ::close(directory_fd);  // opened for reading only
  return created;
}

/// True when the symbolic link `link` stands for a file that is open, not for a place in
/// the file system: /dev/stdout and /dev/fd/N lead through such links of /proc.
bool names_open_file(const std::string& link) {
#if defined(__linux__)
  constexpr long kProcFileSystem = 0x9fa0;
  struct statfs fs;
  return ::statfs(directory_of(link).c_str(), &fs) == 0 && fs.f_type == kProcFileSystem;
#else
  (void)link;
  return false;  // /dev/stdout is a device there
#endif
}

/// True when the system follows the symbolic link `link`, whose own status is `st`, for
/// an open, where it keeps links from being planted for others (Linux's
/// fs.protected_symlinks): a link in a sticky directory that all may write is followed only
/// for its owner, or where the directory's owner owns it too. The rule is kept whatever the
/// machine's setting: a link that some system would refuse is never followed here.
bool system_follows(const std::string& link, const struct stat& st) {
  struct stat directory;
  if (::stat(directory_of(link).c_str(), &directory) != 0) return false;
  const bool shared_sticky =
      (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  return !shared_sticky || st.st_uid == ::geteuid() || st.st_uid == directory.st_uid;
}

/// Follows the symbolic links that `path` may be to the file they lead to, which is the
/// one to replace. False, with the error number, where no file to replace can be found
/// that way: a link that cannot be read, too many links (ELOOP), or a link of the system's
/// that stands for an open file, not for a place in the file system (EXDEV: no file there
/// can take its name); and where a link is one the system would not follow, with
/// `refused` set too (EACCES, as the system says).
bool follow_links(std::string& path, bool& refused, int& error) {
  refused = false;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (!system_follows(path, st)) {
      refused = true;
      error = EACCES;
      return false;
    }
    if (names_open_file(path)) {
      error = EXDEV;
      return false;
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.c_str(), text.data(), text.size());
    if (size < 0 || static_cast<std::size_t>(size) >= text.size()) {
      error = size < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    text.resize(static_cast<std::size_t>(size));
    path = link_target(path, text);
  }
  error = ELOOP;
  return false;
}

/// The names of the extended attributes of `path`, or of the file open as `fd` where
/// `path` is null, each ended by a zero byte; empty where it has none, or where the file
/// system keeps none.
std::string attribute_names(const char* path, int fd) {
  std::string names;
#if defined(__linux__)
  for (;;) {
    const ssize_t size = path ? ::llistxattr(path, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
    if (size <= 0) return std::string();
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = path ? ::llistxattr(path, names.data(), names.size())
                             : ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return std::string();  // one added since: asked for again
  }
#else
  (void)path;
  (void)fd;
  return names;
#endif
}

/// The value of the extended attribute `name` of `path`, or of the file open as `fd` where
/// `path` is null. False where it cannot be read.
bool attribute_value(const char* path, int fd, const char* name, std::string& value) {
#if defined(__linux__)
  for (;;) {
    const ssize_t size =
        path ? ::lgetxattr(path, name, nullptr, 0) : ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = path ? ::lgetxattr(path, name, value.data(), value.size())
                             : ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
#else
  (void)path, (void)fd, (void)name, (void)value;
  return false;
#endif
}

/// Gives the new file open as `fd` the extended attributes of the file `path` that it
/// replaces, its access control list among them, and takes from it those that file has
/// not (a list inherited from the directory). False where one cannot be kept so.
bool keep_attributes(int fd, const std::string& path) {
  const std::string earlier = attribute_names(path.c_str(), -1);
  const std::string made = attribute_names(nullptr, fd);
  auto each = [](const std::string& names, const auto& call) {
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1)
      if (!call(names.c_str() + at)) return false;
    return true;
  };
  auto among = [](const std::string& names, const char* name) {
    const std::string key = std::string(name) + '\0';
    return ('\0' + names).find('\0' + key) != std::string::npos;
  };
#if defined(__linux__)
  const bool dropped = each(made, [&](const char* name) {
    return among(earlier, name) || ::fremovexattr(fd, name) == 0;
  });
  return dropped && each(earlier, [&](const char* name) {
           std::string value, now;
           if (!attribute_value(path.c_str(), -1, name, value)) return false;
           // One the new file has already (a security label the system gave it) is left as it is.
           if (attribute_value(nullptr, fd, name, now) && now == value) return true;
           return ::fsetxattr(fd, name, value.data(), value.size(), 0) == 0;
         });
#else
  (void)fd, (void)each, (void)among;
  return earlier.empty();
#endif
}

/// Gives the new file open as `fd` the owner, group, extended attributes (its access
/// control list) and permissions that `site` says the file it replaces has. False, with
/// EPERM, when the system does not let us keep them. Each step leaves the file open to
/// no one the earlier file is closed to.
bool keep_owner(int fd, const OutputSite& site, int& error) {
  error = EPERM;
  struct stat made;
  if (::fstat(fd, &made) != 0) return false;
  const bool other_owner = made.st_uid != site.owner || made.st_gid != site.group;
  if (other_owner &&
      ::fchown(fd, static_cast<uid_t>(site.owner), static_cast<gid_t>(site.group)) != 0)
    return false;
  if (!keep_attributes(fd, site.target)) return false;
  // After the owner, which may clear the set-user and set-group bits. Our own new file
  // takes any mode we give it.
  return ::fchmod(fd, static_cast<mode_t>(site.mode)) == 0;
}

// The mapped file whose lost bytes end the run, and how: read by the signal handler.
volatile std::uintptr_t guarded_begin = 0;
volatile std::uintptr_t guarded_end = 0;
std::string* fault_report_text = nullptr;  // set once, before any file is mapped
int fault_exit_status = 1;

void on_bus_error(int signal, siginfo_t* info, void*) {
  // Only what may be called in a signal handler, and nothing to do where a call fails.
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (at >= guarded_begin && at < guarded_end) {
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

/// Runs `call` again while a signal interrupts it; `done` is what it read or wrote.
template <class Call>
bool retried(const Call& call, std::size_t& done, int& error) {
  for (;;) {
    const ssize_t n = call();
    if (n >= 0) {
      done = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
}

}  // namespace

std::string link_target(const std::string& link, std::string_view text) {
  if (text.starts_with('/')) return std::string(text);
  std::string target = link.substr(0, link.size() - last_component(link).size());
  target += text;
  return target;
}

bool prepare_process(int& error) {
  // A standard stream that is closed would be taken by the next file opened, and what is
  // printed would land in it: it is given /dev/null, or where there is none (a container
  // without /dev), the root directory, read-only, which takes no bytes and gives none.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int stand_in = ::open("/dev/null", O_RDWR);
    if (stand_in < 0) stand_in = ::open("/", O_RDONLY | O_DIRECTORY);
    if (stand_in < 0) {
      error = errno;
      return false;
    }
    // The lowest free descriptor is `fd`, the ones below it open by now.
    if (stand_in != fd) {
      ::dup2(stand_in, fd);  // fails only for a descriptor out of range
      ::close(stand_in);     // open as `fd` too
    }
  }
  // A reader of the console that went away (| head, | grep -q) makes a write fail, which
  // is not an error of the run; a file-size limit (ulimit -f) makes a write fail with
  // EFBIG, which is reported, instead of ending the run. Neither call fails for these.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  catch_ending_signals();
  return true;
}

int current_processor() {
#if defined(__linux__)
  return sched_getcpu();
#else
  return -1;
#endif
}

// pthread_sigmask() fails only for a `how` that is not one of its three.

void leave_ending_signals_to_main_thread() {
  const sigset_t ending = ending_signals();
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t ending = ending_signals();
  pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

bool EndingSignalsHeld::arrived() const {
  sigset_t waiting;
  if (sigpending(&waiting) != 0) return false;
  const sigset_t ending = ending_signals();
  for (int signal = 1; signal < NSIG; ++signal)
    if (sigismember(&ending, signal) == 1 && sigismember(&waiting, signal) == 1) return true;
  return false;
}

MappedBytes::~MappedBytes() { release(); }

void MappedBytes::release() {
  if (data_ == nullptr) return;
  guarded_begin = 0;
  guarded_end = 0;
  ::munmap(const_cast<char*>(data_), size_);  // fails only for a range not mapped
  data_ = nullptr;
  size_ = 0;
  passed_ = 0;
}

void set_lost_bytes_exit(std::string report, int status) {
  static std::string text;
  text = std::move(report);
  fault_report_text = &text;
  fault_exit_status = status;
}

void MappedBytes::pass_over(std::size_t up_to) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t passed = std::min(up_to, size_) / page * page;
  if (data_ == nullptr || passed <= passed_) return;
  // Failure only leaves the pages counted: the bytes stay as they are.
  (void)::madvise(const_cast<char*>(data_) + passed_, passed - passed_, MADV_DONTNEED);
  passed_ = passed;
}

bool map_whole(const File& file, MappedBytes& mapped) {
  const int fd = FileAccess::descriptor(file);
  if (fd < 0 || mapped.data_ != nullptr || guarded_end != 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || static_cast<off_t>(size) != st.st_size)
    return false;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return false;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, nullptr) != 0) {
    ::munmap(data, size);  // fails only for a range not mapped
    return false;
  }
  std::fflush(stdout);  // what was printed stays printed if the run ends in the handler
  guarded_begin = reinterpret_cast<std::uintptr_t>(data);
  guarded_end = guarded_begin + size;
  mapped.data_ = static_cast<const char*>(data);
  mapped.size_ = size;
  return true;
}

bool File::read(char* buffer, std::size_t size, std::size_t& got, int& error) {
  return retried([&] { return ::read(fd_, buffer, size); }, got, error);
}

bool File::read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got,
                   int& error) const {
  return retried([&] { return ::pread(fd_, buffer, size, static_cast<off_t>(offset)); }, got,
                 error);
}

bool File::write_some(const char* data, std::size_t size, std::size_t& put, int& error) {
  return retried([&] { return ::write(fd_, data, size); }, put, error);
}

bool File::write_pieces(const std::string_view* pieces, std::size_t count, int& error) {
  // A call takes up to 1024 pieces (IOV_MAX on Linux and the BSDs); what it leaves of
  // them goes in the next.
  constexpr std::size_t kMost = 1024;
  iovec vectors[kMost];
  std::size_t skip = 0;  // what was written of pieces[0]
  while (count > 0) {
    std::size_t n = 0;
    for (; n < count && n < kMost; ++n) {
      const std::size_t from = n == 0 ? skip : 0;
      vectors[n].iov_base = const_cast<char*>(pieces[n].data() + from);
      vectors[n].iov_len = pieces[n].size() - from;
    }
    std::size_t put = 0;
    if (!retried([&] { return ::writev(fd_, vectors, static_cast<int>(n)); }, put, error))
      return false;
    for (; count > 0 && put >= pieces[0].size() - skip; ++pieces, --count) {
      put -= pieces[0].size() - skip;
      skip = 0;
    }
    skip += put;
  }
  return true;
}

bool File::write_some_at(std::uint64_t offset, const char* data, std::size_t size, std::size_t& put,
                         int& error) {
  return retried([&] { return ::pwrite(fd_, data, size, static_cast<off_t>(offset)); }, put, error);
}

bool File::set_size(std::uint64_t size, int& error) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
  error = errno;
  return false;
}

bool File::size_now(std::uint64_t& size, int& error) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    error = errno;
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool close_descriptor(int fd, int& error) {
  // After EINTR the descriptor is closed all the same, on the systems we run on.
  if (::close(fd) == 0 || errno == EINTR) return true;
  error = errno;
  return false;
}

bool open_input(const std::string& path, File& file, int& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);  // opened for reading only
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint only
#endif
  file = File();
  FileAccess::descriptor(file) = fd;
  FileAccess::id(file) = id_of(st);
  FileAccess::size(file) = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  return true;
}

bool takes_name(const std::string& path, int& error) {
  const std::string_view name = last_component(path);
  const long longest = ::pathconf(directory_of(path).c_str(), _PC_NAME_MAX);
  const std::size_t limit = longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
  if (name.empty())
    error = path.empty() ? ENOENT : EISDIR;
  else if (name.size() > limit)
    error = ENAMETOOLONG;
  else
    return true;
  return false;
}

bool open_in_place(const std::string& path, bool link_free, Output& output, int& error) {
  // A regular file is opened to be read as well, so that its earlier bytes can be kept;
  // anything else as the system opens it for writing (a FIFO waits for its reader).
  const int no_link = link_free ? O_NOFOLLOW : 0;
  struct stat st;
  const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  int fd = regular ? ::open(path.c_str(), O_RDWR | O_CLOEXEC | no_link) : -1;
  const bool readable = fd >= 0;
  if (!readable) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | no_link);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    error = errno;
    if (fd >= 0) ::close(fd);  // opened a moment ago, nothing written
    return false;
  }
  OutputAccess::write_in_place(output, fd, id_of(st), path, S_ISREG(st.st_mode), readable);
  return true;
}

OutputSite look_at_output(const std::string& path) {
  OutputSite site;
  site.target = path;
  // The links are walked first: one the system would not follow is not looked through.
  bool refused = false;
  int ignored = 0;  // what cannot be followed is written in place, as the system opens it
  const bool followed = follow_links(site.target, refused, ignored);
  if (refused) {
    site.refused = EACCES;
    return site;
  }
  site.link_free = followed;
  struct stat st;
  site.exists = ::stat(path.c_str(), &st) == 0;
  if (site.exists) {
    site.id = id_of(st);
    site.owner = st.st_uid;
    site.group = st.st_gid;
    site.mode = st.st_mode & 07777;
  }
  // A regular file of one name is replaced by the file its links lead to; what cannot be
  // followed there is written in place.
  site.replaceable = followed && (!site.exists || (S_ISREG(st.st_mode) && st.st_nlink == 1));
  return site;
}

bool may_write(const OutputSite& site, int& error) {
  const int fd = ::open(site.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = errno;
    return false;
  }
  ::close(fd);  // nothing was written
  return true;
}

bool create_aside(const OutputSite& site, Output& output, int& error) {
  // A file that replaces another is made open to its owner alone, and given the other's
  // permissions before anything is written to it: no one the earlier file is closed to can
  // open it meanwhile. A new output is made as the system makes any new file.
  std::string temporary;
  int fd = -1;
  if (!create_temporary(site.target, site.exists ? 0600 : 0666, temporary, fd, error)) return false;
  OutputAccess::write_aside(output, fd, std::move(temporary), site.target);
  if (!site.exists) return true;
  if (keep_owner(fd, site, error)) return true;
  OutputAccess::discard(output);
  return false;
}

bool Output::replace_target(int& error) {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
    return false;
  }
  forget_pending_output();
  return true;
}

void Output::remove_temporary() {
  // By the directory held open: it may have been renamed since.
  pending_name.store(nullptr);
  ::unlinkat(pending_directory, pending_storage.c_str(), 0);  // what cannot go is left
  forget_pending_output();
}

bool create_private_file(const std::string& name, int& fd, bool& taken, int& error) {
  fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  error = errno;
  taken = fd < 0 && error == EEXIST;
  return fd >= 0;
}

void remove_file(const std::string& name) {
  ::unlink(name.c_str());  // what cannot be removed is left, as the declaration says
}

std::uint64_t system_random_word() {
  std::uint64_t word = 0;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  if (::read(fd, &word, sizeof word) != static_cast<ssize_t>(sizeof word)) word = 0;
  ::close(fd);  // opened for reading only
  return word;
}

std::string temporary_directory() { return "/tmp/"; }

void write_stdout(std::string_view text) {
  // What cannot be printed is lost: the console is not what the run is for.
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void write_stdout_bytes(std::string_view bytes) { write_stdout(bytes); }

void flush_stdout() { std::fflush(stdout); }

void write_stderr(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::vector<std::string> arguments(int argc, char** argv) { return arguments_as_given(argc, argv); }

namespace {

std::size_t large_mapping_size(std::size_t size) {
  return (size + kLargePage - 1) & ~(kLargePage - 1);
}

}  // namespace

void* allocate_large(std::size_t size) {
  if (size < kLeastLarge) return ::operator new(size);
  if (size > SIZE_MAX - 2 * kLargePage) throw std::bad_alloc();
  // Mapped with a large page to spare, so that it can start on a large page's boundary;
  // the spare is given back at once. Only whole large pages inside a mapping can be
  // given, hence the rounding up; on a system without them, the untouched rest of the last
  // page costs no memory.
  const std::size_t rounded = large_mapping_size(size);
  void* const mapped = ::mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t start = (begin + kLargePage - 1) & ~std::uintptr_t{kLargePage - 1};
  const std::uintptr_t end = start + rounded;
  // Unmapping a part of one's own fresh mapping does not fail; if it did, the part would
  // only stay mapped, untouched.
  if (start != begin) (void)::munmap(mapped, start - begin);
  if (begin + rounded + kLargePage != end)
    (void)::munmap(reinterpret_cast<void*>(end), begin + rounded + kLargePage - end);
#if defined(MADV_HUGEPAGE)
  // A hint: where the system gives no large pages, small ones serve.
  (void)::madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

std::size_t large_room(std::size_t size) {
  return size < kLeastLarge ? size : large_mapping_size(size);
}

void* allocate_large_zeroed(std::size_t size) {
  void* const data = allocate_large(size);
  // A fresh mapping reads as zero: only ordinary memory is zeroed here.
  if (size < kLeastLarge) std::memset(data, 0, size);
  return data;
}

void* allocate_pages(std::size_t size) {
  if (size < kLeastMapped) return ::operator new(size);
  void* const mapped =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  return mapped;
}

void free_pages(void* data, std::size_t size) {
  if (size < kLeastMapped) return ::operator delete(data);
  (void)::munmap(data, size);  // the mapping is ours and whole: unmapping it does not fail
}

void free_large(void* data, std::size_t size) {
  if (size < kLeastLarge) return ::operator delete(data);
  // The mapping is ours and whole: unmapping it does not fail.
  (void)::munmap(data, large_mapping_size(size));
}

std::size_t processor_count() {
#if defined(__linux__)
  // The processors this process is allowed, which a container or `taskset` may narrow: the
  // main thread's, asked for by the process's number, whichever thread asks.
  cpu_set_t allowed;
  if (sched_getaffinity(::getpid(), sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&allowed));
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace platform
