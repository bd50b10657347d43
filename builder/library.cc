#include "builder/library.h"

#include "common/sizes.h"

Library::Library(platform::File& global_file, std::size_t pin_type_bytes)
    : file_(global_file),
      crew_(std::make_unique<Crew>(threads_for(global_file.size_hint(), kLibraryBytesPerThread) -
                                   1)) {
  // A line of a pin-type file takes 8 bytes at least ("  ABC " and CR LF): room made for
  // that many names spares the table growing as they are read.
  local_.reserve(pin_type_bytes / 8);
}

bool Library::read(int& error) {
  // The bytes as InputBytes has them: whole, mapped or read, or, from a pipe, a piece at
  // a time, keeping only the entries asked for.
  switch (bytes_.take(file_, error)) {
    case InputBytes::kTaken:
      local_.collect(bytes_.view(), *crew_);
      break;
    case InputBytes::kStream:
      if (!local_.collect_stream(file_, error)) return false;
      break;
    case InputBytes::kFailed:
      return false;
  }
  // The bytes and what was found in them are given back, and the helpers end, while the
  // local file is written.
  crew_->dismiss([this] {
    bytes_.release();
    local_.release_found();
  });
  return true;
}
