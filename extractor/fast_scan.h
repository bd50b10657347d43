// The scan of one part of a design file, from its bytes as stored: a line read by the
// masks of its bytes (classify.h) where it has a common shape, by LineRules (records.h)
// where not. One pass over the bytes, in place: a line end of CR LF (or of CR CR LF)
// costs what a line feed costs; only a carriage return elsewhere sends its line to
// LineRules, read without it, and a Ctrl-Z ends the text.
//
//   a line with no tag                       passed over: only tags and stray carriage
//                                              returns are looked at
//   a tagged line of one tag before its cut  its names cut out by the masks
//   any other line                           LineRules, held whole or read as it comes
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_masks.h"
#include "extractor/records.h"

/// Names kept in the order found, as they are: the few of a part's first lines.
struct NameList : NameSink {
  void add(std::string_view name) override { names.emplace_back(name); }
  std::vector<std::string> names;
};

/// What the scan of one part of a design file found. Whether the part's first line goes
/// on a list of the part before is not known until that part is scanned, so the first
/// lines are scanned both ways until the two agree on the state of the lines after them;
/// that is mostly after the first line.
struct PartScan {
  /// The names of the first lines, scanned as lines of their own ([0]) and as going on
  /// a list ([1]). Those of the lines after them go where PartScanner is told.
  NameList first_lines[2];
  /// Whether the line after the part goes on a list, for each way.
  bool leaves_record[2] = {false, true};
  /// The text ended at a Ctrl-Z in this part: the parts after it are not part of it.
  bool ended_at_mark = false;

  /// Keeps the read error that stopped the part's scan, which runs on a thread of its own:
  /// as a reader does, the part tells it at the end.
  void fail(int error) {
    failed_ = true;
    error_ = error;
  }
  /// True when the part was read to its end; false when a read error stopped it, with its
  /// number in `error`.
  bool reached_end(int& error) const {
    error = error_;
    return !failed_;
  }

 private:
  bool failed_ = false;
  int error_ = 0;
};

/// Scans one part of a design file, its stored bytes given as they come.
class PartScanner {
 public:
  static constexpr std::size_t kNone = ~std::size_t{0};

  /// The scan of a part whose first line is the file's, where `first`, or may go on a list
  /// of the part before. The names of its first lines go to `part`, the others to `rest`.
  PartScanner(bool first, PartScan& part, NameSink& rest, Classify classify);

  /// Scans the lines that start in [begin, stop) of the bytes [begin, end); `last` where
  /// no bytes come after `end`. Returns where it stopped: at or after `stop`, its lines
  /// scanned; or at the start of a line that goes on past `end`, to be given again with
  /// the bytes after it, where that line is shorter than kLongestHeldLine (a longer one
  /// is read on as it comes, and `end` returned).
  const char* scan(const char* begin, const char* stop, const char* end, bool last);
  /// Ends the scan and notes what the part leaves.
  void finish();
  /// True when a Ctrl-Z ended the text: no byte given after it counts.
  bool ended() const { return ended_; }

 private:
  int ways() const { return agreed_ ? 1 : 2; }
  NameSink& sink(int way) { return agreed_ ? rest_ : part_.first_lines[way]; }
  void agree();
  /// Scans the line at `p` by LineRules, each way, or goes on with the one begun; where
  /// `clean`, its bytes hold no Ctrl-Z. Returns where the next line starts, `end` where
  /// the line goes on past it, or `p` where it is held back.
  const char* exact(const char* p, const char* stop, const char* end, bool last,
                    bool clean = false);
  /// Ends the line begun, `feed` where a line feed ends it.
  void end_line(bool feed);
  /// Scans the lines of the next chunk of bytes by their masks.
  const char* fast(const char* p, const char* stop, const char* end, bool last);
  /// Scans the lines that start in [0, size) of `base`, whole lines, before `stop`.
  const char* fast_lines(const char* base, std::size_t size, const char* stop);
  /// Scans the line at `line` of `base`, whole in its first `size` bytes, whose first
  /// event (a tag may start there, or a stray carriage return stands there) is at `at`,
  /// and the event after it at `next`. Returns where the next line starts; or, where the
  /// line is not of a shape the masks read, kNone, with nothing done.
  std::size_t fast_line(const char* base, std::size_t line, std::size_t at, std::size_t next,
                        std::size_t size);
  /// As fast_line(), for a line that goes on a list.
  std::size_t fast_continuation(const char* base, std::size_t line, std::size_t size);
  /// Hands out the words of the list [from, to) of `base`, as ListWords does: where
  /// `opens`, its first piece keeps its spaces; `feed` where a line feed ends it. True
  /// when the list goes on.
  bool fast_list(const char* base, std::size_t from, std::size_t to, bool opens, bool feed);
  /// Keeps `name`, of the bytes scanned, to be handed to the sink with others.
  void keep(std::string_view name);
  /// Hands the names kept to the sink.
  void give_kept();
  /// The end of the text in [p, end): `end`, or its first Ctrl-Z, which ends the part.
  const char* text_end(const char* p, const char* end);

  PartScan& part_;
  NameSink& rest_;
  Classify classify_;
  bool agreed_;
  bool in_record_[2] = {false, true};
  LineRules line_[2];       // the line begun, each way
  bool line_open_ = false;  // a line is begun
  bool line_text_ = false;  // the line begun has text
  bool ended_ = false;
  std::unique_ptr<ChunkMasks> masks_;  // of the chunk being scanned
  std::vector<std::uint32_t> events_;  // where it holds tags and stray carriage returns
  bool strays_ = false;                // it holds a stray carriage return
  // Names found by the masks, handed to the sink a batch at a time.
  static constexpr std::size_t kKept = 256;
  std::array<std::string_view, kKept> kept_names_;
  std::size_t kept_ = 0;
  std::array<std::uint64_t, kKept> kept_words_;  // the short names, as words
  std::size_t kept_short_ = 0;
  const char* readable_end_ = nullptr;  // words of eight may be read up to here
};
