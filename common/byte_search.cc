#include "common/byte_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>

// SSE2 is part of every x86-64 processor; AVX2, twice as wide, is chosen at run time where
// the compiler can build for it.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BYTE_SEARCH_SSE2 1
#endif
#if defined(BYTE_SEARCH_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define BYTE_SEARCH_AVX2 1
#endif

namespace {

bool matches(const char* p, const char (&pattern)[4]) {
  return p[0] == pattern[0] && p[1] == pattern[1] && p[2] == pattern[2];
}

const char* find_either_scalar(const char* p, const char* end, char a, char b) {
  for (; p < end; ++p)
    if (*p == a || *p == b) return p;
  return nullptr;
}

const char* find_triple_scalar(const char* p, const char* end, const char (&pattern_a)[4],
                               const char (&pattern_b)[4], const char (&pattern_c)[4]) {
  for (; end - p >= 3; ++p)
    if (matches(p, pattern_a) || matches(p, pattern_b) || matches(p, pattern_c)) return p;
  return nullptr;
}

#ifdef BYTE_SEARCH_SSE2
const char* find_either_sse2(const char* p, const char* end, char a, char b) {
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    if (mask != 0) return p + std::countr_zero(mask);
  }
  return find_either_scalar(p, end, a, b);
}

const char* find_triple_sse2(const char* p, const char* end, const char (&pattern_a)[4],
                             const char (&pattern_b)[4], const char (&pattern_c)[4]) {
  const __m128i first = _mm_set1_epi8(pattern_a[0]);
  const __m128i a1 = _mm_set1_epi8(pattern_a[1]), a2 = _mm_set1_epi8(pattern_a[2]);
  const __m128i b1 = _mm_set1_epi8(pattern_b[1]), b2 = _mm_set1_epi8(pattern_b[2]);
  const __m128i c1 = _mm_set1_epi8(pattern_c[1]), c2 = _mm_set1_epi8(pattern_c[2]);
  for (; end - p >= 18; p += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    __m128i rest =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v1, a1), _mm_cmpeq_epi8(v2, a2)),
                                  _mm_and_si128(_mm_cmpeq_epi8(v1, b1), _mm_cmpeq_epi8(v2, b2))),
                     _mm_and_si128(_mm_cmpeq_epi8(v1, c1), _mm_cmpeq_epi8(v2, c2)));
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v0, first), rest)));
    if (mask != 0) return p + std::countr_zero(mask);
  }
  return find_triple_scalar(p, end, pattern_a, pattern_b, pattern_c);
}
#endif

#ifdef BYTE_SEARCH_AVX2
// Built for AVX2 whatever the compiler is told, and chosen at run time where it is there.
#define BYTE_SEARCH_AVX2_TARGET __attribute__((target("avx2")))

BYTE_SEARCH_AVX2_TARGET const char* find_either_avx2(const char* p, const char* end, char a,
                                                     char b) {
  const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b);
  // Most files hold neither byte: 64 bytes a step, with one test.
  for (; end - p >= 64; p += 64) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i hits =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(lo, va), _mm256_cmpeq_epi8(lo, vb)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(hi, va), _mm256_cmpeq_epi8(hi, vb)));
    if (!_mm256_testz_si256(hits, hits)) break;
  }
  for (; end - p >= 32; p += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    unsigned mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, va), _mm256_cmpeq_epi8(v, vb))));
    if (mask != 0) return p + std::countr_zero(mask);
  }
  return find_either_sse2(p, end, a, b);
}

/// Where, of the 32 bytes at `at`, a pattern starts, as the tables give them.
__attribute__((target("avx2"))) inline __m256i triples_at_avx2(const char* at, __m256i first,
                                                               __m256i second, __m256i third) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
  const __m256i ok1 = _mm256_cmpeq_epi8(v1, _mm256_shuffle_epi8(second, v1));
  const __m256i ok2 = _mm256_cmpeq_epi8(v2, _mm256_shuffle_epi8(third, v1));
  return _mm256_and_si256(_mm256_cmpeq_epi8(v0, first), _mm256_and_si256(ok1, ok2));
}

/// Marks the matches at the first `steps` * 64 places from `p`, as the tables tell, and
/// which of their words hold one, as TripleSearch::mark() does; the bytes up to 2 past
/// those places are read.
BYTE_SEARCH_AVX2_TARGET void mark_triples_avx2(const char* p, std::size_t steps,
                                               std::uint64_t* bits, std::uint64_t* words,
                                               char first_byte, const char* second_bytes,
                                               const char* third_bytes) {
  // The byte after the first tells which pattern it can be; one lookup each gives the
  // second and third byte that pattern needs, so a match costs three comparisons.
  const __m256i first = _mm256_set1_epi8(first_byte);
  const __m256i second =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(second_bytes)));
  const __m256i third =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(third_bytes)));
  std::uint64_t group = 0;  // which of the last 64 words hold a mark
  for (std::size_t i = 0; i < steps; ++i, p += 64) {
    const __m256i lo = triples_at_avx2(p, first, second, third);
    const __m256i hi = triples_at_avx2(p + 32, first, second, third);
    const std::uint64_t word =
        static_cast<unsigned>(_mm256_movemask_epi8(lo)) |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hi))) << 32;
    bits[i] = word;
    group |= static_cast<std::uint64_t>(word != 0) << (i % 64);
    if (i % 64 == 63) {
      words[i / 64] = group;
      group = 0;
    }
  }
  if (steps % 64 != 0) words[steps / 64] = group;
}

