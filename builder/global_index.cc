#include "builder/global_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "common/byte_search.h"
#include "common/platform.h"
#include "common/prefetch.h"
#include "common/text_io.h"

namespace {

/// The least room for a part's entries that is given large pages: with two parts of the
/// benchmark's library (5 MB of room each) Vetrik takes 10% less time so with 20,000 pin
/// types than in 4 KB pages.
constexpr std::size_t kLeastLargeRoom = std::size_t{4} << 20;

/// `line` as an entry, as entry_of() reads it; `readable` bytes from its start may be read.
/// Where 32 of them may and hold the first space after the pin type, a mask of their
/// spaces tells where the pin type starts and ends, with no loop over its bytes. On one
/// processor that saves 2 to 5% of Vetrik's time with 2,000 pin types on libraries of
/// 16-, 50- and 150-byte lines, and about 1% with 20,000.
inline std::optional<Entry> entry_at(std::string_view line, std::size_t readable) {
  const std::size_t size = line.size();
  if (size == 0 || line[0] == '%') return std::nullopt;
  if (readable >= 32) {
    const std::uint32_t spaces = Window32(line.data()).where(' ');
    const auto from = static_cast<std::size_t>(std::countr_one(spaces));
    const std::uint32_t after = from < 32 ? spaces >> from : 0;
    if (after != 0) {
      const std::size_t space = from + static_cast<std::size_t>(std::countr_zero(after));
      if (space >= size) return std::nullopt;  // no space after the pin type on the line
      // Views made directly: from < space < size, with no check a substr() would make. On
      // one processor Vetrik takes 1% less time so with 20,000 pin types and 2% with 2,000
      // on the benchmark's library, 2% with 2,000 on one of 16-byte lines, the same (0.996)
      // with 20,000 on one of 150-byte lines.
      const char* const start = line.data() + from;
      return Entry{std::string_view(start, space - from), std::string_view(start, size - from)};
    }
  }
  return entry_of(line);
}

/// Runs task(i) for each of `parts` parts on the threads of `crew`, at the same time: each
/// thread takes the next part not yet taken until none is left.
template <class Task>
void for_each_part(Crew& crew, std::size_t parts, const Task& task) {
  std::atomic<std::size_t> next{0};
  crew.run([&](std::size_t) {
    for (std::size_t i = next.fetch_add(1); i < parts; i = next.fetch_add(1)) task(i);
  });
}

/// Runs task(from, to) for ranges that together make [0, count), one to each thread of
/// `crew`, at the same time.
template <class Task>
void for_each_range(Crew& crew, std::size_t count, const Task& task) {
  const std::size_t ranges = crew.size();
  crew.run(
      [&](std::size_t i) { task(part_start(count, ranges, i), part_start(count, ranges, i + 1)); });
}

}  // namespace

void NameFilter::build(const NameTable& names) {
  unsigned bits = 12;
  while (bits < 19 && (std::size_t{1} << bits) < names.size() * 16) ++bits;
  bits_.clear();
  if ((std::size_t{1} << bits) < names.size() * 4) return;
  bits_.assign((std::size_t{1} << bits) / 64, 0);
  shift_ = 64 - bits;
  for (std::uint32_t id = 0; id < names.size(); ++id) {
    const std::uint64_t at = place_of(names.name(id));
    bits_[at >> 6] |= std::uint64_t{1} << (at & 63);
  }
}

void GlobalIndex::want(std::string_view name) {
  if (name.size() > kLongestHeld) {
    // Not copied: those before it go in first, then it.
    take_wanted();
    asked_.push_back(wanted_.insert(name));
    return;
  }
  Wanted& next = wanting_[wanting_count_ % kWantAhead];
  if (wanting_count_ >= kWantAhead) asked_.push_back(wanted_.insert(next.name, next.key));
  next.name.assign(name);
  next.key = wanted_.key_of(name);
  wanted_.prefetch(next.key);
  ++wanting_count_;
}

