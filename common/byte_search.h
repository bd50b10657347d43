// Searches over byte ranges, in plain C++ for every system: eight bytes a step, as words,
// where a run may be long. What goes faster on an instruction set of its own is a kernel
// of byte_masks.h.
#pragma once

#include <cstddef>

/// The first byte in [p, end) that is not `c`, or `end`.
const char* skip_byte(const char* p, const char* end, char c);

/// The last byte in [begin, end) that is `c`, or null.
const char* find_last(const char* begin, const char* end, char c);
