// The part of the platform layer that is the same on every system: what a File and an
// Output do with the calls each system's source gives them.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/platform_console.h"
#include "common/platform_files.h"
#include "common/platform_internal.h"
#include "common/platform_output.h"
#include "common/platform_process.h"

namespace platform {

File::~File() {
  int ignored = 0;
  close(ignored);  // a file read, or one whose close() was already checked
}

File::File(File&& other) noexcept : fd_(other.fd_), id_(other.id_), size_(other.size_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    int ignored = 0;
    close(ignored);  // as in the destructor
    fd_ = other.fd_;
    id_ = other.id_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

bool File::close(int& error) {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return close_descriptor(fd, error);
}

bool File::write(const char* data, std::size_t size, int& error) {
  while (size > 0) {
    std::size_t put = 0;
    if (!write_some(data, size, put, error)) return false;
    data += put;
    size -= put;
  }
  return true;
}

bool File::write_at(std::uint64_t offset, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    std::size_t put = 0;
    if (!write_some_at(offset, data, size, put, error)) return false;
    data += put;
    size -= put;
    offset += put;
  }
  return true;
}

namespace {

/// How much of a file is copied or written at a time in place: small enough that a signal
/// waits no longer than one step.
constexpr std::size_t kStep = 1 << 20;

/// Copies `size` bytes of `from`, from its start, to the start of `to`.
bool copy_file_bytes(const File& from, File& to, std::uint64_t size, int& error) {
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kStep)), '\0');
  for (std::uint64_t at = 0; at < size;) {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, kStep));
    if (!from.read_at(at, buffer.data(), want, got, error)) return false;
    if (got == 0) {
      error = EIO;  // the file is shorter than it was a moment ago
      return false;
    }
    if (!FileAccess::write_at(to, at, buffer.data(), got, error)) return false;
    at += got;
  }
  return true;
}

/// The earlier bytes of a file written in place, kept until the new ones are all in: in a
/// copy beside the file, or where its directory takes no new file, in the system's
/// temporary directory, or where neither can be had, in memory.
class EarlierBytes {
 public:
  /// Copies the bytes of `file`, whose name is `target`. False on an error reading it.
  bool keep(const File& file, const std::string& target, int& error) {
    if (!FileAccess::size_now(file, size_, error)) return false;
    if (size_ == 0) return true;
    const std::string places[] = {target,
                                  temporary_directory() + std::string(last_component(target))};
    for (const std::string& place : places) {
      int ignored = 0;  // the next place is tried
      if (!create_copy_file(place, copy_, copy_name_, ignored)) continue;
      if (copy_file_bytes(file, copy_, size_, ignored)) return true;
      remove();
    }
    bytes_.resize(static_cast<std::size_t>(size_));
    std::size_t got = 0;
    for (std::uint64_t at = 0; at < size_; at += got) {
      if (!file.read_at(at, bytes_.data() + at, bytes_.size() - at, got, error)) return false;
      if (got == 0) {
        error = EIO;
        return false;
      }
    }
    return true;
  }

  /// Writes the earlier bytes back over `file`, and cuts it to their size.
  bool put_back(File& file, int& error) const {
    if (copy_.is_open()) {
      if (!copy_file_bytes(copy_, file, size_, error)) return false;
    } else if (!FileAccess::write_at(file, 0, bytes_.data(), bytes_.size(), error)) {
      return false;
    }
    return FileAccess::set_size(file, size_, error);
  }

  /// Removes the copy.
  void remove() {
    int ignored = 0;  // a copy that cannot be closed is removed all the same
    copy_.close(ignored);
    if (!copy_name_.empty()) remove_file(copy_name_);
    copy_name_.clear();
  }

  /// Leaves the copy where it is, for the user: the earlier bytes could not be put back.
  void leave() {
    int ignored = 0;
    copy_.close(ignored);
    copy_name_.clear();
  }

 private:
  std::uint64_t size_ = 0;
  File copy_;
  std::string copy_name_;
  std::string bytes_;  // where no copy file could be made
};

/// Writes `bytes` over `file` from its start, a step at a time, and cuts it to their size.
/// Stops early, with nothing said, once `signals` has one waiting.
bool write_over(File& file, std::string_view bytes, const EndingSignalsHeld& signals, int& error) {
  for (std::size_t at = 0; at < bytes.size(); at += kStep) {
    if (signals.arrived()) return true;
    const std::size_t size = std::min(kStep, bytes.size() - at);
    if (!FileAccess::write_at(file, at, bytes.data() + at, size, error)) return false;
  }
  return FileAccess::set_size(file, bytes.size(), error);
}

}  // namespace

bool open_output(const std::string& path, const std::vector<const File*>& inputs, Output& output,
                 OutputRefusal& refusal) {
  // Look before opening, so that an input we may not write to is still named as the
  // reason.
  const OutputSite site = look_at_output(path);
  int& error = refusal.error;
  if (site.refused != 0) {
    error = site.refused;
    return false;
  }
  if (const std::size_t same = find_input(site.id, inputs); same < inputs.size()) {
    refusal.same_as = same;
    return false;
  }
  if (site.replaceable && !site.exists) {
    if (!takes_name(site.target, error)) return false;
    return create_aside(site, output, error);
  }
  if (site.replaceable) {
    if (!may_write(site, error)) return false;
    if (create_aside(site, output, error)) return true;
    if (error != EACCES && error != EPERM) return false;
  }
  // Written in place: what is not a regular file, a file of several names, or one that no
  // new file can replace. Look again at what was opened, so that no rename since the look
  // can make us write over an input.
  if (!open_in_place(site.link_free ? site.target : path, site.link_free, output, error))
    return false;
  const std::size_t same = find_input(OutputAccess::file(output).id(), inputs);
  if (same == inputs.size()) return true;
  refusal.same_as = same;
  return false;
}

