// What the platform layer's own sources share, and their tests: the parts written once
// for every system, and the few calls by which each system's source serves them. The
// tools include platform.h, never this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace platform {

/// The private parts of a File, for the system's own source.
struct FileAccess {
  static int& descriptor(File& file) { return file.fd_; }
  static int descriptor(const File& file) { return file.fd_; }
  static FileId& id(File& file) { return file.id_; }
  static std::size_t& size(File& file) { return file.size_; }
};

// Written once, in platform.cc.

/// The name of a temporary file for `target` in the same directory: the target's name,
/// ".", `word` in hexadecimal and ".tmp". A file name too long to take that is cut short.
std::string temporary_name(std::string_view target, std::uint64_t word);

/// A word that differs from call to call and from run to run, for temporary names.
std::uint64_t random_word();

/// Makes a new file named after `target` as temporary_name() says, trying other names
/// while the one tried is taken: `create(name, taken, error)` makes it and gives its
/// descriptor, or -1 with the error number and whether the name was taken. Returns the
/// descriptor, with `name` set; or -1, with `name` cleared.
template <class Create>
int create_named_after(const std::string& target, std::string& name, int& error,
                       const Create& create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name(target, random_word());
    bool taken = false;
    const int fd = create(name, taken, error);
    if (fd >= 0) return fd;
    if (!taken) break;
  }
  name.clear();
  return -1;
}

/// The index of the input that `id` names, or inputs.size(); an unknown id names none.
std::size_t find_input(const FileId& id, const std::vector<const File*>& inputs);

/// The last component of `path`: what follows its last directory separator.
std::string_view last_component(std::string_view path);

/// True when a replacement that the system refused with `error` may be done by writing
/// the file in place: the system keeps the name from being replaced (a sticky directory,
/// a file mounted in place, a file held open by another program), not from being written.
bool refusal_leaves_writing(int error);

// By system, in platform_posix.cc and platform_win32.cc.

/// The directory separators of the system's paths.
extern const std::string_view kSeparators;

/// Creates a new file for reading and writing, named after `beside` as temporary_name()
/// says; `name` is set to its name. False, with the error number, when none can be made.
bool create_copy_file(const std::string& beside, File& file, std::string& name, int& error);

/// Removes the file `name`. Nothing is said of a failure: it is what is left to tidy.
void remove_file(const std::string& name);

/// The system's directory for temporary files, ending in a separator; empty where there is
/// none.
std::string temporary_directory();

/// Opens the existing file `path` to be written in place, not cut short, and notes in
/// `output` what kind of file it is. False, with the error number, when it may not be
/// written.
bool open_in_place(const std::string& path, Output& output, int& error);

/// Why the system cannot hold `path`, an output that does not exist yet, as an error
/// number: an empty name, a last component longer than its file system takes, characters
/// the system refuses in a name. 0 when it can.
int name_refusal(const std::string& path);

#ifndef _WIN32
/// Where the symbolic link `link` leads when its text is `text`: a relative text is taken
/// from the link's directory.
std::string link_target(const std::string& link, std::string_view text);
#endif

/// While one lives, the signals and console events that end a run wait: an output written
/// in place is never left half written by them. They take effect when it goes, and
/// arrived() tells whether one came meanwhile.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  bool arrived() const;

#ifndef _WIN32
 private:
  sigset_t before_;  // the thread's mask before
#endif
};

}  // namespace platform
