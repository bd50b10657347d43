// The design-file rules written out plainly, a line at a time and with no search tricks:
// what the tests and the fuzz target check the fast scanner against. Not built into the
// tools.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace plain_scanner {

/// `name` without its line break, right-justified to three characters.
inline std::string justified(std::string_view name) {
  if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
  std::string out(name);
  if (out.size() < 3) out.insert(0, 3 - out.size(), ' ');
  return out;
}

/// Splits `list` at runs of spaces from `from` on. Returns true when a piece is the line
/// break alone: the list goes on in the next line.
inline bool split_pieces(std::string_view list, std::size_t from, std::vector<std::string>& names) {
  for (;;) {
    from = list.find_first_not_of(' ', from);
    if (from == std::string_view::npos) return false;
    std::size_t end = std::min(list.find(' ', from), list.size());
    std::string_view piece = list.substr(from, end - from);
    if (piece == "\n") return true;
    names.push_back(justified(piece));
    from = end;
  }
}

/// The names of a line that does not continue a list; true when it opens a list that goes
/// on in the next line.
inline bool scan_line(std::string_view line, std::vector<std::string>& names) {
  // The records end at the first "}" after any "}" the line starts with.
  std::size_t first = line.find_first_not_of('}');
  std::size_t brace = first == std::string_view::npos ? first : line.find('}', first);
  std::string_view record = line.substr(0, brace);
  std::size_t pin = record.find("{Pt ");
  std::size_t via = record.find("{V ");
  std::size_t list = record.find("{IPT ");
  if (pin != std::string_view::npos) names.push_back(justified(record.substr(pin + 4)));
  if (via != std::string_view::npos) names.push_back(justified(record.substr(record.rfind(' '))));
  if (list == std::string_view::npos) return false;
  std::string_view items = record.substr(list + 5);
  std::size_t start = std::min(items.find_first_not_of(' '), items.size());
  std::size_t end = std::min(items.find(' ', start), items.size());
  if (items.substr(0, end) == "\n") return true;
  names.push_back(justified(items.substr(0, end)));
  return split_pieces(items, end, names);
}

/// The names of a line that continues a list; true when the list goes on.
inline bool scan_continuation(std::string_view line, std::vector<std::string>& names) {
  std::string_view list = line.substr(0, line.find('}'));
  std::size_t start = std::min(list.find_first_not_of(' '), list.size());
  std::size_t end = std::min(list.find(' ', start), list.size());
  names.push_back(justified(list.substr(start, end - start)));
  return split_pieces(list, end, names);
}

/// Every name in `text`, a whole decoded design file, in the order found.
inline std::vector<std::string> scan(std::string_view text) {
  std::vector<std::string> names;
  bool in_list = false;
  while (!text.empty()) {
    std::size_t length = std::min(text.find('\n'), text.size() - 1) + 1;
    std::string_view line = text.substr(0, length);
    in_list = in_list ? scan_continuation(line, names) : scan_line(line, names);
    text.remove_prefix(length);
  }
  return names;
}

}  // namespace plain_scanner
