// The sizes that choose how the tools work: how many threads, how much of a line is held,
// how large a local file is laid out whole. Each with its reason; measure before changing
// one (bench/README.md says how).
#pragma once

#include <cstddef>

/// The most threads a tool starts: past them each part is too little to pay for what it
/// keeps of its own (a reader's buffer, a set of names).
inline constexpr std::size_t kMostThreads = 16;

/// The least of a design file worth a thread of its own: below it, a thread's start and
/// the merge of its names cost more than its share of the scan.
inline constexpr std::size_t kDesignBytesPerThread = std::size_t{4} << 20;
/// The parts each thread's share of a design file is cut into, handed out as threads are
/// free: a thread slowed by another program takes fewer, and the others the rest.
inline constexpr std::size_t kDesignPartsPerThread = 4;
/// The most of a design-file line that is held whole: a longer line is scanned as it
/// comes, holding only what can still become a name, so that its memory stays bounded.
inline constexpr std::size_t kLongestHeldLine = std::size_t{1} << 20;

/// The least of a library worth a thread of its own: its walk is faster than a design
/// file's scan, and the threads' start is paid once for the whole run.
inline constexpr std::size_t kLibraryBytesPerThread = std::size_t{1} << 20;
/// The most of a line of a library read from a pipe that is held before its pin type is
/// known: a longer line is held only once it is an entry kept.
inline constexpr std::size_t kLongestStreamedPiece = std::size_t{1} << 20;
/// The largest local file laid out whole, place by place as asked, to go out in one
/// write: a larger one is laid out as the groups of its pin types, each once, so that its
/// memory does not grow with the times a pin type is asked for, nor with the pin types
/// that have none.
inline constexpr std::size_t kLargestWholeLocalFile = std::size_t{64} << 20;

/// The least part of a library whose entries kept are given large pages: a part this large
/// is one of few, and even a tenth of its lines kept take more time in faults of small
/// pages than a large page takes to be zeroed; in the many small parts of many threads,
/// each thread would zero a large page for a few entries.
inline constexpr std::size_t kLeastLargePart = std::size_t{3} << 20;

/// The most names whose room is made ahead from a size hint: a hint from a file's size
/// can be far too large, and past this the tables grow as the names come.
inline constexpr std::size_t kMostNamesReserved = std::size_t{1} << 18;
