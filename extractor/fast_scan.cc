#include "extractor/fast_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/sizes.h"
#include "common/text_io.h"

namespace {

/// The bytes of a line given to LineRules at a time, so that a line that goes on past its
/// part is read no further than its records.
constexpr std::size_t kSegment = std::size_t{64} << 10;

static_assert(std::endian::native == std::endian::little,
              "a short name's word is read from its bytes");
constexpr std::size_t kNone = PartScanner::kNone;

/// The bits of the places below `n` of a word of 64, n < 64.
inline std::uint64_t below(std::size_t n) { return (std::uint64_t{1} << n) - 1; }

// A mask of a chunk, by places: `m` holds a word for each run of 64.

/// The bits of `m` for the 64 places from `at` on: bit i for place at + i.
inline std::uint64_t ahead(const std::uint64_t* m, std::size_t at) {
  const std::size_t k = at / 64, s = at % 64;
  return m[k] >> s | m[k + 1] << 1 << (63 - s);
}

/// The bits of `m` for the 64 places before `at`: bit 63 - i for place at - 1 - i. The
/// word before the first is zero.
inline std::uint64_t behind(const std::uint64_t* m, std::size_t at) {
  const std::size_t k = at / 64, s = at % 64;
  return m[k] << 1 << (63 - s) | m[static_cast<std::ptrdiff_t>(k) - 1] >> s;
}

/// The first place in [from, to) whose bit is set in the words `window(at)` gives for the
/// 64 places from `at` on, or `to`.
template <class Window>
inline std::size_t first_where(std::size_t from, std::size_t to, const Window& window) {
  for (std::size_t at = from; at < to; at += 64) {
    if (const std::uint64_t word = window(at); word != 0)
      return std::min(at + static_cast<std::size_t>(std::countr_zero(word)), to);
  }
  return to;
}

/// The first place in [from, to) whose bit of `m` is set (clear, where `clear`), or `to`.
inline std::size_t first_of(const std::uint64_t* m, std::size_t from, std::size_t to,
                            bool clear = false) {
  const std::uint64_t flip = clear ? ~std::uint64_t{0} : 0;
  return first_where(from, to, [&](std::size_t at) { return ahead(m, at) ^ flip; });
}

/// The last place in [from, to) whose bit of `m` is set, or kNone.
inline std::size_t last_of(const std::uint64_t* m, std::size_t from, std::size_t to) {
  for (std::size_t at = to; at > from; at = at >= 64 ? at - 64 : 0) {
    if (const std::uint64_t word = behind(m, at); word != 0) {
      const std::size_t place = at - 1 - static_cast<std::size_t>(std::countl_zero(word));
      return place >= from && place < at ? place : kNone;
    }
  }
  return kNone;
}

/// Keeps, of the carriage returns of the first `size` places, those that are not part of
/// a line's end (before its line feed, alone or in a run of up to three): a line that holds
/// one is read without it, by LineRules. True when any is kept.
bool keep_stray_returns(ChunkMasks& m, std::size_t size) {
  std::uint64_t strays = 0;
  // No test for a word without returns: in a file of CR LF lines most words hold one and
  // some none, and a branch on it goes the wrong way often.
  for (std::size_t k = 0; k * 64 < size; ++k) {
    const std::uint64_t returns = m.returns[k];
    const std::uint64_t before_feed = returns & (m.feeds[k] >> 1 | m.feeds[k + 1] << 63);
    const std::uint64_t two = returns & before_feed >> 1;
    const std::uint64_t three = returns & two >> 1;
    m.returns[k] = returns & ~(before_feed | two | three);
    strays |= m.returns[k];
  }
  return strays != 0;
}

/// Gives the text of the stored bytes [p, end), their carriage returns dropped, to
/// `rules`. True when there was any.
bool add_text(LineRules& rules, const char* p, const char* end, NameSink& sink) {
  bool any = false;
  while (p < end) {
    const auto* ret =
        static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    const char* stop = ret != nullptr ? ret : end;
    if (stop != p) rules.add(std::string_view(p, static_cast<std::size_t>(stop - p)), sink);
    any |= stop != p;
    p = ret != nullptr ? ret + 1 : end;
  }
  return any;
}

}  // namespace

