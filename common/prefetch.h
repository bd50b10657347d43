// Hints that bring memory into the processor's cache ahead of its use, where the compiler
// offers them; elsewhere they do nothing.
//
// Each hint is followed by an empty statement that the compiler must keep: without it, GCC
// takes a function whose only statement is a prefetch, and every function that calls it,
// for one with no effect, and drops the calls not yet inlined. Vetrik's walk of the library
// lost every prefetch of its lookups so, and a tenth of its speed.
#pragma once

#include <cstddef>

/// Asks for the cache line at `at` to be brought in, to be read.
inline void prefetch_to_read(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at, 0);
  __asm__ volatile("" : : "r"(at));
#else
  (void)at;
#endif
}

/// Asks for the cache line at `at` to be brought in, to be written.
inline void prefetch_to_write(void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at, 1);
  __asm__ volatile("" : : "r"(at));
#else
  (void)at;
#endif
}

/// Runs take(i) for each i in [0, count), in order, fetch(i) having run `ahead` items before
/// it: for a batch of lookups whose slots are fetched ahead, so that the waits for them
/// overlap the work on the items before.
template <class Fetch, class Take>
void for_each_fetched_ahead(std::size_t count, std::size_t ahead, const Fetch& fetch,
                            const Take& take) {
  for (std::size_t i = 0; i < ahead && i < count; ++i) fetch(i);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + ahead < count) fetch(i + ahead);
    take(i);
  }
}
