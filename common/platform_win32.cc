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

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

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

std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

/// The identity of the file open as `fd`: its volume and its index on the volume.
bool id_of(int fd, FileId& id) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

MappedBytes::~MappedBytes() = default;

void MappedBytes::release() {}

bool map_whole(const File&, MappedBytes&, const std::string&, int) {
  // Files are read here: a view whose bytes fail to page in would end the run with no
  // report.
  return false;
}

int read_fault_error() { return EIO; }

long long File::read(char* buffer, std::size_t size, int& error) {
  const unsigned step = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  int got = ::_read(fd_, buffer, step);
  if (got < 0) error = errno;
  return got;
}

long long File::read_at(std::uint64_t offset, char* buffer, std::size_t size, int& error) const {
  // A read at a place of its own: the file pointer that read() moves is not used.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD step = size > INT_MAX ? INT_MAX : static_cast<DWORD>(size);
  DWORD got = 0;
  if (ReadFile(handle, buffer, step, &got, &place)) return got;
  const DWORD failure = GetLastError();
  if (failure == ERROR_HANDLE_EOF) return 0;
  error = failure == ERROR_ACCESS_DENIED       ? EACCES
          : failure == ERROR_NOT_ENOUGH_MEMORY ? ENOMEM
                                               : EIO;
  return -1;
}

bool File::write(const char* data, std::size_t size, int& error) {
  while (size > 0) {
    const unsigned step = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    int put = ::_write(fd_, data, step);
    if (put < 0) {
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
  int result = ::_close(fd_);
  fd_ = -1;
  if (result != 0) {
    error = errno;
    return false;
  }
  return true;
}

bool open_input(const std::string& path, File& file, int& error) {
  int fd = ::_wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY);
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

OutputOpen open_output(const std::string& path, const std::vector<const File*>& inputs, File& file,
                       int& error, std::size_t& same_as) {
  const std::wstring name = wide(path);
  // Look before opening for writing, so that an input we may not write to is still named
  // as the reason; and look again at what was opened before truncating it.
  FileId id;
  int existing = ::_wopen(name.c_str(), _O_RDONLY | _O_BINARY);
  if (existing >= 0) {
    bool known = id_of(existing, id);
    ::_close(existing);
    if (known && (same_as = find_input(id, inputs)) < inputs.size()) return OutputOpen::kIsInput;
  }
  int fd = ::_wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    error = errno;
    return OutputOpen::kFailed;
  }
  if (id_of(fd, id) && (same_as = find_input(id, inputs)) < inputs.size()) {
    ::_close(fd);
    return OutputOpen::kIsInput;
  }
  struct _stat64 st;
  if (::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG && st.st_size > 0 &&
      ::_chsize_s(fd, 0) != 0) {
    error = errno;
    ::_close(fd);
    return OutputOpen::kFailed;
  }
  file = File();
  file.fd_ = fd;
  file.id_ = id;
  return OutputOpen::kOpened;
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