PartScanner::PartScanner(bool first, PartScan& part, NameSink& rest, Classify classify)
    : part_(part),
      rest_(rest),
      classify_(classify),
      agreed_(first),
      masks_(std::make_unique<ChunkMasks>()),
      events_(kChunkBytes + 4) {
  masks_->tag_places = events_.data();
}

void PartScanner::agree() {
  if (!agreed_ && in_record_[0] == in_record_[1]) agreed_ = true;
}

const char* PartScanner::text_end(const char* p, const char* end) {
  const void* mark =
      p == end ? nullptr : std::memchr(p, kEndOfFileMark, static_cast<std::size_t>(end - p));
  if (mark == nullptr) return end;
  ended_ = true;
  return static_cast<const char*>(mark);
}

const char* PartScanner::scan(const char* begin, const char* stop, const char* end, bool last) {
  const char* p = begin;
  while (!ended_ && p < end && (p < stop || line_open_)) {
    const char* next = line_open_ || !agreed_ || in_record_[0] ? exact(p, stop, end, last)
                                                               : fast(p, stop, end, last);
    if (ended_) return end;
    if (next == p) return p;  // a line held back
    p = next;
  }
  return ended_ ? end : p;
}

void PartScanner::finish() {
  if (line_open_) end_line(false);
  for (int way = 0; way < 2; ++way) part_.leaves_record[way] = in_record_[agreed_ ? 0 : way];
  part_.ended_at_mark = ended_;
}

void PartScanner::end_line(bool feed) {
  for (int way = 0; way < ways(); ++way) {
    // A last line of carriage returns alone is no line at all.
    if (feed || line_text_) in_record_[way] = line_[way].end(feed, sink(way));
  }
  line_open_ = line_text_ = false;
  agree();
}

const char* PartScanner::exact(const char* p, const char* stop, const char* end, bool last,
                               bool clean) {
  if (!line_open_) {
    if (p == end) return end;
    // A line that goes on past the bytes given is held back, where it is short.
    if (!last && static_cast<std::size_t>(end - p) < kLongestHeldLine &&
        std::memchr(p, '\n', static_cast<std::size_t>(end - p)) == nullptr)
      return p;
    for (int way = 0; way < ways(); ++way) line_[way].reset(in_record_[way]);
    line_open_ = true;
  }
  while (p < end) {
    const char* segment_end = end - p > static_cast<std::ptrdiff_t>(kSegment) ? p + kSegment : end;
    const auto* feed =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(segment_end - p)));
    const char* line_end = feed != nullptr ? feed : segment_end;
    const char* text = clean ? line_end : text_end(p, line_end);
    for (int way = 0; way < ways(); ++way) line_text_ |= add_text(line_[way], p, text, sink(way));
    if (ended_ || feed != nullptr) {
      end_line(!ended_);
      return ended_ ? end : feed + 1;
    }
    p = segment_end;
    // Where all the bytes are given, the rest of a line that goes on past the part counts
    // for nothing once its records have ended: the next part starts after its end.
    if (last && p >= stop && line_[0].cut() && (agreed_ || line_[1].cut())) {
      end_line(false);
      return end;
    }
  }
  if (last) end_line(false);
  return end;
}

const char* PartScanner::fast(const char* p, const char* stop, const char* end, bool last) {
  std::size_t size = std::min(static_cast<std::size_t>(end - p), kChunkBytes);
  // Where a Ctrl-Z is among the bytes, the text ends at it: the lines before it are read,
  // and then the part ends.
  const char* mark = nullptr;
  if (classify_(p, size, &kTagStarts, *masks_))
    mark = static_cast<const char*>(std::memchr(p, kEndOfFileMark, size));
  if (mark != nullptr) size = static_cast<std::size_t>(mark - p);
  const std::size_t last_feed = last_of(masks_->feeds, 0, size);
  const char* next = p;
  if (last_feed != kNone) {
    // A chunk whose every carriage return stands before a line feed holds no stray one:
    // its pass is spared.
    strays_ = masks_->stray_returns && keep_stray_returns(*masks_, last_feed + 1);
    readable_end_ = end;
    next = fast_lines(p, last_feed + 1, stop);
  }
  if (mark == nullptr)  // a line longer than the chunk, or the last line of the text, next
    return next != p ? next : exact(p, stop, end, last);
  // The lines before the mark stopped at `stop`: the mark is met again after them.
  if (next >= stop) return next;
  exact(next, stop, mark, true);  // the text's last line, cut by the mark
  ended_ = true;
  return end;
}

