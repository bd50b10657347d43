// Vetrik's reading of the pin-type file (common/pin_type_file.h): the header looked for,
// then the name on each line, in order; a line of any length read in bounded memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "builder/lines.h"
#include "common/pin_type_file.h"
#include "common/sizes.h"
#include "common/text_io.h"

/// True for the header line of a pin-type file: its first 12 characters are "%  PIN TYPE ".
bool is_pin_type_header(std::string_view line);

/// The pin-type name on a line of a pin-type file: from the first character that is not
/// a space up to the next space, the line break or the end. Empty when there is none.
std::string_view pin_type_name(std::string_view line);

/// The lines of a pin-type file, read one after another: the header looked for, then the
/// name on each line after it.
class PinTypeLines {
 public:
  /// The name on `line`, the next line without its line feed, or empty where it gives none.
  std::string_view name_on(std::string_view line) {
    if (first_) line = without_byte_order_mark(line);
    first_ = false;
    if (!header_seen_) {
      header_seen_ = is_pin_type_header(line);
      return {};
    }
    return pin_type_name(line);
  }
  bool header_seen() const { return header_seen_; }

 private:
  bool first_ = true;
  bool header_seen_ = false;
};

/// A line of a pin-type file too long to be held whole, read in parts as they are stored:
/// of it only what can still tell the header (its first bytes) or become the name on it
/// is kept, so that its memory is that of the name, not of the line.
class LongPinTypeLine {
 public:
  /// Adds the next part of the line, as stored, its line feed left off; `after_header`
  /// where the line comes after the header.
  void add(std::string_view part, bool after_header);
  /// True when no part was added since the line was taken.
  bool empty() const { return state_ == kStart; }
  /// The line as far as it tells anything, decoded, for PinTypeLines::name_on(); it is
  /// then begun anew.
  std::string take();

 private:
  enum State { kStart, kHead, kLeading, kName, kDone };
  State state_ = kStart;
  std::string kept_;
};

/// Hands the pin types listed in a pin-type file to `take`, in its order: every name after
/// the header line; lines with no name on them are passed over, and so is a byte-order
/// mark at the file's start. A name is valid during the call only. A line longer than
/// `longest_held` is read in parts, keeping only its name. False on a read error, with its
/// number in `error`.
template <class Take>
bool read_pin_types(ByteSource& file, const Take& take, int& error,
                    std::size_t longest_held = kLongestHeldLine) {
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
  TextReader reader(file, longest_held, chunk, TextReader::kAsStored, 4096);
  PinTypeLines lines;
  LongPinTypeLine long_line;
  auto line = [&](std::string_view text) {
    const std::string_view name = lines.name_on(text);
    if (!name.empty()) take(name);
  };
  std::string_view block;
  DecodedLines decoded;
  bool ended = false;  // stays unset: the reader ends the text at a Ctrl-Z
  while (reader.next_block(block)) {
    if (!long_line.empty() || reader.line_goes_on()) {
      // A part of a long line, or the rest of one up to its line feed.
      const std::size_t feed = reader.line_goes_on() ? std::string_view::npos : block.find('\n');
      long_line.add(block.substr(0, feed), lines.header_seen());
      if (feed == std::string_view::npos) continue;
      line(long_line.take());
      block.remove_prefix(feed + 1);
    }
    for_each_text_line(block, decoded, ended,
                       [&](std::string_view text, std::size_t) { line(text); });
    decoded.clear();
  }
  if (!long_line.empty()) line(long_line.take());  // the last line, without a line feed
  return reader.reached_end(error);
}
