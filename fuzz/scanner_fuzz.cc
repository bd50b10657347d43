// Feeds any bytes to the design-file reading and scanning, in reads of varying size, and
// checks the names found against the rules applied plainly to the decoded text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text_io.h"
#include "extractor/design_scan.h"
#include "extractor/pin_type_set.h"
#include "extractor/plain_scanner.h"
#include "extractor/scanner.h"

namespace {

/// Hands out the input in reads whose sizes come from its first byte.
class FuzzSource : public ByteSource {
 public:
  FuzzSource(const uint8_t* data, size_t size, size_t step)
      : data_(data), size_(size), step_(step) {}
  bool read(char* buffer, std::size_t size, std::size_t& got, int&) override {
    got = std::min({size, step_, size_ - at_});
    std::memcpy(buffer, data_ + at_, got);
    at_ += got;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_, step_, at_ = 0;
};

struct CheckedList : NameSink {
  PinTypeSet list;
  void add(std::string_view name) override {
    // Every name is right-justified and never holds a line break.
    if (name.size() < kNameWidth || name.find('\n') != std::string_view::npos) std::abort();
    list.add(name);
    found.emplace_back(name);
  }
  std::vector<std::string> found;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  FuzzSource source(data + 1, size - 1, step);
  TextReader reader(source, TextReader::kWholeLines, 1 + data[0] / 4);
  DesignScanner scanner;
  CheckedList names;
  std::string_view block;
  std::string text;
  while (reader.next_block(block)) {
    if (block.empty()) std::abort();
    text.append(block);
    scanner.scan(block, names);
  }
  std::vector<std::string> plain = plain_scanner::scan(text);
  // The names of a line may come in any order: every name, as often as the rules find it.
  std::sort(plain.begin(), plain.end());
  std::sort(names.found.begin(), names.found.end());
  if (names.found != plain) std::abort();
  // Read again holding no more of a line than a few bytes, so that lines are scanned as
  // they come: the same names.
  FuzzSource again(data + 1, size - 1, step);
  TextReader in_parts(again, 1 + data[0] % 7, 1 + data[0] / 4);
  std::vector<PartScan> parts(1);
  PinTypeSet found_in_parts, found_plain;
  scan_part(in_parts, true, parts[0], found_in_parts);
  int error = 0;
  if (!join_parts(parts, found_in_parts, error)) std::abort();
  for (const std::string& name : plain) found_plain.add(name);
  if (found_in_parts.sorted() != found_plain.sorted()) std::abort();
  std::string_view last;
  for (std::string_view name : names.list.sorted()) {
    if (!last.empty() && !(last < name)) std::abort();
    last = name;
  }
  return 0;
}
