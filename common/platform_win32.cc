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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/path.h"
#include "common/platform.h"
#include "common/platform_internal.h"

namespace platform {

const std::string_view kSeparators = "\\/:";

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

// An output being written in place: the console's handler waits until the writer has
// its earlier bytes back, or the new ones all in.
std::atomic<bool> writing_in_place{false};
std::atomic<bool> event_arrived{false};
HANDLE in_place_done = nullptr;  // set when the writing in place is over

/// Ctrl-C, Ctrl-Break, the console window closed, the user logged off or the system shut
/// down: the temporary file goes, and the run then ends as the event ends it.
BOOL WINAPI on_console_event(DWORD) {
  if (writing_in_place.load()) {
    event_arrived.store(true);
    // The system gives a closing console five seconds; a write in place takes far less.
    WaitForSingleObject(in_place_done, 4000);
  }
  // Opened to be shared for deletion, the file can be deleted while it is open; it is gone
  // when the process ends.
  if (const wchar_t* name = pending_output.exchange(nullptr)) DeleteFileW(name);
  return FALSE;  // the system's own handling ends the process
}

/// A new file at `name`, for writing and deleting, with `attributes`, as a descriptor; -1
/// with the error number when it cannot be made. `taken` tells that the name is taken.
int create_new(const std::wstring& name, DWORD access, DWORD attributes, bool& taken, int& error) {
  HANDLE handle = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    taken = failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS;
    error = errno_of(failure);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    error = EMFILE;
    CloseHandle(handle);
    DeleteFileW(name.c_str());
  }
  return fd;
}

/// Creates a new file beside `target` for writing, under a name of its own put in `name`,
/// with `attributes`, which an event that ends the run removes. Returns its descriptor, or
/// -1 with the error number in `error`.
int create_temporary(const std::string& target, DWORD attributes, std::string& name, int& error) {
  return create_named_after(
      target, name, error, [&](const std::string& tried, bool& taken, int& e) {
        pending_name = system_path(tried);
        const int fd = create_new(pending_name, GENERIC_WRITE | DELETE, attributes, taken, e);
        if (fd >= 0) pending_output.store(pending_name.c_str());
        return fd;
      });
}

/// What stands at `name`, as a look that opens nothing for writing tells.
struct Look {
  bool exists = false;
  bool disk_file = false;  // not a device (NUL, CON) nor a directory
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD own_attributes = INVALID_FILE_ATTRIBUTES;  // of the name itself, a link not followed
};

Look look_at(const std::wstring& name) {
  Look look;
  HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return look;
  look.exists = true;
  look.disk_file = GetFileType(handle) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(handle, &look.info) &&
                   (look.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  look.own_attributes = GetFileAttributesW(name.c_str());
  return look;
}

/// True when the existing file `name` may be written: a read-only file, or one another
/// program holds without sharing it for writing, is refused, not replaced.
bool may_write(const std::wstring& name, const Look& look, int& error) {
  if ((look.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = EACCES;  // a read-only file may not be written, whoever asks
    return false;
  }
  HANDLE probe = CreateFileW(name.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    error = errno_of(GetLastError());
    return false;
  }
  CloseHandle(probe);
  return true;
}

/// A read or write at `offset`, apart from the file's own place.
OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

/// Writes some of `size` bytes to the file open as `fd`, at `place` or at its own place,
/// `put` of them: straight to the system, whose error for a full disk the C runtime does
/// not always pass on as such.
bool write_handle(int fd, const char* data, std::size_t size, OVERLAPPED* place, std::size_t& put,
                  int& error) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const DWORD step = size > INT_MAX ? INT_MAX : static_cast<DWORD>(size);
  DWORD done = 0;
  if (!WriteFile(handle, data, step, &done, place)) {
    error = errno_of(GetLastError());
    return false;
  }
  put = done;
  return true;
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
  OVERLAPPED place = at_offset(offset);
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

bool File::write_some(const char* data, std::size_t size, std::size_t& put, int& error) {
  return write_handle(fd_, data, size, nullptr, put, error);
}

bool File::write_some_at(std::uint64_t offset, const char* data, std::size_t size, std::size_t& put,
                         int& error) {
  OVERLAPPED place = at_offset(offset);
  return write_handle(fd_, data, size, &place, put, error);
}

bool File::set_size(std::uint64_t size, int& error) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) return true;
  error = errno_of(GetLastError());
  return false;
}

bool File::size_now(std::uint64_t& size, int& error) const {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(handle, &bytes)) {
    error = errno_of(GetLastError());
    return false;
  }
  size = static_cast<std::uint64_t>(bytes.QuadPart);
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
  FileAccess::descriptor(file) = fd;
  id_of(fd, FileAccess::id(file));  // without an identity, no input is taken for another
  FileAccess::size(file) =
      (st.st_mode & _S_IFMT) == _S_IFREG ? static_cast<std::size_t>(st.st_size) : 0;
  return true;
}