void GlobalIndex::take_wanted() {
  const std::size_t first = wanting_count_ > kWantAhead ? wanting_count_ - kWantAhead : 0;
  for (std::size_t i = first; i < wanting_count_; ++i) {
    const Wanted& next = wanting_[i % kWantAhead];
    asked_.push_back(wanted_.insert(next.name, next.key));
  }
  wanting_count_ = 0;
}

void GlobalIndex::reserve(std::size_t count) {
  wanted_.reserve(count);
  const std::size_t bounded = std::min(count, std::size_t{1} << 18);
  asked_.reserve(bounded);
  // The layout's room is made here, on the owner, so that a helper that takes its pages
  // allocates nothing; only where it takes 16 pages an array or more (with 2,000 pin
  // types, 5 pages, the helper has no time left for it, and the room made ahead cost 1%
  // more), and not past the bound, where the layout would make its room anew.
  constexpr std::size_t kLeastLayoutRoom = 16 * 4096 / sizeof(std::size_t);
  if (count + 1 < kLeastLayoutRoom || count > bounded) return;
  for (LargeVector<std::size_t>* array : layout_arrays()) array->reserve(count + 1);
  layout_room_ahead_ = true;
}

void GlobalIndex::take_layout_room(const std::atomic<bool>& stop) {
  // Each array a page at a time, so that a stop waits for no more than a page.
  constexpr std::size_t kPage = 4096 / sizeof(std::size_t);
  for (LargeVector<std::size_t>* array : layout_arrays()) {
    while (array->size() < array->capacity()) {
      if (stop.load(std::memory_order_relaxed)) return;
      array->resize(std::min(array->size() + kPage, array->capacity()));
    }
  }
}

void GlobalIndex::index(std::string_view file, Crew& crew, std::size_t largest_whole,
                        std::size_t piece_bytes) {
  // A helper may still be taking the pages of the layout's room (see take_layout_room()).
  // Only then is its head start ended here, before the first run of the crew would: with
  // 2,000 pin types on 15 processors, ended here, Vetrik took 1 to 2% longer.
  if (layout_room_ahead_) crew.end_head_start();
  take_wanted();
  const std::string_view text = without_byte_order_mark(file);
  // Several parts tally by pin type, side by side, where their tallies take no more room
  // than the file: not for millions of pin types, which have few entries each. One part
  // tallies straight into the runs' sizes.
  const std::size_t threads = crew.size();
  const bool by_part =
      threads > 1 && wanted_.size() * most_parts(threads) * sizeof(std::size_t) <= file.size();
  run_start_.assign(wanted_.size() + 1, 0);
  std::vector<Part> parts = collect_parts(text, crew, by_part, piece_bytes);
  run_start_.back() = 0;  // where the entries not kept were tallied, by one part
  if (by_part)
    sum_tallies(parts, crew);
  else if (threads > 1)
    tally(parts);
  lay_out(largest_whole);
  if (by_part) {
    map_local(crew);
    place(parts, crew);
    for_each_part(crew, parts.size(), [&](std::size_t i) { scatter(parts[i]); });
  } else {
    copy_in_order(parts);
  }
  if (whole_) plan_fill();
  found_ = std::move(parts);
}

