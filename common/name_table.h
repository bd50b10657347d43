// A table of distinct names, each numbered in the order it was first added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Distinct byte strings, numbered from 0 in the order first added. Most names are looked
/// up again and again: a lookup costs one hash and usually one comparison, and allocates
/// nothing. A name of up to eight bytes is told by its slot alone.
class NameTable {
 public:
  static constexpr std::uint32_t kNone = 0xffffffff;

  /// The number of `name`, which is added when it is new; `added` tells which.
  std::uint32_t insert(std::string_view name, bool& added);
  /// The number of `name`, or kNone.
  std::uint32_t find(std::string_view name) const;
  /// The name numbered `id`.
  std::string_view name(std::uint32_t id) const { return names_[id]; }
  std::size_t size() const { return names_.size(); }

 private:
  struct Slot {
    std::uint64_t head = 0;  // the name's first eight bytes, zero-padded
    std::uint32_t size = 0;  // the name's length
    std::uint32_t id = kNone;
  };
  /// The slot that holds `name`, or the empty one where it belongs.
  std::size_t slot_of(std::string_view name, std::uint64_t head, std::uint64_t hash) const;
  void grow();

  std::vector<std::string> names_;
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
};
