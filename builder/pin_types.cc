#include "builder/pin_types.h"

#include <utility>

bool is_pin_type_header(std::string_view line) {
  return line.starts_with(kPinTypeHeader.substr(0, 12));
}

std::string_view pin_type_name(std::string_view line) {
  // A byte at a time: the names are short.
  std::size_t from = 0;
  while (from < line.size() && line[from] == ' ') ++from;
  std::size_t end = from;
  while (end < line.size() && line[end] != ' ' && line[end] != '\n') ++end;
  return line.substr(from, end - from);
}

void LongPinTypeLine::add(std::string_view part, bool after_header) {
  // Carriage returns are dropped wherever they stand, as in any line read.
  if (state_ == kStart) state_ = after_header ? kLeading : kHead;
  if (state_ == kHead) {
    // What tells the header: its 12 bytes, after a byte-order mark.
    constexpr std::size_t kHeadSize = 15;
    for (std::size_t at = 0; at < part.size() && kept_.size() < kHeadSize; ++at)
      if (part[at] != '\r') kept_.push_back(part[at]);
    return;
  }
  if (state_ == kLeading) {
    const std::size_t from = part.find_first_not_of(" \r");
    if (from == std::string_view::npos) return;
    part.remove_prefix(from);
    state_ = kName;
  }
  if (state_ == kName) {
    const std::size_t space = part.find(' ');
    for (char c : part.substr(0, space))
      if (c != '\r') kept_.push_back(c);
    if (space != std::string_view::npos) state_ = kDone;
  }
}

std::string LongPinTypeLine::take() {
  state_ = kStart;
  return std::exchange(kept_, std::string());
}
