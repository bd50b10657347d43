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
  // The bytes straight from the system's file cache where the file can be mapped; read
  // whole where not, and a piece at a time where its size is not known (a pipe).
  platform::map_whole(file_, mapped_);
  if (mapped_.data() != nullptr) {
    local_.collect(std::string_view(mapped_.data(), mapped_.size()), *crew_);
  } else if (file_.size_hint() != 0) {
    if (!bytes_.read(file_, error)) return false;
    local_.collect(bytes_.view(), *crew_);
  } else if (!local_.collect_stream(file_, error)) {
    return false;
  }
  // The bytes and what was found in them are given back, and the helpers end, while the
  // local file is written.
  crew_->dismiss([this] {
    mapped_.release();
    bytes_.release();
    local_.release_found();
  });
  return true;
}
