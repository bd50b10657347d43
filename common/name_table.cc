#include "common/name_table.h"

#include <algorithm>

#include "common/platform_memory.h"
#include "common/platform_process.h"
#include "common/sizes.h"

const HashKey& run_hash_key() {
  // One secret word, spread over the three.
  static const HashKey key = [] {
    std::uint64_t state = platform::secret_word();
    const std::uint64_t head = platform::next_mixed(state);
    const std::uint64_t size = platform::next_mixed(state);
    const std::uint64_t rest = platform::next_mixed(state);
    return HashKey{head, size, rest};
  }();
  return key;
}

const char* ByteStore::keep(std::string_view bytes) {
  char length[10];
  std::size_t length_size = 0;
  for (std::size_t size = bytes.size();; size >>= 7) {
    length[length_size++] = static_cast<char>((size & 0x7f) | (size >= 0x80 ? 0x80 : 0));
    if (size < 0x80) break;
  }
  const std::size_t need = length_size + bytes.size();
  // A large piece gets a block of its own; the others share blocks, which waste at most
  // the size of a large piece each.
  constexpr std::size_t kLargePiece = 4096;
  char* kept = nullptr;
  if (need > kLargePiece) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(need));
    kept = blocks_.back().get();
  } else {
    if (need > left_) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(next_block_));
      free_ = blocks_.back().get();
      left_ = next_block_;
      next_block_ = std::min<std::size_t>(next_block_ * 2, std::size_t{1} << 20);
    }
    kept = free_;
    free_ += need;
    left_ -= need;
  }
  std::memcpy(kept, length, length_size);
  if (!bytes.empty()) std::memcpy(kept + length_size, bytes.data(), bytes.size());
  return kept;
}

void NameTable::reserve(std::size_t count) {
  count = std::min(count, kMostNamesReserved);
  // Twice the slots of the names: the lookups of names that are not there end soon. A
  // small table grows further as the names come, where it must (see too_full()), not for
  // the hint, which may be larger than the count.
  std::size_t slots = slots_.size();
  while (slots < 2 * count) slots *= 2;
  // Where the slots take large pages, as many as fill them: the system zeroes a large page
  // whole as it is first touched, and lookups of names not there end sooner in a table
  // less full.
  slots = std::max(slots, platform::large_room(slots * sizeof(Slot)) / sizeof(Slot));
  if (slots > slots_.size()) grow(slots);
}

void NameTable::grow(std::size_t slots) {
  // The old slots are given back before the new are made, so that the table never holds
  // both (the most memory of a run with millions of names would be that moment): every
  // name is kept by number, and goes in again from there, read in the order kept. The new
  // slots are zero bytes, empty, as the system hands them out. Where the system has no
  // memory for them, std::bad_alloc ends the run (run_main()): the table is then only
  // destroyed.
  slots_ = LargeArray<Slot>();
  slots_ = LargeArray<Slot>(slots, LargeArray<Slot>::kZeroed);
  for (std::uint32_t id = 0; id < size_; ++id) {
    const std::string_view name = this->name(id);
    const Key key = key_of(name);
    slots_[slot_of(name, key.head, key.hash)] =
        Slot{key.head, static_cast<std::uint32_t>(name.size()), id + 1};
  }
}

LargeVector<NameTable::Ordered> NameTable::sort() {
  end_lookups();
  LargeVector<Ordered> order;
  order.reserve(size_);
  for (std::size_t id = 0; id < size_; ++id) {
    const char* kept = names_[id >> kBlockBits][id & (kBlock - 1)];
    const std::string_view name = ByteStore::read(kept);
    // The first eight bytes, the first the highest, zero-padded.
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
      prefix = prefix << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    order.push_back(Ordered{prefix, kept});
  }
  names_.clear();
  size_ = 0;
  std::sort(order.begin(), order.end());
  return order;
}
