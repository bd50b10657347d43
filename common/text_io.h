// Text-mode files, the same on every system: on reading every carriage return is dropped
// and the first Ctrl-Z ends the file; on writing every line feed becomes CR LF.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_stream.h"

/// The character that ends a text file where it stands.
inline constexpr char kEndOfFileMark = '\x1a';

// The text form, written once: the first Ctrl-Z ends the text; on reading, every carriage
// return is dropped; on writing, every line feed is written as CR LF.

/// The size of the text in the `size` bytes at `data`: what comes before the first Ctrl-Z.
/// `ended` is set when there is one.
std::size_t text_size(const char* data, std::size_t size, bool& ended);

/// Drops every carriage return of the `size` bytes at `data`, in place, and returns the
/// new size.
std::size_t drop_carriage_returns(char* data, std::size_t size);

/// Turns `size` raw bytes at `data` into text in place: cuts them at the first Ctrl-Z and
/// drops every carriage return. Returns the new size; `ended` is set when a Ctrl-Z was met.
std::size_t decode_text(char* data, std::size_t size, bool& ended);

/// `text`, the start of a file, without the UTF-8 byte-order mark (EF BB BF) that some
/// editors write there.
inline std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

/// Appends `text` to `out` with every line feed written as CR LF.
void encode_text(std::string_view text, std::string& out);

/// Splits the first line, with its line feed, off `text` and returns it.
std::string_view take_line(std::string_view& text);

/// Reads a text file as whole lines of any length. A line keeps its line feed; the last
/// line of a file that ends without one arrives without it. A reader given a `longest_part`
/// holds no more of a line than that: a longer line is handed out in parts. It asks its
/// source for `chunk_size` bytes at a time. Its text is decoded, or, for a reader whose
/// lines are decoded as they are walked, as stored up to the first Ctrl-Z: carriage
/// returns and all. Its buffer holds a chunk and what is left of the
/// chunk before, and grows to twice its size where that does not fit; a reader given a
/// `line_start` holds room for the start of a line of that many bytes besides a chunk from
/// the first read, so that a file of short lines and a few chunks never grows it.
class TextReader {
 public:
  static constexpr std::size_t kWholeLines = ~std::size_t{0};
  static constexpr std::size_t kChunkSize = 1 << 17;
  enum Form { kDecoded, kAsStored };

  explicit TextReader(ByteSource& source, std::size_t longest_part = kWholeLines,
                      std::size_t chunk_size = kChunkSize, Form form = kDecoded,
                      std::size_t line_start = 0);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// The next stretch of whole lines (at least one), or the next part of a long line. False at
  /// the end of the file or on a read error; reached_end() tells which.
  bool next_block(std::string_view& block);

  /// True when the block last handed out ends inside a line, which the next one goes on:
  /// it is then a part of a long line, with no line feed.
  bool line_goes_on() const { return line_goes_on_; }
  /// True when the reading stopped at the end of the file; false when it stopped on a read
  /// error, with its number in `error`.
  bool reached_end(int& error) const {
    error = error_;
    return !failed_;
  }
  /// True when the text was ended by a Ctrl-Z.
  bool ended_at_mark() const { return marked_; }

 private:
  /// Reads and decodes more bytes behind those held. False when nothing more came.
  bool fill();

  ByteSource& source_;
  std::size_t chunk_size_;
  std::size_t longest_part_;
  Form form_;
  std::size_t line_start_;  // room for a line's start besides a chunk, from the first
  std::vector<char> buffer_;
  std::size_t start_ = 0;  // held text not yet handed out: buffer_[start_, end_)
  std::size_t end_ = 0;
  bool line_goes_on_ = false;
  bool ended_ = false;
  bool marked_ = false;
  bool failed_ = false;
  int error_ = 0;
};

/// Writes text to a file, every line feed as CR LF, buffered. The first error sticks and
/// ends the writing; flush() reports it.
class TextWriter {
 public:
  explicit TextWriter(ByteSink& sink) : sink_(sink) {}

  void write(std::string_view text);
  /// Writes bytes already in the file's form, line ends as CR LF, as they are.
  void write_encoded(std::string_view bytes);
  /// Writes the `count` pieces at `pieces`, in the file's form, one after another, from
  /// where they are: in one call where the sink takes them so.
  void write_encoded_pieces(const std::string_view* pieces, std::size_t count);
  /// Writes out what is held. False on an error, with its number in `error`.
  bool flush(int& error);

 private:
  ByteSink& sink_;
  std::string buffer_;
  bool failed_ = false;
  int error_ = 0;
};
