// The library: the global special symbol file, read once for the pin types of a board.
#pragma once

#include <memory>
#include <string_view>

#include "builder/input_bytes.h"
#include "builder/local_file.h"
#include "common/crew.h"
#include "common/platform_files.h"
#include "common/text_io.h"

/// The global file's entries for a list of pin types. Its threads start when it is made,
/// to be running by the time the pin types are read; the file's bytes, mapped or read, and
/// the threads are given back once its entries are kept.
class Library {
 public:
  /// The library in `global_file`, for the pin types of a pin-type file of about
  /// `pin_type_bytes` bytes.
  Library(platform::File& global_file, std::size_t pin_type_bytes);
  /// Asks for the entries of `name`, next in the local file.
  void want(std::string_view name) { local_.want(name); }
  /// Reads the global file and keeps the entries asked for. False on a read error, with
  /// its number in `error`.
  bool read(int& error);
  /// Writes what the local file holds after its header to `out`.
  void write_local(TextWriter& out) const { local_.write(out); }
  /// Calls on_missing(name) for each pin type without entry, in the order asked.
  template <class OnMissing>
  void for_each_missing(const OnMissing& on_missing) const {
    local_.for_each_missing(on_missing);
  }

 private:
  platform::File& file_;
  InputBytes bytes_;
  LocalFile local_;
  // Last, so that it goes first: its helpers may still be at the library's bytes.
  std::unique_ptr<Crew> crew_;
};
