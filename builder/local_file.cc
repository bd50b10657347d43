#include "builder/local_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "common/byte_search.h"
#include "common/parts.h"
#include "common/platform_memory.h"

namespace {

/// The end of a missing comment line, in the file's form.
constexpr std::string_view kMissingEnd = "  \r\n";
static_assert(kMissingAfter == "  \n");

/// The first bytes of a part, walked with no filter: the entries kept there tell whether
/// the rest is walked with one.
constexpr std::size_t kTrialBytes = std::size_t{64} << 10;

/// The pin types are looked up a batch at a time: the table slots of a whole batch are
/// fetched at once, so that the waits for them overlap.
constexpr std::size_t kLookupBatch = 32;

/// The spaces among the 16 bytes at `p`: bit i for byte i. Each word of eight is read
/// at once, and the top bits of its space bytes gathered.
inline std::uint32_t spaces_at(const char* p) {
  static_assert(std::endian::native == std::endian::little, "byte i of a word is its i-th lowest");
  constexpr std::uint64_t kTops = 0x8080808080808080;
  std::uint32_t spaces = 0;
  for (int half = 0; half < 2; ++half) {
    std::uint64_t word;
    std::memcpy(&word, p + 8 * half, 8);
    const std::uint64_t space = ~not_byte(word, ' ') & kTops;  // 0x80 where a space
    spaces |= static_cast<std::uint32_t>((space >> 7) * 0x0102040810204080 >> 56) << (8 * half);
  }
  return spaces;
}

/// `line` as an entry, as entry_of() reads it; `readable` bytes may be read from its
/// start. Where its first 16 bytes hold the first space after the pin type, their spaces
/// tell where the pin type starts and ends, with no loop over its bytes.
inline std::optional<Entry> entry_at(std::string_view line, std::size_t readable) {
  const std::size_t size = line.size();
  if (size == 0 || line[0] == '%') return std::nullopt;
  if (readable >= 16) {
    const std::uint32_t spaces = spaces_at(line.data());
    const auto from = static_cast<std::size_t>(std::countr_one(spaces));
    const std::uint32_t after = from < 16 ? spaces >> from : 0;
    if (after != 0) {
      const std::size_t space = from + static_cast<std::size_t>(std::countr_zero(after));
      if (space >= size) return std::nullopt;  // no space after the pin type in the line
      const char* const start = line.data() + from;
      return Entry{std::string_view(start, space - from), std::string_view(start, size - from)};
    }
  }
  return entry_of(line);
}

/// A source as it is, but for a UTF-8 byte-order mark at its very start, which is passed
/// over: the mark is told by the bytes as stored, carriage returns and all, as it is in a
/// library read whole.
class WithoutByteOrderMark : public ByteSource {
 public:
  explicit WithoutByteOrderMark(ByteSource& source) : source_(source) {}
  bool read(char* buffer, std::size_t size, std::size_t& got, int& error) override {
    if (!looked_ && !look(error)) return false;
    if (head_.empty()) return source_.read(buffer, size, got, error);
    got = head_.copy(buffer, size);
    head_.erase(0, got);
    return true;
  }

 private:
  /// Reads the first three bytes, or what there is, and drops them where they are the mark.
  bool look(int& error) {
    looked_ = true;
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    while (head_.size() < kMark.size()) {
      char bytes[kMark.size()];
      std::size_t got = 0;
      if (!source_.read(bytes, kMark.size() - head_.size(), got, error)) return false;
      if (got == 0) break;
      head_.append(bytes, got);
    }
    if (head_ == kMark) head_.clear();
    return true;
  }

  ByteSource& source_;
  bool looked_ = false;
  std::string head_;  // the first bytes, read to look at, not yet handed out
};

}  // namespace

void NameFilter::build(const NameTable& names) {
  unsigned bits = 12;
  while (bits < 19 && (std::size_t{1} << bits) < names.size() * 16) ++bits;
  bits_.clear();
  if ((std::size_t{1} << bits) < names.size() * 4) return;
  bits_.assign((std::size_t{1} << bits) / 64, 0);
  mask_ = (std::uint64_t{1} << bits) - 1;
  for (std::uint32_t id = 0; id < names.size(); ++id) {
    const std::uint64_t at = place_of(names.name(id));
    bits_[at >> 6] |= std::uint64_t{1} << (at & 63);
  }
}

void LocalFile::reserve(std::size_t count) {
  wanted_.reserve(count);
  asked_.reserve(std::min(count, kMostNamesReserved));
}

/// The walk of a part's lines, line by line, held by value (see for_each_text_line()),
/// with the lookups of a batch of entries pending: their slots are fetched as they come.
struct LocalFile::Walker {
  /// An entry whose pin type is still to be looked up.
  struct Pending {
    Entry entry;
    NameTable::Key key;
  };
  const LocalFile* file;
  Part* part;
  Pending* pending;  // kLookupBatch of them
  NameTable::SlotFetcher slots;
  bool filtered;
  std::size_t held = 0;
  std::size_t entries = 0;