/// A line of a streamed library that comes in pieces, too long to be held before its pin
/// type is known: its leading spaces are passed over, its pin type held up to the longest
/// name asked for, and the rest of it held only where it is an entry kept.
class GlobalIndex::LongLine {
 public:
  explicit LongLine(GlobalIndex& index) : index_(index) {
    for (std::uint32_t id = 0; id < index.wanted_.size(); ++id)
      longest_ = std::max(longest_, index.wanted_.name(id).size());
  }
  /// Adds the next piece of the line, its line feed left off.
  void add(std::string_view piece) {
    if (state_ == kStart) state_ = piece.starts_with('%') ? kPassedOver : kLeading;
    if (state_ == kLeading) {
      const std::size_t text = piece.find_first_not_of(' ');
      if (text == std::string_view::npos) return;
      piece.remove_prefix(text);
      state_ = kPinType;
    }
    if (state_ == kPinType) {
      const std::size_t space = piece.find(' ');
      text_.append(piece.substr(0, std::min(space, longest_ + 1 - text_.size())));
      if (text_.size() > longest_) {
        state_ = kPassedOver;  // longer than any name asked for
      } else if (space != std::string_view::npos) {
        const NameTable::Key key = index_.wanted_.key_of(text_);
        id_ = index_.wanted_.find(text_, key);
        state_ = id_ == kNone ? kPassedOver : kKept;
        if (id_ != kNone) text_.append(piece.substr(space));
      }
      return;
    }
    if (state_ == kKept) text_.append(piece);
  }
  /// Ends the line: keeps it in `part` where it is an entry asked for.
  void end(Part& part) {
    if (state_ == kKept) {
      const std::string_view text = ByteStore::read(index_.streamed_.keep(text_));
      part.kept.push_back(Kept{text.data(), text.size(), id_});
      run_tally(part, id_, text);
    }
    state_ = kStart;
    text_.clear();
  }
  bool empty() const { return state_ == kStart; }

 private:
  static void run_tally(Part& part, std::uint32_t id, std::string_view text) {
    part.tally[id] += encoded_line_size(text);
  }
  enum State { kStart, kLeading, kPinType, kKept, kPassedOver };
  GlobalIndex& index_;
  std::size_t longest_ = 0;
  State state_ = kStart;
  std::string text_;  // the pin type, and where kept, the rest from it on
  std::uint32_t id_ = kNone;
};

void GlobalIndex::copy_kept(Part& part, std::size_t from) {
  for (std::size_t k = from; k < part.kept.size(); ++k) {
    Kept& kept = part.kept[k];
    const std::string_view copy =
        ByteStore::read(streamed_.keep(std::string_view(kept.text, kept.size)));
    kept.text = copy.data();
  }
}

bool GlobalIndex::index_stream(ByteSource& source, int& error, std::size_t largest_whole) {
  take_wanted();
  run_start_.assign(wanted_.size() + 1, 0);
  std::vector<Part> parts(1);
  Part& part = parts[0];
  part.tally = run_start_.data();
  TextReader reader(source, kLongestStreamedPiece, TextReader::kChunkSize, TextReader::kDecoded);
  LongLine long_line(*this);
  bool first = true;
  std::string_view block;
  while (reader.next_block(block)) {
    if (first) block = without_byte_order_mark(block);
    first = false;
    if (!long_line.empty() || reader.line_goes_on()) {
      // A piece of a long line, or the rest of one up to its line feed.
      const std::size_t feed = reader.line_goes_on() ? std::string_view::npos : block.find('\n');
      long_line.add(block.substr(0, feed));
      if (feed == std::string_view::npos) continue;
      long_line.end(part);
      block.remove_prefix(feed + 1);
    }
    const std::size_t kept = part.kept.size();
    (void)walk<false>(block, part);
    copy_kept(part, kept);
  }
  if (!long_line.empty()) long_line.end(part);  // the file's last line, without a line feed
  if (!reader.reached_end(error)) return false;
  finish_in_order(parts, largest_whole);
  return true;
}

void GlobalIndex::finish_in_order(std::vector<Part>& parts, std::size_t largest_whole) {
  run_start_.back() = 0;  // where the entries not kept were tallied
  lay_out(largest_whole);
  copy_in_order(parts);
  if (whole_) plan_fill();
  found_ = std::move(parts);
}

