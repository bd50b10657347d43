// The design file's records, their rules written once: the three tags and what each
// record names, and where a line's records end. LineRules reads a line by them in full,
// however long it is and however its bytes come; the fast scan (fast_scan.h) reads the
// common lines by the same tags and the same cut, and hands it the others.
//
// The rules, for a line as text (carriage returns dropped) without its line feed:
//   - the records end at the first "}" after those the line starts with (the cut);
//   - "{Pt " names the rest of the records; "{V " the last word, from the space before it;
//     "{IPT " each word of the list that follows, the first with the spaces before it;
//     each tag where it first stands before the cut;
//   - a list whose line ends in a space before its line feed goes on in the next line, a
//     continuation line, which is not searched for tags, ends at its first "}", and whose
//     first piece is a name even where it holds no word;
//   - a name shorter than three bytes is right-justified with spaces; none holds a line
//     feed.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "common/byte_masks.h"

/// Where the scanner puts the names it finds.
class NameSink {
 public:
  virtual ~NameSink() = default;
  /// Takes one name, already right-justified; the view is valid only during the call.
  virtual void add(std::string_view name) = 0;
  /// Takes `count` names at once, as add() takes each.
  virtual void add_all(const std::string_view* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) add(names[i]);
  }
  /// Takes `count` names of kNameWidth to kShortName bytes, each as its short_word().
  virtual void add_short(const std::uint64_t* words, std::size_t count);
};

/// The longest name given as a word.
inline constexpr std::size_t kShortName = 7;
/// A name of up to kShortName bytes as one word: its bytes from the lowest, its size in
/// the top byte (so that no name's word is zero); `eight` holds the name's bytes and those
/// after them, read as a word.
inline std::uint64_t short_word(std::uint64_t eight, std::size_t size) {
  return (eight & ((std::uint64_t{1} << (8 * size)) - 1)) | std::uint64_t{size} << 56;
}
/// The name held in `word`, put in `bytes`.
inline std::string_view short_name(std::uint64_t word, char (&bytes)[kShortName]) {
  const auto size = static_cast<std::size_t>(word >> 56);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(word >> (8 * i));
  return {bytes, size};
}

/// Names shorter than this are right-justified with spaces.
inline constexpr std::size_t kNameWidth = 3;

/// `name` right-justified to the name width; the spaces are put in `field`.
std::string_view right_justify(std::string_view name, char (&field)[kNameWidth]);

/// Hands `name` to `sink`, right-justified.
inline void emit(std::string_view name, NameSink& sink) {
  char field[kNameWidth];
  sink.add(right_justify(name, field));
}

/// What a record names.
enum class Record : unsigned char { kPin, kVia, kList };

/// A record's tag: its spelling, and the record it opens.
struct Tag {
  std::string_view spelling;
  Record record;
};
inline constexpr Tag kTags[] = {
    {"{Pt ", Record::kPin},
    {"{V ", Record::kVia},
    {"{IPT ", Record::kList},
};
/// The longest tag.
inline constexpr std::size_t kLongestTag = 5;

/// Where a tag may start, for the masks of the bytes (common/byte_masks.h): "{" for all,
/// and by the low four bits of the second byte, the second and third bytes of its tag.
inline constexpr TagStarts kTagStarts = [] {
  TagStarts starts{kTags[0].spelling[0], {}, {}};
  for (int n = 0; n < 16; ++n) starts.second[n] = starts.third[n] = '\x80';
  for (const Tag& tag : kTags) {
    starts.second[tag.spelling[1] & 15] = tag.spelling[1];
    starts.third[tag.spelling[1] & 15] = tag.spelling[2];
  }
  return starts;
}();
static_assert(kTags[1].spelling[0] == kTags[0].spelling[0] &&
                  kTags[2].spelling[0] == kTags[0].spelling[0] &&
                  (kTags[0].spelling[1] & 15) != (kTags[1].spelling[1] & 15) &&
                  (kTags[0].spelling[1] & 15) != (kTags[2].spelling[1] & 15) &&
                  (kTags[1].spelling[1] & 15) != (kTags[2].spelling[1] & 15),
              "one first byte, and second bytes told apart by their low four bits");

