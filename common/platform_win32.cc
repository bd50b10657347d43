// The platform layer on Windows: files are opened through the wide-character API, in
// binary, so that the text layer does the line-break work as it does everywhere else.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/path.h"
#include "common/platform.h"

namespace platform {
namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

/// The name by which the system opens `path`: as given, or, where its full form is longer
/// than the system's plain names may be, that full form in its long form.
std::wstring system_path(const std::string& path) {
  std::wstring name = wide(path);
  if (name.empty()) return name;
  std::wstring full(kLongestPlainPath + 1, L'\0');
  DWORD size =
      GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (size >= full.size()) {
    // Too long for the room given: `size` is the room needed.
    full.resize(size);
    size = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (size <= kLongestPlainPath || size >= full.size()) return name;
  full.resize(size);
  return long_path_form(full);
}

std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

/// The identity of the file open as `fd`: its volume and its index on the volume.
bool id_of(int fd, FileId& id) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  id = id_of(info);
  return true;
}

/// The C runtime's error number for a system error code, as its own calls map them.
int errno_of(DWORD failure) {
  switch (failure) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

// The temporary file of the run's output while it exists, which a run ended from the
// console removes. The console's handler runs on a thread of its own, at any moment.
std::wstring pending_name;
std::atomic<const wchar_t*> pending_output{nullptr};

/// Ctrl-C, Ctrl-Break, the console window closed, the user logged off or the system shut
/// down: the temporary file goes, and the run then ends as the event ends it.
BOOL WINAPI on_console_event(DWORD) {
  // Opened to be shared for deletion, the file can be deleted while it is open; it is gone
  // when the process ends.
  if (const wchar_t* name = pending_output.exchange(nullptr)) DeleteFileW(name);
  return FALSE;  // the system's own handling ends the process
}

/// Creates a new file beside `target` for writing, under a name of its own put in `name`,
/// with `attributes`. Returns its descriptor, or -1 with the error number in `error`.
int create_temporary(const std::string& target, DWORD attributes, std::string& name, int& error) {
  static const bool handled = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  (void)handled;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name(target, random_word());
    pending_name = system_path(name);
    HANDLE handle =
        CreateFileW(pending_name.c_str(), GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD failure = GetLastError();
      error = errno_of(failure);
      if (failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS) continue;
      break;
    }
    pending_output.store(pending_name.c_str());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd >= 0) return fd;
    error = EMFILE;
    CloseHandle(handle);
    pending_output.store(nullptr);
    DeleteFileW(pending_name.c_str());
    break;
  }
  name.clear();
  return -1;
}

}  // namespace

MappedBytes::~MappedBytes() = default;

void MappedBytes::release() {}

void set_lost_bytes_exit(std::string, int) {}  // nothing is mapped here

bool map_whole(const File&, MappedBytes&) {
  // Files are read here: a view whose bytes fail to page in would end the run with no
  // report.
  return false;
}

int read_fault_error() { return EIO; }

bool File::read(char* buffer, std::size_t size, std::size_t& got, int& error) {
  const unsigned step = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  const int n = ::_read(fd_, buffer, step);
  if (n < 0) {
    error = errno;
    return false;
  }
  got = static_cast<std::size_t>(n);
  return true;
}

bool File::read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got,
                   int& error) const {
  // A read at a place of its own: the file pointer that read() moves is not used.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD step = size > INT_MAX ? INT_MAX : static_cast<DWORD>(size);
  DWORD n = 0;
  got = 0;
  if (ReadFile(handle, buffer, step, &n, &place)) {
    got = n;
    return true;
  }
  const DWORD failure = GetLastError();
  if (failure == ERROR_HANDLE_EOF) return true;
  error = errno_of(failure);
  return false;
}

bool File::write(const char* data, std::size_t size, int& error) {
  // Straight to the system, whose error for a full disk the C runtime does not always
  // pass on as such.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  while (size > 0) {
    const DWORD step = size > INT_MAX ? INT_MAX : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(handle, data, step, &put, nullptr)) {
      error = errno_of(GetLastError());
      return false;
    }
    data += put;
    size -= put;
  }
  return true;
}

bool File::close(int& error) {
  if (fd_ < 0) return true;
  int result = ::_close(fd_);
  fd_ = -1;
  if (result != 0) {
    error = errno;
    return false;
  }
  return true;
}