const char* PartScanner::fast_lines(const char* base, std::size_t size, const char* stop) {
  const ChunkMasks& m = *masks_;
  // The places of the chunk's tags and stray carriage returns, listed first and read in
  // order: a test of each run of 64 for any, a branch that goes either way, costs more.
  // The tags are listed by the kernel as it classifies them; where a stray return stands
  // among them, both are listed again here.
  std::uint32_t* const events = events_.data();
  std::size_t count = m.tag_count;
  if (strays_) {
    count = 0;
    for (std::size_t k = 0; k * 64 < size; ++k)
      count = list_places(m.tag_starts[k] | m.returns[k], k * 64, events, count);
  }
  events[count] = static_cast<std::uint32_t>(size);  // past the last line's cut
  std::size_t done = 0;                              // the lines before this are scanned
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t at = events[e];
    if (at < done) continue;  // in a line scanned
    if (at >= size) break;    // in a line that ends in the next chunk
    // The line's start: after the last line feed before the event, most often among the
    // 64 bytes before it.
    const std::uint64_t feeds_before = behind(m.feeds, at);
    std::size_t line = done;
    if (feeds_before != 0) {
      line = std::max(line, at - static_cast<std::size_t>(std::countl_zero(feeds_before)));
    } else if (at - done > 64) {
      const std::size_t feed = last_of(m.feeds, done, at);
      line = feed == kNone ? done : feed + 1;
    }
    if (base + line >= stop) {
      give_kept();
      return base + (in_record_[0] ? done : line);  // a line that goes on a list is next
    }
    done = fast_line(base, line, at, events[e + 1], size);
    if (done == kNone)
      done = static_cast<std::size_t>(exact(base + line, stop, base + size, true, true) - base);
    // The lines that go on a list.
    while (in_record_[0] && done < size && base + done < stop) {
      const std::size_t next = fast_continuation(base, done, size);
      done =
          next != kNone
              ? next
              : static_cast<std::size_t>(exact(base + done, stop, base + size, true, true) - base);
    }
  }
  give_kept();
  // Where the lines stopped at `stop` with a line that goes on a list next, it is next.
  return base + (in_record_[0] && done < size ? done : size);
}

void PartScanner::keep(std::string_view name) {
  // A short name is taken as a word while its bytes are at hand; one shorter than the
  // width, right-justified first.
  std::uint64_t eight = 0;
  if (name.size() < kNameWidth) {
    char field[kNameWidth];
    std::memcpy(&eight, right_justify(name, field).data(), kNameWidth);
    name = std::string_view(field, kNameWidth);
  } else if (name.size() <= kShortName && readable_end_ - name.data() >= 8) {
    std::memcpy(&eight, name.data(), 8);
  } else {
    kept_names_[kept_++] = name;
    if (kept_ == kKept) give_kept();
    return;
  }
  kept_words_[kept_short_++] = short_word(eight, name.size());
  if (kept_short_ == kKept) give_kept();
}

void PartScanner::give_kept() {
  rest_.add_all(kept_names_.data(), kept_);
  rest_.add_short(kept_words_.data(), kept_short_);
  kept_ = kept_short_ = 0;
}

