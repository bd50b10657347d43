#include "builder/library.h"

namespace {

/// The least of the global file that is worth a thread of its own.
constexpr std::size_t kBytesPerThread = 1 << 20;

/// The largest library whose pages are mapped all at once, where no helper maps them: a
/// larger one may not all fit in memory, and mapped in one call would be read twice.
constexpr std::size_t kLargestMappedAtOnce = std::size_t{256} << 20;

/// Reads a byte of each page of the `size` bytes at `data`, so that the system maps them
/// now, until `stop` is set.
void touch_pages(const char* data, std::size_t size, const std::atomic<bool>& stop) {
  unsigned sum = 0;
  for (std::size_t at = 0; at < size && !stop.load(std::memory_order_relaxed); at += 4096)
    sum += static_cast<unsigned char>(data[at]);
  const volatile unsigned kept = sum;  // read, so that the reads are made
  (void)kept;
}

}  // namespace

Library::Library(platform::File& global_file, std::size_t pin_type_bytes)
    : file_(global_file),
      crew_(std::make_unique<Crew>(threads_for(global_file.size_hint(), kBytesPerThread) - 1)) {
  // A line of a pin-type file takes 8 bytes at least ("  ABC " and CR LF): room made for
  // that many names spares the table growing as they are read.
  local_.reserve(pin_type_bytes / 8);
  // Where there is a helper, it maps the library's pages while the pin types are read, so
  // that the threads find them mapped.
  if (crew_->size() == 1) return;
  map_library();
  if (mapped_.data() == nullptr) return;
  crew_->head_start(
      [this](const std::atomic<bool>& stop) { touch_pages(mapped_.data(), mapped_.size(), stop); });
}

void Library::map_library() {
  if (mapped_.data() != nullptr) return;
  // With no helper to map the pages ahead, they are mapped in the one call, not a fault
  // at a time as the walk comes to them.
  const bool pages_now = crew_->size() == 1 && file_.size_hint() <= kLargestMappedAtOnce;
  platform::map_whole(file_, mapped_, pages_now);
}

bool Library::read(int& error) {
  // The bytes straight from the system's file cache where the file can be mapped; read
  // whole where not, and a piece at a time where its size is not known (a pipe).
  map_library();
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
