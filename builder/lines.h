// Vetrik's walk over the lines of its library, as stored, and the copy of the lines it
// keeps into the local file: the tool's hot loop.
//
//   for_each_text_line()   the lines of a text, each as decode_text() reads it, most with
//                          no copy: the line feeds and carriage returns of a chunk at a
//                          time found by the masks of the one kernel (byte_masks.h), by
//                          the walk of line_walk.h
//   lines_of_part()        part k of n of a text, its whole lines, by the cut of parts.h
//   copy_bytes(),          a short line copied in the loads and stores of its size class,
//   encode_line_at()       and a line with its CR LF
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "builder/line_walk.h"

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
