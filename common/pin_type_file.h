// The pin-type file: a header line, then a pin-type name on each line. Quarnel writes it,
// Vetrik reads it.
#pragma once

#include <string>
#include <string_view>

#include "common/text_io.h"

/// The first line of a pin-type file.
inline constexpr std::string_view kPinTypeHeader = "%  PIN TYPE  \n";

/// The line of the pin-type file for `name`: two spaces, the name, a space, a line break.
std::string pin_type_line(std::string_view name);

/// True for the header line of a pin-type file: its first 12 characters are "%  PIN TYPE ".
bool is_pin_type_header(std::string_view line);

/// The pin-type name on a line of a pin-type file: from the first character that is not
/// a space up to the next space, the line break or the end. Empty when there is none.
std::string_view pin_type_name(std::string_view line);

/// Hands the pin types listed in a pin-type file to `take`, in its order: every name after
/// the header line; lines with no name on them are passed over, and so is a byte-order
/// mark at the file's start. A name is valid during the call only. False on a read error,
/// with its number in `error`.
template <class Take>
bool read_pin_types(ByteSource& file, const Take& take, int& error) {
  TextReader reader(file);
  std::string_view line;
  bool header_seen = false;
  bool first = true;
  while (reader.next_line(line)) {
    if (first) line = without_byte_order_mark(line);
    first = false;
    if (!header_seen) {
      header_seen = is_pin_type_header(line);
      continue;
    }
    const std::string_view name = pin_type_name(line);
    if (!name.empty()) take(name);
  }
  return reader.reached_end(error);
}
