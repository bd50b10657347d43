/*
 * Searches forwards for the first byte that differs, or backwards for the last that matches, a
 * word at a time, then singly over the fewer than eight bytes left.
 */
#include "common/byte_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
static_assert(std::endian::native == std::endian::little, "byte i of a word is its bits 8i on");

std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

}  // namespace

const char* skip_byte(const char* p, const char* end, char c) {
  for (; end - p >= 8; p += 8)
    if (const std::uint64_t other = not_byte(word_at(p), c); other != 0)
      return p + std::countr_zero(other) / 8;
  while (p < end && *p == c) ++p;
  return p;
}

const char* find_last(const char* begin, const char* end, char c) {
  // Later bytes sit in higher bits, so the highest match is the last: byte 5 sets bit 47, 16 zeros
  // lead it, and (63 - 16) / 8 is 5.
  for (; end - begin >= 8; end -= 8)
    if (const std::uint64_t same = ~not_byte(word_at(end - 8), c) & (kOnes * 0x80); same != 0)
      return end - 8 + (63 - std::countl_zero(same)) / 8;
  while (end > begin)
    if (*--end == c) return end;
  return nullptr;
}
