// A table of distinct names, each numbered in the order it was first added: Quarnel's
// large sets of pin types and Vetrik's pin types asked for. Its layout, as one struct:
//
//   struct NameTable {
//     HashKey hash_key;           // drawn once a run: where a name lands is not foreseen
//     ByteStore store;            // each name's bytes after its length, never moved
//     const char* names[][4096];  // by number, where each name is kept, in fixed blocks
//     size_t size;                // names so far
//     struct Slot {               // 16 bytes, all zero when empty; linear probing from
//       uint64_t head;            //   the hash's low bits: the first 8 bytes, zero-padded
//       uint32_t size;            //   the name's length (tells "A" from "A\0")
//       uint32_t number;          //   the name's number + 1
//     } slots[2^k];               // at most 1 in 4 used up to 2^14, then 3 in 4
//   };
//
// A lookup: the key (head and hash) from the name alone, then its slot, fetched ahead for a
// batch; a name of up to eight bytes is told by its slot alone. The slots can be given back
// (end_lookups(), sort()) once no name is looked up again: the names stay, by number.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "common/large_pages.h"
#include "common/prefetch.h"

/// Bytes kept for the table's life, each piece where it was first put: a view of it stays
/// valid. A piece is stored after its length, in blocks that grow to 1 MB, so that a name
/// takes its own bytes and one or two more.
class ByteStore {
 public:
  /// Keeps a copy of `bytes`; returns where it is kept, for read().
  const char* keep(std::string_view bytes);
  /// The bytes kept at `kept`.
  static std::string_view read(const char* kept) {
    std::size_t size = 0;
    int shift = 0;
    for (;;) {
      const auto byte = static_cast<unsigned char>(*kept++);
      size |= std::size_t{byte & 0x7fu} << shift;
      if (byte < 0x80) break;
      shift += 7;
    }
    return {kept, size};
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // room left in the last block
  std::size_t left_ = 0;
  std::size_t next_block_ = 4096;
};

/// The key of the name tables' hash, drawn once a run: the slot a name takes cannot be
/// foreseen from the names alone, so that names chosen to share one (a design file comes
/// from anywhere) do not make lookups search the table through.
struct HashKey {
  std::uint64_t head;  // mixed with a name's first eight bytes
  std::uint64_t size;  // with its length
  std::uint64_t rest;  // with each eight bytes after those
};
const HashKey& run_hash_key();

/// Distinct byte strings, numbered from 0 in the order first added. Most names are looked
/// up again and again: a lookup costs one hash and usually one comparison, and allocates
/// nothing. A name of up to eight bytes is told by its slot alone. A name costs its bytes,
/// about 10 more where it is kept, and 21 to 43 bytes of slots.
class NameTable {
  struct Slot;

 public:
  static constexpr std::uint32_t kNone = 0xffffffff;
  /// The most slots that stay in the processor's cache beside the work around them
  /// (512 KB): a larger table is read from memory at each lookup.
  static constexpr std::size_t kCachedSlots = std::size_t{1} << 15;

  /// What a lookup computes from the name alone, before it touches the table. Many
  /// lookups in a row go faster in two steps: the key of each, with its slot fetched
  /// ahead (prefetch), then the lookups themselves, whose slots have arrived meanwhile.
  struct Key {
    std::uint64_t head;
    std::uint64_t hash;
  };
  Key key_of(std::string_view name) const { return key_of(hash_key_, name); }

  /// Makes room for about `count` names before they come, so that the table does not grow
  /// while they are added and lookups of names not there stay short. A hint: past 2^18
  /// names, the table grows as they come, so that a large guess costs no memory.
  void reserve(std::size_t count);
  /// The number of `name`, which is added when it is new.
  std::uint32_t insert(std::string_view name) { return insert(name, key_of(name)); }
  std::uint32_t insert(std::string_view name, const Key& key);
  /// Adds `name`, which the table does not hold, to be sorted only: it takes no slot, and
  /// the table may look up no name afterwards, only sort().
  void add_to_sort(std::string_view name) { (void)keep(name); }
  /// Asks for the slot of `key` to be brought into the cache. A hint only.
  void prefetch(const Key& key) const;
  /// Where the slots are, for a walk that fetches many of them ahead: a copy held by value
  /// stays in registers, where the table's own fields are read again after each store.
  class SlotFetcher {
   public:
    /// The key of `name` in the table, as key_of() makes it.
    Key key_of(std::string_view name) const { return NameTable::key_of(hash_key_, name); }
    void prefetch(const Key& key) const { prefetch_to_read(slots_ + (key.hash & mask_)); }