  TEXT_WALKER_INLINE void operator()(std::string_view line, std::size_t readable) {
    const std::optional<Entry> entry = entry_at(line, readable);
    if (!entry) return;
    ++entries;
    if (filtered && !file->filter_.may_hold(entry->pin_type)) return;
    pending[held] = Pending{*entry, slots.key_of(entry->pin_type)};
    slots.prefetch(pending[held].key);
    if (++held == kLookupBatch) resolve();
  }
  /// Looks up the pin types pending and keeps the entries asked for.
  void resolve() {
    // With no branch on whether an entry is kept, which goes either way as often as the
    // pin types asked for hold entries of the library: each entry is written after those
    // kept, and counts only when kept.
    std::size_t kept = part->kept.size();
    part->kept.resize(kept + held);
    Kept* const out = part->kept.data();
    for (std::size_t i = 0; i < held; ++i) {
      const Entry& entry = pending[i].entry;
      const std::uint32_t id = file->wanted_.find(entry.pin_type, pending[i].key);
      out[kept] = Kept{entry.text.data(), entry.text.size(), id};
      kept += id != kNone ? 1 : 0;
    }
    part->kept.resize(kept);
    held = 0;
  }
};

std::size_t LocalFile::walk(std::string_view text, bool filtered, Part& part) const {
  Walker::Pending pending[kLookupBatch];
  Walker walked =
      for_each_text_line(text, part.decoded, part.ended_at_mark,
                         Walker{this, &part, pending, wanted_.slot_fetcher(), filtered});
  walked.resolve();
  return walked.entries;
}

void LocalFile::walk_part(std::string_view lines, Part& part) const {
  // The first lines are walked with no filter; the rest with one where those kept half of
  // their entries or fewer. Where most entries are kept, the filter's test, a branch that
  // goes either way, costs more than the lookups it spares.
  const std::size_t trial = lines_start(lines, std::min(lines.size(), kTrialBytes), lines.size());
  const std::size_t entries = walk(lines.substr(0, trial), false, part);
  // Room for the rest's entries kept as the first lines foretell it, and an eighth more:
  // the room follows what is kept, not the library's size, and grows where the rest keeps
  // more.
  if (trial < lines.size() && !part.kept.empty()) {
    const std::size_t foretold = part.kept.size() * (lines.size() / trial);
    make_room(part, foretold + foretold / 8, lines.size() >= kLeastLargePart);
  }
  bool filtered = false;
  if (!part.ended_at_mark && entries != 0 && part.kept.size() * 2 <= entries) {
    std::call_once(filter_built_, [this] { filter_.build(wanted_); });
    filtered = filter_.turns_away();
  }
  if (!part.ended_at_mark && trial < lines.size()) walk(lines.substr(trial), filtered, part);
}

void LocalFile::make_room(Part& part, std::size_t count, bool large) {
  if (count <= part.kept.capacity()) return;
  // In large pages, room for at least the least array given them.
  if (large) count = std::max(count, platform::kLeastLarge / sizeof(Kept));
  LargeVector<Kept> room{LargePageAllocator<Kept>(large)};
  room.reserve(count);
  room.assign(part.kept.begin(), part.kept.end());
  part.kept.swap(room);
}

void LocalFile::collect(std::string_view library, Crew& crew, std::size_t largest_whole) {
  const std::string_view text = without_byte_order_mark(library);
  const std::size_t parts = crew.size();  // one to each thread, taken as each is free
  parts_ = std::vector<Part>(parts);
  // Each part's first room is made here, so that its thread takes no memory from the C
  // runtime's heap (see platform::allocate_pages()) and makes no mapping beside the others'
  // faults: for a part smaller than kLeastLargePart, room for an entry every 24 bytes (4 MB
  // at most); for a larger one, what its first lines need, its room then made as they
  // foretell (walk_part()).
  for (std::size_t k = 0; k < parts; ++k) {
    const std::size_t bytes =
        part_start(text.size(), parts, k + 1) - part_start(text.size(), parts, k);
    parts_[k].kept = LargeVector<Kept>(LargePageAllocator<Kept>(false));
    make_room(parts_[k],
              bytes < kLeastLargePart ? bytes / 24 : platform::kLeastMapped / sizeof(Kept), false);
  }
  for_each_part(crew, parts, [&](std::size_t k, std::size_t) {
    walk_part(lines_of_part(text, parts, k), parts_[k]);
  });
  build(largest_whole, crew);
}

