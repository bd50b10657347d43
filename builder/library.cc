#include "builder/library.h"

namespace {

/// The least of the global file that is worth a thread of its own.
constexpr std::size_t kBytesPerThread = 1 << 20;

/// The largest library whose pages are mapped all at once, where no helper maps them: a
/// larger one may not all fit in memory, and mapped in one call would be read twice.
constexpr std::size_t kLargestMappedAtOnce = std::size_t{256} << 20;

/// The most threads with which a helper fills the local file's places while it is
/// written, and not all of them before.
constexpr std::size_t kMostFillingBesideTheWrite = 4;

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
  // that many names, up to the table's bound, spares the table growing as they are read.
  // On one processor that saves 4 to 8% of Vetrik's time with 2,000 and 20,000 pin types.
  index_.reserve(pin_type_bytes / 8);
  // Where there is a helper, it maps the library's pages while the pin types are read, so
  // that the threads find them mapped. On two processors Vetrik takes 5 to 8% less time so
  // with 20,000 pin types on the benchmark's library, 3% on one of 150-byte lines; with
  // 2,000, and on all 15 processors, nothing measurable.
  //
  // Then it takes the pages of the local file's layout, which the owner would otherwise
  // take once the library is walked, while the helper waits (0.3 to 0.4 ms of a run of 12
  // ms, with 20,000 pin types): on two processors Vetrik takes 0.8 to 2.6% less time so
  // on the benchmark's library (five rounds), on all 15 1.5%; on one of 150-byte lines,
  // whose pages take the helper as long as the pin types' reading, and with 2,000 pin
  // types, the same (1.002, 1.003).
  if (crew_->size() == 1) return;
  map_library();
  crew_->head_start([this](const std::atomic<bool>& stop) {
    if (mapped_.data() != nullptr) touch_pages(mapped_.data(), mapped_.size(), stop);
    index_.take_layout_room(stop);
  });
}

void Library::map_library() {
  if (mapped_.data() != nullptr) return;
  // With no helper to map the pages ahead, they are mapped in the one call, not a fault
  // at a time as the walk comes to them: on one processor Vetrik takes 3 to 4% less time
  // so with 20,000 pin types on the benchmark's library, 2% on one of 150-byte lines, 1% on
  // one of 16-byte lines; with 2,000, 0.4 to 0.7% more, on both of the first two.
  int not_mapped = 0;  // why not is no matter: mapped_ tells, and the file is read instead
  const bool pages_now = crew_->size() == 1 && file_.size_hint() <= kLargestMappedAtOnce;
  (void)platform::map_whole(file_, mapped_, pages_now, not_mapped);
}

bool Library::read(int& error) {
  // The bytes straight from the system's file cache where the file can be mapped; read
  // whole where not.
  map_library();
  if (mapped_.data() != nullptr) {
    index_.index(std::string_view(mapped_.data(), mapped_.size()), *crew_);
  } else if (file_.size_hint() != 0) {
    if (!bytes_.read(file_, error)) return false;
    index_.index(bytes_.view(), *crew_);
  } else if (!index_.index_stream(file_, error)) {
    // A file whose size is not known, a pipe's, is read a piece at a time.
    return false;
  }
  // With a few threads, one fills the local file's places while the owner writes it, and
  // then gives the library's bytes back: on two processors Vetrik takes 2 to 7% less time
  // so with 20,000 pin types on the benchmark's library, 5% on one twice as long, 2% on one
  // of 150-byte lines, 0 to 2% with 2,000; on three and four, 2 to 5% with 20,000. With
  // more, all the threads filling the places first take less time than one beside the
  // write: on 15 processors 3 to 6% less.
  if (crew_->size() == 1 || crew_->size() > kMostFillingBesideTheWrite) {
    // The parts walked are given back here, by the owner: on 15 processors, given back by
    // the helper that gives the library back, Vetrik took 1.8% longer with 2,000 pin types.
    index_.release_found();
    index_.fill(*crew_);
    // The bytes are given back, and the helpers end, while the local file is written.
    give_back();
  } else {
    crew_->head_start([this](const std::atomic<bool>& stop) {
      index_.fill_ahead(stop);
      release_bytes();
    });
  }
  return true;
}

void Library::write_local(TextWriter& out) {
  index_.write_local(out);
  give_back();
}

void Library::give_back() {
  crew_->dismiss([this] { release_bytes(); });
}

void Library::release_bytes() {
  // Where they were given back already, nothing. With up to four threads the parts the
  // index walked go here too, on the helper beside the write, not on the owner before it:
  // on two processors Vetrik takes 2.6% and 1.9% less time so with 20,000 pin types on the
  // benchmark's library while the machine ran slow (13 to 16 ms a run), 0.5% more while it
  // ran fast (11 ms); 0.6% less on a library of 150-byte lines, 1% with 2,000 pin types.
  mapped_.release();
  bytes_.release();
  index_.release_found();
}
