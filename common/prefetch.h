// Hints that bring memory into the processor's cache ahead of its use, where the compiler
// offers them; elsewhere they do nothing.
#pragma once

/// Asks for the cache line at `at` to be brought in, to be read.
inline void prefetch_to_read(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at, 0);
#else
  (void)at;
#endif
}

/// Asks for the cache line at `at` to be brought in, to be written.
inline void prefetch_to_write(void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at, 1);
#else
  (void)at;
#endif
}
