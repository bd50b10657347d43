#include "common/name_table.h"

#include <algorithm>

namespace {

/// Up to eight bytes of `bytes` as one word, zero-padded.
std::uint64_t word_of(std::string_view bytes) {
  std::uint64_t word = 0;
  std::size_t take = std::min<std::size_t>(bytes.size(), 8);
  for (std::size_t i = 0; i < take; ++i)
    word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return word;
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
