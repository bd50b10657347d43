// The index of the global special symbol file: the entries of the pin types asked for,
// found in one pass over the file, laid out as the local file takes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "builder/symbol_file.h"
#include "common/crew.h"
#include "common/name_table.h"
#include "common/text_io.h"

/// The local file's entries for the pin types a pin-type file asks for: the pin types are
/// asked for first, in the pin-type file's order, then the whole global file is read once
/// and the entries asked for are copied to where the local file takes them. The work grows
/// with the pin types plus the global lines.
class GlobalIndex {
 public:
  /// Asks for the entries of `name`, next in the local file; a name asked for again gets
  /// its entries again.
  void want(std::string_view name);
  /// Makes room for about `count` pin types before they are asked for: a hint.
  void reserve(std::size_t count) { wanted_.reserve(count); }
  /// Keeps the entries of the pin types asked for from the global file whose bytes, as
  /// stored, are `file`. It is read as a text file (carriage returns dropped, the first
  /// Ctrl-Z ends it, a byte-order mark at its start passed over), in a part of whole lines
  /// for each thread of `crew`, at the same time. Called once, after the last want();
  /// `file` is not needed afterwards. The steps are private, below.
  void index(std::string_view file, Crew& crew);
  /// What the local file holds after its header, in the file's form (CR LF): for each pin
  /// type asked for, in turn, its entries in the order of the global file, or the missing
  /// comment line.
  std::string_view local() const { return {local_.get(), starts_.back()}; }
  /// The pin types without entry, in the order asked, once for each time asked.
  std::vector<std::string_view> missing() const;

 private:
  static constexpr std::uint32_t kNone = NameTable::kNone;
  /// An entry to keep: its text, without its line break.
  struct Kept {
    const char* text;
    std::size_t size;
    std::uint32_t id;
  };
  /// A part of the file and what was found in it.
  struct Part {
    std::string_view text;
    DecodedLines decoded;  // the lines that held a stray carriage return
    std::vector<Kept> kept;
    std::vector<std::size_t> bytes;       // by pin type: what its kept entries take locally
    std::unique_ptr<std::size_t[]> next;  // by pin type: where its next entry goes
    bool ended_at_mark = false;  // a Ctrl-Z ended the text here: the parts after are dropped
  };
  /// An entry whose pin type is still to be looked up.
  struct Pending {
    Entry entry;
    NameTable::Key key;
  };

  // The steps of index(), in their order.

  /// Cuts `text` into a part of whole lines for each thread of `crew` and finds the entries
  /// to keep in each, at the same time. Returns the parts that hold text, in order.
  std::vector<Part> collect_parts(std::string_view text, Crew& crew) const;
  /// Finds the entries to keep in `part.text`.
  void collect(Part& part) const;
  /// Looks up the pin types of `pending` and adds the entries asked for to `part`.
  void resolve(const Pending* pending, std::size_t count, Part& part) const;
  /// The size of each pin type's run in the local file: its entries, part after part, or
  /// the missing comment line. Notes in found_ which pin types have entries.
  std::vector<std::size_t> size_runs(const std::vector<Part>& parts, Crew& crew);
  /// Lays the runs out in the local file, one for each time a pin type was asked for, in
  /// that order, and makes room for the file.
  void lay_out(const std::vector<std::size_t>& run_size);
  /// Sets where each part's entries go: in the first run of their pin type, after those of
  /// the parts before.
  void place(std::vector<Part>& parts, Crew& crew) const;
  /// Copies the entries kept in `part` to where place() put them.
  void scatter(Part& part) const;
  /// Writes the runs that hold no entries copied from the parts: the missing comment
  /// lines, and for a pin type asked for again, a copy of its first run.
  void fill_other_runs(const std::vector<std::size_t>& run_size, Crew& crew);

  NameTable wanted_;
  std::vector<std::uint32_t> asked_;        // the pin types in the order asked for
  std::vector<std::uint32_t> first_asked_;  // pin type i: where it was first asked for
  std::vector<char> found_;                 // pin type i has kept entries when found_[i]
  std::unique_ptr<char[]> local_;           // the local file after its header
  std::vector<std::size_t> starts_{0};      // place i: local_ from starts_[i] on
};
