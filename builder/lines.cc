#include "builder/lines.h"

#include "common/parts.h"

std::string_view lines_of_part(std::string_view text, std::size_t parts, std::size_t k) {
  // A part starts where the lines that start at its cut begin, and ends where the next
  // part's do.
  auto line_start = [&](std::size_t part) -> std::size_t {
    if (part >= parts) return text.size();
    return lines_start(text, static_cast<std::size_t>(part_start(text.size(), parts, part)),
                       text.size());
  };
  const std::size_t from = line_start(k);
  const std::size_t to = line_start(k + 1);
  return text.substr(from, to > from ? to - from : 0);
}
