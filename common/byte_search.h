// Searches over byte ranges and a copy for short lines, in plain C++ for every system: eight
// bytes a step, as words, where a run may be long. What goes faster on an instruction set
// of its own is a kernel of byte_masks.h.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

/// The first byte in [p, end) that is not `c`, or `end`.
const char* skip_byte(const char* p, const char* end, char c);

/// The last byte in [begin, end) that is `c`, or null.
const char* find_last(const char* begin, const char* end, char c);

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