bool open_input(const std::string& path, File& file, int& error) {
  int fd = ::_wopen(system_path(path).c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) == _S_IFDIR) {
    error = EACCES;  // what the system says of a directory opened as a file
    ::_close(fd);
    return false;
  }
  file = File();
  file.fd_ = fd;
  id_of(fd, file.id_);
  file.size_ = (st.st_mode & _S_IFMT) == _S_IFREG ? static_cast<std::size_t>(st.st_size) : 0;
  return true;
}

bool open_output(const std::string& path, const std::vector<const File*>& inputs, Output& output,
                 int& error, std::size_t& same_as) {
  same_as = inputs.size();
  const std::wstring name = system_path(path);
  // Look at what is there before opening it for writing: an input we may not write to is
  // still named as the reason, and what it is tells how it is written.
  bool exists = false;
  bool aside = true;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  HANDLE look = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look != INVALID_HANDLE_VALUE) {
    exists = true;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(look) != FILE_TYPE_DISK || !GetFileInformationByHandle(look, &info)) {
      aside = false;  // a device: NUL, CON
    } else {
      if ((same_as = find_input(id_of(info), inputs)) < inputs.size()) {
        CloseHandle(look);
        return false;
      }
      // A read-only file may not be written, whoever asks.
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(look);
        error = EACCES;
        return false;
      }
      // A directory is refused below, as the system refuses it; a link or a file of several
      // names is written in place.
      const DWORD own = GetFileAttributesW(name.c_str());
      if (info.nNumberOfLinks > 1 || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
          own == INVALID_FILE_ATTRIBUTES || (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        aside = false;
      // The new file takes the attributes of the one it replaces.
      constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      if ((info.dwFileAttributes & kKept) != 0) attributes = info.dwFileAttributes & kKept;
    }
    CloseHandle(look);
  }

  if (aside) {
    if (exists) {
      // An existing file that may not be written (read-only, or held by another program)
      // is refused, not replaced.
      HANDLE probe = CreateFileW(name.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe == INVALID_HANDLE_VALUE) {
        error = errno_of(GetLastError());
        return false;
      }
      CloseHandle(probe);
    }
    const int fd = create_temporary(path, attributes, output.temporary_, error);
    if (fd >= 0) {
      output.file_.fd_ = fd;
      output.target_ = path;
      return true;
    }
    if (!exists || error != EACCES) return false;
    // The directory takes no new file, but this one may be written: in place, then.
  }

  // Written in place. Look again at what was opened before truncating it.
  FileId id;
  int fd = ::_wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    error = errno;
    return false;
  }
  if (id_of(fd, id) && (same_as = find_input(id, inputs)) < inputs.size()) {
    ::_close(fd);
    return false;
  }
  struct _stat64 st;
  if (::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG && st.st_size > 0 &&
      ::_chsize_s(fd, 0) != 0) {
    error = errno;
    ::_close(fd);
    return false;
  }
  output.file_.fd_ = fd;
  output.file_.id_ = id;
  return true;
}

bool Output::replace_target(int& error) {
  // In one step, never delete and rename: the earlier file stays until the new one takes
  // its name. A file just written is often held for a moment by a virus scanner or an
  // indexer: that is waited out for about a second.
  const std::wstring from = system_path(temporary_), to = system_path(target_);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) break;
    const DWORD failure = GetLastError();
    if (attempt >= 40 || (failure != ERROR_SHARING_VIOLATION && failure != ERROR_ACCESS_DENIED)) {
      error = errno_of(failure);
      return false;
    }
    Sleep(25);
  }
  pending_output.store(nullptr);
  return true;
}

void Output::remove_temporary() {
  pending_output.store(nullptr);
  DeleteFileW(system_path(temporary_).c_str());
}

std::string error_text(int error) { return std::strerror(error); }

int no_such_file_error() { return ENOENT; }

std::vector<std::string> arguments(int, char**) {
  // The arguments as the system holds them, in UTF-16, so that any file name comes
  // through whatever the console's code page.
  int count = 0;
  wchar_t** wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(utf8(wide_args[i]));
  LocalFree(wide_args);
  return args;
}

void write_stdout(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_stderr(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Large pages on Windows need a privilege a user seldom has: the hint is not given there.
void prefer_large_pages(void*, std::size_t) {}

std::size_t processor_count() {
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count == 0 ? 1 : count;
}

}  // namespace platform
