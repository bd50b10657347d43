#include "extractor/pin_type_set.h"

#include <algorithm>
#include <iterator>

void PinTypeSet::add(std::string_view name) {
  NameTable& table = tables_.front();
  // While the table fits the processor's cache a name goes in at once. A larger one is
  // read from memory at each lookup: then the names go in a batch at a time, each slot
  // asked for when its name comes, so that the waits overlap. With 5,000,000 distinct
  // names, on one processor, Quarnel takes 13% less time so; the benchmark's two design
  // files never fill a table that large.
  constexpr std::size_t kCachedSlots = std::size_t{1} << 15;
  constexpr std::size_t kBatch = 16;
  const NameTable::Key key = NameTable::key_of(name);
  if (table.slot_count() <= kCachedSlots) {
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

void PinTypeSet::absorb(PinTypeSet&& other) {
  // Both sorted, so that each part keeps its order beside it.
  sort();
  other.sort();
  std::move(other.tables_.begin(), other.tables_.end(), std::back_inserter(tables_));
  std::move(other.orders_.begin(), other.orders_.end(), std::back_inserter(orders_));
  other.tables_.clear();
  other.orders_.clear();
}

void PinTypeSet::sort() {
  if (!held_.empty()) add_held();
  for (std::size_t i = orders_.size(); i < tables_.size(); ++i)
    orders_.push_back(tables_[i].sort());
}

std::vector<std::string_view> PinTypeSet::sorted() {
  std::vector<std::string_view> names;
  for_each_sorted([&names](std::string_view name) { names.push_back(name); });
  return names;
}
