// The pin-type list: every distinct name the scanner finds.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/name_table.h"
#include "extractor/scanner.h"

/// Collects names, each kept once however often it is found, so that memory grows with
/// the distinct names and not with the design file.
class PinTypeList : public NameSink {
 public:
  void add(std::string_view name) override;
  /// Adds every name of `other`.
  void add_all(const PinTypeList& other);
  /// The distinct names in ascending byte order (bytes compared as unsigned values, a
  /// prefix before the longer name).
  std::vector<std::string_view> sorted() const;

 private:
  NameTable names_;
};
