#include "common/byte_masks.h"

#include <cstring>

#include "common/simd.h"
#include "common/text_io.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace {

/// True when a tag of `tags` may start at `at`.
bool starts_tag(const TagStarts& tags, const char* at) {
  const int n = at[1] & 15;
  return at[0] == tags.first && at[1] == tags.second[n] && at[2] == tags.third[n];
}

/// Lists the tag starts of word `k` where they are listed: while the word is at hand, so
/// that the scan need not read the masks again to find them.
inline void list_tags(ChunkMasks& m, std::size_t k, std::size_t& count) {
  if (m.tag_places != nullptr) count = list_places(m.tag_starts[k], k * 64, m.tag_places, count);
}

/// Runs `block(p, k)` on each whole 64 bytes before the last, whose next two bytes may be
/// read, and on a copy of the rest padded with NUL bytes, which no mask holds; zeroes the
/// words after. Lists the tag starts where they are listed.
template <class Block>
bool each_word(const char* p, std::size_t size, ChunkMasks& m, const Block& block) {
  bool marked = false;
  std::uint64_t returns = 0;
  std::size_t at = 0, k = 0, count = 0;
  for (; size - at > 65; at += 64, ++k) {
    marked |= block(p + at, m, k);
    list_tags(m, k, count);
    returns |= m.returns[k];
  }
  alignas(64) char rest[192] = {};
  std::memcpy(rest, p + at, size - at);
  for (std::size_t r = 0; r == 0 || r < size - at; r += 64, ++k) {
    marked |= block(rest + r, m, k);
    list_tags(m, k, count);
    returns |= m.returns[k];
  }
  m.tag_count = count;
  for (; k < ChunkMasks::kWords; ++k)
    m.feeds[k] = m.returns[k] = m.closes[k] = m.spaces[k] = m.tag_starts[k] = 0;
  std::uint64_t strays = 0;
  for (k = 0; k * 64 < size; ++k)
    strays |= m.returns[k] & ~(m.feeds[k] >> 1 | m.feeds[k + 1] << 63);
  m.any_returns = returns != 0;
  m.stray_returns = strays != 0;
  return marked;
}

bool classify_scalar(const char* p, std::size_t size, const TagStarts* starts, ChunkMasks& masks) {
  return each_word(p, size, masks, [starts](const char* at, ChunkMasks& m, std::size_t k) {
    std::uint64_t feeds = 0, returns = 0, closes = 0, spaces = 0, tags = 0;
    bool marked = false;
    for (int i = 0; i < 64; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      feeds |= at[i] == '\n' ? bit : 0;
      returns |= at[i] == '\r' ? bit : 0;
      closes |= starts != nullptr && at[i] == '}' ? bit : 0;
      spaces |= starts != nullptr && at[i] == ' ' ? bit : 0;
      tags |= starts != nullptr && starts_tag(*starts, at + i) ? bit : 0;
      marked |= at[i] == kEndOfFileMark;
    }
    m.feeds[k] = feeds, m.returns[k] = returns, m.closes[k] = closes, m.spaces[k] = spaces;
    m.tag_starts[k] = tags;
    return marked;
  });
}

