// The index of the global special symbol file: the entries of the pin types asked for,
// found in one pass over the file, laid out as the local file takes them.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "builder/symbol_file.h"
#include "common/crew.h"
#include "common/large_pages.h"
#include "common/name_table.h"
#include "common/text_io.h"

/// A test that most names not in a small set fail, cheaper than a lookup in its table:
/// a bit for each of the set's names, at a hash of its first eight bytes and length, in a
/// bit array small enough to stay in the processor's nearest caches. Until it is built,
/// or where the set is too large for it, any name may be in the set.
///
/// The index asks it first about each entry's pin type where few entries are kept (see
/// collect()). On one processor, with 2,000 pin types asked for (one entry in eleven kept),
/// Vetrik takes 10% less time so on the benchmark's library (lines of about 50 bytes), 6%
/// on one of 150-byte lines and 11% on one of 16-byte lines; with 20,000 (six entries in
/// ten kept) no filter is built, and the times are 0.98 to 1.01 of those before it.
class NameFilter {
 public:
  /// Builds the filter of the names of `names`: 16 bits a name, from 4,096 bits to 2^19,
  /// 64 KB; none where that leaves fewer than four bits a name.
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
  std::uint64_t place_of(std::string_view name) const {
    return name_table_detail::folded_product(name_table_detail::word_of(name) ^ hash_key_.head,
                                             name.size() ^ hash_key_.size) >>
           shift_;
  }
  HashKey hash_key_ = run_hash_key();
  std::vector<std::uint64_t> bits_;
  unsigned shift_ = 63;
};