void GlobalIndex::reserve_part(Part& part, std::size_t bytes, bool by_part) const {
  // Room is made for lines of 24 bytes and more: room not used costs nothing on a system
  // that gives memory out as it is touched, and a part's thread touches its own. The room
  // is in large pages from kLeastLargeRoom on: a smaller part may keep few entries, for
  // which 4 KB pages cost less than the zeroing of a large one (in large pages, Vetrik
  // with 2,000 pin types on all processors took 5 to 8% longer).
  const std::size_t room = bytes / 24;
  part.kept = LargeVector<Kept>(LargePageAllocator<Kept>(room * sizeof(Kept) >= kLeastLargeRoom));
  part.kept.reserve(room);
  if (by_part) part.bytes.reserve(wanted_.size() + 1);
}

std::vector<GlobalIndex::Part> GlobalIndex::collect_parts(std::string_view text, Crew& crew,
                                                          bool by_part, std::size_t piece_bytes) {
  // The cuts move so that the threads end together however late each starts and however
  // fast it goes: on two processors Vetrik takes 3% less time so with 20,000 pin types on
  // the benchmark's library, 2% on one of 150-byte lines and 5% with 2,000 than with a
  // part to each thread throughout; on one processor and on all 15 the same (0.999 and
  // 0.995), its parts walked a piece at a time.
  const std::size_t threads = crew.size();
  MovingCuts cuts(text.size(), threads, piece_bytes / 2, most_parts(threads));
  std::deque<Part> first(threads);
  // The first parts' memory is all taken here: a thread that allocates gets memory of its
  // own from the allocator, at a cost that counts in a run of milliseconds. A part cut off
  // later takes its own.
  for (std::size_t k = 0; k < threads; ++k)
    reserve_part(first[k],
                 part_start(text.size(), threads, k + 1) - part_start(text.size(), threads, k),
                 by_part);
  // The entries of lines decoded on their own point into their part, which is moved.
  std::vector<Part> parts =
      run_moving_parts(crew, cuts, std::move(first), [&](std::size_t number, Part& part) {
        if (number >= threads) {
          const auto to = std::min<std::uint64_t>(cuts.to(number, 0), text.size());
          reserve_part(part, static_cast<std::size_t>(to - cuts.from(number)), by_part);
        }
        if (by_part) part.bytes.assign(wanted_.size() + 1, 0);  // in the room made for it
        part.tally = by_part ? part.bytes.data() : threads == 1 ? run_start_.data() : nullptr;
        PartPieces pieces(text, cuts, number);
        collect(part, pieces, piece_bytes);
      });
  // The text ends at the first mark: the parts after it are dropped.
  const auto marked =
      std::find_if(parts.begin(), parts.end(), [](const Part& part) { return part.ended_at_mark; });
  if (marked != parts.end()) parts.erase(marked + 1, parts.end());
  return parts;
}

void GlobalIndex::collect(Part& part, PartPieces& pieces, std::size_t piece_bytes) const {
  // The part's first lines are walked with no filter; the rest with one where those kept
  // half of their entries or fewer. Where most entries are kept, the filter's test, a
  // branch that goes either way, costs more than the lookups it spares: with a filter
  // throughout, Vetrik took 1 to 2% longer with 20,000 pin types, and one built as the
  // pin types are read, for a trial, 1%.
  std::string_view piece;
  if (!pieces.next(piece_bytes, piece)) return;
  const std::size_t entries = walk<false>(piece, part);
  bool filtered = false;
  if (!part.ended_at_mark && entries != 0 && part.kept.size() * 2 <= entries) {
    std::call_once(filter_built_, [this] { filter_.build(wanted_); });
    filtered = filter_.turns_away();
  }
  while (!part.ended_at_mark && pieces.next(piece_bytes, piece))
    (void)(filtered ? walk<true>(piece, part) : walk<false>(piece, part));
  if (part.ended_at_mark) pieces.stop();
}