#if defined(BYTE_MASKS_X86)
bool classify_sse2(const char* p, std::size_t size, const TagStarts* starts, ChunkMasks& masks) {
  // The second and third bytes of each tag, tried in turn: SSE2 has no table lookup.
  char seconds[16], thirds[16];
  int tags_known = 0;
  for (int n = 0; starts != nullptr && n < 16; ++n)
    if (starts->second[n] != '\x80') {
      seconds[tags_known] = starts->second[n];
      thirds[tags_known++] = starts->third[n];
    }
  return each_word(p, size, masks, [&](const char* at, ChunkMasks& m, std::size_t k) {
    const auto load = [](const char* from) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    };
    const auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const auto bits = [](__m128i v, int i) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v)))
             << (16 * i);
    };
    std::uint64_t feeds = 0, returns = 0, closes = 0, spaces = 0, tags = 0;
    __m128i marks = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      const __m128i v = load(at + 16 * i);
      feeds |= bits(eq(v, '\n'), i);
      returns |= bits(eq(v, '\r'), i);
      if (starts != nullptr) {
        spaces |= bits(eq(v, ' '), i);
        closes |= bits(eq(v, '}'), i);
        const __m128i second = load(at + 16 * i + 1), third = load(at + 16 * i + 2);
        __m128i kind = _mm_setzero_si128();
        for (int tag = 0; tag < tags_known; ++tag)
          kind =
              _mm_or_si128(kind, _mm_and_si128(eq(second, seconds[tag]), eq(third, thirds[tag])));
        tags |= bits(_mm_and_si128(eq(v, starts->first), kind), i);
      }
      marks = _mm_or_si128(marks, eq(v, kEndOfFileMark));
    }
    m.feeds[k] = feeds, m.returns[k] = returns, m.closes[k] = closes, m.spaces[k] = spaces;
    m.tag_starts[k] = tags;
    return _mm_movemask_epi8(marks) != 0;
  });
}

// The AVX2 functions start on a 64-byte boundary, and the kernels' loops with them: placed
// 32 bytes off one, the LF scan's kernel loop ran slower for the same instructions.
#if defined(__GNUC__)
#define CLASSIFY_AVX2 BYTE_MASKS_AVX2 __attribute__((aligned(64)))
#else
#define CLASSIFY_AVX2
#endif

/// The second and third bytes that a tag needs, by the low four bits of its second byte,
/// in each lane; and its first byte.
struct TagTables {
  __m256i seconds, thirds, first;
};

