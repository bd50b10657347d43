#include "extractor/line_range.h"

#include <cstring>

#include "common/parts.h"

LineRange::LineRange(const PlacedSource& file, std::uint64_t from, std::uint64_t to)
    : file_(file),
      at_(from == 0 ? 0 : from - 1),
      to_(to),
      passing_over_(from != 0),
      done_(to <= from) {}

LineRange LineRange::part(const PlacedSource& file, std::uint64_t size, std::size_t parts,
                          std::size_t k) {
  return LineRange(file, part_start(size, parts, k),
                   k + 1 == parts ? kToTheEnd : part_start(size, parts, k + 1));
}

bool LineRange::read(char* buffer, std::size_t size, std::size_t& got, int& error) {
  got = 0;
  while (!done_) {
    if (!file_.read_at(at_, buffer, size, got, error)) return false;
    if (got == 0) return true;
    std::uint64_t start = at_;  // where buffer[0] stands in the file
    std::size_t held = got;
    got = 0;
    at_ += held;
    if (passing_over_) {
      // The first line starts after the first line feed from `from` - 1 on.
      const char* feed = static_cast<const char*>(std::memchr(buffer, '\n', held));
      if (feed == nullptr) {
        // A line feed still to come would start a line at `to` or after: none is ours,
        // and the rest of a long line is left to the part it starts in, not read again.
        if (to_ != kToTheEnd && at_ + 1 >= to_) {
          done_ = true;
          return true;
        }
        continue;
      }
      const std::size_t skip = static_cast<std::size_t>(feed - buffer) + 1;
      if (to_ != kToTheEnd && start + skip >= to_) {
        done_ = true;  // the first line starts at `to` or after: none is ours
        return true;
      }
      passing_over_ = false;
      std::memmove(buffer, buffer + skip, held - skip);
      held -= skip;
      start += skip;
    }
    // The last line ends at the first line feed from `to` - 1 on.
    if (to_ != kToTheEnd && start + held >= to_) {
      const std::size_t from_here = to_ - 1 > start ? static_cast<std::size_t>(to_ - 1 - start) : 0;
      const void* feed = std::memchr(buffer + from_here, '\n', held - from_here);
      if (feed != nullptr) {
        held = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer) + 1;
        done_ = true;
      }
    }
    if (held > 0) {
      got = held;
      return true;
    }
  }
  return true;
}
