// Fast searches over byte ranges, sixteen bytes a step where the processor has SSE2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

/// The first byte in [p, end) that is `a` or `b`, or null.
const char* find_either(const char* p, const char* end, char a, char b);

/// A search for three 3-byte patterns that all begin with the same byte.
class TripleSearch {
 public:
  /// The patterns are kept by address: string literals, or arrays that outlive the search.
  TripleSearch(const char (&pattern_a)[4], const char (&pattern_b)[4], const char (&pattern_c)[4]);
  /// Marks where a whole pattern starts in the `size` bytes at `p`: bit i % 64 of
  /// bits[i / 64] for place i. `bits` holds a word for every 64 places, the last one too.
  /// Marks too which words of `bits` hold a mark: bit w % 64 of words[w / 64] for word w;
  /// `words` holds a word for every 4096 places, the last one too.
  void mark(const char* p, std::size_t size, std::uint64_t* bits, std::uint64_t* words) const;

 private:
  const char (&pattern_a_)[4];
  const char (&pattern_b_)[4];
  const char (&pattern_c_)[4];
  // By the low four bits of a second byte, the second and third byte of the pattern that
  // has it; usable when the patterns' second bytes differ there and are below 0x80.
  alignas(16) char second_[16];
  alignas(16) char third_[16];
  bool tabled_ = true;
};

/// The bits of the places below `n` in a word of 64; all when `n` is 64 or more. With no
/// branch: the place is anywhere.
inline std::uint64_t bits_below(std::size_t n) {
  const std::uint64_t in_word = std::uint64_t{0} - static_cast<std::uint64_t>(n < 64);
  return ~((~std::uint64_t{0} << (n & 63)) & in_word);
}

/// Copies the `size` bytes at `from` to `to`, which do not overlap; no byte outside the two
/// ranges is read or written. Inline, for the short lines of a text, as Vetrik copies each
/// entry it keeps: a line of up to 64 bytes takes the loads and stores of its size class,
/// with no call (a call to memcpy costs its jump through the library's table and its own
/// dispatch on the size). Measure before changing.
inline void copy_bytes(const char* from, std::size_t size, char* to) {
#if defined(__SSE2__) || defined(_M_X64)
  constexpr std::size_t kLongestInline = 64;
#else
  constexpr std::size_t kLongestInline = 16;
#endif
  if (size > kLongestInline) {
    std::memcpy(to, from, size);
    return;
  }
#if defined(__SSE2__) || defined(_M_X64)
  const auto load = [](const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const auto store = [](char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  if (size > 32) {
    // The first 32 bytes and the last 32, which overlap where the size is under 64.
    const __m128i a = load(from), b = load(from + 16), c = load(from + size - 32),
                  d = load(from + size - 16);
    store(to, a);
    store(to + 16, b);
    store(to + size - 32, c);
    store(to + size - 16, d);
    return;
  }
  if (size >= 16) {
    const __m128i a = load(from), b = load(from + size - 16);
    store(to, a);
    store(to + size - 16, b);
    return;
  }
#endif
  // The first and the last 8 or 4 bytes, which overlap below twice that; or each byte.
  if (size >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + size - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + size - 8, &b, 8);
  } else if (size >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + size - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + size - 4, &b, 4);
  } else if (size != 0) {
    to[0] = from[0];
    to[size - 1] = from[size - 1];
    to[size / 2] = from[size / 2];
  }
}

/// The last byte in [begin, end) that is `c`, or null.
const char* find_last(const char* begin, const char* end, char c);

/// 64 bytes held to be compared with a character, or tested for either of two.
class Window64 {
 public:
  /// The 64 bytes at `p`, which must all be readable.
  explicit Window64(const char* p) {
#if defined(__SSE2__) || defined(_M_X64)
    for (int i = 0; i < 4; ++i) part_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i);
#else
    std::memcpy(bytes_, p, 64);
#endif
  }

  /// Bit i set when byte i is `c`.
  std::uint64_t where(char c) const {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i v = _mm_set1_epi8(c);
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
      bits |= static_cast<std::uint64_t>(
                  static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part_[i], v))))
              << (16 * i);
    return bits;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(bytes_[i] == c) << i;
    return bits;
#endif
  }

  /// True when a byte is `a` or `b`: one test for the 64.
  bool holds_either(char a, char b) const {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    __m128i hits = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i)
      hits = _mm_or_si128(hits,
                          _mm_or_si128(_mm_cmpeq_epi8(part_[i], va), _mm_cmpeq_epi8(part_[i], vb)));
    return _mm_movemask_epi8(hits) != 0;
#else
    for (char byte : bytes_)
      if (byte == a || byte == b) return true;
    return false;
#endif
  }

 private:
#if defined(__SSE2__) || defined(_M_X64)
  __m128i part_[4];
#else
  char bytes_[64];
#endif
};

/// 32 bytes held to be compared with one character after another: bit i of what `where`
/// gives is set when byte i is that character. Inline, for the few bytes around a find.
class Window32 {
 public:
  /// The 32 bytes at `p`, which must all be readable.
  explicit Window32(const char* p) {
#if defined(__SSE2__) || defined(_M_X64)
    lo_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    hi_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
#else
    std::memcpy(bytes_, p, 32);
#endif
  }

  std::uint32_t where(char c) const {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i v = _mm_set1_epi8(c);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo_, v))) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi_, v))) << 16;
#else
    std::uint32_t bits = 0;
    for (int i = 0; i < 32; ++i) bits |= static_cast<std::uint32_t>(bytes_[i] == c) << i;
    return bits;
#endif
  }

 private:
#if defined(__SSE2__) || defined(_M_X64)
  __m128i lo_, hi_;
#else
  char bytes_[32];
#endif
};