/// The local file's entries for the pin types a pin-type file asks for: the pin types are
/// asked for first, in the pin-type file's order, then the whole global file is read once
/// and the entries asked for are copied to where the local file takes them. The work grows
/// with the pin types plus the global lines. A local file of up to kLargestWhole bytes is
/// laid out whole; a larger one as the runs of the pin types' entries, once each, so that
/// its memory grows with the pin types and the entries kept, not with the times a pin type
/// is asked for, nor with the pin types that have none.
class GlobalIndex {
 public:
  /// Asks for the entries of `name`, next in the local file; a name asked for again gets
  /// its entries again.
  void want(std::string_view name);
  /// Makes room for about `count` pin types before they are asked for: a hint. Room for
  /// the order asked, and for the layout of the local file, is made up to 2^18 of them, so
  /// that a large guess costs no memory: with 20,000 pin types the order is not copied as
  /// it grows, and a run of Vetrik that ends once they are read takes 5% less time on one
  /// processor, with 20 page faults fewer.
  void reserve(std::size_t count);
  /// Takes the pages of the room reserve() made for the layout from the system, until
  /// `stop` is set: for a helper while the pin types are asked for, which touches nothing
  /// that they touch. The owner waits for it at the start of index().
  void take_layout_room(const std::atomic<bool>& stop);
  /// The largest local file laid out whole, to go out in one piece.
  static constexpr std::size_t kLargestWhole = std::size_t{64} << 20;
  /// Keeps the entries of the pin types asked for from the global file whose bytes, as
  /// stored, are `file`. It is read as a text file (carriage returns dropped, the first
  /// Ctrl-Z ends it, a byte-order mark at its start passed over), in a part of whole lines
  /// for each thread of `crew`, at the same time. Called once, after the last want();
  /// `file` is not needed afterwards. A local file of more than `largest_whole` bytes is
  /// laid out as runs. The parts are walked in pieces of about `piece_bytes` bytes (see
  /// collect_parts()). The steps are private, below.
  void index(std::string_view file, Crew& crew, std::size_t largest_whole = kLargestWhole,
             std::size_t piece_bytes = kPieceBytes);
  /// As index(), from `source`, a file of no known size (a pipe), read a piece at a time on
  /// this thread: only the entries asked for are kept, copied, so that the memory held is
  /// theirs and a piece's. A line longer than a piece is held only once it is an entry
  /// kept. False on a read error, with its number in `error`.
  bool index_stream(ByteSource& source, int& error, std::size_t largest_whole = kLargestWhole);
  /// The most of a line of a streamed file that is held before its pin type is known.
  static constexpr std::size_t kLongestStreamedPiece = std::size_t{1} << 20;
  /// The pieces of about this many bytes that the parts of the file are walked in: a
  /// part's first piece, walked with no filter, tells by the entries it keeps whether the
  /// rest is walked with one; between pieces a part's end may move, and no part is cut to
  /// leave less than half a piece.
  static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
  /// Writes what the local file holds after its header to `out`: for each pin type asked
  /// for, in turn, its entries in the order of the global file, or the missing comment
  /// line.
  void write_local(TextWriter& out);
  /// A local file laid out whole has places that index() leaves to be filled: the missing
  /// comment lines and the runs asked for again. write_local() fills those it finds not
  /// yet filled as it goes; these fill them before, or while it writes.
  ///
  /// Fills all of them, a range of places to each thread of `crew` as it is free.
  void fill(Crew& crew);
  /// Fills places, in the file's order, until none is left or `stop` is set; may run on
  /// another thread while write_local() writes, which then waits for no more than the
  /// places being filled.
  void fill_ahead(const std::atomic<bool>& stop);
  /// Gives back the memory of what index() found in the global file, which the local file
  /// no longer needs once laid out and copied: the entries kept and the tallies, part by
  /// part. May run on another thread while write_local() writes.
  void release_found() {
    std::vector<Part>().swap(found_);
    streamed_ = ByteStore();
  }
  /// Calls on_missing(name) for each pin type without entry, in the order asked, once for
  /// each time asked.
  template <class OnMissing>
  void for_each_missing(const OnMissing& on_missing) const {
    for (std::uint32_t id : asked_)
      if (run_size(id) == 0) on_missing(wanted_.name(id));
  }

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
    DecodedLines decoded;  // the lines that held a stray carriage return
    LargeVector<Kept> kept;
    // By pin type, where the part tallies its own: what its kept entries take locally, and
    // then where its next one goes; past the last pin type, what those not kept take.
    std::vector<std::size_t> bytes;
    // Where it tallies, if anywhere: `bytes`, or run_start_ (whose last is then cleared).
    std::size_t* tally = nullptr;
    bool ended_at_mark = false;  // a Ctrl-Z ended the text here: the parts after are dropped
  };
  /// A line of a streamed file that comes in pieces; see index_stream().
  class LongLine;
  /// Copies the texts of the entries that `part` keeps from `from` on to streamed_.
  void copy_kept(Part& part, std::size_t from);
  /// Lays the local file out once the entries are found in the one part of `parts`.
  void finish_in_order(std::vector<Part>& parts, std::size_t largest_whole);
  /// An entry whose pin type is still to be looked up.
  struct Pending {
    Entry entry;
    NameTable::Key key;
  };
  /// The walk of a part's lines, line by line.
  template <bool kFiltered>
  struct Walker;
  /// The pin types are looked up a batch at a time: the table slots of a whole batch are
  /// fetched at once, so that the waits for them overlap. On one processor Vetrik takes 5
  /// to 8% less time so with 2,000 pin types and 10 to 15% with 20,000, on libraries of
  /// 16-, 50- and 150-byte lines.
  static constexpr std::size_t kLookupBatch = 32;

  // The steps of index(), in their order.

  /// Finds the entries to keep in `text`, in parts of whole lines walked side by side, at
  /// first one to each thread of `crew`, a piece of about `piece_bytes` bytes at a time: a
  /// thread done with its part cuts the later half of what is left off the part with the
  /// most left, and walks it as a part of its own. Each part keeps a tally of its own by
  /// pin type when `by_part`. Returns the parts up to the one where the text ends, in
  /// order.
  std::vector<Part> collect_parts(std::string_view text, Crew& crew, bool by_part,
                                  std::size_t piece_bytes);
  /// The most parts that the parts first cut for `threads` threads become.
  static std::size_t most_parts(std::size_t threads) { return threads == 1 ? 1 : 4 * threads; }

  /// Makes room in `part` for the entries of `bytes` bytes of the file, and, where
  /// `by_part`, for its tally.
  void reserve_part(Part& part, std::size_t bytes, bool by_part) const;
  /// Finds the entries to keep in the lines of `pieces`, taken `piece_bytes` at a time,
  /// which go to `part`.
  void collect(Part& part, PartPieces& pieces, std::size_t piece_bytes) const;
  /// Finds the entries to keep in `text`, the lines of `part` from some line on; where
  /// `kFiltered`, passes over those whose pin types the filter turns away. Returns the
  /// number of entries met.
  template <bool kFiltered>
  std::size_t walk(std::string_view text, Part& part) const;
  /// Looks up the pin types of the `count` entries at `pending`, up to kLookupBatch, and
  /// adds those asked for to `part`.
  void resolve(const Pending* pending, std::size_t count, Part& part) const;
  /// Sums the parts' tallies into the runs' sizes, a range of pin types to each thread.
  void sum_tallies(const std::vector<Part>& parts, Crew& crew);
  /// Tallies the runs' sizes from the entries the parts keep.
  void tally(const std::vector<Part>& parts);
  /// Lays out the local file from the runs' sizes in run_start_, whole where it takes up to
  /// `largest_whole` bytes, or as runs; makes room for it; run_start_ becomes where each
  /// run starts.
  void lay_out(std::size_t largest_whole);
  /// Maps the pages of the local file laid out, where it takes large ones: a share of
  /// them to each thread of `crew`.
  void map_local(Crew& crew);
  /// Sets where each part's entries go: in its pin type's run, after those of the parts
  /// before.
  void place(std::vector<Part>& parts, Crew& crew) const;
  /// Copies `kept` to the local file, each entry to next[its pin type], which then moves
  /// past it.
  void copy_entries(const LargeVector<Kept>& kept, std::size_t* next) const;
  /// Copies the entries kept in `part` to where place() put them.
  void scatter(Part& part) const;
  /// Copies the entries the parts keep to their runs on this thread, part after part.
  void copy_in_order(const std::vector<Part>& parts);
  /// Laid out whole: makes the ranges of places to fill, none of them taken.
  void plan_fill();

  /// Fills the places of range `range` (see kFillRange), and marks it filled.
  void fill_range(std::size_t range);
  /// Writes the local file laid out whole, filling the ranges of places that no thread
  /// has taken, a slice of at least kSlice bytes at a time.
  void write_whole(TextWriter& out);

  /// The missing comment line for pin type `id` in the file's form, in three pieces.
  std::array<std::string_view, 3> missing_line(std::uint32_t id) const;
  /// What the place of pin type `id` takes in the local file, for a run of `run` bytes:
  /// the run, or the missing comment line.
  std::size_t place_size(std::uint32_t id, std::size_t run) const;
  /// The size of pin type `id`'s run, its entries in the file's form.
  std::size_t run_size(std::uint32_t id) const {
    return whole_ ? run_size_[id] : run_start_[id + 1] - run_start_[id];
  }

  /// The arrays of the layout with a number for each pin type, whose room reserve() can
  /// make ahead; those whose faults cost the owner most first.
  std::array<LargeVector<std::size_t>*, 3> layout_arrays() {
    return {&place_start_, &run_size_, &run_start_};
  }

  /// Adds the names asked for whose slots are still being fetched (see wanting_).
  void take_wanted();

  /// A name asked for, held until its slot has come: a copy, since the view passed to
  /// want() ends with the call.
  struct Wanted {
    std::string name;
    NameTable::Key key;
  };
  static constexpr std::size_t kWantAhead = 8;
  // A longer name goes in at once: a copy would take its room again.
  static constexpr std::size_t kLongestHeld = 256;
  // The last names asked for, up to kWantAhead, each added to wanted_ when as many more
  // have been asked for. Vetrik takes 1 to 1.5% less time so with 20,000 pin types on one
  // processor, 1.5% on two; with 2,000 the same (1.000 on both): the table's slots lie in
  // 2 MB, beyond the processor's nearer caches, and the reader waits on none of them.
  std::array<Wanted, kWantAhead> wanting_;
  std::size_t wanting_count_ = 0;  // asked for since the last take_wanted()
  NameTable wanted_;
  // Of wanted_'s names, built once by the first part that asks for it.
  mutable NameFilter filter_;
  mutable std::once_flag filter_built_;
  LargeVector<std::uint32_t> asked_;  // the pin types in the order asked for
  // The local file laid out whole (whole_), place by place; or the runs of the pin types
  // with entries, one a pin type, in the order first asked for.
  LargeBytes local_;
  bool whole_ = false;
  // By pin type: where its run starts in local_, its first place when laid out whole. As
  // runs, pin type i's ends where pin type i + 1's starts, and one without entry has an
  // empty run.
  LargeVector<std::size_t> run_start_;
  // Laid out whole: by pin type, the size of its run; and where each place starts, and
  // the end.
  LargeVector<std::size_t> run_size_;
  LargeVector<std::size_t> place_start_;
  // The places to fill, in ranges of kFillRange places taken in the file's order, by the
  // next thread free: how many ranges there are, the next not taken, and which are filled.
  static constexpr std::size_t kFillRange = 256;
  std::size_t fill_ranges_ = 0;
  std::atomic<std::size_t> next_fill_{0};
  std::unique_ptr<std::atomic<bool>[]> filled_;
  // Set where reserve() made room for the layout, whose pages a helper may take.
  bool layout_room_ahead_ = false;
  // The parts index() walked, kept after it until release_found().
  std::vector<Part> found_;
  // The texts of the entries that index_stream() keeps, until release_found().
  ByteStore streamed_;
};
