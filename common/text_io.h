// Text-mode files, the same on every system: on reading every carriage return is dropped
// and the first Ctrl-Z ends the file; on writing every line feed becomes CR LF.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_search.h"
#include "common/byte_stream.h"
#include "common/large_pages.h"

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

/// The lines that a text walk had to decode, where they stay while it lives.
using DecodedLines = std::deque<std::string>;

/// Calls on_line(line, readable) for each line of a text file, in order, from the file's
/// bytes as stored, with no copy of them: `line` is the line's text without its line
/// feed, its bytes read as decode_text() reads them, and `readable` how many bytes from
/// its start may be read, its own and those after them, for a reader that looks at
/// several at once. Most lines are the stored bytes less the carriage return before their
/// line feed; a line with a carriage return elsewhere is decoded into `decoded`. `ended`
/// is set when a Ctrl-Z ended the text. `on_line` is taken by value and given back, so
/// that a walker that keeps counts of its own holds them in registers, not behind a
/// reference that each of its stores might change.
///
/// The walk of a library's lines takes the most of Vetrik's time: the line feeds and
/// carriage returns are found 32 bytes at a time, not a call for each line. A window is
/// taken only where the byte after it lies in the text too, for it tells whether a
/// carriage return at the window's last place stands just before a line feed. Where the
/// last window with a line feed held no carriage return, the next 64 bytes are tried as a
/// block, told plain, with neither a carriage return nor a Ctrl-Z, by one test. Measure
/// before changing.
template <class OnLine>
OnLine for_each_text_line(std::string_view bytes, DecodedLines& decoded, bool& ended,
                          OnLine on_line);

/// `text`, the start of a file, without the UTF-8 byte-order mark (EF BB BF) that some
/// editors write there.
inline std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

/// Appends `text` to `out` with every line feed written as CR LF.
void encode_text(std::string_view text, std::string& out);

/// The size in the file's form of `line`, a line without its line feed, and its line end.
inline std::size_t encoded_line_size(std::string_view line) { return line.size() + 2; }

/// Writes `line`, which holds no line feed, and a line end at `to`, in the file's form;
/// returns their end.
inline char* encode_line_at(std::string_view line, char* to) {
  copy_bytes(line.data(), line.size(), to);
  to += line.size();
  *to++ = '\r';
  *to++ = '\n';
  return to;
}

/// Splits the first line, with its line feed, off `text` and returns it.
std::string_view take_line(std::string_view& text);

/// All the bytes of a source, as they are, read into memory: a pipe's too, whose size is
/// known only at its end.
class WholeBytes {
 public:
  /// Reads what `source` gives up to its end. False on a read error, with its number in
  /// `error`.
  bool read(ByteSource& source, int& error);
  std::string_view view() const { return {data_.data(), size_}; }
  /// Gives the memory back now.
  void release() {
    data_ = LargeBytes();
    size_ = 0;
  }

 private:
  LargeBytes data_;
  std::size_t size_ = 0;
};

/// Reads a text file as whole lines of any length. A line keeps its line feed; the last
/// line of a file that ends without one arrives without it. A reader given a `longest_part`
/// holds no more of a line than that: a longer line is handed out in parts. It asks its
/// source for `chunk_size` bytes at a time. Its text is decoded, or, for a reader that
/// walks it with for_each_text_line(), which decodes each line, as stored up to the first
/// Ctrl-Z: carriage returns and all. Its buffer holds a chunk and what is left of the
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
  /// A reader that reads into `room`, kept by the caller for the readers of a thread one
  /// after another: a buffer made anew is zeroed and its pages first touched each time.
  TextReader(ByteSource& source, std::vector<char>& room, std::size_t longest_part,
             std::size_t chunk_size = kChunkSize);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// The next run of whole lines (at least one), or the next part of a long line. False at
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
  std::vector<char> own_buffer_;
  std::vector<char>& buffer_;  // own_buffer_, or the caller's
  std::size_t start_ = 0;      // held text not yet handed out: buffer_[start_, end_)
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

namespace text_io_detail {

/// The walk of for_each_text_line(), its state kept in one local: the walker, held by
/// value, and where the walk stands.
template <class OnLine>
struct LineWalk {
  OnLine on_line;
  DecodedLines& decoded;
  const char* line;  // where the line being walked starts
  const char* end;
  // Whether a carriage return stands in the line being walked other than just before its
  // line feed or at the end of the text: that line is decoded. A last line of nothing but
  // carriage returns is then no line at all.
  bool stray_return = false;
  // 1 when the line that goes on into the next window holds a stray carriage return: it
  // counts as one at that window's first place.
  std::uint32_t carried = 0;

