// The bytes of Vetrik's library, had in one of the ways a file's bytes can be had, chosen
// in one place (InputBytes::take()): mapped from the file system's cache, read whole into
// memory, or, for a pipe, left to be read a piece at a time.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/byte_stream.h"
#include "common/large_pages.h"
#include "common/platform_files.h"

/// The bytes of a file as one view, however they were had; given back at once.
class InputBytes {
 public:
  enum Taken { kTaken, kStream, kFailed };

  /// Takes the bytes of `file`, and says how:
  /// - mapped, where the system maps it: they are read where they lie, with no copy and
  ///   no memory of the run's own (kTaken);
  /// - left to be read as they come, where the file's size is not known (a pipe): holding
  ///   them all would cost their size, however few are kept (kStream);
  /// - read whole into memory otherwise (Windows, which maps no file, or a file the system
  ///   will not map) (kTaken, or kFailed on a read error, with its number in `error`).
  Taken take(platform::File& file, int& error);
  std::string_view view() const { return view_; }
  /// Gives the bytes back now, mapped or read.
  void release();

  /// Reads all that `source` gives, to its end, into memory. False on a read error, with
  /// its number in `error`.
  bool read_whole(ByteSource& source, int& error);

 private:
  platform::MappedBytes mapped_;
  LargeBytes read_;
  std::string_view view_;
};