/// What the walk of a part's lines keeps between them: held by value, so that its counts
/// and the table's place stay in registers (see for_each_text_line()), where behind
/// references each was read and written again for every line. On one processor Vetrik
/// takes 1 to 2% less time so with 20,000 and with 2,000 pin types on the benchmark's
/// library, the same on one of 150-byte lines (0.99 to 1.01).
template <bool kFiltered>
struct GlobalIndex::Walker {
  const GlobalIndex* index;
  Part* part;
  Pending* pending;  // kLookupBatch of them
  NameTable::SlotFetcher slots;
  std::size_t held = 0;
  std::size_t entries = 0;

  void operator()(std::string_view line, std::size_t readable) {
    const std::optional<Entry> entry = entry_at(line, readable);
    if (!entry) return;
    ++entries;
    if constexpr (kFiltered) {
      if (!index->filter_.may_hold(entry->pin_type)) return;
    }
    pending[held] = Pending{*entry, slots.key_of(entry->pin_type)};
    slots.prefetch(pending[held].key);
    if (++held < kLookupBatch) return;
    index->resolve(pending, held, *part);
    held = 0;
  }
};

template <bool kFiltered>
std::size_t GlobalIndex::walk(std::string_view text, Part& part) const {
  Pending pending[kLookupBatch];
  const Walker<kFiltered> walked =
      for_each_text_line(text, part.decoded, part.ended_at_mark,
                         Walker<kFiltered>{this, &part, pending, wanted_.slot_fetcher()});
  resolve(pending, walked.held, part);
  return walked.entries;
}

void GlobalIndex::resolve(const Pending* pending, std::size_t count, Part& part) const {
  // With no branch on whether an entry is kept, which goes either way as often as the pin
  // types asked for hold entries of the library: each entry is written after those kept,
  // and counts only when kept; one not kept is tallied past the last pin type. With the
  // name table's one test for a short name's first slot, on one processor Vetrik takes 1%
  // less time so with 20,000 pin types on the benchmark's library, 0.5% with 2,000, the
  // same on one of 150-byte lines.
  std::size_t kept = part.kept.size();
  part.kept.resize(kept + count);
  Kept* const out = part.kept.data();
  std::size_t* const tally = part.tally;
  const std::size_t not_kept = wanted_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = pending[i].entry;
    const std::uint32_t id = wanted_.find(entry.pin_type, pending[i].key);
    out[kept] = Kept{entry.text.data(), entry.text.size(), id};
    kept += id != kNone ? 1 : 0;
    if (tally != nullptr)
      tally[std::min<std::size_t>(id, not_kept)] += encoded_line_size(entry.text);
  }
  part.kept.resize(kept);
}

void GlobalIndex::sum_tallies(const std::vector<Part>& parts, Crew& crew) {
  for_each_range(crew, wanted_.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t id = from; id < to; ++id)
      for (const Part& part : parts) run_start_[id] += part.bytes[id];
  });
}

void GlobalIndex::tally(const std::vector<Part>& parts) {
  for (const Part& part : parts)
    for (const Kept& entry : part.kept)
      run_start_[entry.id] += encoded_line_size(std::string_view(entry.text, entry.size));
}

std::array<std::string_view, 3> GlobalIndex::missing_line(std::uint32_t id) const {
  // Neither the text before the name nor a name holds a line feed (a pin-type file's line
  // ends at one): only the line's end differs in the file's form.
  static const std::string kEnd = [] {
    std::string end;
    encode_text(kMissingAfter, end);
    return end;
  }();
  return {kMissingBefore, wanted_.name(id), kEnd};
}

std::size_t GlobalIndex::place_size(std::uint32_t id, std::size_t run) const {
  if (run != 0) return run;
  std::size_t size = 0;
  for (std::string_view piece : missing_line(id)) size += piece.size();
  return size;
}

