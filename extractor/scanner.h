// The design-file scanner: finds the "{Pt ", "{V " and "{IPT " records in brace-structured
// text and cuts the pin-type names out of them. Nothing else in the file is looked at.
//
// The rules are read by four paths, each for the lines it is fastest on, all held by the
// tests and the fuzz target to the plain rules of extractor/plain_scanner.h:
//
//   a line with no tag                         passed over: only tags are looked for
//   a tagged line whose records end within     DesignScanner::scan_near(), from the
//     32 bytes of its tag (a list: 4 windows)    bytes' masks, the most lines of a design
//   another tagged line, held whole            DesignScanner::scan_line()
//   a line that goes on an "{IPT " record      DesignScanner::scan_continuation()
//   a line longer than kLongestHeldLine        LongLine, a byte or a run at a time as the
//                                                line comes, holding what can be a name
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A function made part of its caller wherever it is called, by the compilers that can be
// told so; an ordinary inline function elsewhere.
#if defined(__GNUC__)
#define SCANNER_ALWAYS_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define SCANNER_ALWAYS_INLINE __forceinline
#else
#define SCANNER_ALWAYS_INLINE inline
#endif

/// Where the scanner puts the names it finds.
class NameSink {
 public:
  virtual ~NameSink() = default;
  /// Takes one name, already right-justified; the view is valid only during the call.
  virtual void add(std::string_view name) = 0;
};

/// Names shorter than this are right-justified with spaces.
inline constexpr std::size_t kNameWidth = 3;

/// `name` right-justified to the name width; the spaces are put in `field`.
std::string_view right_justify(std::string_view name, char (&field)[kNameWidth]);

/// Scans a design file given as runs of whole lines. An "{IPT " record may go on in the
/// following lines, so the scanner keeps that state from one run to the next.
class DesignScanner {
 public:
  /// A scanner whose first line goes on an "{IPT " record when `in_record` is set.
  explicit DesignScanner(bool in_record = false) : in_record_(in_record) {}
  /// True when the next line goes on an "{IPT " record.
  bool in_record() const { return in_record_; }

  /// Scans `block`, one or more whole lines (the file's last line may lack its line
  /// break), and hands every name found to `sink`: line by line, the names of a line in
  /// any order.
  void scan(std::string_view block, NameSink& sink);

  /// Scans one line that is not a continuation line, held whole in memory. Returns true
  /// when it opens an "{IPT " record that goes on in the next line.
  static bool scan_line(std::string_view line, NameSink& sink);
  /// Scans the next line of an "{IPT " record. Returns true when the record goes on.
  static bool scan_continuation(std::string_view line, NameSink& sink);

 private:
  /// Scans the line of the tag at `tag`, its first, from the 32 bytes on either side of the
  /// tag; no line of interest starts before `floor`, and the block ends at `end`. Sets
  /// `next` to the next line and returns true, or returns false when those bytes cannot
  /// tell. Made part of scan(), its only caller, whose loop over the tags it is most of:
  /// called, the loop's state goes to memory and back for each tag. Measure before
  /// changing.
  SCANNER_ALWAYS_INLINE bool scan_near(const char* tag, const char* floor, const char* end,
                                       NameSink& sink, const char*& next);

  bool in_record_ = false;  // the next line continues an "{IPT " record
  // Where tags may start in the block scanned, a word for each run of 64 bytes; after
  // them, a bit for each run, which runs hold a mark.
  std::vector<std::uint64_t> tag_marks_;
};

/// A line scanned as its bytes come, by the design-file rules, for a line too long to be
/// held: the full form of the rules for that. Only what can still become a name is held:
/// nothing after the records end, and before a tag only the bytes of a tag begun.
class LongLine {
 public:
  /// A line that goes on an "{IPT " record when `continuation` is set.
  explicit LongLine(bool continuation);
  /// Scans the next bytes of the line; the names they complete go to `sink`.
  void add(std::string_view bytes, NameSink& sink);
  /// Ends the line and hands out the names still open. True when the next line goes on an
  /// "{IPT " record.
  bool end(NameSink& sink);

 private:
  /// Scans one byte of the records.
  void step(char byte, NameSink& sink);
  /// Adds a run of bytes that are none of "{", "}" and " " to the names being taken.
  void take_run(const char* from, const char* to);
  /// Takes the spaces from `from` on, up to `to` at the most, that follow a space just
  /// stepped over: returns where they end.
  const char* take_spaces(const char* from, const char* to);

  enum class Piece { kFirstWithSpaces, kFirst, kRest };
  bool leading_ = true;  // every byte so far was "}"
  bool cut_ = false;     // the records have ended
  bool continuation_;
  bool pin_ = false, via_ = false, list_ = false;  // the tags met, each taken once
  std::string tag_;                                // the bytes of a tag begun, from its "{"
  std::string pin_name_;                           // after "{Pt "
  std::string via_name_;                           // from the last space after "{V "
  std::string piece_;                              // the piece of the list being taken
  Piece piece_kind_ = Piece::kFirstWithSpaces;
  bool in_word_ = false;  // piece_ holds more than spaces
};