  /// Takes the line that ends at `to`, its line feed or the end, as it is stored.
  void take_plain(const char* to) {
    auto size = static_cast<std::size_t>(to - line);
    if (size != 0 && line[size - 1] == '\r') --size;
    on_line(std::string_view(line, size), static_cast<std::size_t>(end - line));
    line = to + 1;
  }
  /// Takes the line that ends at `to`, decoded where it holds a stray carriage return.
  void take(const char* to) {
    if (!stray_return) return take_plain(to);
    const char* const from = line;
    std::string& text = decoded.emplace_back(from, static_cast<std::size_t>(to - from));
    text.resize(drop_carriage_returns(text.data(), text.size()));
    if (to != end || !text.empty()) on_line(std::string_view(text), text.size());
    stray_return = false;
    line = to + 1;
  }
  /// Takes the lines of the window at `step` that holds strays, `breaks` its line feeds.
  void take_strays(const char* step, std::uint32_t breaks, std::uint32_t strays) {
    for (; breaks != 0; breaks &= breaks - 1) {
      // The strays up to this line feed are its line's (all of them at the last place).
      const int at = std::countr_zero(breaks);
      const std::uint32_t up_to_here = (std::uint32_t{2} << at) - 1;
      stray_return = (strays & up_to_here) != 0;
      strays &= ~up_to_here;
      take(step + at);
    }
    carried = strays != 0 ? 1 : 0;
  }
  /// Walks the text 32 or 64 bytes at a time, as far as that can go: returns where the
  /// rest is to be walked byte by byte.
  const char* walk_windows() {
    const char* step = line;
    // Whether the last window with a line feed held no carriage return, and none was
    // carried out of it: the next 64 bytes are then tried as one block.
    bool try_block = true;
    for (std::size_t width = 32; end - step > 32; step += width) {
      std::uint64_t plain_breaks;  // the line feeds of a window or block of plain lines
      // A block with neither a carriage return nor a Ctrl-Z holds plain lines only, told
      // with one test for both, where a window takes one for each and one for the byte
      // after it.
      if (try_block && end - step > 64 && !Window64(step).holds_either('\r', kEndOfFileMark)) {
        plain_breaks = Window64(step).where('\n');
        width = 64;
      } else {
        width = 32;
        const Window32 window(step);
        if (window.where(kEndOfFileMark) != 0) break;  // the text ends in it: byte by byte
        const std::uint32_t breaks = window.where('\n');
        const std::uint32_t before_break =
            (breaks >> 1) | (static_cast<std::uint32_t>(step[32] == '\n') << 31);
        const std::uint32_t returns = window.where('\r');
        const std::uint32_t strays = (returns & ~before_break) | carried;
        if (strays != 0) {
          try_block = false;
          take_strays(step, breaks, strays);
          continue;
        }
        if (breaks != 0) try_block = returns == 0;
        plain_breaks = breaks;
      }
      for (; plain_breaks != 0; plain_breaks &= plain_breaks - 1)
        take_plain(step + std::countr_zero(plain_breaks));
    }
    return step;
  }
  /// Walks the rest from `step` on byte by byte, to the end of the text or its first
  /// Ctrl-Z (which sets `ended`).
  void walk_rest(const char* step, bool& ended) {
    stray_return = carried != 0;
    end = step + text_size(step, static_cast<std::size_t>(end - step), ended);
    for (const char* at = step; at < end; ++at) {
      if (*at == '\r' && at + 1 != end && at[1] != '\n') stray_return = true;
      if (*at == '\n') take(at);
    }
    const bool last_is_one_return = !stray_return && end - line == 1 && *line == '\r';
    if (line != end && !last_is_one_return) take(end);
  }
};

}  // namespace text_io_detail

template <class OnLine>
OnLine for_each_text_line(std::string_view bytes, DecodedLines& decoded, bool& ended,
                          OnLine walker) {
  // The walker is copied into the walk, a local, and given back as a copy: the walker
  // passed lies where the caller put it, in memory, and a local returned by name would lie
  // where the caller takes it.
  text_io_detail::LineWalk<OnLine> walk{walker, decoded, bytes.data(), bytes.data() + bytes.size()};
  walk.walk_rest(walk.walk_windows(), ended);
  return OnLine(walk.on_line);
}
