// The padstack lookup: the entries of the global special symbol file, indexed by pin type,
// and the lines of the local special symbol file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/crew.h"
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

/// The local file's entries for the pin types a pin-type file asks for, gathered in one
/// pass over the global symbol file: the pin types are asked for first, in the pin-type
/// file's order, then the whole global file is read once and the entries asked for are
/// copied to where the local file takes them. The work grows with the pin types plus the
/// global lines.
class GlobalIndex {
 public:
  /// The longest piece of an entry that is copied as one; longer entries (of gigabytes)
  /// are copied in pieces.
  static constexpr std::uint32_t kLongestPiece = 0x7fffffff;

  explicit GlobalIndex(std::uint32_t longest_piece = kLongestPiece)
      : longest_piece_(longest_piece) {}

  /// Asks for the entries of `name`, next in the local file. Returns the number of the
  /// pin type; a name asked for again gets the same number, and its entries again.
  std::uint32_t want(std::string_view name);
  /// Keeps the entries of the pin types asked for from the global symbol file whose bytes,
  /// as stored, are `file`. It is read as a text file: every carriage return is dropped
  /// and the first Ctrl-Z ends it; a byte-order mark at its start is passed over. With a crew, the file is read in a part of whole lines
  /// for each of its threads, at the same time; what is kept is the same. To be called
  /// once, after the last want(); `file` is not needed afterwards.
  void index(std::string_view file, Crew* crew = nullptr);
  /// What the local file holds after its header, in the file's form (CR LF): for each pin
  /// type asked for, in turn, its entries in the order of the global file, or the missing
  /// comment line.
  std::string_view local() const { return {local_.get(), starts_.back()}; }
  /// The places, in the order asked, of the pin types without entry.
  std::vector<std::size_t> missing() const;
  /// The name of the pin type asked for at `place`.
  std::string_view asked_name(std::size_t place) const { return wanted_.name(asked_[place]); }
  /// The kept entries of `name`, in the order of the global file, each with a line break.
  std::vector<std::string> entries(std::string_view name) const;

 private:
  static constexpr std::uint32_t kNone = NameTable::kNone;
  /// An entry, or a piece of one, to keep: its text in the global file, without its line
  /// break. `size` is the piece's size; its top bit is set when more pieces follow.
  struct Kept {
    const char* text;
    std::uint32_t size;
    std::uint32_t id;
  };
  static constexpr std::uint32_t kMorePieces = 0x80000000;
  /// How the reading of a part of the file ended.
  enum class Ended {
    kAtItsEnd,
    kAtEndOfFileMark,  // a Ctrl-Z: the text ends there, and the parts after it are dropped
    kToBeDecoded,      // a carriage return elsewhere than just before a line feed or at
                       // the end: what was found is to be dropped and the file decoded
  };
  /// A part of the file and what was found in it.
  struct Part {
    std::string_view text;
    std::vector<Kept> kept;
    /// By pin type, the bytes its kept entries take in the local file; once the parts are
    /// read, where the first of them goes in the pin type's run of the local file.
    std::vector<std::size_t> place;
    Ended ended = Ended::kAtItsEnd;
  };
  /// Finds the entries to keep in `part.text`.
  void collect(Part& part) const;
  /// Reads `text` in a part for each thread of `crew` (or in one part, without) at the
  /// same time. False when it must be decoded first; otherwise the parts that hold
  /// text, in order.
  bool collect_parts(std::string_view text, Crew* crew, std::vector<Part>& parts) const;
  /// An entry whose pin type is still to be looked up.
  struct Pending {
    Entry entry;
    NameTable::Key key;
  };
  /// Looks up the pin types of `pending` and adds the entries asked for to `part`.
  void resolve(const Pending* pending, std::size_t count, Part& part) const;
  /// Copies the entries kept in `part` to their places in the local file, once for each
  /// time their pin type was asked for.
  void scatter(Part& part) const;

  std::uint32_t longest_piece_;
  NameTable wanted_;
  std::vector<std::uint32_t> asked_;         // the pin types in the order asked for
  std::vector<char> found_;                  // pin type i has kept entries when found_[i]
  std::vector<std::uint32_t> first_asked_;   // pin type i: where it was first asked for
  std::vector<std::uint32_t> second_asked_;  // pin type i: where again, or kNone
  std::vector<std::uint32_t> asked_again_;   // place i: the next place of its pin type
  std::unique_ptr<char[]> local_;            // the local file after its header
  std::vector<std::size_t> starts_{0};       // place i: local_ from starts_[i] on
};

/// `text` cut into up to `parts` parts of about the same size, each of whole lines: each
/// but the last ends with a line feed. There are fewer where the lines are too few.
std::vector<std::string_view> split_lines(std::string_view text, std::size_t parts);

/// Hands the pin types listed in a pin-type file to `take`, in its order: every name after
/// the header line; lines with no name on them are passed over. A byte-order mark at the
/// file's start is passed over. A name is valid during the
/// call only. False on a read error.
template <class Take>
bool read_pin_types(TextReader& reader, const Take& take) {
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
  return !reader.failed();
}