void LocalFile::build(std::size_t largest_whole, Crew& crew) {
  drop_after_mark();
  lay_out(largest_whole);
  place();
  fill(crew);
}

void LocalFile::drop_after_mark() {
  const auto marked = std::find_if(parts_.begin(), parts_.end(),
                                   [](const Part& part) { return part.ended_at_mark; });
  if (marked != parts_.end()) parts_.erase(marked + 1, parts_.end());
}

void LocalFile::lay_out(std::size_t largest_whole) {
  // The library is read: no pin type is looked up again, and the room of the lookups is
  // made free for the layout's.
  wanted_.end_lookups();
  // The entries' bytes by pin type, in the file's form: each line and its CR LF.
  LargeVector<std::size_t> group_size(wanted_.size(), 0);
  for (const Part& part : parts_)
    for (const Kept& kept : part.kept) group_size[kept.id] += kept.size + 2;
  found_.assign(wanted_.size(), false);
  for (std::uint32_t id = 0; id < group_size.size(); ++id) found_[id] = group_size[id] != 0;
  std::size_t whole_size = 0;
  for (std::uint32_t id : asked_) whole_size += found_[id] ? group_size[id] : missing_line_size(id);
  whole_ = whole_size <= largest_whole;
  const std::size_t size = whole_ ? lay_out_places(group_size) : lay_out_groups(group_size);
  // Its every byte is written: from half the least size given large pages on, room is
  // made for that size, so that it gets them, with one fault in place of hundreds.
  local_ =
      LargeBytes(size >= platform::kLeastLarge / 2 ? std::max(size, platform::kLeastLarge) : size);
}

std::size_t LocalFile::lay_out_places(const LargeVector<std::size_t>& group_size) {
  place_start_.resize(asked_.size() + 1);
  std::size_t at = 0;
  for (std::size_t place = 0; place < asked_.size(); ++place) {
    const std::uint32_t id = asked_[place];
    place_start_[place] = at;
    at += found_[id] ? group_size[id] : missing_line_size(id);
  }
  place_start_.back() = at;
  // Each pin type's places, in the order asked, linked from the first.
  first_place_.assign(wanted_.size(), kNone);
  next_place_.resize(asked_.size());
  for (std::size_t place = asked_.size(); place-- > 0;) {
    const std::uint32_t id = asked_[place];
    next_place_[place] = first_place_[id];
    first_place_[id] = static_cast<std::uint32_t>(place);
  }
  return at;
}

std::size_t LocalFile::lay_out_groups(const LargeVector<std::size_t>& group_size) {
  // In the order of the pin types' numbers, which is the order they were first asked for in.
  group_start_.resize(wanted_.size() + 1);
  std::size_t at = 0;
  for (std::uint32_t id = 0; id < group_size.size(); ++id) {
    group_start_[id] = at;
    at += group_size[id];
  }
  group_start_.back() = at;
  return at;
}

void LocalFile::place() {
  LargeVector<std::size_t> group_filled(wanted_.size(), 0);
  for (Part& part : parts_)
    for (Kept& kept : part.kept) {
      kept.at = group_filled[kept.id];
      group_filled[kept.id] += kept.size + 2;
    }
}

void LocalFile::copy_entries(const Part& part) {
  // Entries are read in order and written each to its place, which is faster than the
  // other way round: a processor waits for what it reads, not for what it writes.
  char* const local = local_.data();
  for (const Kept& kept : part.kept) {
    const std::string_view text(kept.text, kept.size);
    if (!whole_) {
      encode_line_at(text, local + group_start_[kept.id] + kept.at);
      continue;
    }
    // A pin type asked for again gets its entries again, at each of its places.
    for (std::uint32_t place = first_place_[kept.id]; place != kNone; place = next_place_[place])
      encode_line_at(text, local + place_start_[place] + kept.at);
  }
}

std::size_t LocalFile::missing_line_size(std::uint32_t id) const {
  return kMissingBefore.size() + wanted_.name(id).size() + kMissingEnd.size();
}

void LocalFile::write_missing_lines(std::size_t from, std::size_t to) {
  for (std::size_t place = from; place < to; ++place) {
    const std::uint32_t id = asked_[place];
    if (found_[id]) continue;
    char* at = local_.data() + place_start_[place];
    for (std::string_view piece : {kMissingBefore, wanted_.name(id), kMissingEnd})
      at = std::copy(piece.begin(), piece.end(), at);
  }
}

