#include "common/name_table.h"

void NameTable::grow(std::size_t slots) {
  std::vector<Slot> old(slots);
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.id == kNone) continue;
    const std::string& name = names_[slot.id];
    slots_[slot_of(name, slot.head, name_table_detail::hash_of(slot.head, name))] = slot;
  }
}