/// Each tag's spelling as the first bytes of a word of eight, in the order the system
/// keeps them, and the bits of those bytes.
struct TagWord {
  std::uint64_t bytes = 0, mask = 0;
};
inline constexpr auto kTagWords = [] {
  std::array<TagWord, std::size(kTags)> words{};
  for (std::size_t tag = 0; tag < words.size(); ++tag)
    for (std::size_t i = 0; i < kTags[tag].spelling.size(); ++i) {
      const unsigned shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
      words[tag].bytes |= std::uint64_t{static_cast<unsigned char>(kTags[tag].spelling[i])}
                          << shift;
      words[tag].mask |= std::uint64_t{0xff} << shift;
    }
  return words;
}();

/// The tag whose spelling starts at `at`, where `readable` bytes may be read; null where
/// none does. Where a word of eight may be read, its bytes are compared with each tag's at
/// once.
inline const Tag* tag_at(const char* at, std::size_t readable) {
  if (readable >= 8) {
    // The tag is the one whose second byte has the low four bits of this second byte.
    static constexpr auto kByNibble = [] {
      std::array<int, 16> tags{};
      tags.fill(-1);
      for (std::size_t tag = 0; tag < std::size(kTags); ++tag)
        tags[kTags[tag].spelling[1] & 15] = static_cast<int>(tag);
      return tags;
    }();
    const int tag = kByNibble[at[1] & 15];
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return tag >= 0 && (word & kTagWords[tag].mask) == kTagWords[tag].bytes ? &kTags[tag] : nullptr;
  }
  for (const Tag& tag : kTags)
    if (std::string_view(at, readable).starts_with(tag.spelling)) return &tag;
  return nullptr;
}

/// Splits the words of a list, given in pieces: each word is a name; the first piece of
/// a record's list keeps the spaces before its word.
class ListWords {
 public:
  /// A list that opens a record (its first piece keeps its spaces), or that goes on one.
  explicit ListWords(bool opens) { reset(opens); }
  /// Begins a list anew, its memory kept.
  void reset(bool opens) {
    piece_.clear();
    in_word_ = false;
    keep_spaces_ = opens_ = opens;
    no_word_yet_ = true;
  }
  /// Reads the next bytes of the list, none of them "}" or a line feed.
  void add(std::string_view bytes, NameSink& sink);
  /// Ends the list where its records end; `feed` where a line feed ends it. True when the
  /// list goes on in the next line.
  bool end(bool feed, NameSink& sink);

 private:
  std::string piece_;  // the piece being read
  bool in_word_;       // piece_ ends in a word that may go on
  bool keep_spaces_;   // spaces go into piece_ (the first piece, before its word)
  bool opens_;         // the list opens a record
  bool no_word_yet_;   // no piece has been handed out
};

/// One line read by the rules, its text given as it comes, in pieces of any size: a line
/// of any length is read once, and of it only what can still become a name is held.
class LineRules {
 public:
  /// A line that goes on a list when `continuation` is set.
  explicit LineRules(bool continuation = false) { reset(continuation); }
  /// Begins a line anew, its memory kept.
  void reset(bool continuation);
  /// Reads the next text of the line, none of it its line feed.
  void add(std::string_view text, NameSink& sink);
  /// Ends the line, `feed` where a line feed ends it, and hands out its last names. True
  /// when the next line goes on a list.
  bool end(bool feed, NameSink& sink);
  /// True when the records have ended: what follows in the line counts for nothing.
  bool cut() const { return cut_; }

 private:
  /// Reads text before the cut.
  void add_record(std::string_view text, NameSink& sink);
  /// Adds text that follows the tags found so far to the names they open.
  void feed_names(std::string_view text, NameSink& sink);
  /// Opens the name of the record `record`, whose tag ends here.
  void open(Record record);

  bool continuation_;
  bool leading_;  // every byte so far was "}"
  bool cut_;      // the records have ended
  bool pin_on_, via_on_, list_on_;
  bool found_[3];      // by Record: its tag was met
  std::string begun_;  // the last bytes of the records, where they may begin a tag
  std::string pin_name_;
  std::string via_name_;  // from the last space
  ListWords list_{false};
};
