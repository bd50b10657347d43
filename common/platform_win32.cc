// The platform layer on Windows: files are opened through the wide-character API, in
// binary, so that the text layer does the line-break work as it does everywhere else.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// rand_s(), the C runtime's word from the system's source of randomness.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>
// windows.h first: aclapi.h and shellapi.h need its types.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/path.h"
#include "common/platform_console.h"
#include "common/platform_files.h"
#include "common/platform_internal.h"
#include "common/platform_memory.h"
#include "common/platform_output.h"
#include "common/platform_process.h"

namespace platform {

const std::string_view kSeparators = "\\/:";

namespace {

/// `text`, UTF-8, in UTF-16. The conversion does not fail for the room it asked for: bytes
/// that are not UTF-8 become U+FFFD.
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

/// `text`, UTF-16, in UTF-8; as wide() does not, this does not fail.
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
    WaitForSingleObject(in_place_done, 4000);  // the event, or the time, is all we wait for
  }
  // Opened to be shared for deletion, the file can be deleted while it is open; it is gone
  // when the process ends.
  const wchar_t* name = pending_output.exchange(nullptr);
  if (name != nullptr) DeleteFileW(name);  // what cannot be removed is left
  return FALSE;                            // the system's own handling ends the process
}

/// A security descriptor for a new file that lets the user alone at it: a protected list
/// of one entry, all access for the process's user, inheriting nothing from the directory.
class PrivateSecurity {
 public:
  PrivateSecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);  // fails, telling the size
    user_.resize(size);
    const bool known =
        size != 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);  // opened for the question alone
    if (!known) return;
    const PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD list_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
    list_.resize(list_size);
    const PACL list = reinterpret_cast<PACL>(list_.data());
    ready_ = InitializeAcl(list, list_size, ACL_REVISION) &&
             AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user) &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
  /// The attributes to create the file with; null where the system gave no descriptor.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::vector<char> user_;  // the TOKEN_USER of the process
  std::vector<char> list_;  // the ACL
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

/// Creates a new file at `name`, for `access` and deleting, with `attributes`, open as
/// `fd`; where `private_file`, open to the user alone. False with the error number when it
/// cannot be made; `taken` tells that the name is taken.
bool create_new(const std::wstring& name, DWORD access, DWORD attributes, bool private_file,
                int& fd, bool& taken, int& error) {
  PrivateSecurity security;
  if (private_file && security.attributes() == nullptr) {
    taken = false;
    error = EPERM;  // no file that only the user may open can be made
    return false;
  }
  HANDLE handle =
      CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  private_file ? security.attributes() : nullptr, CREATE_NEW, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    taken = failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS;
    error = errno_of(failure);
    return false;
  }
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd >= 0) return true;
  error = EMFILE;
  CloseHandle(handle);        // made a moment ago, nothing written
  DeleteFileW(name.c_str());  // what cannot be removed is left
  return false;
}

/// Creates a new file beside `target` for writing, under a name of its own put in `name`,
/// with `attributes`, open as `fd`, which an event that ends the run removes; where
/// `private_file`, open to the user alone. False, with the error number, when none can be
/// made.
bool create_temporary(const std::string& target, DWORD attributes, bool private_file,
                      std::string& name, int& fd, int& error) {
  auto create = [&](const std::string& tried, int& made, bool& taken, int& e) {
    pending_name = system_path(tried);
    if (!create_new(pending_name, GENERIC_WRITE | DELETE, attributes, private_file, made, taken, e))
      return false;
    pending_output.store(pending_name.c_str());
    return true;
  };
  return create_named_after(target, name, fd, error, create);
}

/// Gives the file `temporary` the access list (DACL) of the file `target` it replaces, and
/// its protection from the directory's list, or where it has none, the directory's list
/// anew. False where that cannot be read or set.
bool keep_access_list(const std::string& target, const std::string& temporary) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(system_path(target).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool known = GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
  const SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
  std::wstring name = system_path(temporary);
  const bool kept = known && SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, which, nullptr,
                                                   nullptr, list, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);  // fails only for memory not of LocalAlloc
  return kept;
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
  CloseHandle(handle);  // opened for its attributes only
  look.own_attributes = GetFileAttributesW(name.c_str());
  return look;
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

void MappedBytes::pass_over(std::size_t) {}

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

bool File::write_pieces(const std::string_view* pieces, std::size_t count, int& error) {
  // The system takes no list of pieces from memory that is not whole pages: the small ones
  // are joined in a buffer, up to 1 MB at a time, and the large ones go out as they are.
  constexpr std::size_t kJoined = 1 << 20;
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (joined.size() + pieces[i].size() > kJoined) {
      if (!write(joined.data(), joined.size(), error)) return false;
      joined.clear();
    }
    if (pieces[i].size() >= kJoined) {
      if (!write(pieces[i].data(), pieces[i].size(), error)) return false;
    } else {
      joined.append(pieces[i]);
    }
  }
  return write(joined.data(), joined.size(), error);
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

