// What the fast scan of a design file needs to know of its bytes, a chunk at a time: for
// each kind of byte that the rules look at, a mask of 64 bits for each run of 64 bytes,
// bit i for byte i. The one kernel of the scan with a function for each instruction set
// (see common/simd.h).
#pragma once

#include <cstddef>
#include <cstdint>

/// The bytes classified at a time: few enough that their masks stay in the nearest cache
/// while the lines are read by them.
inline constexpr std::size_t kChunkBytes = std::size_t{16} << 10;

/// The masks of a chunk, by kind of byte; a word for each run of 64 of its bytes, the
/// last cut short, and zero words after them and before them.
struct ChunkMasks {
  static constexpr std::size_t kWords = kChunkBytes / 64 + 3;
  /// The words of each kind, from the first run's on; word -1 is zero.
  std::uint64_t* feeds = words[0] + 1;       // "\n"
  std::uint64_t* returns = words[1] + 1;     // "\r"
  std::uint64_t* closes = words[2] + 1;      // "}"
  std::uint64_t* spaces = words[3] + 1;      // " "
  std::uint64_t* tag_starts = words[4] + 1;  // the first three bytes of a tag: one may start here
  std::uint64_t words[5][kWords + 1] = {};
  ChunkMasks() = default;
  ChunkMasks(const ChunkMasks&) = delete;
  ChunkMasks& operator=(const ChunkMasks&) = delete;
};

/// Fills `masks` for the `size` bytes at `p`, at most kChunkBytes; no byte outside them is
/// read. True when a Ctrl-Z is among them.
using Classify = bool (*)(const char* p, std::size_t size, ChunkMasks& masks);

/// A function for each instruction set, indexed by Simd: scalar where the build has none.
extern const Classify kClassifiers[4];
/// The function of the instruction set chosen for the run.
Classify chosen_classify();
