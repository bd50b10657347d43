// The platform layer on POSIX systems.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// The mapped file whose lost bytes end the run, and how: read by the signal handler.
volatile std::uintptr_t guarded_begin = 0;
volatile std::uintptr_t guarded_end = 0;
std::string* fault_report_text = nullptr;
int fault_exit_status = 1;

void on_bus_error(int signal, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (at >= guarded_begin && at < guarded_end) {
    // Only what may be called in a signal handler: write and _exit.
    const char* text = fault_report_text->data();
    std::size_t left = fault_report_text->size();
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

bool map_whole(const File& file, MappedBytes& mapped, const std::string& fault_report,
               int fault_status) {
  struct stat st;
  if (file.fd_ < 0 || mapped.data_ != nullptr || guarded_end != 0 || ::fstat(file.fd_, &st) != 0 ||
      !S_ISREG(st.st_mode) || st.st_size <= 0)
    return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (static_cast<off_t>(size) != st.st_size) return false;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd_, 0);
  if (data == MAP_FAILED) return false;

  static std::string report;
  report = fault_report;
  fault_report_text = &report;
  fault_exit_status = fault_status;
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

long long File::read(char* buffer, std::size_t size, int& error) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return got;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

long long File::read_at(std::uint64_t offset, char* buffer, std::size_t size, int& error) const {
  for (;;) {
    ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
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

OutputOpen open_output(const std::string& path, const std::vector<const File*>& inputs, File& file,
                       int& error, std::size_t& same_as) {
  // Look before opening, so that an input we may not write to is still named as the
  // reason; and look again at what was opened, so that no rename in between can make us
  // truncate an input.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (same_as = find_input(id_of(st), inputs)) < inputs.size())
    return OutputOpen::kIsInput;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return OutputOpen::kFailed;
  }
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    return OutputOpen::kFailed;
  }
  if ((same_as = find_input(id_of(st), inputs)) < inputs.size()) {
    ::close(fd);
    return OutputOpen::kIsInput;
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    error = errno;
    ::close(fd);
    return OutputOpen::kFailed;
  }
  file = File();
  file.fd_ = fd;
  file.id_ = id_of(st);
  return OutputOpen::kOpened;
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
