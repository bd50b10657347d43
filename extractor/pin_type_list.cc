#include "extractor/pin_type_list.h"

#include <algorithm>
#include <cstring>

std::string pin_type_line(std::string_view name) {
  std::string line("  ");
  line.append(name);
  line.append(" \n");
  return line;
}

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

std::size_t PinTypeList::slot_of(std::string_view name, std::uint64_t head,
                                 std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.name == 0) return i;
    if (slot.head == head && slot.size == name.size() &&
        (name.size() <= 8 || names_[slot.name - 1] == name))
      return i;
  }
}

void PinTypeList::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.name == 0) continue;
    const std::string& name = names_[slot.name - 1];
    slots_[slot_of(name, slot.head, hash_of(slot.head, name))] = slot;
  }
}

void PinTypeList::add(std::string_view name) {
  const std::uint64_t head = word_of(name);
  std::size_t at = slot_of(name, head, hash_of(head, name));
  if (slots_[at].name != 0) return;
  names_.emplace_back(name);
  slots_[at] = Slot{head, static_cast<std::uint32_t>(name.size()),
                    static_cast<std::uint32_t>(names_.size())};
  if (names_.size() * 2 > slots_.size()) grow();
}

std::vector<std::string_view> PinTypeList::sorted() const {
  std::vector<std::string_view> order(names_.begin(), names_.end());
  // string_view compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(order.begin(), order.end());
  return order;
}