   private:
    friend class NameTable;
    SlotFetcher(const Slot* slots, std::size_t mask, const HashKey& hash_key)
        : slots_(slots), mask_(mask), hash_key_(hash_key) {}
    const Slot* slots_;
    std::size_t mask_;
    HashKey hash_key_;
  };
  /// The fetcher of the slots as they are now: valid until a name is added.
  SlotFetcher slot_fetcher() const {
    return SlotFetcher(slots_.data(), slots_.size() - 1, hash_key_);
  }
  /// The number of `name`, whose key is `key`, or kNone.
  std::uint32_t find(std::string_view name, const Key& key) const;
  /// The name numbered `id`.
  std::string_view name(std::uint32_t id) const {
    return ByteStore::read(names_[id >> kBlockBits][id & (kBlock - 1)]);
  }
  std::size_t size() const { return size_; }
  /// The slots the names are spread over, of 16 bytes each.
  std::size_t slot_count() const { return slots_.size(); }
  /// A name in sorted order: its first eight bytes as a number that orders as they do,
  /// zero-padded, so that most comparisons look at nothing else; and where it is kept.
  struct Ordered {
    std::uint64_t prefix;
    const char* kept;
    std::string_view name() const { return ByteStore::read(kept); }
    /// Ascending byte order: bytes compared as unsigned values, a prefix before the longer
    /// name.
    bool operator<(const Ordered& other) const {
      return prefix != other.prefix ? prefix < other.prefix : name() < other.name();
    }
    bool operator==(const Ordered& other) const {
      return prefix == other.prefix && name() == other.name();
    }
  };
  /// Asks for the name of `ordered` to be brought into the cache. A hint only.
  static void prefetch_kept(const Ordered& ordered) { prefetch_to_read(ordered.kept); }
  /// The names in ascending byte order. The table can no longer look up or add names
  /// afterwards: the memory of its slots and numbers is given back first, to make room.
  LargeVector<Ordered> sort();
  /// Gives back the memory of the slots, which most of the table's takes: the names stay,
  /// by number (name(), size()), but none can be looked up or added afterwards.
  void end_lookups() { LargeArray<Slot>().swap(slots_); }

 private:
  /// All zero bytes for an empty slot, so that new slots need no writing.
  struct Slot {
    std::uint64_t head;    // the name's first eight bytes, zero-padded
    std::uint32_t size;    // the name's length
    std::uint32_t number;  // the name's number + 1; 0 in an empty slot
  };
  /// True when `names` names fill `slots` slots too much. In a large table three slots in
  /// four at the most: memory for many names. A table of up to half kCachedSlots is held
  /// to one in four, so that a lookup nearly always ends at its first slot, and the table
  /// it grows into, three in four, still stays in the cache.
  static bool too_full(std::size_t names, std::size_t slots) {
    return names * 4 > slots * (slots <= kCachedSlots / 2 ? 1 : 3);
  }
  /// The key of `name` under `hash_key`: the table's and its fetchers' one way to make it.
  static Key key_of(const HashKey& hash_key, std::string_view name);
  /// The slot that holds `name`, or the empty one where it belongs.
  std::size_t slot_of(std::string_view name, std::uint64_t head, std::uint64_t hash) const;
  /// Spreads the names over `slots` slots, a power of two.
  void grow(std::size_t slots);
  /// Keeps `name` as the next number's, and returns the number.
  std::uint32_t keep(std::string_view name) {
    const auto id = static_cast<std::uint32_t>(size_);
    if ((size_ & (kBlock - 1)) == 0)
      names_.push_back(std::make_unique_for_overwrite<const char*[]>(kBlock));
    names_.back()[size_ & (kBlock - 1)] = store_.keep(name);
    ++size_;
    return id;
  }

  /// Where the names are kept, by number, in blocks of 2^12: a block is never moved, so
  /// that the table grows without a copy of them all.
  static constexpr unsigned kBlockBits = 12;
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;

