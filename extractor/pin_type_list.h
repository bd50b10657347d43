// The pin-type list: every distinct name the scanner finds, and the pin-type file made
// from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_table.h"
#include "extractor/scanner.h"

/// The first line of a pin-type file.
inline constexpr std::string_view kPinTypeHeader = "%  PIN TYPE  \n";

/// The line of the pin-type file for `name`: two spaces, the name, a space, a line break.
std::string pin_type_line(std::string_view name);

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
