#include "extractor/scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/byte_search.h"

namespace {

constexpr std::string_view kPinTag = "{Pt ";
constexpr std::string_view kViaTag = "{V ";
constexpr std::string_view kListTag = "{IPT ";

/// How many windows of 32 bytes the scan of a list's line looks at before it hands the
/// line to the full rules: a list of a dozen names fills three.
constexpr std::ptrdiff_t kListWindows = 4;

/// The name in `text`, which ends at the line break: a name never holds one.
std::string_view without_line_break(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

void emit(std::string_view name, NameSink& sink) {
  char field[kNameWidth];
  sink.add(right_justify(without_line_break(name), field));
}

/// The end of the piece that starts at `from`: the next space, or the end of `text`.
std::size_t piece_end(std::string_view text, std::size_t from) {
  // A byte at a time: pieces are names, a few bytes long, where a library search costs
  // more to start than to finish.
  while (from < text.size() && text[from] != ' ') ++from;
  return from;
}

/// Splits the rest of an "{IPT " list at spaces from `from` on and hands out its pieces.
/// A piece that is the line break alone means the list goes on in the next line: returns
/// true then.
bool split_rest(std::string_view list, std::size_t from, NameSink& sink) {
  for (;;) {
    from = list.find_first_not_of(' ', from);
    if (from == std::string_view::npos) return false;
    std::size_t end = piece_end(list, from);
    std::string_view piece = list.substr(from, end - from);
    if (piece == "\n") return true;
    emit(piece, sink);
    from = end;
  }
}

/// Hands out the names of an "{IPT " list from `items`, what follows the tag up to where
/// the records end. True when the list goes on in the next line.
bool scan_list(std::string_view items, NameSink& sink) {
  // The first piece keeps the spaces that directly follow the tag.
  const std::size_t first_end =
      piece_end(items, std::min(items.find_first_not_of(' '), items.size()));
  const std::string_view first = items.substr(0, first_end);
  if (first == "\n") return true;
  emit(first, sink);
  return split_rest(items, first_end, sink);
}

// Only "{Pt", "{V " and "{IP" can start a tag.
const TripleSearch kTagStarts("{Pt", "{V ", "{IP");

/// The first eight bytes of `bytes` as a word, in the order the system keeps them.
constexpr std::uint64_t word_of_eight(const char (&bytes)[9]) {
  std::array<char, 8> eight{};
  std::copy(bytes, bytes + 8, eight.begin());
  return std::bit_cast<std::uint64_t>(eight);
}

/// By the low three bits of a tag's second byte, which of its first eight bytes make the
/// whole tag (`mask`), and what they are (`bytes`); a kind that begins no tag matches
/// nothing.
struct TagWords {
  std::array<std::uint64_t, 8> mask{};
  std::array<std::uint64_t, 8> bytes{1, 1, 1, 1, 1, 1, 1, 1};
};
constexpr TagWords kTagWords = [] {
  TagWords words;
  words.mask['P' & 7] = word_of_eight("\xff\xff\xff\xff\0\0\0\0");
  words.bytes['P' & 7] = word_of_eight("{Pt \0\0\0\0");
  words.mask['I' & 7] = word_of_eight("\xff\xff\xff\xff\xff\0\0\0");
  words.bytes['I' & 7] = word_of_eight("{IPT \0\0\0");
  words.mask['V' & 7] = word_of_eight("\xff\xff\xff\0\0\0\0\0");
  words.bytes['V' & 7] = word_of_eight("{V \0\0\0\0\0");
  return words;
}();
static_assert(('P' & 7) != ('I' & 7) && ('P' & 7) != ('V' & 7) && ('I' & 7) != ('V' & 7));

/// True when the "{Pt", "{V " or "{IP" at `brace` is followed by the rest of its tag.
/// Where eight bytes may be read, the kind picks the bytes to compare, with no branch on
/// it: which kind a tag is, is anyone's guess, and a test of each kind's bytes becomes a
/// branch.
bool completes_tag(const char* brace, const char* end) {
  if (end - brace >= 8) {
    std::uint64_t word;
    std::memcpy(&word, brace, 8);
    const unsigned kind = static_cast<unsigned char>(brace[1]) & 7;
    return (word & kTagWords.mask[kind]) == kTagWords.bytes[kind];
  }
  const char kind = brace[1];
  if (kind == 'V') return true;
  if (kind == 'P') return end - brace >= 4 && brace[3] == ' ';
  return end - brace >= 5 && brace[3] == 'T' && brace[4] == ' ';
}

}  // namespace

std::string_view right_justify(std::string_view name, char (&field)[kNameWidth]) {
  if (name.size() >= kNameWidth) return name;
  std::size_t pad = kNameWidth - name.size();
  std::memset(field, ' ', pad);
  if (!name.empty()) std::memcpy(field + pad, name.data(), name.size());
  return std::string_view(field, kNameWidth);
}

bool DesignScanner::scan_line(std::string_view line, NameSink& sink) {
  // The whole line is at hand: its records end at the first "}" after those it starts
  // with, and each tag is searched for there, a library search each, in place of the long
  // scanner's byte-by-byte reading: for lists and records after long text, which the
  // window of scan_near() misses.
  const std::size_t first = line.find_first_not_of('}');
  const std::string_view record =
      line.substr(0, first == std::string_view::npos ? first : line.find('}', first));
  const std::size_t pin = record.find(kPinTag);
  if (pin != std::string_view::npos) emit(record.substr(pin + kPinTag.size()), sink);
  const std::size_t via = record.find(kViaTag);
  if (via != std::string_view::npos) emit(record.substr(record.rfind(' ')), sink);
  const std::size_t list = record.find(kListTag);
  return list != std::string_view::npos && scan_list(record.substr(list + kListTag.size()), sink);
}

bool DesignScanner::scan_continuation(std::string_view line, NameSink& sink) {
  // Written out, not scanned as a LongLine, which reads a byte at a time. A continuation
  // line ends at its first closing brace, even one that stands first.
  const std::string_view list = line.substr(0, line.find('}'));
  std::size_t from = std::min(list.find_first_not_of(' '), list.size());
  std::size_t end = piece_end(list, from);
  emit(list.substr(from, end - from), sink);
  return split_rest(list, end, sink);
}

namespace {

/// Where the line that holds `from` ends, after its line break; `end` when it has none.
/// Most lines of a design are short: their end is looked for in the next 64 bytes as two
/// windows first, which costs less than a library search's start.
const char* next_line(const char* from, const char* end) {
  for (int step = 0; step < 2 && end - from >= 32; ++step, from += 32) {
    const std::uint32_t breaks = Window32(from).where('\n');
    if (breaks != 0) return from + std::countr_zero(breaks) + 1;
  }
  const void* nl =
      from == end ? nullptr : std::memchr(from, '\n', static_cast<std::size_t>(end - from));
  return nl ? static_cast<const char*>(nl) + 1 : end;
}

/// Follows a list whose first 32 bytes from `window` hold neither "{" nor "}" nor a line
/// break, 32 bytes a window, to the window where its records end: sets `window` there,
/// with the line breaks, the stops ("}" and line breaks) and the "{" in it. False when
/// the list is longer than a few windows, a window would reach past `end`, or another "{"
/// comes before the end.
bool list_end(const char*& window, const char* end, std::uint32_t& line_breaks,
              std::uint32_t& stops, std::uint32_t& opens) {
  for (std::ptrdiff_t k = 1; k < kListWindows; ++k) {
    if (end - window < 64) return false;
    window += 32;
    const Window32 next(window);
    line_breaks = next.where('\n');
    opens = next.where('{');
    stops = next.where('}') | line_breaks;
    if (stops != 0) return true;
    if (opens != 0) return false;
  }
  return false;
}

}  // namespace

SCANNER_ALWAYS_INLINE bool DesignScanner::scan_near(const char* tag, const char* floor,
                                                   const char* end, NameSink& sink,
                                                   const char*& next) {
  // The 32 bytes before the tag: where its line starts, and whether a "}" ends the records
  // there already.
  const Window32 before(tag - 32);
  const auto from_floor = static_cast<std::size_t>(tag - floor);
  std::size_t start = from_floor < 32 ? 32 - from_floor : 0;  // the line's start there
  const std::uint32_t breaks = before.where('\n') & ~static_cast<std::uint32_t>(bits_below(start));
  if (breaks != 0)
    start = static_cast<std::size_t>(32 - std::countl_zero(breaks));
  else if (from_floor > 32)
    return false;  // the line starts further back
  const std::uint32_t closes = start >= 32 ? 0 : before.where('}') >> start;
  if ((closes & (closes + 1)) != 0) {
    // A "}" after other text before the tag: the records end before it, and the line
    // yields nothing.
    next = next_line(tag, end);
    in_record_ = false;
    return true;
  }
  // The 32 bytes from the tag on: the records end at the first "}" (any "}" the line
  // starts with lie before the tag), or with the line. Another "{" before that may open
  // another tag: that line takes the full rules.
  const Window32 after(tag);
  const char* window = tag;  // the 32 bytes where the records end
  std::uint32_t line_breaks = after.where('\n');
  std::uint32_t stops = after.where('}') | line_breaks;
  std::uint32_t opens = after.where('{') & ~std::uint32_t{1};
  if (stops == 0 &&
      (tag[1] != 'I' || opens != 0 || !list_end(window, end, line_breaks, stops, opens)))
    return false;  // a long line
  const auto stop = static_cast<std::size_t>(std::countr_zero(stops));
  const std::size_t cut = (line_breaks >> stop & 1) != 0 ? stop + 1 : stop;
  const auto before_cut = static_cast<std::uint32_t>(bits_below(cut));
  if ((opens & before_cut) != 0) return false;
  if (tag[1] != 'I') {
    // "{Pt " and "{V " name one pin type, up to the cut and never with its line break:
    // after the tag, or after the last space before the cut.
    const std::uint32_t spaces = after.where(' ') & before_cut;  // "{V " holds one
    const std::size_t from =
        tag[1] == 'P' ? kPinTag.size() : static_cast<std::size_t>(31 - std::countl_zero(spaces));
    emit(std::string_view(tag + from, stop - from), sink);
    in_record_ = false;
  } else {
    // A list written out, not scanned as a LongLine.
    const auto size = static_cast<std::size_t>(window - tag) + cut - kListTag.size();
    const char* const items = tag + kListTag.size();
    in_record_ = scan_list(std::string_view(items, size), sink);
  }
  const std::uint32_t breaks_after = line_breaks >> stop;
  next = breaks_after != 0 ? window + stop + std::countr_zero(breaks_after) + 1
                           : next_line(window + 32, end);
  return true;
}

void DesignScanner::scan(std::string_view block, NameSink& sink) {
  const char* const begin = block.data();
  const char* const end = begin + block.size();
  const char* p = begin;           // nothing before this is looked at again
  const char* line_floor = begin;  // no line of interest starts before this

  // The lines that go on an "{IPT " record are read as such, whatever they hold.
  auto continue_record = [&] {
    while (in_record_ && p < end) {
      const char* next = next_line(p, end);
      in_record_ = scan_continuation(std::string_view(p, next - p), sink);
      p = line_floor = next;
    }
  };
  continue_record();

  // Only a line that holds a tag can yield a name. Where "{Pt", "{V " and "{IP" start is
  // marked for the whole block in one pass; the lines around them are read. The same pass
  // marks which runs of 64 bytes hold a mark, and only those runs are visited: most runs
  // hold none, and a test of each run's marks is a branch that goes either way.
  const std::size_t runs = (block.size() + 63) / 64;
  // The runs' marks, then which runs hold one, in one piece of memory: kept apart, the
  // allocator laid the two out with room to spare between them on every thread.
  const std::size_t words = block.size() / 64 + 1;
  const std::size_t groups = (runs + 63) / 64;
  tag_marks_.resize(words + groups);
  std::uint64_t* const runs_with_tags = tag_marks_.data() + words;
  kTagStarts.mark(begin, block.size(), tag_marks_.data(), runs_with_tags);
  for (std::size_t group = 0; group < groups; ++group)
    for (std::uint64_t marked = runs_with_tags[group]; marked != 0; marked &= marked - 1) {
      const std::size_t word = group * 64 + static_cast<std::size_t>(std::countr_zero(marked));
      std::uint64_t bits = tag_marks_[word];
      const char* const word_start = begin + word * 64;
      bits &= ~bits_below(static_cast<std::size_t>(std::max(p - word_start, std::ptrdiff_t{0})));
      while (bits != 0) {
        const char* const brace = word_start + std::countr_zero(bits);
        bits &= bits - 1;
        if (!completes_tag(brace, end)) continue;
        // Most lines are short, with one tag: the bytes around the tag tell all.
        const char* next;
        if (brace - begin >= 32 && end - brace >= 32 &&
            scan_near(brace, line_floor, end, sink, next)) {
          p = line_floor = next;
        } else {
          const char* newline = find_last(line_floor, brace, '\n');
          const char* start = newline ? newline + 1 : line_floor;
          const char* line_stop = next_line(brace, end);
          in_record_ = scan_line(std::string_view(start, line_stop - start), sink);
          p = line_floor = line_stop;
        }
        continue_record();
        // The tags in the lines read are passed over.
        bits &= ~bits_below(static_cast<std::size_t>(p - word_start));
      }
    }
}

LongLine::LongLine(bool continuation)
    : leading_(!continuation), continuation_(continuation), list_(continuation) {
  if (continuation) piece_kind_ = Piece::kFirst;
}

void LongLine::take_run(const char* from, const char* to) {
  if (from == to) return;
  if (pin_) pin_name_.append(from, to);
  if (via_) via_name_.append(from, to);
  if (list_) {
    piece_.append(from, to);
    in_word_ = true;
  }
}

void LongLine::step(char byte, NameSink& sink) {
  if (byte == '}') {
    // A continuation line ends at its first "}"; another line at the first after others.
    if (continuation_ || !leading_) {
      cut_ = true;
      return;
    }
  } else {
    leading_ = false;
  }
  if (pin_) pin_name_.push_back(byte);
  if (via_) {
    if (byte == ' ') via_name_.clear();
    via_name_.push_back(byte);
  }
  if (list_) {
    if (byte != ' ') {
      piece_.push_back(byte);
      in_word_ = true;
    } else if (in_word_) {
      emit(piece_, sink);
      piece_.clear();
      in_word_ = false;
      piece_kind_ = Piece::kRest;
    } else if (piece_kind_ == Piece::kFirstWithSpaces) {
      piece_.push_back(byte);  // the first piece keeps the spaces that follow the tag
    }
  }
  if (continuation_) return;
  // A tag holds no "{" after its first byte: at most one is begun at a time.
  if (!tag_.empty()) {
    tag_.push_back(byte);
    const std::string_view begun = tag_;
    if (begun == kPinTag) {
      pin_ = true;
    } else if (begun == kViaTag) {
      if (!via_) via_name_ = " ";
      via_ = true;
    } else if (begun == kListTag) {
      list_ = true;
    } else if (kPinTag.starts_with(begun) || kViaTag.starts_with(begun) ||
               kListTag.starts_with(begun)) {
      return;
    }
    tag_.clear();
  }
  if (byte == '{') tag_.push_back(byte);
}

void LongLine::add(std::string_view bytes, NameSink& sink) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  const char* brace = p;  // the next "{" or "}" at or after p, once searched for
  while (p < end && !cut_) {
    if (tag_.empty() && !leading_) {
      // Up to the next "{" or "}", and the next space where one ends a name being taken,
      // the bytes only add to the names being taken. The brace is searched for once, not
      // again from each space before it: a line of a million spaces is read once.
      if (brace <= p) {
        brace = find_either(p, end, '{', '}');
        if (brace == nullptr) brace = end;
      }
      const char* stop = brace;
      if (via_ && !list_ && !pin_ && stop != p) {
        // Of a "{V " record alone only the text after its last space is a name: the run up
        // to the brace is searched from its end, once.
        const char* space = find_last(p, stop, ' ');
        if (space != nullptr) via_name_.assign(1, ' ');
        via_name_.append(space != nullptr ? space + 1 : p, stop);
        p = stop;
        if (p == end) break;
        step(*p++, sink);
        continue;
      }
      if ((via_ || list_) && stop != p) {
        if (*p == ' ') {
          step(' ', sink);
          p = take_spaces(p + 1, stop);
          continue;
        }
        const void* space = std::memchr(p, ' ', static_cast<std::size_t>(stop - p));
        if (space != nullptr) stop = static_cast<const char*>(space);
      }
      take_run(p, stop);
      p = stop;
      if (p == end) break;
      if (p != brace) continue;  // a space, taken above
    }
    step(*p++, sink);
  }
}

const char* LongLine::take_spaces(const char* from, const char* to) {
  // After a space that the rules have stepped over, those that follow it change no name
  // but the ones that keep them: the first piece of a list, and a "{Pt " name.
  const char* at = from;
  while (to - at >= 32 && Window32(at).where(' ') == 0xffffffffu) at += 32;
  while (at < to && *at == ' ') ++at;
  const auto spaces = static_cast<std::size_t>(at - from);
  if (pin_) pin_name_.append(spaces, ' ');
  if (list_ && !in_word_ && piece_kind_ == Piece::kFirstWithSpaces) piece_.append(spaces, ' ');
  return at;
}

bool LongLine::end(NameSink& sink) {
  if (pin_) emit(pin_name_, sink);
  if (via_) emit(via_name_, sink);
  if (!list_) return false;
  // A list goes on in the next line when its last piece is the line break alone.
  if (piece_kind_ != Piece::kFirst && piece_ == "\n") return true;
  if (piece_kind_ != Piece::kRest || in_word_) emit(piece_, sink);
  return false;
}
