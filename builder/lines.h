// Vetrik's walk over the lines of its library, as stored, and the copy of the lines it
// keeps into the local file: the tool's hot loop.
//
//   for_each_text_line()   the lines of a text, each as decode_text() reads it, most with
//                          no copy: the line feeds and carriage returns of a chunk at a
//                          time found by the masks of the one kernel (byte_masks.h)
//   lines_of_part()        part k of n of a text, its whole lines, by the cut of parts.h
//   copy_bytes(),          a short line copied in the loads and stores of its size class,
//   encode_line_at()       and a line with its CR LF
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/byte_masks.h"
#include "common/text_io.h"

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

/// Part `k` of `parts` of `text`, its whole lines.
std::string_view lines_of_part(std::string_view text, std::size_t parts, std::size_t k);

/// Copies the `size` bytes at `from` to `to`, which do not overlap; no byte outside the two
/// ranges is read or written. Inline, for the short lines of a text, as Vetrik copies each
/// entry it keeps: a line of up to 64 bytes takes the loads and stores of its size class,
/// copies of fixed size that the compiler makes a few moves of registers, with no call (a
/// call to memcpy costs its jump through the library's table and its own dispatch on the
/// size). Measure before changing.
inline void copy_bytes(const char* from, std::size_t size, char* to) {
  // The first and the last bytes of the size class, which overlap below its top.
  const auto ends = [&](auto width_of) {
    constexpr std::size_t width = decltype(width_of)::value;
    char first[width], last[width];
    std::memcpy(first, from, width);
    std::memcpy(last, from + size - width, width);
    std::memcpy(to, first, width);
    std::memcpy(to + size - width, last, width);
  };
  if (size > 64) {
    std::memcpy(to, from, size);
  } else if (size > 32) {
    // As two of 16 at each end: GCC keeps a buffer of 32 on the stack, and stores it there.
    char first[16], second[16], before_last[16], last[16];
    std::memcpy(first, from, 16);
    std::memcpy(second, from + 16, 16);
    std::memcpy(before_last, from + size - 32, 16);
    std::memcpy(last, from + size - 16, 16);
    std::memcpy(to, first, 16);
    std::memcpy(to + 16, second, 16);
    std::memcpy(to + size - 32, before_last, 16);
    std::memcpy(to + size - 16, last, 16);
  } else if (size >= 16) {
    ends(std::integral_constant<std::size_t, 16>{});
  } else if (size >= 8) {
    ends(std::integral_constant<std::size_t, 8>{});
  } else if (size >= 4) {
    ends(std::integral_constant<std::size_t, 4>{});
  } else if (size != 0) {
    to[0] = from[0];
    to[size - 1] = from[size - 1];
    to[size / 2] = from[size / 2];
  }
}

/// Writes `line`, which holds no line feed, and a line end at `to`, in the file's form;
/// returns their end.
inline char* encode_line_at(std::string_view line, char* to) {
  copy_bytes(line.data(), line.size(), to);
  to += line.size();
  *to++ = '\r';
  *to++ = '\n';
  return to;
}

namespace lines_detail {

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
    const std::size_t words = (size + 63) / 64;
    std::uint64_t strays[kChunkBytes / 64 + 1];
    for (std::size_t k = 0; k < words; ++k)
      strays[k] = m.returns[k] & ~(m.feeds[k] >> 1 | m.feeds[k + 1] << 63);
    const std::size_t last = (size - 1) % 64;
    const bool followed = more ? p[size] == '\n' : true;  // the end of the text
    strays[words - 1] &= ~(std::uint64_t{followed} << last);
    std::uint64_t any_stray = 0;
    for (std::size_t k = 0; k < words; ++k) any_stray |= strays[k];
    if (any_stray == 0 && !stray) {
      // Most chunks: every line is its stored bytes, less the return before its feed.
      for (std::size_t k = 0; k < words; ++k) {
        const std::size_t in_word = size - k * 64;
        std::uint64_t feeds =
            m.feeds[k] & (in_word >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << in_word) - 1);
        for (; feeds != 0; feeds &= feeds - 1) take(p + k * 64 + std::countr_zero(feeds), false);
      }
      return;
    }
    for (std::size_t k = 0; k < words; ++k) {
      // The masks may hold bytes past the text, cut short by a Ctrl-Z.
      const std::size_t in_word = size - k * 64;
      const std::uint64_t within =
          in_word >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << in_word) - 1;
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

}  // namespace lines_detail

template <class OnLine>
OnLine for_each_text_line(std::string_view bytes, DecodedLines& decoded, bool& ended,
                          OnLine walker) {
  // The walker is copied into the walk, a local, and given back as a copy: the walker
  // passed lies where the caller put it, in memory, and a local returned by name would lie
  // where the caller takes it.
  lines_detail::LineWalk<OnLine> walk{walker, decoded, bytes.data(), bytes.data() + bytes.size()};
  walk.walk(bytes, ended);
  return OnLine(walk.on_line);
}
