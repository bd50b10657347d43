// Hints that bring memory into the processor's cache ahead of its use, where the compiler
// offers them; elsewhere they do nothing.
//
// Each hint is followed by an empty statement that the compiler must keep: without it, GCC
// takes a function whose only statement is a prefetch, and every function that calls it,
// for one with no effect, and drops the calls not yet inlined. Vetrik's walk of the library
// lost every prefetch of its lookups so, and a tenth of its speed.
#pragma once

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