/// The last byte in [begin, end) that is `c`, or null: 64 bytes a step from the end, with
/// one test, while they are there; the rest as find_last() takes it.
BYTE_SEARCH_AVX2_TARGET const char* find_last_avx2(const char* begin, const char* end, char c) {
  const __m256i vc = _mm256_set1_epi8(c);
  for (; end - begin >= 64; end -= 64) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 64));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32));
    const __m256i hits_lo = _mm256_cmpeq_epi8(lo, vc), hits_hi = _mm256_cmpeq_epi8(hi, vc);
    const __m256i hits = _mm256_or_si256(hits_lo, hits_hi);
    if (_mm256_testz_si256(hits, hits)) continue;
    const std::uint64_t mask =
        static_cast<unsigned>(_mm256_movemask_epi8(hits_lo)) |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hits_hi))) << 32;
    return end - 1 - std::countl_zero(mask);
  }
  return nullptr;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

/// The first place in [p, end) where a pattern starts, or null.
const char* find_triple_any(const char* p, const char* end, const char (&pattern_a)[4],
                            const char (&pattern_b)[4], const char (&pattern_c)[4]) {
#if defined(BYTE_SEARCH_SSE2)
  return find_triple_sse2(p, end, pattern_a, pattern_b, pattern_c);
#else
  return find_triple_scalar(p, end, pattern_a, pattern_b, pattern_c);
#endif
}

}  // namespace

const char* find_either(const char* p, const char* end, char a, char b) {
#if defined(BYTE_SEARCH_AVX2)
  if (kHasAvx2) return find_either_avx2(p, end, a, b);
#endif
#if defined(BYTE_SEARCH_SSE2)
  return find_either_sse2(p, end, a, b);
#else
  return find_either_scalar(p, end, a, b);
#endif
}

TripleSearch::TripleSearch(const char (&pattern_a)[4], const char (&pattern_b)[4],
                           const char (&pattern_c)[4])
    : pattern_a_(pattern_a), pattern_b_(pattern_b), pattern_c_(pattern_c) {
  // A slot no pattern uses holds a byte whose low bits differ from its index, which no
  // byte looked up there can equal.
  for (int i = 0; i < 16; ++i) second_[i] = third_[i] = static_cast<char>(i ^ 1);
  for (const char* pattern : {pattern_a, pattern_b, pattern_c}) {
    const auto second = static_cast<unsigned char>(pattern[1]);
    const int slot = second & 15;
    // A lookup gives 0 for a byte with its top bit set, so such a byte cannot be told;
    // nor can two patterns whose second bytes share their low bits.
    if (second >= 0x80 || second_[slot] != static_cast<char>(slot ^ 1)) tabled_ = false;
    second_[slot] = pattern[1];
    third_[slot] = pattern[2];
  }
}

void TripleSearch::mark(const char* p, std::size_t size, std::uint64_t* bits,
                        std::uint64_t* words) const {
  std::size_t done = 0;  // places marked so far, a multiple of 64
  std::fill(words, words + (size + 4095) / 4096, 0);
#if defined(BYTE_SEARCH_AVX2)
  // 64 places a step, while the bytes a step reads are all there.
  if (kHasAvx2 && tabled_ && size >= 66) {
    const std::size_t steps = (size - 2) / 64;
    mark_triples_avx2(p, steps, bits, words, pattern_a_[0], second_, third_);
    done = steps * 64;
  }
#endif
  for (std::size_t word = done / 64; word * 64 < size; ++word) bits[word] = 0;
  const char* const end = p + size;
  for (const char* at = p + done;
       (at = find_triple_any(at, end, pattern_a_, pattern_b_, pattern_c_)); ++at) {
    const auto place = static_cast<std::size_t>(at - p);
    bits[place / 64] |= std::uint64_t{1} << (place % 64);
    words[place / 4096] |= std::uint64_t{1} << (place / 64 % 64);
  }
}

const char* find_last(const char* begin, const char* end, char c) {
#if defined(BYTE_SEARCH_AVX2)
  // A long line is searched through for its end: 64 bytes a step where the processor
  // takes them.
  if (kHasAvx2 && end - begin >= 64) {
    if (const char* found = find_last_avx2(begin, end, c)) return found;
    end = begin + (end - begin) % 64;
  }
#endif
#ifdef BYTE_SEARCH_SSE2
  const __m128i vc = _mm_set1_epi8(c);
  for (; end - begin >= 16; end -= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vc)));
    if (mask != 0) return end - 16 + (31 - std::countl_zero(mask));
  }
#endif
  while (end > begin)
    if (*--end == c) return end;
  return nullptr;
}
