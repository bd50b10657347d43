// The pin-type file: a header line, then a pin-type name on each line. Quarnel writes it,
// Vetrik reads it.
#pragma once

#include <algorithm>
#include <cstddef>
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
  // Read as stored, each line decoded as it is walked: most lines only lose the carriage
  // return before their line feed, and no pass over the text drops it first. Room is held
  // for a line's start of up to 4 KB besides the first chunk, so that the buffer does not
  // grow for the part of a line that ends it, and its fresh pages are few. A file shorter
  // than a chunk is read in one, its size and a byte more (the end shows in the next
  // read), into a buffer no larger; one larger than it was when opened is still read
  // whole, a chunk of that size at a time.
  const std::size_t hint = file.size_hint();
  const std::size_t chunk = hint != 0
                                ? std::clamp<std::size_t>(hint + 1, 4096, TextReader::kChunkSize)
                                : TextReader::kChunkSize;
  TextReader reader(file, TextReader::kWholeLines, chunk, TextReader::kAsStored, 4096);
  std::string_view block;
  DecodedLines decoded;
  bool header_seen = false;
  bool first = true;
  bool ended = false;  // stays unset: the reader ends the text at a Ctrl-Z
  while (reader.next_block(block)) {
    for_each_text_line(block, decoded, ended, [&](std::string_view line, std::size_t) {
      if (first) line = without_byte_order_mark(line);
      first = false;
      if (!header_seen) {
        header_seen = is_pin_type_header(line);
        return;
      }
      const std::string_view name = pin_type_name(line);
      if (!name.empty()) take(name);
    });
    decoded.clear();
  }
  return reader.reached_end(error);
}
