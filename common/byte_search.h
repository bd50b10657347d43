// Fast searches over byte ranges, sixteen bytes a step where the processor has SSE2.
#pragma once

#include <cstdint>

/// The first byte in [p, end) that is `a` or `b`, or null.
const char* find_either(const char* p, const char* end, char a, char b);

/// The first place in [p, end) where one of three 3-byte patterns starts (all three begin
/// with the same byte, `pattern_a[0]`), or null. The whole pattern lies before `end`.
const char* find_triple(const char* p, const char* end, const char (&pattern_a)[4],
                        const char (&pattern_b)[4], const char (&pattern_c)[4]);

/// Where four characters stand in 64 bytes: bit i of `a` is set when byte i is `a`, and
/// so on.
struct ByteMarks {
  std::uint64_t a = 0, b = 0, c = 0, d = 0;
};

/// Marks `a`, `b`, `c` and `d` in the 64 bytes at `p`, which must all be readable.
ByteMarks mark_bytes(const char* p, char a, char b, char c, char d);

/// The last byte in [begin, end) that is `c`, or null.
const char* find_last(const char* begin, const char* end, char c);
