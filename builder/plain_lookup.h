// The lookup done the plain way, with no index: for every pin type, every line of the
// global file is tested. What the fuzz target and the benchmark check the tool against;
// not built into the tool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/text_io.h"

namespace plain_lookup {

/// What a lookup gives: the local file after its header, as text, and the pin types
/// without entry, in the order asked.
struct Lookup {
  std::string local;
  std::vector<std::string> missing;
};

/// `stored` read as a text file: cut at the first Ctrl-Z, every carriage return dropped.
inline std::string decoded(std::string_view stored) {
  std::string text(stored);
  bool ended = false;
  text.resize(decode_text(text.data(), text.size(), ended));
  return text;
}

/// The lookup of the pin types in `stored_pin_types` in `stored_global`, both as stored.
inline Lookup lookup(std::string_view stored_pin_types, std::string_view stored_global) {
  const std::string pin_type_text = decoded(stored_pin_types);
  const std::string global = decoded(without_byte_order_mark(stored_global));
  std::string_view pin_types = without_byte_order_mark(pin_type_text);
  Lookup found;
  bool header_seen = false;
  while (!pin_types.empty()) {
    const std::string_view line = take_line(pin_types);
    if (!header_seen) {
      header_seen = line.substr(0, 12) == "%  PIN TYPE ";
      continue;
    }
    const std::size_t from = line.find_first_not_of(' ');
    if (from == std::string_view::npos) continue;
    const std::string name(line.substr(from, line.find_first_of(" \n", from) - from));
    if (name.empty()) continue;
    const std::string key = name + " ";
    bool any = false;
    std::string_view rest = global;
    while (!rest.empty()) {
      const std::string_view entry = take_line(rest);
      if (entry[0] == '\n' || entry[0] == '%') continue;
      const std::size_t start = entry.find_first_not_of(' ');
      if (start == std::string_view::npos) continue;
      const std::string_view text = entry.substr(start);
      if (text.substr(0, key.size()) != key) continue;
      found.local.append(text);
      if (text.back() != '\n') found.local.push_back('\n');
      any = true;
    }
    if (!any) {
      found.local.append("% missing padstack for pintype " + key + " \n");
      found.missing.push_back(name);
    }
  }
  return found;
}

}  // namespace plain_lookup
