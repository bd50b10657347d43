// The local special symbol file of a board, built from the library: the global entries of
// the pin types asked for, found in one pass over the library and laid out as the local
// file takes them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "builder/lines.h"
#include "builder/symbol_file.h"
#include "common/crew.h"
#include "common/large_pages.h"
#include "common/name_table.h"
#include "common/sizes.h"
#include "common/text_io.h"

/// A test that most names not in a small set fail, cheaper than a lookup in its table: a
/// bit for each of the set's names, at a hash of its first eight bytes and length, in a bit
/// array small enough to stay in the processor's nearest caches. Until it is built, or
/// where the set is too large for it, any name may be in the set.
class NameFilter {
 public:
  /// Builds the filter of the names of `names`: 16 bits a name, from 4,096 bits to 2^19;
  /// none where that leaves fewer than four bits a name.
  void build(const NameTable& names);
  /// True where the filter can turn a name away: it was built, for a set not too large.
  bool turns_away() const { return !bits_.empty(); }
  /// False when `name` is not in the set; true when it may be.
  bool may_hold(std::string_view name) const {
    if (bits_.empty()) return true;
    const std::uint64_t at = place_of(name);
    return (bits_[at >> 6] >> (at & 63) & 1) != 0;
  }

 private:
  /// The bits of the hash from its 16th up: the hash's bits are mixed best at its low end
  /// (its top bits spread names that differ in a few bits of a byte, digits, unevenly under
  /// one key in fifty, which let through twice the names), and its lowest bits pick the
  /// table's slot: a name let through there would always meet a name of the set at its
  /// slot, and look on past it.
  std::uint64_t place_of(std::string_view name) const {
    const std::uint64_t hash =
        name_table_detail::hash_of_head(hash_key_, name_table_detail::word_of(name), name.size());
    return hash >> 16 & mask_;
  }
  HashKey hash_key_ = run_hash_key();
  std::vector<std::uint64_t> bits_;
  std::uint64_t mask_ = 0;
};

/// The local file's entries for the pin types a pin-type file asks for. The pin types are
/// asked for first, in the pin-type file's order; then the library is read once, and the
/// entries of the pin types asked for are copied to their pin type's group, which holds its
/// entries in the library's order; the local file is the groups, or the missing comment
/// lines, in the order asked. The work grows with the pin types plus the library's lines,
/// and the memory with the pin types and the entries kept: a pin type asked for again
/// takes no more.
class LocalFile {
 public:
  /// Makes room for about `count` pin types before they are asked for: a hint, bounded.
  void reserve(std::size_t count);
  /// Asks for the entries of `name`, next in the local file; a name asked for again gets
  /// its entries again.
  void want(std::string_view name) { asked_.push_back(wanted_.insert(name)); }
  /// Keeps the entries of the pin types asked for from `library`, the global file's bytes
  /// as stored, read as a text file: carriage returns dropped, the text ended by the first
  /// Ctrl-Z, a byte-order mark at its start passed over. Its parts of whole lines are read
  /// on the threads of `crew` at the same time. Called once, after the last want();
  /// `library` is not needed afterwards. A local file of more than `largest_whole` bytes is
  /// laid out as groups.
  void collect(std::string_view library, Crew& crew,
               std::size_t largest_whole = kLargestWholeLocalFile);
  /// As collect(), from `source`, a file of no known size (a pipe), read a piece at a time
  /// on this thread: only the entries asked for are held, copied, so that the memory held
  /// is theirs and a piece's. A line longer than a piece is held only once it is an entry
  /// kept. False on a read error, with its number in `error`.
  bool collect_stream(ByteSource& source, int& error);
  /// Gives back what collect() found and no longer needs: may run on another thread while
  /// write() writes.
  void release_found();
  /// Writes what the local file holds after its header to `out`: for each pin type asked
  /// for, in turn, its entries, or the missing comment line.
  void write(TextWriter& out) const;
  /// Calls on_missing(name) for each pin type without entry, in the order asked, once for
  /// each time asked.
  template <class OnMissing>
  void for_each_missing(const OnMissing& on_missing) const {
    for (std::uint32_t id : asked_)
      if (!found_[id]) on_missing(wanted_.name(id));
  }

