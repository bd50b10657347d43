// The thin layer over the operating system: files by descriptor, file identity, error
// texts and the command line. Everything system-specific lives behind this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_stream.h"

namespace platform {

/// Identity of a file: equal for two names of one file (same path, hard or symbolic link).
struct FileId {
  unsigned long long volume = 0;
  unsigned long long index = 0;
  bool operator==(const FileId&) const = default;
};

class File;
class MappedBytes;
class Output;

/// Opens an existing file for reading. A directory is refused with the system's error
/// number for it, as a missing file is.
bool open_input(const std::string& path, File& file, int& error);

/// Makes the output `path` ready to be written (see Output). False when that fails: then
/// nothing was made, and an existing file that may not be written is refused, not
/// replaced. When the output names the same file as one of `inputs`, nothing is touched
/// and `same_as` is that input's index; otherwise it is inputs.size() and `error` holds the
/// error number.
bool open_output(const std::string& path, const std::vector<const File*>& inputs, Output& output,
                 int& error, std::size_t& same_as);

/// An open file, read or written in binary; the text layer does the line-break work.
/// Closed when it goes out of scope.
class File : public ByteSource, public ByteSink, public PlacedSource {
 public:
  File() = default;
  ~File() override;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return fd_ >= 0; }
  /// Identity of the open file, taken when it was opened.
  const FileId& id() const { return id_; }

  bool read(char* buffer, std::size_t size, std::size_t& got, int& error) override;
  std::size_t size_hint() const override { return size_; }
  /// Reads without moving the file's place, so that threads may read it side by side.
  bool read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got,
               int& error) const override;
  bool write(const char* data, std::size_t size, int& error) override;
  /// Closes the file; false when the system reports an error (a deferred write failed).
  bool close(int& error);

 private:
  friend bool open_input(const std::string& path, File& file, int& error);
  friend bool open_output(const std::string& path, const std::vector<const File*>& inputs,
                          Output& output, int& error, std::size_t& same_as);
  friend class Output;
  friend bool map_whole(const File& file, MappedBytes& mapped);
  int fd_ = -1;
  FileId id_;
  std::size_t size_ = 0;  // of a regular file when it was opened
};

/// The file a run writes. A regular file is written aside, to a temporary file in its own
/// directory, which takes the output's name in one step once it is complete: a run that
/// fails or is stopped (by an error, running out of memory, or a signal that can be caught)
/// leaves an earlier file under that name as it was, and no file of its own. Written in
/// place, as the system opens them: what is not a regular file (a device, a FIFO); a file
/// with other names too (hard links), which a new file would cut off from them; and an
/// existing file in a directory where no new file may be made.
class Output : public ByteSink {
 public:
  Output() = default;
  /// Removes the temporary file of an output that was not committed.
  ~Output() override;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool write(const char* data, std::size_t size, int& error) override;
  /// Closes the file and puts it in place. False on an error, with its number in
  /// `error`; the temporary file is then removed.
  bool commit(int& error);

 private:
  friend bool open_output(const std::string& path, const std::vector<const File*>& inputs,
                          Output& output, int& error, std::size_t& same_as);
  /// Closes and removes the temporary file, if any.
  void discard();
  // By system: the temporary file takes the target's name in one step, or is removed;
  // either way a stopped run no longer removes it.
  bool replace_target(int& error);
  void remove_temporary();

  File file_;
  std::string temporary_;  // the file written aside; empty when written in place
  std::string target_;     // the name it takes: the output's, its symbolic links followed
};

/// The name of a temporary file for `target` in the same directory: the target's name,
/// ".", `word` in hexadecimal and ".tmp". A file name too long to take that is cut short.
std::string temporary_name(std::string_view target, std::uint64_t word);

/// A word that differs from call to call and from run to run, for temporary names.
std::uint64_t random_word();

/// Where the symbolic link `link` leads when its text is `text`: a relative text is taken
/// from the link's directory.
std::string link_target(std::string_view link, std::string_view text);

/// The index of the input that `id` names, or inputs.size(); an unknown id names none.
std::size_t find_input(const FileId& id, const std::vector<const File*>& inputs);

/// The system's standard text for an error number, as its error-report routine prints it.
std::string error_text(int error);

/// The error number the system uses for a file that is not there.
int no_such_file_error();

/// The program's arguments after its name, as bytes; on Windows taken from the
/// wide-character command line and held as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

/// Writes bytes to standard output or standard error unchanged, apart from the system's
/// own line ending on the console.
void write_stdout(const std::string& text);
void write_stderr(const std::string& text);

/// The bytes of a file mapped into memory, read-only. Unmapped when it goes out of scope.
class MappedBytes {
 public:
  MappedBytes() = default;
  ~MappedBytes();
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  /// Unmaps the bytes now; nothing is mapped afterwards.
  void release();

 private:
  friend bool map_whole(const File& file, MappedBytes& mapped);
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

/// Maps the whole of `file`, a regular file open for reading, read-only: its bytes are then
/// read straight from the system's file cache, with no copy. False, with nothing mapped,
/// where that cannot be done (the file is empty or not a regular file, another file is
/// mapped, or the system refuses): the caller reads the file instead. A file that another
/// program cuts short while it is mapped cannot be read to its end: touching the lost
/// bytes ends the run as set_lost_bytes_exit() says. Standard output is flushed first.
bool map_whole(const File& file, MappedBytes& mapped);

/// How a run that touches the lost bytes of a mapped file ends: with `report` on standard
/// error and exit status `status`.
void set_lost_bytes_exit(std::string report, int status);

/// The error number of a file that failed to give its bytes.
int read_fault_error();

/// Asks the system to back the memory at [data, data + size), which the caller owns, with
/// large pages where it can: one fault then maps 2 MB in place of 4 KB. A hint only.
void prefer_large_pages(void* data, std::size_t size);

/// The number of processors this process may run on, at least 1.
std::size_t processor_count();

}  // namespace platform
