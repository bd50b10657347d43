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

#include "common/byte_masks.h"
#include "common/byte_search.h"
#include "common/byte_stream.h"
#include "common/large_pages.h"

// A function made part of its caller wherever it is called, by the compilers that can be
// told so: for a walker's call for each line, which a walk over the masks makes in two
// places.
#if defined(__GNUC__)
#define TEXT_WALKER_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define TEXT_WALKER_INLINE __forceinline
#else
#define TEXT_WALKER_INLINE inline
#endif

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
/// feed, its bytes read as decode_text() reads them, and `readable` how many bytes may be
/// read from its start (its own and those after it). Most lines are the stored bytes less the
/// carriage return before their line feed; a line with a carriage return elsewhere is
/// decoded into `decoded`. `ended` is set when a Ctrl-Z ended the text. `on_line` is taken
/// by value and given back, so that a walker that keeps counts of its own holds them in
/// registers, not behind a reference that each of its stores might change.
///
/// The walk of a library's lines takes the most of Vetrik's time: the line feeds and
/// carriage returns are found by the masks of the bytes (byte_masks.h), a chunk at a time,
/// not a call for each line.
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
  const char* line;       // where the line being walked starts
  const char* bytes_end;  // of the bytes walked: all before it may be read
  // Whether a carriage return stands in the line being walked other than just before its
  // line feed or at the end of the text: that line is decoded.
  bool stray = false;
  /// Takes the line that ends at `to`, its line feed or the end of the text.
  void take(const char* to, bool at_end) {
    const char* const from = line;
    line = to + 1;
    if (!stray) {
      auto size = static_cast<std::size_t>(to - from);
      if (size != 0 && from[size - 1] == '\r') --size;
      if (at_end && size == 0) return;  // a last line of one carriage return is no line
      on_line(std::string_view(from, size), static_cast<std::size_t>(bytes_end - from));
      return;
    }
    stray = false;
    std::string& text = decoded.emplace_back(from, static_cast<std::size_t>(to - from));
    text.resize(drop_carriage_returns(text.data(), text.size()));
    if (!at_end || !text.empty()) on_line(std::string_view(text), text.size());
  }
  /// Walks the lines of the chunk of `size` bytes at `p`, which the text goes on after
  /// where `more`; the line that goes on past it is left begun.
  void walk_chunk(const char* p, std::size_t size, const ChunkMasks& m, bool more) {
    // The carriage returns that stand neither just before a line feed nor last in the
    // text: the byte after the chunk's last one is looked at.
    const std::size_t runs = (size + 63) / 64;
    std::uint64_t strays[kChunkBytes / 64 + 1];
    for (std::size_t k = 0; k < runs; ++k)
      strays[k] = m.returns[k] & ~(m.feeds[k] >> 1 | m.feeds[k + 1] << 63);
    const std::size_t last = (size - 1) % 64;
    const bool followed = more ? p[size] == '\n' : true;  // the end of the text
    strays[runs - 1] &= ~(std::uint64_t{followed} << last);
    std::uint64_t any_stray = 0;
    for (std::size_t k = 0; k < runs; ++k) any_stray |= strays[k];
    if (any_stray == 0 && !stray) {
      // Most chunks: every line is its stored bytes, less the return before its feed.
      for (std::size_t k = 0; k < runs; ++k) {
        const std::size_t in_run = size - k * 64;
        std::uint64_t feeds = m.feeds[k] & (in_run >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << in_run) - 1);
        for (; feeds != 0; feeds &= feeds - 1) take(p + k * 64 + std::countr_zero(feeds), false);
      }
      return;
    }
    for (std::size_t k = 0; k < runs; ++k) {
      // The masks may hold bytes past the text, cut short by a Ctrl-Z.
      const std::size_t in_run = size - k * 64;
      const std::uint64_t within = in_run >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << in_run) - 1;
      std::uint64_t feeds = m.feeds[k] & within;
      std::uint64_t stray_bits = any_stray != 0 ? strays[k] & within : 0;
      while (feeds != 0) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(feeds));
        const std::uint64_t up_to = bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1;
        stray |= (stray_bits & up_to) != 0;
        stray_bits &= ~up_to;
        take(p + k * 64 + bit, false);
        feeds &= feeds - 1;
      }
      stray |= stray_bits != 0;
    }
  }
  /// Walks `bytes`, to the end of its text or its first Ctrl-Z (which sets `ended`).
  void walk(std::string_view bytes, bool& ended) {
    const auto masks_of_chunk = std::make_unique<ChunkMasks>();
    const Classify classify = chosen_classify();
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
      std::size_t size = std::min(static_cast<std::size_t>(end - p), kChunkBytes);
      if (classify(p, size, nullptr, *masks_of_chunk)) {
        if (const void* mark = std::memchr(p, kEndOfFileMark, size); mark != nullptr) {
          size = static_cast<std::size_t>(static_cast<const char*>(mark) - p);
          end = p + size;
          ended = true;
        }
      }
      if (size != 0) walk_chunk(p, size, *masks_of_chunk, p + size < end);
      p += size;
    }
    if (line < end) take(end, true);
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
  walk.walk(bytes, ended);
  return OnLine(walk.on_line);
}
