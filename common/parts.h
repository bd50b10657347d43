// How a piece of work is cut into parts for the threads of a crew, and how the parts are
// handed out: one way for both tools.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/byte_stream.h"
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
  crew.run([&](std::size_t thread) {
    for (std::size_t k = next.fetch_add(1); k < parts; k = next.fetch_add(1)) task(k, thread);
    done(thread);
  });
}

// A text is cut into parts of whole lines in one way: part k of n holds the lines that
// start in [part_start(size, n, k), part_start(size, n, k + 1)). The line on which a cut
// falls goes to the part before unless it starts there.

/// Part `k` of `parts` of `text`, its whole lines.
std::string_view lines_of_part(std::string_view text, std::size_t parts, std::size_t k);

/// The lines of a file that start in [from, to), as their bytes are stored: the parts of
/// a file, read side by side from one open file.
class LineRange : public ByteSource {
 public:
  static constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};

  LineRange(const PlacedSource& file, std::uint64_t from, std::uint64_t to);
  /// Part `k` of `parts` of a file of about `size` bytes; the last reaches to its end,
  /// whatever size it turns out to have.
  static LineRange part(const PlacedSource& file, std::uint64_t size, std::size_t parts,
                        std::size_t k);
  bool read(char* buffer, std::size_t size, std::size_t& got, int& error) override;

 private:
  const PlacedSource& file_;
  std::uint64_t at_;  // the next byte to read
  std::uint64_t to_;
  bool passing_over_;  // the line on which `from` falls is still being passed over
  bool done_ = false;
};