bool close_descriptor(int fd, int& error) {
  if (::_close(fd) == 0) return true;
  error = errno;
  return false;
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
    ::_close(fd);    // opened for reading only
    return false;
  }
  file = File();
  FileAccess::descriptor(file) = fd;
  // Without an identity, which a network drive may not give, no input is taken for
  // another: that is all the identity is for.
  (void)id_of(fd, FileAccess::id(file));
  FileAccess::size(file) =
      (st.st_mode & _S_IFMT) == _S_IFREG ? static_cast<std::size_t>(st.st_size) : 0;
  return true;
}

bool takes_name(const std::string& path, int& error) {
  // The name after the last directory separator, and after a drive's colon ("C:name").
  std::string_view name = path;
  name.remove_prefix(std::min(name.size(), name.find_last_of("\\/") + 1));
  if (name.size() == path.size() && name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  // The characters Windows refuses in a name; a colon there would name a stream of another
  // file.
  constexpr std::string_view kRefused = "<>:\"|?*";
  auto refused = [&](char c) {
    return static_cast<unsigned char>(c) < 32 || kRefused.find(c) != std::string_view::npos;
  };
  constexpr std::size_t kLongestName = 255;  // UTF-16 units, on every file system Windows has
  if (path.empty())
    error = ENOENT;
  else if (name.empty())
    error = EISDIR;
  else if (std::any_of(name.begin(), name.end(), refused))
    error = EINVAL;
  else if (wide(std::string(name)).size() > kLongestName)
    error = ENAMETOOLONG;
  else
    return true;
  return false;
}

bool open_in_place(const std::string& path, bool, Output& output, int& error) {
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
    CloseHandle(handle);  // opened a moment ago, nothing written
    error = EMFILE;
    return false;
  }
  FileId id;
  (void)id_of(fd, id);  // as in open_input
  OutputAccess::write_in_place(output, fd, id, path, disk_file, readable);
  return true;
}

