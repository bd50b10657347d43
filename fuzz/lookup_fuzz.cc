// Reads any bytes as a pin-type file and a global symbol file, and checks that the indexed
// lookup writes what a plain reread of the global file for every pin type writes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "builder/padstack.h"
#include "common/text_io.h"

namespace {

/// The lookup done the simple way: for every pin-type line, every global line is tested.
std::string reread_lookup(std::string_view pin_types, std::string_view global) {
  std::string local;
  bool header_seen = false;
  while (!pin_types.empty()) {
    std::string_view line = take_line(pin_types);
    if (!header_seen) {
      header_seen = line.substr(0, 12) == "%  PIN TYPE ";
      continue;
    }
    size_t from = line.find_first_not_of(' ');
    if (from == std::string_view::npos) continue;
    size_t end = line.find_first_of(" \n", from);
    std::string name(line.substr(from, end == std::string_view::npos ? end : end - from));
    if (name.empty()) continue;
    const std::string key = name + " ";
    bool found = false;
    std::string_view rest = global;
    while (!rest.empty()) {
      std::string_view g = take_line(rest);
      if (g[0] == '\n' || g[0] == '%') continue;
      size_t start = g.find_first_not_of(' ');
      if (start == std::string_view::npos) continue;
      std::string_view text = g.substr(start);
      if (text.substr(0, key.size()) != key) continue;
      local.append(text);
      if (text.back() != '\n') local.push_back('\n');
      found = true;
    }
    if (!found) local.append("% missing padstack for pintype " + key + " \n");
  }
  return local;
}

/// The lookup as the tool does it, as the local file's bytes. The global file is given
/// as stored: the index reads it as text itself.
std::string indexed_lookup(std::string_view pin_types, std::string_view stored_global, Crew* crew) {
  StringSource pin_type_source(pin_types);
  TextReader pin_type_reader(pin_type_source);
  std::vector<std::string> names;
  if (!read_pin_types(pin_type_reader, [&](std::string_view name) { names.emplace_back(name); }))
    std::abort();
  GlobalIndex index;
  for (const std::string& name : names) index.want(name);
  index.index(stored_global, crew);
  StringSink sink;
  TextWriter local(sink);
  local.write_encoded(index.local());
  int error = 0;
  local.flush(error);
  return sink.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first NUL byte parts the pin-type file from the global file; both are then
  // decoded as text files are.
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  if (split == std::string::npos) split = input.size();
  std::string pin_types = "%  PIN TYPE  \n" + input.substr(0, split);
  const std::string stored_global = split < input.size() ? input.substr(split + 1) : std::string();
  bool ended = false;
  pin_types.resize(decode_text(pin_types.data(), pin_types.size(), ended));
  std::string global = stored_global;
  ended = false;
  global.resize(decode_text(global.data(), global.size(), ended));
  std::string expected;
  encode_text(reread_lookup(pin_types, global), expected);
  // Read in one part, and in three parts of whole lines at the same time.
  static Crew crew(2);
  if (indexed_lookup(pin_types, stored_global, nullptr) != expected) std::abort();
  if (indexed_lookup(pin_types, stored_global, &crew) != expected) std::abort();
  return 0;
}
