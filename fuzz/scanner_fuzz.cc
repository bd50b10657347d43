// Feeds any bytes to the design-file reading and scanning, in reads of varying size, and
// checks the names found against the rules applied plainly to the decoded text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text_io.h"
#include "extractor/pin_type_list.h"
#include "extractor/plain_scanner.h"
#include "extractor/scanner.h"

namespace {

/// Hands out the input in reads whose sizes come from its first byte.
class FuzzSource : public ByteSource {
 public:
  FuzzSource(const uint8_t* data, size_t size, size_t step)
      : data_(data), size_(size), step_(step) {}
  long long read(char* buffer, std::size_t size, int&) override {
    size_t n = std::min({size, step_, size_ - at_});
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<long long>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_, step_, at_ = 0;
};

struct CheckedList : NameSink {
  PinTypeList list;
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
  TextReader reader(source, 1 + data[0] / 4);
  DesignScanner scanner;
  CheckedList names;
  std::string_view block;
  std::string text;
  while (reader.next_block(block)) {
    if (block.empty()) std::abort();
    text.append(block);
    scanner.scan(block, names);
  }
  if (names.found != plain_scanner::scan(text)) std::abort();
  std::string_view last;
  for (std::string_view name : names.list.sorted()) {
    if (!last.empty() && !(last < name)) std::abort();
    last = name;
  }
  return 0;
}