OutputSite look_at_output(const std::string& path) {
  const Look look = look_at(system_path(path));
  OutputSite site;
  site.exists = look.exists;
  site.target = path;
  if (look.disk_file) site.id = id_of(look.info);
  site.mode = look.exists ? look.info.dwFileAttributes : 0;
  // A device, a directory (refused when opened, as the system refuses it), a link or a
  // file of several names is written in place.
  site.replaceable = !look.exists || (look.disk_file && look.info.nNumberOfLinks <= 1 &&
                                      look.own_attributes != INVALID_FILE_ATTRIBUTES &&
                                      (look.own_attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
  return site;
}

bool may_write(const OutputSite& site, int& error) {
  if ((site.mode & FILE_ATTRIBUTE_READONLY) != 0) {
    error = EACCES;  // a read-only file may not be written, whoever asks
    return false;
  }
  // A file that another program holds without sharing it for writing is refused too.
  HANDLE probe = CreateFileW(system_path(site.target).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    error = errno_of(GetLastError());
    return false;
  }
  CloseHandle(probe);  // nothing was written
  return true;
}

bool create_aside(const OutputSite& site, Output& output, int& error) {
  // The new file takes the attributes of the one it replaces.
  constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD kept = static_cast<DWORD>(site.mode) & kKept;
  // A file that replaces another is made open to the user alone, and given the other's
  // access list before anything is written to it, as the system's replace call keeps it:
  // no one the earlier file is closed to can open it meanwhile. A new output is made as
  // the system makes any new file.
  std::string temporary;
  int fd = -1;
  if (!create_temporary(site.target, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, site.exists,
                        temporary, fd, error))
    return false;
  OutputAccess::write_aside(output, fd, temporary, site.target);
  if (!site.exists || keep_access_list(site.target, temporary)) return true;
  OutputAccess::discard(output);
  error = EPERM;  // written in place, where it keeps its list
  return false;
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
  DeleteFileW(system_path(temporary_).c_str());  // what cannot be removed is left
}

bool create_private_file(const std::string& name, int& fd, bool& taken, int& error) {
  // A file another user may not read: what a new file in the user's own temporary
  // directory is.
  return create_new(system_path(name), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_ATTRIBUTE_NORMAL,
                    true, fd, taken, error);
}

void remove_file(const std::string& name) {
  DeleteFileW(system_path(name).c_str());  // what cannot be removed is left
}

std::uint64_t system_random_word() {
  unsigned int high = 0, low = 0;
  if (rand_s(&high) != 0) return 0;
  if (rand_s(&low) != 0) return 0;
  return (std::uint64_t{high} << 32) | low;
}

std::string temporary_directory() {
  wchar_t directory[MAX_PATH + 2];
  const DWORD size = GetTempPathW(MAX_PATH + 2, directory);
  return size == 0 || size > MAX_PATH + 1 ? std::string() : utf8(directory);
}

namespace {

/// Writes `bytes` to `handle`, not a console, whole; what cannot be written is lost.
void write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD step = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(handle, bytes.data(), step, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

/// Standard output, where it is not a console: held until it is worth a write, as the C
/// runtime holds it, so that many short messages cost few calls.
class HeldOutput {
 public:
  /// What is held goes out as the process ends.
  ~HeldOutput() { flush(); }
  static HeldOutput& instance() {
    static HeldOutput held;
    return held;
  }
  void add(HANDLE handle, std::string_view bytes) {
    handle_ = handle;
    bytes_.append(bytes);
    if (bytes_.size() >= kWorthAWrite) flush();
  }
  void flush() {
    if (!bytes_.empty()) write_all(handle_, bytes_);
    bytes_.clear();
  }

 private:
  static constexpr std::size_t kWorthAWrite = std::size_t{1} << 16;
  HANDLE handle_ = nullptr;
  std::string bytes_;
};

/// A standard stream as the run found it: its handle, and whether it is a console.
struct Standard {
  HANDLE handle;
  bool console;
};

/// The standard stream `which`, looked at once: a console is asked for its mode once, not
/// for every message (under Wine each question is a call to its server).
const Standard& standard(DWORD which) {
  auto look = [](DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    DWORD mode = 0;
    const bool usable = handle != nullptr && handle != INVALID_HANDLE_VALUE;
    return Standard{usable ? handle : nullptr, usable && GetConsoleMode(handle, &mode) != 0};
  };
  static const Standard out = look(STD_OUTPUT_HANDLE), err = look(STD_ERROR_HANDLE);
  return which == STD_OUTPUT_HANDLE ? out : err;
}

/// Writes `text` to the standard stream `which`, each line feed as CR LF. A console takes
/// it as UTF-16, from `text` read as UTF-8 or, for `file_bytes`, in the console's own code
/// page, in one call; a file, a pipe or a device takes the bytes, standard output's held
/// until they are worth a write.
void write_standard(DWORD which, std::string_view text, bool file_bytes) {
  const Standard& stream = standard(which);
  if (stream.handle == nullptr || text.empty()) return;
  std::string bytes;
  bytes.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  if (stream.console) {
    const UINT code_page = file_bytes ? GetConsoleOutputCP() : CP_UTF8;
    const int size = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide_text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), size, wide_text.data(), units);
    DWORD written = 0;
    (void)WriteConsoleW(stream.handle, wide_text.data(), static_cast<DWORD>(units), &written,
                        nullptr);
    return;
  }
  if (which == STD_OUTPUT_HANDLE) return HeldOutput::instance().add(stream.handle, bytes);
  write_all(stream.handle, bytes);
}

}  // namespace

void write_stdout(std::string_view text) { write_standard(STD_OUTPUT_HANDLE, text, false); }

void write_stdout_bytes(std::string_view bytes) { write_standard(STD_OUTPUT_HANDLE, bytes, true); }

void flush_stdout() { HeldOutput::instance().flush(); }

void write_stderr(std::string_view text) {
  flush_stdout();
  write_standard(STD_ERROR_HANDLE, text, false);
}

bool prepare_process(int&) {
  // The console's events end the run as they always do, the output's temporary file gone.
  static const bool handled = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  (void)handled;  // without the handler, the run ends as it would have
  return true;
}

int current_processor() {
  PROCESSOR_NUMBER number;
  GetCurrentProcessorNumberEx(&number);
  return number.Group * 64 + number.Number;
}

// A thread of the tools takes no console event: those come on a thread of their own.
void leave_ending_signals_to_main_thread() {}

// Where the event cannot be made, the console's handler waits its four seconds out instead
// of for the event, and the calls on it fail with nothing else to do.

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

std::vector<std::string> arguments(int argc, char** argv) {
  // The arguments as the system holds them, in UTF-16, so that any file name comes
  // through whatever the console's code page; where the system cannot give them so (out of
  // memory), as the C runtime gave them.
  int count = 0;
  wchar_t** wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide_args == nullptr) return arguments_as_given(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(utf8(wide_args[i]));
  LocalFree(wide_args);  // fails only for memory not of LocalAlloc
  return args;
}

// Large pages on Windows need a privilege a user seldom has: large arrays are allocated as
// any other memory there.
void* allocate_large(std::size_t size) { return ::operator new(size); }

void free_large(void* data, std::size_t) { ::operator delete(data); }

// The C runtime's heap is shared by the threads here.
void* allocate_pages(std::size_t size) { return ::operator new(size); }

void free_pages(void* data, std::size_t) { ::operator delete(data); }

std::size_t large_room(std::size_t size) { return size; }

void* allocate_large_zeroed(std::size_t size) { return std::memset(::operator new(size), 0, size); }

std::size_t processor_count() {
  // The processors this process is allowed, which a job object or `start /affinity` may
  // narrow; every active one where the system does not say.
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0)
    return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count == 0 ? 1 : count;
}

}  // namespace platform
