#include "extractor/pin_type_list.h"

#include <algorithm>

std::string pin_type_line(std::string_view name) {
  std::string line("  ");
  line.append(name);
  line.append(" \n");
  return line;
}

void PinTypeList::add(std::string_view name) {
  if (names_.find(name) == names_.end()) names_.emplace(name);
}

std::vector<std::string_view> PinTypeList::sorted() const {
  std::vector<std::string_view> order(names_.begin(), names_.end());
  // string_view compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(order.begin(), order.end());
  return order;
}