int name_refusal(const std::string& path) {
  if (path.empty()) return ENOENT;
  // The name after the last directory separator, and after a drive's colon ("C:name").
  std::string_view name = path;
  name.remove_prefix(std::min(name.size(), name.find_last_of("\\/") + 1));
  if (name.size() == path.size() && name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  if (name.empty()) return EISDIR;
  // The characters Windows refuses in a name; a colon there would name a stream of another
  // file.
  constexpr std::string_view kRefused = "<>:\"|?*";
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || kRefused.find(c) != std::string_view::npos)
      return EINVAL;
  constexpr std::size_t kLongestName = 255;  // UTF-16 units, on every file system Windows has
  return wide(std::string(name)).size() > kLongestName ? ENAMETOOLONG : 0;
}

bool open_in_place(const std::string& path, Output& output, int& error) {
  // A file on disk is opened to be read as well, so that its earlier bytes can be kept;
  // a device (NUL, CON) for writing alone.
  const std::wstring name = system_path(path);
  const bool disk_file = look_at(name).disk_file;
  constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = disk_file ? CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShared,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                            : INVALID_HANDLE_VALUE;
  const bool readable = handle != INVALID_HANDLE_VALUE;
  if (!readable)
    handle = CreateFileW(name.c_str(), GENERIC_WRITE, kShared, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = errno_of(GetLastError());
    return false;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    error = EMFILE;
    return false;
  }
  output.file_ = File();
  FileAccess::descriptor(output.file_) = fd;
  id_of(fd, FileAccess::id(output.file_));
  output.target_ = path;
  output.in_place_ = true;
  output.regular_ = disk_file;
  output.readable_ = readable && disk_file;
  return true;
}

bool open_output(const std::string& path, const std::vector<const File*>& inputs, Output& output,
                 int& error, std::size_t& same_as) {
  // Look at what is there before opening it for writing: an input we may not write to is
  // still named as the reason, and what it is tells how it is written.
  const std::wstring name = system_path(path);
  const Look look = look_at(name);
  same_as = look.disk_file ? find_input(id_of(look.info), inputs) : inputs.size();
  if (same_as < inputs.size()) return false;
  // A device, a directory (refused below, as the system refuses it), a link or a file of
  // several names is written in place.
  const bool aside = !look.exists || (look.disk_file && look.info.nNumberOfLinks <= 1 &&
                                      look.own_attributes != INVALID_FILE_ATTRIBUTES &&
                                      (look.own_attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
  if (aside && !look.exists) {
    error = name_refusal(path);
    if (error != 0) return false;
  }
  if (aside && look.exists && !may_write(name, look, error)) return false;
  // The new file takes the attributes of the one it replaces.
  constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD kept = look.exists ? look.info.dwFileAttributes & kKept : 0;
  const int fd = aside ? create_temporary(path, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL,
                                          output.temporary_, error)
                       : -1;
  if (fd >= 0) {
    output.file_ = File();
    FileAccess::descriptor(output.file_) = fd;
    output.target_ = path;
    return true;
  }
  if (aside && (!look.exists || error != EACCES)) return false;

  // Written in place; the directory takes no new file, or what stands there is not to be
  // replaced. Look again at what was opened.
  if (!open_in_place(path, output, error)) return false;
  same_as = find_input(output.file_.id(), inputs);
  return same_as == inputs.size();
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
      error = failure == ERROR_NOT_SAME_DEVICE ? EXDEV : errno_of(failure);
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

bool create_copy_file(const std::string& beside, File& file, std::string& name, int& error) {
  const int fd =
      create_named_after(beside, name, error, [](const std::string& tried, bool& taken, int& e) {
        return create_new(system_path(tried), GENERIC_READ | GENERIC_WRITE | DELETE,
                          FILE_ATTRIBUTE_NORMAL, taken, e);
      });
  if (fd < 0) return false;
  file = File();
  FileAccess::descriptor(file) = fd;
  return true;
}

void remove_file(const std::string& name) { DeleteFileW(system_path(name).c_str()); }

std::string temporary_directory() {
  wchar_t directory[MAX_PATH + 2];
  const DWORD size = GetTempPathW(MAX_PATH + 2, directory);
  return size == 0 || size > MAX_PATH + 1 ? std::string() : utf8(directory);
}

void prepare_process() {
  // The console's events end the run as they always do, the output's temporary file gone.
  static const bool handled = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  (void)handled;  // without the handler, the run ends as it would have
}

int current_processor() { return -1; }

// The system's own placement of threads is kept.
void keep_to_own_processor(std::size_t, int) {}

// A thread of the tools takes no console event: those come on a thread of their own.
void leave_ending_signals_to_main_thread() {}

EndingSignalsHeld::EndingSignalsHeld() {
  if (in_place_done == nullptr) in_place_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(in_place_done);
  writing_in_place.store(true);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  writing_in_place.store(false);
  SetEvent(in_place_done);
}

bool EndingSignalsHeld::arrived() const { return event_arrived.load(); }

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

// Large pages on Windows need a privilege a user seldom has: the hint is not given there.
void prefer_large_pages(void*, std::size_t) {}

std::size_t processor_count() {
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count == 0 ? 1 : count;
}

}  // namespace platform