void GlobalIndex::lay_out(std::size_t largest_whole) {
  // Laid out whole, place by place as asked, the local file goes out in one piece: on one
  // processor that is 1 to 4% faster than in pieces with 2,000 and 20,000 pin types, on
  // libraries of 16- and 50-byte lines. As runs it takes the memory of each pin type's
  // entries once, and goes out in pieces: the runs, and the missing comment lines made as
  // they go.
  std::size_t whole_size = 0;
  for (std::uint32_t id : asked_) whole_size += place_size(id, run_start_[id]);
  whole_ = whole_size <= largest_whole;
  std::size_t size = 0;
  if (whole_) {
    run_size_ = run_start_;
    place_start_.resize(asked_.size() + 1);
    for (std::size_t i = 0; i < asked_.size(); ++i) {
      place_start_[i] = size;
      size += place_size(asked_[i], run_size_[asked_[i]]);
    }
    place_start_.back() = size;
    // A pin type's entries go to the first place that asks for it.
    for (std::size_t i = asked_.size(); i-- > 0;) run_start_[asked_[i]] = place_start_[i];
  } else {
    for (std::size_t& start : run_start_) {
      const std::size_t run = start;
      start = size;
      size += run;
    }
  }
  // Its every byte is written: from half the least size given large pages on, room is
  // made for that size, so that it gets them. With 2,000 pin types (a local file of 940
  // KB) Vetrik then takes one fault in place of 235, and 5 to 8% less time on one processor,
  // 2% on two.
  local_ =
      LargeBytes(size >= platform::kLeastLarge / 2 ? std::max(size, platform::kLeastLarge) : size);
}

void GlobalIndex::map_local(Crew& crew) {
  // Each part's entries go all over the local file: without this, the threads that copy
  // them all fault on its first pages at once, and each zeroes a large page that only one
  // keeps. A share of the pages to each thread, each touched once: Vetrik takes 3% less
  // time so with 20,000 pin types on all 15 processors, on the benchmark's library and on
  // one of 150-byte lines, 8% with 2,000, 2% on four processors, 0.5 to 1.5% on two.
  if (local_.size() < platform::kLeastLarge) return;
  using platform::kLargePage;
  const std::size_t pages = (local_.size() + kLargePage - 1) / kLargePage;
  const std::size_t shares = crew.size();
  char* const local = local_.data();
  crew.run([&](std::size_t i) {
    for (std::size_t page = part_start(pages, shares, i); page < part_start(pages, shares, i + 1);
         ++page)
      local[page * kLargePage] = 0;
  });
}

void GlobalIndex::place(std::vector<Part>& parts, Crew& crew) const {
  // Each part's tally becomes where its next entry of each pin type goes: after those of
  // the parts before it.
  for_each_range(crew, wanted_.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t id = from; id < to; ++id) {
      std::size_t at = run_start_[id];
      for (Part& part : parts) {
        const std::size_t bytes = part.bytes[id];
        part.bytes[id] = at;
        at += bytes;
      }
    }
  });
}

void GlobalIndex::copy_entries(const LargeVector<Kept>& kept, std::size_t* next) const {
  // Entries are read in order and written each to its place, which is faster than the
  // other way round: a processor waits for what it reads, not for what it writes. The
  // text and the place of the entry 16 on are fetched ahead, both: with 20,000 pin types
  // Vetrik takes 3 to 5% less time so on the benchmark's library on one processor, 4% on
  // two, and the same on one of 150-byte lines and with 2,000 (1.000 to 1.005); either
  // fetch alone gains 1% or less, and the entry 4 or 32 on, nothing.
  constexpr std::size_t kAhead = 16;
  char* const local = local_.data();
  const std::size_t count = kept.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (k + kAhead < count) {
      prefetch_to_read(kept[k + kAhead].text);
      prefetch_to_write(local + next[kept[k + kAhead].id]);
    }
    const std::string_view text(kept[k].text, kept[k].size);
    encode_line_at(text, local + next[kept[k].id]);
    next[kept[k].id] += encoded_line_size(text);
  }
}

void GlobalIndex::scatter(Part& part) const { copy_entries(part.kept, part.bytes.data()); }

