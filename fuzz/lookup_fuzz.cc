// Reads any bytes as a pin-type file and a global symbol file, and checks that the indexed
// lookup writes what the plain lookup writes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "builder/global_index.h"
#include "builder/plain_lookup.h"
#include "common/pin_type_file.h"
#include "common/string_streams.h"
#include "common/text_io.h"

namespace {

/// The lookup as the tool does it, as the local file's bytes after its header.
std::string indexed_lookup(std::string_view pin_types, std::string_view stored_global, Crew& crew) {
  StringSource pin_type_source(pin_types);
  GlobalIndex index;
  int error = 0;
  if (!read_pin_types(
          pin_type_source, [&](std::string_view name) { index.want(name); }, error))
    std::abort();
  index.index(stored_global, crew);
  return std::string(index.local());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first NUL byte parts the pin-type file from the global file.
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  if (split == std::string::npos) split = input.size();
  const std::string pin_types = "%  PIN TYPE  \n" + input.substr(0, split);
  const std::string global = split < input.size() ? input.substr(split + 1) : std::string();
  std::string expected;
  encode_text(plain_lookup::lookup(pin_types, global).local, expected);
  // Read in one part, and in three parts of whole lines at the same time.
  static Crew none(0), two(2);
  if (indexed_lookup(pin_types, global, none) != expected) std::abort();
  if (indexed_lookup(pin_types, global, two) != expected) std::abort();
  return 0;
}
