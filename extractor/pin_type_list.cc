/*
 * Keeps distinct names in a table that numbers them from 0, and sorts a fresh list of views at
 * each call; the views are for use while this list lives.
 */
#include "extractor/pin_type_list.h"

#include <algorithm>

void PinTypeList::add(std::string_view name) {
  // Required by insert() but not used: a repeated name needs no other handling.
  bool added = false;
  names_.insert(name, added);
}

void PinTypeList::add_all(const PinTypeList& other) {
  for (std::uint32_t id = 0; id < other.names_.size(); ++id) add(other.names_.name(id));
}

std::vector<std::string_view> PinTypeList::sorted() const {
  std::vector<std::string_view> order;
  order.reserve(names_.size());
  for (std::uint32_t id = 0; id < names_.size(); ++id) order.push_back(names_.name(id));
  // string_view compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(order.begin(), order.end());
  return order;
}
