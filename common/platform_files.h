// The platform layer: files read and written by descriptor, their identity, their errors,
// and files mapped into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_stream.h"

namespace platform {

/// Identity of a file: equal for two names of one file (same path, hard or symbolic link).
struct FileId {
  unsigned long long volume = 0;
  unsigned long long index = 0;
  bool operator==(const FileId&) const = default;
};

/// An open file, read or written in binary (the text layer does the line-break work),
/// closed when it goes out of scope.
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
  /// Writes the pieces in as few calls to the system as it takes them.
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

/// Opens an existing file for reading; a directory is refused as a missing file is.
bool open_input(const std::string& path, File& file, int& error);

/// The system's standard text for an error number, as its error-report routine prints it.
std::string error_text(int error);
/// The error number the system uses for a file that is not there.
int no_such_file_error();
/// The error number of a file that failed to give its bytes.
int read_fault_error();

/// The bytes of a file mapped into memory, read-only; unmapped when it goes out of scope.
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
  /// Gives back the pages of the bytes before `up_to`, which the run reads no more: they
  /// stay in the system's cache, and no longer count in the process's memory. A byte read
  /// there again is read from the cache again.
  void pass_over(std::size_t up_to);

 private:
  friend bool map_whole(const File& file, MappedBytes& mapped);
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t passed_ = 0;  // the pages before this are given back
};

/// Maps the whole of `file`, a regular file open for reading, read-only, to be read from
/// the system's file cache with no copy; false, with nothing mapped, where it cannot be
/// (empty, not a regular file, another file mapped, or refused): the caller reads it.
bool map_whole(const File& file, MappedBytes& mapped);
/// How a run that touches the lost bytes of a mapped file that another program cut short
/// ends: with `report` on standard error and exit status `status`.
void set_lost_bytes_exit(std::string report, int status);

}  // namespace platform
