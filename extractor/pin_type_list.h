// The pin-type list: every distinct name the scanner finds, and the pin-type file made
// from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  /// The distinct names in ascending byte order (bytes compared as unsigned values, a
  /// prefix before the longer name).
  std::vector<std::string_view> sorted() const;
  std::size_t size() const { return names_.size(); }

 private:
  /// Looks for `name` and returns its slot: the one that holds it, or the empty one where
  /// it belongs.
  std::size_t slot_of(std::string_view name, std::uint64_t head, std::uint64_t hash) const;
  void grow();

  // An open-addressing table over the names: most names are found again and again, and
  // each lookup should cost one hash and one comparison, without allocating. A name of up
  // to eight bytes is told by its slot alone.
  struct Slot {
    std::uint64_t head = 0;  // the name's first eight bytes, zero-padded
    std::uint32_t size = 0;  // the name's length
    std::uint32_t name = 0;  // index into names_ plus one; 0 for an empty slot
  };
  std::vector<std::string> names_;
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
};
