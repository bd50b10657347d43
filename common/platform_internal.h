// What the platform layer's own sources share, and their tests: the parts written once
// for every system, and the few calls by which each system's source serves them. The
// tools include the platform_*.h headers, never this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform_files.h"
#include "common/platform_output.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace platform {

/// The private parts of a File, for the platform layer's own sources.
struct FileAccess {
  static int& descriptor(File& file) { return file.fd_; }
  static int descriptor(const File& file) { return file.fd_; }
  static FileId& id(File& file) { return file.id_; }
  static std::size_t& size(File& file) { return file.size_; }
  /// Writes all `size` bytes from `offset` on, without moving the file's place.
  static bool write_at(File& file, std::uint64_t offset, const char* data, std::size_t size,
                       int& error) {
    return file.write_at(offset, data, size, error);
  }
  /// Cuts the file short, or lengthens it, to `size` bytes.
  static bool set_size(File& file, std::uint64_t size, int& error) {
    return file.set_size(size, error);
  }
  /// The size of the file now, a regular file.
  static bool size_now(const File& file, std::uint64_t& size, int& error) {
    return file.size_now(size, error);
  }
};

/// The private parts of an Output, for the platform layer's own sources.
struct OutputAccess {
  /// Makes `output` one written aside, to the temporary file `temporary` open as `fd`,
  /// which takes the name `target` when committed.
  static void write_aside(Output& output, int fd, std::string temporary, std::string target) {
    output.file_ = File();
    FileAccess::descriptor(output.file_) = fd;
    output.temporary_ = std::move(temporary);
    output.target_ = std::move(target);
  }
  /// Makes `output` one written in place, over the file `path` open as `fd`, whose
  /// identity is `id`: a regular file, or something else; `readable` when its earlier
  /// bytes can be read.
  static void write_in_place(Output& output, int fd, const FileId& id, std::string path,
                             bool regular, bool readable) {
    output.file_ = File();
    FileAccess::descriptor(output.file_) = fd;
    FileAccess::id(output.file_) = id;
    output.target_ = std::move(path);
    output.in_place_ = true;
    output.regular_ = regular;
    output.readable_ = readable && regular;
  }
  static const File& file(const Output& output) { return output.file_; }
  static const std::string& temporary(const Output& output) { return output.temporary_; }
  static void discard(Output& output) { output.discard(); }
};

/// What stands at the name of an output before the run opens it, as a look that opens
/// nothing for writing tells.
struct OutputSite {
  bool exists = false;
  FileId id;                 // of what exists there, where the system tells it
  bool replaceable = false;  // nothing, or a file on disk of one name: written aside
  std::string target;        // the name a new file takes: the output's, its links followed
  bool link_free = false;    // `target` is no link, and is opened as none
  // The error of a symbolic link that the system would refuse to follow: the output is
  // refused with it.
  int refused = 0;
  // What a new file keeps of the one it replaces: on POSIX its owner, group and mode bits;
  // on Windows its attributes, in `mode`.
  unsigned long owner = 0, group = 0, mode = 0;
};

// Written once, in platform.cc.

/// The name of a temporary file for `target` in the same directory: the target's name,
/// ".", `word` in hexadecimal and ".tmp". A file name too long to take that is cut short.
std::string temporary_name(std::string_view target, std::uint64_t word);

/// A word that differs from call to call and from run to run, for temporary names.
std::uint64_t random_word();

/// The program's arguments after its name, as the C runtime gives them to main().
std::vector<std::string> arguments_as_given(int argc, char** argv);

/// Makes a new file named after `target` as temporary_name() says, trying other names
/// while the one tried is taken: `create(name, fd, taken, error)` makes it and gives its
/// descriptor, or false with the error number and whether the name was taken. True, with
/// `fd` and `name` set; or false with the error number, and `name` cleared.
template <class Create>
bool create_named_after(const std::string& target, std::string& name, int& fd, int& error,
                        const Create& create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name(target, random_word());
    bool taken = false;
    if (create(name, fd, taken, error)) return true;
    if (!taken) break;
  }
  name.clear();
  return false;
}

/// The index of the input that `id` names, or inputs.size(); an unknown id names none.
std::size_t find_input(const FileId& id, const std::vector<const File*>& inputs);

/// The last component of `path`: what follows its last directory separator.
std::string_view last_component(std::string_view path);

/// True when a replacement that the system refused with `error` may be done by writing
/// the file in place: the system keeps the name from being replaced (a sticky directory,
/// a file mounted in place, a file held open by another program), not from being written.
bool refusal_leaves_writing(int error);

/// Creates a new file for reading and writing, named after `beside` as temporary_name()
/// says, that only the user may read: it may stand in a directory that others share.
/// `name` is set to its name. False, with the error number, when none can be made.
bool create_copy_file(const std::string& beside, File& file, std::string& name, int& error);

// By system, in platform_posix.cc and platform_win32.cc.

/// The directory separators of the system's paths.
extern const std::string_view kSeparators;

/// Closes the descriptor `fd`. False, with the error number, when the system
/// reports an error (a deferred write failed); the descriptor is closed either way.
bool close_descriptor(int fd, int& error);

/// Creates the new file `name` for reading and writing, that only the user may
/// read, open as `fd`. False with the error number when it cannot be made; `taken` tells
/// that the name is taken.
bool create_private_file(const std::string& name, int& fd, bool& taken, int& error);

/// Removes the file `name`. Nothing is said of a failure: it is what is left to tidy.
void remove_file(const std::string& name);

/// The system's directory for temporary files, ending in a separator; empty where there is
/// none.
std::string temporary_directory();

/// Opens the existing file `path` to be written in place, not cut short, and notes in
/// `output` what kind of file it is; where `link_free`, a link that stands there now is
/// not followed. False, with the error number, when it may not be written.
bool open_in_place(const std::string& path, bool link_free, Output& output, int& error);

/// What stands at `path`, the name of an output.
OutputSite look_at_output(const std::string& path);

/// True when the existing file that `site` describes, at its target, may be written: one
/// that may not is refused, not replaced. False with the error number.
bool may_write(const OutputSite& site, int& error);

/// Makes `output` one written aside: creates its temporary file beside `site.target`,
/// keeping what `site` says of an earlier file. False, with the error number, when none
/// can be made; EACCES or EPERM where the directory takes no new file, or the new file
/// could not keep the earlier one's owner, so that the file is to be written in place.
bool create_aside(const OutputSite& site, Output& output, int& error);

/// A word from the system's source of randomness, or 0 where it gives none.
std::uint64_t system_random_word();

/// True when the system can hold `path`, an output that does not exist yet; false, with
/// the error number, for an empty name, a last component longer than its file system
/// takes, or characters the system refuses in a name.
bool takes_name(const std::string& path, int& error);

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