 private:
  static constexpr std::uint32_t kNone = NameTable::kNone;
  /// An entry kept: its text, without its line break, its pin type, and where place() puts
  /// it in its pin type's group.
  struct Kept {
    const char* text;
    std::size_t size;
    std::uint32_t id;
    std::size_t at = 0;
  };
  /// A part of the library and the entries kept from it, in the library's order.
  struct Part {
    DecodedLines decoded;  // the lines that held a stray carriage return
    LargeVector<Kept> kept;
    bool ended_at_mark = false;  // a Ctrl-Z ended the text here: the parts after are dropped
  };
  struct Walker;
  class LongLine;

  // The steps of collect(), in their order.

  /// Finds the entries to keep in `lines`, part of the library, whole lines, for `part`.
  void walk_part(std::string_view lines, Part& part) const;
  /// Makes room in `part` for `count` entries kept or more, in large pages where `large`.
  static void make_room(Part& part, std::size_t count, bool large);
  /// Finds the entries to keep in `text`; where `filtered`, passes over those whose pin
  /// types the filter turns away. Returns the number of entries met.
  std::size_t walk(std::string_view text, bool filtered, Part& part) const;
  /// Builds the local file from the parts' entries kept, the library read, by the steps
  /// below; of collect() and collect_stream() alike.
  void build(std::size_t largest_whole, Crew& crew);
  /// Drops the parts after the one where a Ctrl-Z ended the text.
  void drop_after_mark();
  /// Lays the local file out from the entries kept, and makes room for it: whole, place by
  /// place as asked, where it takes up to `largest_whole` bytes; else as groups.
  void lay_out(std::size_t largest_whole);
  /// Lays the local file out whole: each pin type asked for has a place, in the order asked,
  /// for its entries or its missing comment line. Returns its size.
  std::size_t lay_out_places(const LargeVector<std::size_t>& group_size);
  /// Lays the local file out as groups: each pin type's entries once, each one's group after
  /// those of the pin types first asked for before it. Returns their size.
  std::size_t lay_out_groups(const LargeVector<std::size_t>& group_size);
  /// Sets where each entry kept goes in its pin type's group: after those before it in the
  /// library.
  void place();
  /// Copies the entries to their groups, and laid out whole, the missing comment lines to
  /// their places, on the threads of `crew`.
  void fill(Crew& crew);
  /// Copies the entries of `part` to where place() put them, in the file's form.
  void copy_entries(const Part& part);
  /// Laid out whole: writes the missing comment lines of the places from `from` to `to`.
  void write_missing_lines(std::size_t from, std::size_t to);
  /// The size of pin type `id`'s missing comment line in the file's form.
  std::size_t missing_line_size(std::uint32_t id) const;

  NameTable wanted_;
  LargeVector<std::uint32_t> asked_;  // the pin types in the order asked for
  // Of wanted_'s names, built once by the first part that asks for it.
  mutable NameFilter filter_;
  mutable std::once_flag filter_built_;
  // What collect() found, until release_found().
  std::vector<Part> parts_;
  ByteStore streamed_;  // the texts of the entries that collect_stream() keeps
  // By pin type, whether the library has entries for it.
  std::vector<bool> found_;
  bool whole_ = false;  // laid out whole, place by place; else as groups
  // Laid out whole: where each place starts in local_, and the end; by pin type, its first
  // place; by place, the next of the same pin type.
  LargeVector<std::size_t> place_start_;
  LargeVector<std::uint32_t> first_place_;
  LargeVector<std::uint32_t> next_place_;
  // As groups: by pin type, where its group starts in local_; the last, where the groups end.
  LargeVector<std::size_t> group_start_;
  LargeBytes local_;  // the groups, in the file's form
};