CLASSIFY_AVX2 inline __m256i table_avx2(const char (&bytes)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

/// Where 32 bytes, `v`, may start a tag: `second` and `third` are the bytes one and two
/// places on.
CLASSIFY_AVX2 inline __m256i tags_avx2(const TagTables& t, __m256i v, __m256i second,
                                       __m256i third) {
  const __m256i nibbles = _mm256_and_si256(second, _mm256_set1_epi8(15));
  return _mm256_and_si256(
      _mm256_cmpeq_epi8(v, t.first),
      _mm256_and_si256(_mm256_cmpeq_epi8(second, _mm256_shuffle_epi8(t.seconds, nibbles)),
                       _mm256_cmpeq_epi8(third, _mm256_shuffle_epi8(t.thirds, nibbles))));
}

/// The masks of spaces, closing braces and tag starts of the 64 bytes at `at`, whose
/// halves are `lo` and `hi`; the halves one place on are `next`, or where `kReadNext` are
/// read here, where the tags take them: GCC then reads them into each instruction that
/// does, fewer instructions than with them read ahead.
template <bool kReadNext>
CLASSIFY_AVX2 inline void tag_masks_avx2(const TagTables& tables, const char* at, __m256i lo,
                                         __m256i hi, const __m256i (&next)[2], ChunkMasks& m,
                                         std::size_t k) {
  m.spaces[k] = bits_avx2(eq_avx2(lo, ' '), eq_avx2(hi, ' '));
  m.closes[k] = bits_avx2(eq_avx2(lo, '}'), eq_avx2(hi, '}'));
  m.tag_starts[k] = bits_avx2(
      tags_avx2(tables, lo, kReadNext ? load_avx2(at + 1) : next[0], load_avx2(at + 2)),
      tags_avx2(tables, hi, kReadNext ? load_avx2(at + 33) : next[1], load_avx2(at + 34)));
}

/// What a kernel makes of a chunk's carriage returns, from what the chunk before held.
enum class Returns {
  kNone,        // none before: whether any is here
  kAtLineEnds,  // all before a line feed: whether one stands elsewhere
  kEverywhere,  // some elsewhere: their mask
};

/// The masks of the 64 bytes at `at`, 32 at a time, where `tags` (else those a walk of
/// lines reads: no closing braces nor tags); the next two bytes are read. Its carriage
/// returns are added to `returns`, and those followed by no line feed to `strays` (where
/// `kReturns` asks for more than whether there is any), its Ctrl-Z bytes to `marks`.
template <bool kTags, Returns kReturns>
CLASSIFY_AVX2 inline void block_avx2(const char* at, const TagTables& tables, ChunkMasks& m,
                                     std::size_t k, __m256i& returns, __m256i& strays,
                                     __m256i& marks) {
  const __m256i lo = load_avx2(at), hi = load_avx2(at + 32);
  m.feeds[k] = bits_avx2(eq_avx2(lo, '\n'), eq_avx2(hi, '\n'));
  const __m256i returns_lo = eq_avx2(lo, '\r'), returns_hi = eq_avx2(hi, '\r');
  if constexpr (kReturns == Returns::kEverywhere) m.returns[k] = bits_avx2(returns_lo, returns_hi);
  returns = _mm256_or_si256(returns, _mm256_or_si256(returns_lo, returns_hi));
  if constexpr (kReturns == Returns::kNone) {
    if constexpr (kTags) tag_masks_avx2<true>(tables, at, lo, hi, {}, m, k);
  } else {
    // The bytes one place on, read once for the returns and the tags: here that is the
    // faster way.
    const __m256i next[2] = {load_avx2(at + 1), load_avx2(at + 33)};
    strays = _mm256_or_si256(
        strays, _mm256_or_si256(_mm256_andnot_si256(eq_avx2(next[0], '\n'), returns_lo),
                                _mm256_andnot_si256(eq_avx2(next[1], '\n'), returns_hi)));
    if constexpr (kTags) tag_masks_avx2<false>(tables, at, lo, hi, next, m, k);
  }
  marks = _mm256_or_si256(
      marks, _mm256_or_si256(eq_avx2(lo, kEndOfFileMark), eq_avx2(hi, kEndOfFileMark)));
}

template <bool kTags, Returns kReturns>
CLASSIFY_AVX2 bool classify_avx2(const char* p, std::size_t size, const TagStarts* starts,
                                 ChunkMasks& m) {
  // The tables are held in registers: the masks' stores might, for all the compiler
  // knows, change them.
  TagTables tables{};
  if constexpr (kTags)
    tables = {table_avx2(starts->second), table_avx2(starts->third),
              _mm256_set1_epi8(starts->first)};
  __m256i returns = _mm256_setzero_si256(), strays = returns, marks = returns;
  std::size_t at = 0, k = 0, count = 0;
  for (; size - at > 65; at += 64, ++k) {
    block_avx2<kTags, kReturns>(p + at, tables, m, k, returns, strays, marks);
    if constexpr (kTags) list_tags(m, k, count);
  }
  alignas(64) char rest[192] = {};
  std::memcpy(rest, p + at, size - at);
  for (std::size_t r = 0; r == 0 || r < size - at; r += 64, ++k) {
    block_avx2<kTags, kReturns>(rest + r, tables, m, k, returns, strays, marks);
    if constexpr (kTags) list_tags(m, k, count);
  }
  m.tag_count = count;
  m.any_returns = !_mm256_testz_si256(returns, returns);
  m.stray_returns = !_mm256_testz_si256(strays, strays);
  for (; k < ChunkMasks::kWords; ++k)
    m.feeds[k] = m.returns[k] = m.closes[k] = m.spaces[k] = m.tag_starts[k] = 0;
  return !_mm256_testz_si256(marks, marks);
}

template <Returns kReturns>
CLASSIFY_AVX2 bool classify_avx2(const char* p, std::size_t size, const TagStarts* starts,
                                 ChunkMasks& m) {
  return starts != nullptr ? classify_avx2<true, kReturns>(p, size, starts, m)
                           : classify_avx2<false, kReturns>(p, size, starts, m);
}

CLASSIFY_AVX2 bool classify_avx2(const char* p, std::size_t size, const TagStarts* starts,
                                 ChunkMasks& m) {
  // A file holds carriage returns at every line end or at none, mostly, and the walks
  // read them by their mask only where one stands elsewhere: the chunk before tells what
  // this one likely holds. Where it held none, or none but before a line feed, no mask
  // of returns is made (a mask fewer for every 64 bytes), and where this one holds more
  // after all, it is classified again for them.
  if (m.stray_returns) return classify_avx2<Returns::kEverywhere>(p, size, starts, m);
  if (!m.any_returns) {
    const bool marked = classify_avx2<Returns::kNone>(p, size, starts, m);
    if (!m.any_returns) return marked;
  }
  const bool marked = classify_avx2<Returns::kAtLineEnds>(p, size, starts, m);
  return m.stray_returns ? classify_avx2<Returns::kEverywhere>(p, size, starts, m) : marked;
}
#endif

#if defined(__ARM_NEON)
bool classify_neon(const char* p, std::size_t size, const TagStarts* starts, ChunkMasks& masks) {
  return each_word(p, size, masks, [starts](const char* at, ChunkMasks& m, std::size_t k) {
    // Each byte's bit, weighted within its half of 8 and summed, to 16 bits.
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const auto bits = [&](uint8x16_t v, int i) {
      const uint8x16_t w = vandq_u8(v, weights);
      const std::uint64_t low = vaddv_u8(vget_low_u8(w)), high = vaddv_u8(vget_high_u8(w));
      return (low | high << 8) << (16 * i);
    };
    const auto eq = [](uint8x16_t v, char c) {
      return vceqq_u8(v, vdupq_n_u8(static_cast<uint8_t>(c)));
    };
    const auto load = [](const char* from) {
      return vld1q_u8(reinterpret_cast<const uint8_t*>(from));
    };
    std::uint64_t feeds = 0, returns = 0, closes = 0, spaces = 0, tags = 0;
    uint8x16_t marks = vdupq_n_u8(0);
    for (int i = 0; i < 4; ++i) {
      const uint8x16_t v = load(at + 16 * i);
      feeds |= bits(eq(v, '\n'), i);
      returns |= bits(eq(v, '\r'), i);
      if (starts != nullptr) {
        spaces |= bits(eq(v, ' '), i);
        closes |= bits(eq(v, '}'), i);
        // The second and third bytes each tag needs, by the table of the second's low bits.
        const uint8x16_t second = load(at + 16 * i + 1), third = load(at + 16 * i + 2);
        const uint8x16_t nibbles = vandq_u8(second, vdupq_n_u8(15));
        const uint8x16_t seconds = vqtbl1q_u8(load(starts->second), nibbles);
        const uint8x16_t thirds = vqtbl1q_u8(load(starts->third), nibbles);
        const uint8x16_t kind = vandq_u8(vceqq_u8(second, seconds), vceqq_u8(third, thirds));
        tags |= bits(vandq_u8(eq(v, starts->first), kind), i);
      }
      marks = vorrq_u8(marks, eq(v, kEndOfFileMark));
    }
    m.feeds[k] = feeds, m.returns[k] = returns, m.closes[k] = closes, m.spaces[k] = spaces;
    m.tag_starts[k] = tags;
    return vmaxvq_u8(marks) != 0;
  });
}
#endif

}  // namespace

#if defined(BYTE_MASKS_X86)
const Classify kClassifiers[4] = {classify_scalar, classify_sse2, classify_avx2, classify_scalar};
#elif defined(__ARM_NEON)
const Classify kClassifiers[4] = {classify_scalar, classify_scalar, classify_scalar, classify_neon};
#else
const Classify kClassifiers[4] = {classify_scalar, classify_scalar, classify_scalar,
                                  classify_scalar};
#endif

Classify chosen_classify() { return for_simd(kClassifiers); }
