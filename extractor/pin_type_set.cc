#include "extractor/pin_type_set.h"

#include <algorithm>
#include <bit>
#include <iterator>

std::uint64_t ShortNameSet::pack(std::string_view name) {
  std::uint64_t eight = 0;
  if constexpr (std::endian::native == std::endian::little) {
    eight = name_table_detail::word_of(name);  // the bytes in order, from the lowest
  } else {
    for (std::size_t i = 0; i < name.size(); ++i)
      eight |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  }
  return short_word(eight, name.size());
}

std::size_t ShortNameSet::slot_of(std::uint64_t word) const {
  const std::size_t mask = slot_count() - 1;
  std::size_t i = first_slot(word);
  while (slots_[i] != word && slots_[i] != 0) i = (i + 1) & mask;
  return i;
}

bool ShortNameSet::insert_at(std::uint64_t word) {
  const std::size_t at = slot_of(word);
  if (slots_[at] == word) return true;
  if (size_ == kMost) return false;
  slots_[at] = word;
  if (++size_ * 2 > slot_count()) grow(slot_count() * 2);
  return true;
}

void ShortNameSet::grow(std::size_t slots) {
  std::vector<std::uint64_t> old(slots + 1);
  old.swap(slots_);
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
  for (std::uint64_t word : old)
    if (word != 0) slots_[slot_of(word)] = word;
}

void ShortNameSet::give_back() {
  std::vector<std::uint64_t>().swap(slots_);
  size_ = 0;
}

// A batch's names go to this set's add() directly, not through the sink's table of
// virtual functions, as NameSink::add_all() would send them.
void PinTypeSet::add_all(const std::string_view* names, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) PinTypeSet::add(names[i]);
}

void PinTypeSet::add_short(const std::uint64_t* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (short_open_ && short_.insert(words[i])) continue;
    char bytes[kShortName];
    PinTypeSet::add(short_name(words[i], bytes));
  }
}

void PinTypeSet::add(std::string_view name) {
  // Most names are short, and a design uses few: those are told by their word alone, in a
  // set of a word a slot, at most one in two of them used, that stays in the processor's
  // cache beside those of the other threads. Measure before changing its fill.
  if (short_open_ && name.size() - 1 < ShortNameSet::kLongest) {
    if (short_.insert(ShortNameSet::pack(name))) return;
    add_short(false);
  }
  NameTable& table = tables_.front();
  // While the table fits the processor's cache a name goes in at once. A larger one is
  // read from memory at each lookup: then the names go in a batch at a time, each slot
  // asked for when its name comes, so that the waits overlap.
  constexpr std::size_t kBatch = 16;
  const NameTable::Key key = table.key_of(name);
  if (table.slot_count() <= NameTable::kCachedSlots) {
    table.insert(name, key);
    return;
  }
  table.prefetch(key);
  held_.push_back(Held{held_bytes_.size(), name.size(), key});
  held_bytes_.append(name);
  if (held_.size() == kBatch) add_held();
}

void PinTypeSet::add_held() {
  for (const Held& held : held_)
    tables_.front().insert(std::string_view(held_bytes_).substr(held.at, held.size), held.key);
  held_.clear();
  held_bytes_.clear();
}

void PinTypeSet::add_short(bool to_sort) {
  // Before the sort the short names take no slots in the table, which is not looked in
  // again: with a slot each, the table would grow for them all at its end.
  short_open_ = false;
  char bytes[kShortName];
  NameTable& table = tables_.front();
  short_.for_each([&](std::uint64_t word) {
    const std::string_view name = short_name(word, bytes);
    if (to_sort)
      table.add_to_sort(name);
    else
      table.insert(name);
  });
  short_.give_back();
}

void PinTypeSet::absorb(PinTypeSet&& other) {
  // Both sorted, so that each table keeps its order beside the others.
  sort();
  other.sort();
  std::move(other.tables_.begin(), other.tables_.end(), std::back_inserter(tables_));
  std::move(other.orders_.begin(), other.orders_.end(), std::back_inserter(orders_));
  other.tables_.clear();
  other.orders_.clear();
}

void PinTypeSet::sort() {
  if (!held_.empty()) add_held();
  if (short_open_) add_short(true);
  for (std::size_t i = orders_.size(); i < tables_.size(); ++i)
    orders_.push_back(tables_[i].sort());
}

std::vector<std::string_view> PinTypeSet::sorted() {
  std::vector<std::string_view> names;
  for_each_sorted([&names](std::string_view name) { names.push_back(name); });
  return names;
}
