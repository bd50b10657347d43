#include "builder/library.h"

namespace {

/// The least of the global file that is worth a thread of its own.
constexpr std::size_t kBytesPerThread = 1 << 20;

}  // namespace

Library::Library(platform::File& global_file)
    : file_(global_file),
      crew_(std::make_unique<Crew>(threads_for(global_file.size_hint(), kBytesPerThread) - 1)) {}

bool Library::read(int& error) {
  // The bytes straight from the system's file cache where the file can be mapped; read
  // whole where not.
  std::string_view global;
  if (platform::map_whole(file_, mapped_)) {
    global = std::string_view(mapped_.data(), mapped_.size());
  } else {
    if (!bytes_.read(file_, error)) return false;
    global = bytes_.view();
    // A pipe tells its size only once read.
    const std::size_t threads = threads_for(global.size(), kBytesPerThread);
    if (crew_->size() < threads) crew_ = std::make_unique<Crew>(threads - 1);
  }
  index_.index(global, *crew_);
  // The bytes are given back, and the helpers end, while the local file is written.
  crew_->dismiss([this] {
    mapped_.release();
    bytes_.release();
  });
  return true;
}