void GlobalIndex::copy_in_order(const std::vector<Part>& parts) {
  // run_start_ is where each run's next entry goes, and so ends as where the run ends.
  for (const Part& part : parts) copy_entries(part.kept, run_start_.data());
  if (whole_) {
    for (std::size_t id = 0; id < wanted_.size(); ++id) run_start_[id] -= run_size_[id];
  } else {
    // Each run ends where the next one starts.
    std::copy_backward(run_start_.begin(), run_start_.end() - 1, run_start_.end());
    run_start_[0] = 0;
  }
}

void GlobalIndex::plan_fill() {
  fill_ranges_ = (asked_.size() + kFillRange - 1) / kFillRange;
  filled_ = std::make_unique<std::atomic<bool>[]>(fill_ranges_);
  next_fill_.store(0);
}

void GlobalIndex::fill(Crew& crew) {
  static const std::atomic<bool> kNever{false};
  crew.run([&](std::size_t) { fill_ahead(kNever); });
}

void GlobalIndex::fill_ahead(const std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_relaxed)) {
    const std::size_t range = next_fill_.fetch_add(1);
    if (range >= fill_ranges_) return;
    fill_range(range);
  }
}

void GlobalIndex::fill_range(std::size_t range) {
  const std::size_t from = range * kFillRange;
  const std::size_t to = std::min(from + kFillRange, asked_.size());
  for (std::size_t i = from; i < to; ++i) {
    const std::uint32_t id = asked_[i];
    char* place = local_.data() + place_start_[i];
    if (run_size_[id] == 0) {
      for (std::string_view piece : missing_line(id))
        place = std::copy(piece.begin(), piece.end(), place);
    } else if (place_start_[i] != run_start_[id]) {
      std::memcpy(place, local_.data() + run_start_[id], run_size_[id]);
    }
  }
  filled_[range].store(true, std::memory_order_release);
}

void GlobalIndex::write_whole(TextWriter& out) {
  // What is filled goes out while the rest is filled; where it is all filled, in one
  // piece (see lay_out()).
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  const std::size_t end = place_start_.back();
  std::size_t written = 0;
  std::size_t ready_ranges = 0;  // those filled, from the first on
  while (written < end) {
    while (ready_ranges < fill_ranges_ && filled_[ready_ranges].load(std::memory_order_acquire))
      ++ready_ranges;
    const std::size_t ready =
        ready_ranges == fill_ranges_ ? end : place_start_[ready_ranges * kFillRange];
    if (ready == end || ready - written >= kSlice) {
      out.write_encoded(std::string_view(local_.data() + written, ready - written));
      written = ready;
      continue;
    }
    // Too little is filled to be worth a write: a range not taken is filled here, or the
    // thread filling the next is waited for.
    const std::size_t range = next_fill_.fetch_add(1);
    if (range < fill_ranges_)
      fill_range(range);
    else
      std::this_thread::yield();
  }
}

void GlobalIndex::write_local(TextWriter& out) {
  if (whole_) return write_whole(out);
  // The runs go out from where they are, many at a time, and so do the missing comment
  // lines, made as they go. Runs that follow one another, as those of pin types asked for
  // the first time do, go as one.
  std::vector<std::string_view> pieces;
  pieces.reserve(1024);
  auto put = [&](std::string_view piece) {
    pieces.push_back(piece);
    if (pieces.size() < 1024) return;
    out.write_encoded_pieces(pieces.data(), pieces.size());
    pieces.clear();
  };
  std::size_t from = 0, to = 0;  // the runs being joined
  for (std::uint32_t id : asked_) {
    const std::size_t start = run_start_[id], end = run_start_[id + 1];
    if (start != end && start == to) {
      to = end;
      continue;
    }
    if (to != from) put(std::string_view(local_.data() + from, to - from));
    from = start;
    to = end;
    if (start != end) continue;
    for (std::string_view piece : missing_line(id)) put(piece);
  }
  if (to != from) put(std::string_view(local_.data() + from, to - from));
  out.write_encoded_pieces(pieces.data(), pieces.size());
}
