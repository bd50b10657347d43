// The padstack lookup: the entries of the global special symbol file, indexed by pin type,
// and the lines of the local special symbol file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_table.h"
#include "common/text_io.h"

/// The four header lines of a local special symbol file.
extern const std::string_view kLocalHeader;

/// True for the header line of a pin-type file: its first 12 characters are "%  PIN TYPE ".
bool is_pin_type_header(std::string_view line);

/// The pin-type name on a line of a pin-type file: from the first character that is not
/// a space up to the next space, the line break or the end. Empty when there is none.
std::string_view pin_type_name(std::string_view line);

/// The key a global entry must begin with to belong to `name`: the name and one space.
std::string lookup_key(std::string_view name);

/// A global line as an entry: the text from its first character that is not a space on,
/// and the pin type it is for (its first column).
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

/// The comment line written for a pin type without entry.
std::string missing_comment(std::string_view name);
/// The console warning for a pin type without entry.
std::string missing_warning(std::string_view name);

/// The global entries of the pin types a pin-type file asks for, gathered in one pass over
/// the global symbol file: the pin types are named first, then the global file is read a
/// run of lines at a time and only the entries asked for are kept, already in the form the
/// local file takes them. The work grows with the pin types plus the global lines, and the
/// memory with what the local file will hold.
class GlobalIndex {
 public:
  /// Asks for the entries of `name`.
  void want(std::string_view name);
  /// Makes room for entries from a global file of `size` bytes (room not used costs
  /// nothing on a system that gives memory out as it is touched).
  void reserve(std::size_t size);
  /// Keeps, of the whole lines of a global symbol file in `lines`, the entries of the pin
  /// types asked for.
  void add(std::string_view lines);
  /// Puts the kept entries in order, pin type by pin type: to be called once, after the
  /// last add() and before the entries are asked for.
  void finish();
  /// The kept entries of `name`, in the order of the global file, each with a line break.
  std::vector<std::string> entries(std::string_view name) const;
  /// Writes the kept entries of `name` in the order of the global file. False when there
  /// is none.
  bool write_entries(std::string_view name, TextWriter& out) const;

 private:
  /// Keeps `text`, an entry of pin type `id`.
  void keep(std::uint32_t id, std::string_view text);
  /// All the entries of `name`, one after another, as the local file takes them.
  std::string_view group(std::string_view name) const;

  NameTable wanted_;
  std::string text_;                       // the kept entries, each ending in CR LF
  std::vector<std::size_t> ends_;          // entry k ends in text_ at ends_[k]
  std::vector<std::uint32_t> pin_types_;   // entry k is of pin type pin_types_[k]
  std::unique_ptr<char[]> grouped_;        // the same entries, grouped by pin type
  std::vector<std::size_t> group_starts_;  // pin type i: grouped_ from group_starts_[i] on
};

/// The pin types listed in a pin-type file, in its order: every name after the header
/// line; lines with no name on them are passed over. False on a read error.
bool read_pin_types(TextReader& reader, std::vector<std::string>& names);

/// Writes what the local file gets for pin type `name`: its entries, or the missing comment
/// line. False when it has no entry.
bool write_padstacks(std::string_view name, const GlobalIndex& index, TextWriter& local);
