// Searches over byte ranges, in plain C++ for every system: eight bytes a step, as words,
// where a run may be long. What goes faster on an instruction set of its own is a kernel
// of byte_masks.h.
#pragma once

#include <cstddef>
#include <cstdint>

/// The top bit of each byte of `word` that is not `c`, the other bits clear: exact, with
/// no carry between bytes.
inline std::uint64_t not_byte(std::uint64_t word, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (((x & ~(kOnes * 0x80)) + kOnes * 0x7f) | x) & (kOnes * 0x80);
}

/// The first byte in [p, end) that is not `c`, or `end`.
const char* skip_byte(const char* p, const char* end, char c);

/// The last byte in [begin, end) that is `c`, or null.
const char* find_last(const char* begin, const char* end, char c);