Output::~Output() { discard(); }

bool Output::write(const char* data, std::size_t size, int& error) {
  if (!in_place_) return file_.write(data, size, error);
  held_.append(data, size);
  return true;
}

bool Output::write_pieces(const std::string_view* pieces, std::size_t count, int& error) {
  if (!in_place_) return file_.write_pieces(pieces, count, error);
  for (std::size_t i = 0; i < count; ++i) held_.append(pieces[i]);
  return true;
}

bool Output::commit(int& error) {
  if (!in_place_) {
    if (!file_.close(error)) {
      discard();
      return false;
    }
    if (replace_target(error)) {
      temporary_.clear();
      return true;
    }
    if (!take_back(error, error)) {
      discard();
      return false;
    }
  }
  bool written = write_held(error);
  int close_error = 0;
  if (!file_.close(close_error) && written) {
    error = close_error;
    written = false;
  }
  return written;
}

bool Output::write_held(int& error) {
  // What is not a regular file takes the bytes as they come, and has no earlier bytes to
  // keep.
  if (!regular_) return file_.write(held_.data(), held_.size(), error);
  const EndingSignalsHeld signals;
  EarlierBytes earlier;
  if (readable_) {
    if (!earlier.keep(file_, target_, error)) {
      earlier.remove();
      return false;
    }
  }
  const bool written = write_over(file_, held_, signals, error);
  if (!written || signals.arrived()) {
    int ignored = 0;  // the error to report is the one that stopped the writing
    if (!earlier.put_back(file_, ignored)) {
      earlier.leave();
      return false;
    }
  }
  earlier.remove();
  // A signal that came meanwhile ends the run when `signals` goes, the earlier bytes back.
  return written;
}

bool Output::take_back(int refusal, int& error) {
  error = refusal;
  if (!refusal_leaves_writing(refusal)) return false;
  int ignored = 0;  // where the target may not be written either, the refusal is reported
  File written;
  if (!open_input(temporary_, written, ignored)) return false;
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    std::size_t got = 0;
    if (!written.read(buffer, sizeof buffer, got, ignored)) return false;
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  if (!written.close(ignored)) return false;
  if (!open_in_place(target_, true, *this, ignored)) return false;
  held_ = std::move(bytes);
  remove_temporary();
  temporary_.clear();
  return true;
}

void Output::discard() {
  int ignored = 0;  // the output is given up: what closing it says no longer matters
  file_.close(ignored);
  if (temporary_.empty()) return;
  remove_temporary();
  temporary_.clear();
}

bool refusal_leaves_writing(int error) {
  return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
}

std::size_t find_input(const FileId& id, const std::vector<const File*>& inputs) {
  if (id == FileId{}) return inputs.size();  // not known: the system gave no identity
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (inputs[i]->id() == id) return i;
  return inputs.size();
}

bool create_copy_file(const std::string& beside, File& file, std::string& name, int& error) {
  int fd = -1;
  if (!create_named_after(beside, name, fd, error, create_private_file)) return false;
  file = File();
  FileAccess::descriptor(file) = fd;
  return true;
}

std::string_view last_component(std::string_view path) {
  const std::size_t separator = path.find_last_of(kSeparators);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string temporary_name(std::string_view target, std::uint64_t word) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix = ".";
  for (int shift = 28; shift >= 0; shift -= 4) suffix.push_back(kDigits[(word >> shift) & 15]);
  suffix += ".tmp";
  // Most file systems take names of up to 255 bytes (UTF-16 units on Windows); a longer
  // one is cut before a whole character.
  constexpr std::size_t kLongestName = 255;
  const std::size_t name_start = target.size() - last_component(target).size();
  std::size_t end = target.size();
  if (end - name_start + suffix.size() > kLongestName) {
    end = name_start + kLongestName - suffix.size();
    while (end > name_start && (static_cast<unsigned char>(target[end]) & 0xc0) == 0x80) --end;
  }
  std::string name(target.substr(0, end));
  name += suffix;
  return name;
}

std::uint64_t secret_word() {
  const std::uint64_t word = system_random_word();
  if (word != 0) return word;
  return static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

std::uint64_t random_word() {
  // Seeded once from the system's source of randomness and the clock; each call after
  // that gives the next word of a mixing sequence, which is plenty for names that are
  // also created exclusively.
  static std::atomic<std::uint64_t> state{
      system_random_word() ^
      static_cast<std::uint64_t>(
          std::chrono::high_resolution_clock::now().time_since_epoch().count())};
  // A word of the sequence each call, taken whole from the shared state.
  std::uint64_t at = state.fetch_add(0x9e3779b97f4a7c15ULL);
  return next_mixed(at);
}

std::vector<std::string> arguments_as_given(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

std::string error_text(int error) { return std::strerror(error); }

int no_such_file_error() { return ENOENT; }

int read_fault_error() { return EIO; }

}  // namespace platform
