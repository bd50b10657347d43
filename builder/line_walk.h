// The walk behind for_each_text_line() (builder/lines.h), held apart from that interface:
// its state, one local, and its steps over the masks of a chunk at a time.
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

#include "common/byte_masks.h"
#include "common/simd.h"
#include "common/text_io.h"

// A function made part of its caller wherever it is called, by the compilers that can be
// told so: for a walker's call for each line and the walk's take of a line, which a walk
// over the masks makes in several places.
#if defined(__GNUC__)
#define TEXT_WALKER_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define TEXT_WALKER_INLINE __forceinline
#else
#define TEXT_WALKER_INLINE inline
#endif

/// The lines that a text walk had to decode, where they stay while it lives.
using DecodedLines = std::deque<std::string>;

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
  TEXT_WALKER_INLINE void take(const char* to, bool at_end) {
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
  /// The places of word `k` of a chunk of `size` bytes that hold its text: the masks may
  /// hold bytes past it, cut short by a Ctrl-Z.
  static std::uint64_t in_text(std::size_t k, std::size_t size) {
    const std::size_t places = size - k * 64;
    return places >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << places) - 1;
  }
  /// Takes the line that ends at the line feed at `to`, its stored bytes: a line with no
  /// carriage return.
  TEXT_WALKER_INLINE void take_plain(const char* to) {
    const char* const from = line;
    line = to + 1;
    on_line(std::string_view(from, static_cast<std::size_t>(to - from)),
            static_cast<std::size_t>(bytes_end - from));
  }
  /// Walks the lines of the chunk of `size` bytes at `p`, none of which is a carriage
  /// return: each line is its stored bytes, but the one whose line feed is the chunk's
  /// first byte, which a return may end in the chunk before.
  void walk_plain_chunk(const char* p, std::size_t size, const ChunkMasks& m) {
    const std::size_t words = (size + 63) / 64;
    std::uint64_t feeds = m.feeds[0] & in_text(0, size);
    if ((feeds & 1) != 0) {
      take(p, false);
      feeds &= feeds - 1;
    }
    for (std::size_t k = 0;;) {
      for (; feeds != 0; feeds &= feeds - 1) take_plain(p + k * 64 + std::countr_zero(feeds));
      if (++k == words) return;
      feeds = m.feeds[k] & in_text(k, size);
    }
  }
#if defined(BYTE_MASKS_HAVE_AVX2)
  /// Walks the lines of the text from `p`, where no line is begun but at `line`, 64 bytes
  /// at a time, each line feed found as its 64 bytes are read, while they hold no carriage
  /// return and no Ctrl-Z: most libraries hold neither. Returns where it stopped: at the
  /// 64 bytes that hold one, or fewer than 64 bytes before `end`. Read and walked in one
  /// pass, such text is walked faster than by a chunk's masks made first.
  BYTE_MASKS_AVX2 const char* walk_plain_avx2(const char* p, const char* end) {
    for (std::uint64_t feeds = 0; end - p >= 64 && plain_feeds_avx2(p, feeds); p += 64)
      for (; feeds != 0; feeds &= feeds - 1) take_plain(p + std::countr_zero(feeds));
    return p;
  }
#endif
  /// A walk of plain text before the chunks, for each instruction set that has one.
  using PlainWalk = const char* (LineWalk::*)(const char*, const char*);
#if defined(BYTE_MASKS_HAVE_AVX2)
  static constexpr PlainWalk kPlainWalks[4] = {nullptr, nullptr, &LineWalk::walk_plain_avx2,
                                               nullptr};
#else
  static constexpr PlainWalk kPlainWalks[4] = {nullptr, nullptr, nullptr, nullptr};
#endif
  /// Walks the lines of the chunk of `size` bytes at `p`, whose carriage returns all stand
  /// just before a line feed: each line is its stored bytes, less the return before its
  /// feed.
  void walk_chunk_of_line_ends(const char* p, std::size_t size, const ChunkMasks& m) {
    for (std::size_t k = 0; k * 64 < size; ++k)
      for (std::uint64_t feeds = m.feeds[k] & in_text(k, size); feeds != 0; feeds &= feeds - 1)
        take(p + k * 64 + std::countr_zero(feeds), false);
  }
  /// Walks the lines of the chunk of `size` bytes at `p`, which the text goes on after
  /// where `more`; the line that goes on past it is left begun.
  void walk_chunk(const char* p, std::size_t size, const ChunkMasks& m, bool more) {
    // Most libraries hold carriage returns at every line end or at none.
    if (!m.any_returns && !stray) return walk_plain_chunk(p, size, m);
    if (!m.stray_returns && !stray) return walk_chunk_of_line_ends(p, size, m);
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
    if (any_stray == 0 && !stray) return walk_chunk_of_line_ends(p, size, m);
    for (std::size_t k = 0; k < words; ++k) {
      const std::uint64_t within = in_text(k, size);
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
    if (const PlainWalk plain = for_simd(kPlainWalks); plain != nullptr) p = (this->*plain)(p, end);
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
