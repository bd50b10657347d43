// Feeds any bytes to the design-file scan, with every instruction set's kernel, read in
// pieces of varying size, held whole in memory in parts and in slices, and checks the
// names found against the rules applied plainly to the decoded text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/crew.h"
#include "common/simd.h"
#include "common/string_streams.h"
#include "extractor/design_scan.h"
#include "extractor/pin_type_set.h"
#include "extractor/plain_scanner.h"
#include "extractor/records.h"

namespace {

struct CheckedList : NameSink {
  void add(std::string_view name) override {
    // Every name is right-justified and never holds a line break.
    if (name.size() < kNameWidth || name.find('\n') != std::string_view::npos) std::abort();
    found.emplace_back(name);
  }
  std::vector<std::string> found;
};

/// `stored` as a text file reads: cut at the first Ctrl-Z, every carriage return dropped.
std::string decoded(std::string_view stored) {
  std::string text(stored.substr(0, stored.find('\x1a')));
  std::erase(text, '\r');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string stored(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> plain = plain_scanner::scan(decoded(stored));
  // The names of a line may come in any order: every name, as often as the rules find it.
  std::sort(plain.begin(), plain.end());
  PinTypeSet plain_set;
  for (const std::string& name : plain) plain_set.add(name);
  const std::vector<std::string_view> distinct = plain_set.sorted();
  static Crew two(2);
  std::string reason;
  for (Simd simd : built_simds()) {
    if (!processor_has(simd) || !choose_simd(std::string(simd_name(simd)).c_str(), reason))
      continue;
    StringSource source(stored, 1 + data[0] % 64);
    CheckedList names;
    int error = 0;
    if (!scan_stream(source, names, error, 1 + data[0] % 97)) std::abort();
    std::sort(names.found.begin(), names.found.end());
    if (names.found != plain) std::abort();
    PinTypeSet in_memory;
    scan_bytes(stored, two, 1 + data[0] % 5, in_memory);
    if (in_memory.sorted() != distinct) std::abort();
    PinTypeSet sliced;
    std::size_t passed = 0;
    scan_slices(
        stored, sliced,
        [&](std::size_t up_to) {
          if (up_to < passed || up_to > stored.size()) std::abort();
          passed = up_to;
        },
        1 + data[0] % 61);
    if (sliced.sorted() != distinct) std::abort();
  }
  choose_simd(nullptr, reason);
  return 0;
}