void LocalFile::fill(Crew& crew) {
  // The entries go all over the local file from every part: without this, the threads
  // that copy them would all fault on its first pages at once, and each zero a large page
  // that only one keeps. A share of the large pages to each thread, each touched once.
  if (local_.size() >= platform::kLeastLarge && crew.size() > 1) {
    using platform::kLargePage;
    const std::size_t pages = (local_.size() + kLargePage - 1) / kLargePage;
    char* const local = local_.data();
    for_each_part(crew, pages,
                  [&](std::size_t page, std::size_t) { local[page * kLargePage] = 0; });
  }
  // Laid out whole, the missing comment lines are written in their places, a range of
  // places to each thread, beside the entries.
  const std::size_t ranges = whole_ ? crew.size() : 0;
  for_each_part(crew, parts_.size() + ranges, [&](std::size_t k, std::size_t) {
    if (k < parts_.size()) return copy_entries(parts_[k]);
    const std::size_t range = k - parts_.size();
    write_missing_lines(part_start(asked_.size(), ranges, range),
                        part_start(asked_.size(), ranges, range + 1));
  });
}

void LocalFile::release_found() {
  std::vector<Part>().swap(parts_);
  streamed_ = ByteStore();
}

void LocalFile::write(TextWriter& out) const {
  // Laid out whole, the local file goes out in one piece.
  if (whole_) return out.write_encoded(std::string_view(local_.data(), place_start_.back()));
  // As groups, they go out from where they are, many at a time, and so do the missing
  // comment lines, made as they go. Groups that follow one another, as those of pin types
  // asked for the first time do, go as one.
  constexpr std::size_t kPieces = 1024;
  std::vector<std::string_view> pieces;
  pieces.reserve(kPieces);
  auto put = [&](std::string_view piece) {
    pieces.push_back(piece);
    if (pieces.size() < kPieces) return;
    out.write_encoded_pieces(pieces.data(), pieces.size());
    pieces.clear();
  };
  std::size_t from = 0, to = 0;  // the groups being joined
  for (std::uint32_t id : asked_) {
    const std::size_t start = group_start_[id], end = group_start_[id + 1];
    if (start != end && start == to) {
      to = end;
      continue;
    }
    if (to != from) put(std::string_view(local_.data() + from, to - from));
    from = start;
    to = end;
    if (start != end) continue;
    // Neither the text before the name nor a name holds a line feed: only the line's end
    // differs in the file's form.
    put(kMissingBefore);
    put(wanted_.name(id));
    put(kMissingEnd);
  }
  if (to != from) put(std::string_view(local_.data() + from, to - from));
  out.write_encoded_pieces(pieces.data(), pieces.size());
}

/// A line of a streamed library that comes in pieces, too long to be held before its pin
/// type is known: its leading spaces are passed over, its pin type held up to the longest
/// name asked for, and the rest of it held only where it is an entry kept.
class LocalFile::LongLine {
 public:
  explicit LongLine(LocalFile& file) : file_(file) {
    for (std::uint32_t id = 0; id < file.wanted_.size(); ++id)
      longest_ = std::max(longest_, file.wanted_.name(id).size());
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
        id_ = file_.wanted_.find(text_, file_.wanted_.key_of(text_));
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
      const std::string_view text = ByteStore::read(file_.streamed_.keep(text_));
      part.kept.push_back(Kept{text.data(), text.size(), id_});
    }
    state_ = kStart;
    text_.clear();
  }
  bool empty() const { return state_ == kStart; }

 private:
  enum State { kStart, kLeading, kPinType, kKept, kPassedOver };
  LocalFile& file_;
  std::size_t longest_ = 0;
  State state_ = kStart;
  std::string text_;  // the pin type, and where kept, the rest from it on
  std::uint32_t id_ = kNone;
};

bool LocalFile::collect_stream(ByteSource& source, int& error) {
  parts_ = std::vector<Part>(1);
  Part& part = parts_[0];
  WithoutByteOrderMark text(source);
  TextReader reader(text, kLongestStreamedPiece, TextReader::kChunkSize, TextReader::kDecoded);
  LongLine long_line(*this);
  std::string_view block;
  while (reader.next_block(block)) {
    if (!long_line.empty() || reader.line_goes_on()) {
      // A piece of a long line, or the rest of one up to its line feed.
      const std::size_t feed = reader.line_goes_on() ? std::string_view::npos : block.find('\n');
      long_line.add(block.substr(0, feed));
      if (feed == std::string_view::npos) continue;
      long_line.end(part);
      block.remove_prefix(feed + 1);
    }
    // The entries kept from the block are copied: the block's bytes go with the next read.
    const std::size_t before = part.kept.size();
    walk(block, false, part);
    for (std::size_t k = before; k < part.kept.size(); ++k) {
      Kept& kept = part.kept[k];
      kept.text = ByteStore::read(streamed_.keep(std::string_view(kept.text, kept.size))).data();
    }
  }
  if (!long_line.empty()) long_line.end(part);  // the file's last line, without a line feed
  if (!reader.reached_end(error)) return false;
  Crew none(0);
  build(kLargestWholeLocalFile, none);
  return true;
}
