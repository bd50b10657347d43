// The platform layer: large arrays, in large pages where the system has them.
#pragma once

#include <cstddef>

namespace platform {

/// The least size of an array that allocate_large() gives large pages: for an array that
/// may be touched only in part, a smaller one would waste more than it takes.
inline constexpr std::size_t kLeastLarge = std::size_t{1} << 20;
/// The size of a large page, and the boundary an array of kLeastLarge bytes and more lies on.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

/// Memory for `size` bytes, neither zeroed nor touched: from kLeastLarge on, in large pages
/// where the system can (one fault maps 2 MB in place of 4 KB). Throws std::bad_alloc.
void* allocate_large(std::size_t size);
/// As allocate_large(), zeroed: from kLeastLarge on as the system hands it out, unwritten.
void* allocate_large_zeroed(std::size_t size);
/// The bytes that an array of `size` bytes from allocate_large() takes once touched whole.
std::size_t large_room(std::size_t size);
/// Gives back `data`, which allocate_large(size) gave.
void free_large(void* data, std::size_t size);

/// The least size of an array that allocate_pages() maps from the system.
inline constexpr std::size_t kLeastMapped = std::size_t{64} << 10;
/// Memory for `size` bytes in small pages, neither zeroed nor touched: from kLeastMapped
/// on mapped from the system, not taken from the C runtime's heap, so that a thread that
/// allocates only such arrays is not given a heap of its own (each holds 64 MB of address
/// space, which a run under a limit of it, ulimit -v, cannot spare). Throws std::bad_alloc.
void* allocate_pages(std::size_t size);
/// Gives back `data`, which allocate_pages(size) gave.
void free_pages(void* data, std::size_t size);

}  // namespace platform