std::size_t PartScanner::fast_line(const char* base, std::size_t line, std::size_t at,
                                   std::size_t next, std::size_t size) {
  const ChunkMasks& m = *masks_;
  const Tag* const tag = tag_at(base + at, size - at);
  if (tag == nullptr) return kNone;  // a stray carriage return, or no tag after all
  // The cut: the first "}" or line feed after the tag, most often among its 64 bytes;
  // and the line feed.
  const std::uint64_t closes = ahead(m.closes, at), feeds = ahead(m.feeds, at);
  const std::size_t cut = (closes | feeds) != 0
                              ? at + static_cast<std::size_t>(std::countr_zero(closes | feeds))
                              : first_where(at + 64, size, [&](std::size_t from) {
                                  return ahead(m.closes, from) | ahead(m.feeds, from);
                                });
  const std::size_t feed = feeds != 0 ? at + static_cast<std::size_t>(std::countr_zero(feeds))
                                      : first_of(m.feeds, cut, size);
  // Where the line is of a shape the masks do not read, LineRules reads it: another tag
  // or a stray carriage return before the cut, braces the line starts with. No tag nor
  // stray return stands before this one in the line.
  if (next < cut) return kNone;
  // A "}" before the tag ends the records there: the line gives nothing. The 64 places
  // before the tag are looked at with no branch on how many of them are in its line.
  const std::size_t before = at - line;
  const std::uint64_t in_line = before >= 64 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> before);
  if ((behind(m.closes, at) & in_line) != 0 ||
      (before > 64 && first_of(m.closes, line, at - 64) < at - 64))
    return base[line] == '}' ? kNone : feed + 1;
  std::size_t text = cut;  // the records' text ends here: the cut, less a line end's returns
  if (cut == feed)
    while (base[text - 1] == '\r') --text;
  const std::size_t name = at + tag->spelling.size();
  if (tag->record == Record::kList) {
    in_record_[0] = fast_list(base, name, text, true, cut == feed);
  } else {
    // "{Pt " names the rest of its records; "{V " its last word, from the last space.
    std::size_t from = name;
    if (tag->record == Record::kVia) {
      const std::uint64_t spaces = text - at < 64 ? ahead(m.spaces, at) & below(text - at) : 0;
      from = spaces != 0 ? at + 63 - static_cast<std::size_t>(std::countl_zero(spaces))
                         : last_of(m.spaces, at, text);
    }
    keep(std::string_view(base + from, text - from));
    in_record_[0] = false;
  }
  return feed + 1;
}

std::size_t PartScanner::fast_continuation(const char* base, std::size_t line, std::size_t size) {
  const ChunkMasks& m = *masks_;
  const std::size_t feed = first_of(m.feeds, line, size);
  if (strays_ && first_of(m.returns, line, feed) < feed) return kNone;
  const std::size_t cut = first_of(m.closes, line, feed);
  std::size_t text = cut;
  while (text > line && base[text - 1] == '\r') --text;
  in_record_[0] = fast_list(base, line, text, false, cut == feed);
  return feed + 1;
}

bool PartScanner::fast_list(const char* base, std::size_t from, std::size_t to, bool opens,
                            bool feed) {
  // As ListWords reads a list, from the masks of its spaces, 64 places at a time: a word
  // starts at a byte that is no space after one that is (or at the list's start), and
  // ends at the space after it.
  const std::uint64_t* const spaces = masks_->spaces;
  std::size_t piece = from;  // where the piece being read starts
  bool in_word = false, any_word = false;
  for (std::size_t at = from; at < to; at += 64) {
    const std::size_t places = std::min<std::size_t>(to - at, 64);
    const std::uint64_t valid = places == 64 ? ~std::uint64_t{0} : below(places);
    const std::uint64_t space = ahead(spaces, at) & valid, word = ~space & valid;
    const std::uint64_t after_word = word << 1 | std::uint64_t{in_word};
    std::uint64_t starts = word & ~after_word, ends = space & after_word;
    // Starts and ends alternate: a word that goes on from the places before ends first,
    // and then each start is followed by its word's end, where it ends among these places.
    if (in_word && ends != 0) {
      keep(std::string_view(base + piece,
                            at + static_cast<std::size_t>(std::countr_zero(ends)) - piece));
      ends &= ends - 1;
    }
    in_word = (word >> (places - 1) & 1) != 0;
    for (; starts != 0; starts &= starts - 1) {
      const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(starts));
      if (any_word || !opens) piece = place;  // the first piece of a record keeps its spaces
      any_word = true;
      if (ends == 0) break;  // the last word goes on past these places
      keep(std::string_view(base + piece,
                            at + static_cast<std::size_t>(std::countr_zero(ends)) - piece));
      ends &= ends - 1;
    }
  }
  if (in_word) {
    keep(std::string_view(base + piece, to - piece));
    return false;
  }
  if (any_word) return feed;  // a list that ends in a space goes on
  // No word: the list's one piece is its spaces, or, going on a record, nothing; a list
  // that opens a record with nothing before its line feed goes on.
  if (opens && feed && from == to) return true;
  keep(opens ? std::string_view(base + from, to - from) : std::string_view());
  return false;
}
