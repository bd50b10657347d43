// The special symbol file: global entries, a line each, keyed by the pin type in their
// first column; the local file's header; the lines for a pin type without entry.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

/// The four header lines of a local special symbol file.
extern const std::string_view kLocalHeader;

/// A global line as an entry: the text from its first character that is not a space on,
/// and the pin type it is for (its first column). An entry belongs to a pin type when its
/// first column is that name, which is when its text begins with the name and a space.
struct Entry {
  std::string_view pin_type;
  std::string_view text;
};

/// `line` of a global symbol file as an entry, or nothing for a comment, an empty line,
/// or a line whose first column is not followed by a space (no key can match it).
inline std::optional<Entry> entry_of(std::string_view line) {
  // Read a byte at a time: the columns are short, and this is done for every global line.
  const std::size_t size = line.size();
  if (size == 0 || line[0] == '\n' || line[0] == '%') return std::nullopt;
  std::size_t from = 0;
  while (from < size && line[from] == ' ') ++from;
  std::size_t space = from;
  while (space < size && line[space] != ' ') ++space;
  if (space == size) return std::nullopt;
  return Entry{line.substr(from, space - from), line.substr(from)};
}

/// The comment line written for a pin type without entry, before and after its name.
inline constexpr std::string_view kMissingBefore = "% missing padstack for pintype ";
inline constexpr std::string_view kMissingAfter = "  \n";

/// The comment line written for a pin type without entry.
std::string missing_comment(std::string_view name);
/// The console warning for a pin type without entry.
std::string missing_warning(std::string_view name);
