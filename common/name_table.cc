#include "common/name_table.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint64_t byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

/// Up to eight bytes of `bytes` as one word, zero-padded. Short names are read as a few
/// loads that overlap where they must, with no loop over the bytes.
std::uint64_t word_of(std::string_view bytes) {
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

std::uint64_t hash_of(std::uint64_t head, std::string_view name) {
  // Eight bytes at a time, each word mixed in by a multiply; the length counts too.
  std::uint64_t hash = (0x9e3779b97f4a7c15ULL ^ name.size() ^ head) * 0xff51afd7ed558ccdULL;
  for (std::size_t at = 8; at < name.size(); at += 8)
    hash = ((hash ^ (hash >> 29)) ^ word_of(name.substr(at))) * 0xff51afd7ed558ccdULL;
  return hash ^ (hash >> 32);
}

}  // namespace

std::size_t NameTable::slot_of(std::string_view name, std::uint64_t head,
                               std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.id == kNone) return i;
    if (slot.head == head && slot.size == name.size() &&
        (name.size() <= 8 || names_[slot.id] == name))
      return i;
  }
}

void NameTable::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.id == kNone) continue;
    const std::string& name = names_[slot.id];
    slots_[slot_of(name, slot.head, hash_of(slot.head, name))] = slot;
  }
}

std::uint32_t NameTable::insert(std::string_view name, bool& added) {
  const std::uint64_t head = word_of(name);
  const std::size_t at = slot_of(name, head, hash_of(head, name));
  added = slots_[at].id == kNone;
  if (!added) return slots_[at].id;
  const auto id = static_cast<std::uint32_t>(names_.size());
  names_.emplace_back(name);
  slots_[at] = Slot{head, static_cast<std::uint32_t>(name.size()), id};
  if (names_.size() * 2 > slots_.size()) grow();
  return id;
}

std::uint32_t NameTable::find(std::string_view name) const {
  const std::uint64_t head = word_of(name);
  return slots_[slot_of(name, head, hash_of(head, name))].id;
}
