// What the tools' walks over text need to know of its bytes, a chunk at a time: for each
// kind of byte that their rules look at, a mask of 64 bits for each 64 bytes, bit i for
// byte i. The one kernel of the walks, with a function for each instruction set (see
// common/simd.h): the library's line walk (builder/lines.h) and the design file's scan
// both read their bytes through it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/text_io.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <immintrin.h>
#define BYTE_MASKS_X86 1
#endif

/// The bytes classified at a time: few enough that their masks stay in the nearest cache
/// while the lines are read by them.
inline constexpr std::size_t kChunkBytes = std::size_t{16} << 10;

/// The masks of a chunk, by kind of byte; a word for each 64 of its bytes, the
/// last cut short, and zero words after them and before them.
struct ChunkMasks {
  static constexpr std::size_t kWords = kChunkBytes / 64 + 3;
  /// The words of each kind, from the first 64 bytes' on; word -1 is zero.
  std::uint64_t* feeds = words[0] + 1;       // "\n"
  std::uint64_t* returns = words[1] + 1;     // "\r"
  std::uint64_t* closes = words[2] + 1;      // "}"
  std::uint64_t* spaces = words[3] + 1;      // " "
  std::uint64_t* tag_starts = words[4] + 1;  // the first three bytes of a tag: one may start here
  std::uint64_t words[5][kWords + 1] = {};
  /// Where set, the places of the tag starts are listed here too, in order, as they are
  /// classified: room for kChunkBytes + 1 places, their count in `tag_count`. Left unset
  /// for a walk of lines alone.
  std::uint32_t* tag_places = nullptr;
  std::size_t tag_count = 0;
  /// Whether any carriage return is among the bytes.
  bool any_returns = false;
  /// Whether a carriage return among the bytes is not followed by a line feed among them.
  /// Where false, the words of `returns` may not have been made: a kernel may take the
  /// chunk before for a guess at this one, and leave them as they were.
  bool stray_returns = false;
  ChunkMasks() = default;
  ChunkMasks(const ChunkMasks&) = delete;
  ChunkMasks& operator=(const ChunkMasks&) = delete;
};

/// Lists the places of the bits of `bits`, the word of 64 places from `first`, at
/// `list[count]` on; returns the count after them. Most words hold one place or none: the
/// first place is written whatever the count, and kept where there is one (the top bit
/// spares the count of an empty word a branch); the others are written one by one.
inline std::size_t list_places(std::uint64_t bits, std::size_t first, std::uint32_t* list,
                               std::size_t count) {
  list[count] = static_cast<std::uint32_t>(first + std::countr_zero(bits | 1ULL << 63));
  count += bits != 0;
  for (bits &= bits - 1; bits != 0; bits &= bits - 1)
    list[count++] = static_cast<std::uint32_t>(first + std::countr_zero(bits));
  return count;
}

/// Where a tag of three or more bytes may start, all of whose spellings begin with `first`:
/// by the low four bits of a second byte, the second and third bytes of the tag that has
/// it (0x80, which no second byte has, where none does).
struct TagStarts {
  char first;
  char second[16];
  char third[16];
};

/// Fills `masks` for the `size` bytes at `p`, at most kChunkBytes; no byte outside them is
/// read. Where `tags` is null, the walk is of lines alone: only line feeds and carriage
/// returns are looked for (the other masks are left as they were). True when a Ctrl-Z is
/// among them.
using Classify = bool (*)(const char* p, std::size_t size, const TagStarts* tags,
                          ChunkMasks& masks);

/// A function for each instruction set, indexed by Simd: scalar where the build has none.
extern const Classify kClassifiers[4];
/// The function of the instruction set chosen for the run.
Classify chosen_classify();

#if defined(BYTE_MASKS_X86)
#if defined(__GNUC__)
#define BYTE_MASKS_AVX2 __attribute__((target("avx2")))
#else
#define BYTE_MASKS_AVX2
#endif
#define BYTE_MASKS_HAVE_AVX2 1

/// The 32 bytes at `at`.
BYTE_MASKS_AVX2 inline __m256i load_avx2(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

/// Where the bytes of `v` are `c`.
BYTE_MASKS_AVX2 inline __m256i eq_avx2(__m256i v, char c) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

/// The mask of 64 bytes whose halves' tests are `low` and `high`.
BYTE_MASKS_AVX2 inline std::uint64_t bits_avx2(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

/// The line feeds of the 64 bytes at `at`, bit i for byte i, where none of them is a
/// carriage return or a Ctrl-Z (`kEndOfFileMark`); false, with `feeds` left as it was,
/// where one is. For a walk that takes the lines of such text as it reads their bytes: a
/// function of its own, to be made part of it.
BYTE_MASKS_AVX2 inline bool plain_feeds_avx2(const char* at, std::uint64_t& feeds) {
  const __m256i lo = load_avx2(at), hi = load_avx2(at + 32);
  const __m256i other =
      _mm256_or_si256(_mm256_or_si256(eq_avx2(lo, '\r'), eq_avx2(hi, '\r')),
                      _mm256_or_si256(eq_avx2(lo, kEndOfFileMark), eq_avx2(hi, kEndOfFileMark)));
  if (!_mm256_testz_si256(other, other)) return false;
  feeds = bits_avx2(eq_avx2(lo, '\n'), eq_avx2(hi, '\n'));
  return true;
}
#endif
