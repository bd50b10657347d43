// How a piece of work is cut into parts for the threads of a crew, and how the parts are
// handed out: one way for both tools.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/crew.h"

/// Where part `k` of `parts` starts when `size` units of work are cut into parts of about
/// the same size: size * k / parts, with no overflow. Part k is [part_start(k),
/// part_start(k + 1)).
inline std::uint64_t part_start(std::uint64_t size, std::uint64_t parts, std::uint64_t k) {
  return size / parts * k + size % parts * k / parts;
}

/// Runs task(k, thread) for each of `parts` parts on the threads of `crew`, at the same
/// time, `thread` the number of the thread (from 0 to crew.size() - 1) that runs it: each
/// thread takes the next part not yet taken until none is left, so that a thread that
/// starts late, or runs slow beside another program, takes fewer.
/// Where given, done(thread) runs on each thread once it finds no part left to take.
template <class Task>
void for_each_part(Crew& crew, std::size_t parts, const Task& task) {
  for_each_part(crew, parts, task, [](std::size_t) {});
}
template <class Task, class Done>
void for_each_part(Crew& crew, std::size_t parts, const Task& task, const Done& done) {
  std::atomic<std::size_t> next{0};
  crew.share([&](std::size_t thread) {
    for (std::size_t k = next.fetch_add(1); k < parts; k = next.fetch_add(1)) task(k, thread);
    done(thread);
  });
}

// A text is cut into parts of whole lines in one way: part k of n holds the lines that
// start in [part_start(size, n, k), part_start(size, n, k + 1)). The line on which a cut
// falls goes to the part before unless it starts there. A text in memory is cut by
// lines_start(); a file read in parts by each tool's reader of a part, held to it by the
// tests.

/// Where the lines of `text` that start at or after `cut` begin: after the first line
/// feed from `cut` - 1 on (at 0 for a cut at 0), looked for before `limit`; `limit` where
/// there is none there.
inline std::size_t lines_start(std::string_view text, std::size_t cut, std::size_t limit) {
  if (cut == 0) return 0;
  if (limit <= cut - 1) return limit;
  const void* feed = std::memchr(text.data() + cut - 1, '\n', limit - (cut - 1));
  return feed == nullptr
             ? limit
             : static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
}