  HashKey hash_key_ = run_hash_key();
  ByteStore store_;
  std::vector<std::unique_ptr<const char*[]>> names_;
  std::size_t size_ = 0;
  LargeArray<Slot> slots_ = LargeArray<Slot>(1024, LargeArray<Slot>::kZeroed);
};

// Lookups are on the hot path of both tools: they are inline.

namespace name_table_detail {

inline std::uint64_t byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

/// Up to eight bytes of `bytes` as one word, zero-padded. Short names are read as a few
/// loads that overlap where they must, with no loop over the bytes.
inline std::uint64_t word_of(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data(), 8);
    return word;  // the order of the bytes in it does not matter: it is only compared
  }
  if (n >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, bytes.data(), 4);
    std::memcpy(&high, bytes.data() + n - 4, 4);
    return low | (std::uint64_t{high} << (8 * (n - 4)));
  }
  if (n == 0) return 0;
  return byte_at(bytes, 0) | byte_at(bytes, n / 2) << (8 * (n / 2)) |
         byte_at(bytes, n - 1) << (8 * (n - 1));
}

/// The high and the low half of the 128-bit product of `a` and `b`, folded into one word,
/// from four products of halves: for compilers without a wider integer.
inline std::uint64_t folded_product_in_halves(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_low = a & 0xffffffffu, a_high = a >> 32;
  const std::uint64_t b_low = b & 0xffffffffu, b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low, low_high = a_low * b_high;
  const std::uint64_t high_low = a_high * b_low, high_high = a_high * b_high;
  const std::uint64_t middle =
      (low_low >> 32) + (low_high & 0xffffffffu) + (high_low & 0xffffffffu);
  const std::uint64_t low = (middle << 32) | (low_low & 0xffffffffu);
  const std::uint64_t high = high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32);
  return low ^ high;
}

/// The high and the low half of the 128-bit product of `a` and `b`, folded into one word:
/// every bit of either reaches the low bits, which pick a slot.
inline std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Wide;  // GCC's and Clang's, which -pedantic names
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
  return folded_product_in_halves(a, b);
#endif
}

/// The hash under `key` of a name's first eight bytes, `head`, and its length: the one start
/// of every hash of a name, the table's and its filter's (builder/local_file.h), every bit
/// of both reaching both ends of the hash.
inline std::uint64_t hash_of_head(const HashKey& key, std::uint64_t head, std::uint64_t size) {
  return folded_product(head ^ key.head, size ^ key.size);
}

/// The hash of `name`, whose first eight bytes are `head`, under `key`: each word after the
/// first, the key mixed in, multiplied into the hash so far.
inline std::uint64_t hash_of(const HashKey& key, std::uint64_t head, std::string_view name) {
  std::uint64_t hash = hash_of_head(key, head, name.size());
  for (std::size_t at = 8; at < name.size(); at += 8)
    hash = folded_product(hash ^ word_of(name.substr(at)), key.rest);
  return hash;
}

}  // namespace name_table_detail

inline std::size_t NameTable::slot_of(std::string_view name, std::uint64_t head,
                                      std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.number == 0) return i;
    // One test for the first eight bytes and the length together: they decide most lookups.
    if (((slot.head == head) & (slot.size == name.size())) &&
        (name.size() <= 8 || this->name(slot.number - 1) == name))
      return i;
  }
}

inline std::uint32_t NameTable::insert(std::string_view name, const Key& key) {
  const std::size_t at = slot_of(name, key.head, key.hash);
  if (slots_[at].number != 0) return slots_[at].number - 1;
  const std::uint32_t id = keep(name);
  slots_[at] = Slot{key.head, static_cast<std::uint32_t>(name.size()), id + 1};
  if (too_full(size_, slots_.size())) grow(slots_.size() * 2);
  return id;
}

inline NameTable::Key NameTable::key_of(const HashKey& hash_key, std::string_view name) {
  const std::uint64_t head = name_table_detail::word_of(name);
  return Key{head, name_table_detail::hash_of(hash_key, head, name)};
}

inline void NameTable::prefetch(const Key& key) const {
  prefetch_to_read(&slots_[key.hash & (slots_.size() - 1)]);
}

inline std::uint32_t NameTable::find(std::string_view name, const Key& key) const {
  // An empty slot's number less one is kNone. A name of up to eight bytes is told by its
  // first slot, which is empty or holds it, in most lookups: one branch for both, which
  // seldom goes the other way, where a branch for each goes either way as often as the
  // names looked up are there or not.
  if (name.size() <= 8) {
    const Slot& slot = slots_[key.hash & (slots_.size() - 1)];
    // Zero where the slot holds the name (the same first eight bytes and length)...
    const std::uint64_t differs = (slot.head ^ key.head) | (slot.size ^ name.size());
    // ... or where it is empty: the lesser of the two is zero where either is.
    if (std::min<std::uint64_t>(differs, slot.number) == 0) return slot.number - 1;
  }
  return slots_[slot_of(name, key.head, key.hash)].number - 1;
}
