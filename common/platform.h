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

/// Readies the process for a run: standard input, output and error open (on /dev/null
/// where they were closed, so that no file the run opens takes their place); a console
/// whose reader has gone (a closed pipe) no longer ends the run; and the signals that end
/// a run remove what the run's output left unfinished.
void prepare_process();

/// Opens an existing file for reading. A directory is refused with the system's error
/// number for it, as a missing file is.
bool open_input(const std::string& path, File& file, int& error);

/// Makes the output `path` ready to be written (see Output). False when that fails: then
/// nothing was made or changed, and an existing file that may not be written, or a name
/// that the system cannot hold, is refused. When the output names the same file as one of
/// `inputs`, nothing is touched and `same_as` is that input's index; otherwise it is
/// inputs.size() and `error` holds the error number.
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
  /// By system: in as few calls to the system as it takes them.
  bool write_pieces(const std::string_view* pieces, std::size_t count, int& error) override;
  /// Closes the file; false when the system reports an error (a deferred write failed).
  bool close(int& error);

 private:
  friend struct FileAccess;
  // For the platform layer's own use, through FileAccess.
  bool write_at(std::uint64_t offset, const char* data, std::size_t size, int& error);
  bool set_size(std::uint64_t size, int& error);
  bool size_now(std::uint64_t& size, int& error) const;
  /// By system: writes some of the `size` bytes, `put` of them, at the file's place or at
  /// `offset`.
  bool write_some(const char* data, std::size_t size, std::size_t& put, int& error);
  bool write_some_at(std::uint64_t offset, const char* data, std::size_t size, std::size_t& put,
                     int& error);

  int fd_ = -1;
  FileId id_;
  std::size_t size_ = 0;  // of a regular file when it was opened
};

/// The file a run writes. Its earlier bytes stay as they were until the new ones are
/// complete, whatever ends the run early (an error, running out of memory, or a signal
/// that can be caught).
///
/// A regular file is written aside, to a temporary file in its own directory, which takes
/// the output's name in one step once it is complete. Written in place, over the earlier
/// bytes: what is not a regular file (a device, a FIFO); a file with other names too (hard
/// links), which a new file would cut off from them; an existing file in a directory where
/// no new file may be made, or whose owner a new file could not keep; and a file whose
/// replacement the system refuses at the end (a file of another user in a sticky
/// directory, a file mounted in place, one held open by another program). Such an output
/// is held whole in memory and written when the run commits it; a regular file's earlier
/// bytes are first copied aside and, should the writing fail or be stopped, put back.
class Output : public ByteSink {
 public:
  Output() = default;
  /// Removes the temporary file of an output that was not committed.
  ~Output() override;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool write(const char* data, std::size_t size, int& error) override;
  bool write_pieces(const std::string_view* pieces, std::size_t count, int& error) override;
  /// Puts the output in place: the temporary file takes the output's name, or the bytes
  /// held are written over the earlier ones. False on an error, with its number in
  /// `error`; the earlier output is then as it was, and the temporary file removed.
  bool commit(int& error);

 private:
  friend struct OutputAccess;
  /// Writes the bytes held over the file open in place, its earlier bytes kept safe.
  bool write_held(int& error);
  /// Where the system refused the replacement with `refusal` but the target may be
  /// written: takes the temporary file's bytes back into memory, removes it, and opens the
  /// target in place. False, with the error to report, where not.
  bool take_back(int refusal, int& error);
  /// Closes and removes the temporary file, if any.
  void discard();
  // By system: the temporary file takes the target's name in one step, or is removed;
  // either way a stopped run no longer removes it.
  bool replace_target(int& error);
  void remove_temporary();

  File file_;
  std::string temporary_;  // the file written aside; empty when written in place
  std::string target_;     // the name it takes: the output's, its symbolic links followed
  std::string held_;       // written in place: the whole output, until it is committed
  bool in_place_ = false;  // written over the earlier bytes when committed
  bool regular_ = false;   // in place: a regular file, written from its start and cut to size
  bool readable_ = false;  // in place: its earlier bytes can be read, and so kept safe
};

/// The system's standard text for an error number, as its error-report routine prints it.
std::string error_text(int error);

/// The error number the system uses for a file that is not there.
int no_such_file_error();

/// The program's arguments after its name, as bytes; on Windows taken from the
/// wide-character command line and held as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

/// Writes `text`, the tool's own text and names from its command line (UTF-8), to standard
/// output or standard error, each call in one write. A console is given it as text, so that
/// a name shows as it was typed in any language; a file or a pipe gets its bytes unchanged,
/// apart from the system's own line ending. A console that cannot be written (a pipe whose
/// reader has gone, a full disk behind a redirect) is not an error of the run: the text is
/// lost.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);
/// As write_stdout(), for `bytes` that hold bytes of an input file (pin types): a console
/// shows them as it shows any bytes, in its own code page.
void write_stdout_bytes(std::string_view bytes);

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
/// mapped, or the system refuses): the caller reads the file instead, and why it could not
/// be mapped is no matter. A file that another program cuts short while it is mapped
/// cannot be read to its end: touching the lost bytes ends the run as
/// set_lost_bytes_exit() says. Standard output is flushed first.
bool map_whole(const File& file, MappedBytes& mapped);

/// How a run that touches the lost bytes of a mapped file ends: with `report` on standard
/// error and exit status `status`.
void set_lost_bytes_exit(std::string report, int status);

/// The error number of a file that failed to give its bytes.
int read_fault_error();

/// The least size of an array that allocate_large() gives large pages: for an array that
/// may be touched only in part, a smaller one would waste more than it takes.
inline constexpr std::size_t kLeastLarge = std::size_t{1} << 20;
/// The size of a large page, and the boundary an array of kLeastLarge bytes and more lies
/// on.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;
/// Memory for a large array of `size` bytes, neither zeroed nor touched here. From
/// kLeastLarge on it lies on a 2 MB boundary and, rounded up to one, is backed by large
/// pages where the system can: one fault then maps 2 MB in place of 4 KB. Below it is
/// ordinary memory. Throws std::bad_alloc where there is no memory.
void* allocate_large(std::size_t size);
/// The bytes that an array of `size` bytes from allocate_large() takes once touched whole:
/// from kLeastLarge on, where the system gives large pages, `size` rounded up to whole ones,
/// each zeroed whole when first touched; elsewhere `size`.
std::size_t large_room(std::size_t size);
/// Gives back `data`, which allocate_large(size) gave.
void free_large(void* data, std::size_t size);
/// As allocate_large(), the memory zeroed: from 1 MB on as the system hands it out, with no
/// write here, so that its pages take memory only as they are first touched.
void* allocate_large_zeroed(std::size_t size);

/// The number of processors this process may run on, at least 1.
std::size_t processor_count();

/// A word from the system's source of randomness, unknown to anyone outside the process:
/// the key of a hash that outside input must not be able to foresee. Where the system gives
/// none, a word from the clock.
std::uint64_t secret_word();

/// The processor the calling thread runs on now, or -1 where the system does not say.
int current_processor();

/// The calling thread, a helper, no longer takes the signals that end a run: they go to
/// the thread that runs the tool, which holds them off while it writes an output in place.
void leave_ending_signals_to_main_thread();

}  // namespace platform
