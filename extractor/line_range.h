// A part of a design file read from the file as it is stored, by the cut of common/parts.h:
// the parts of a file read side by side, each by a thread, from one open file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"

/// The lines of a file that start in [from, to), as their bytes are stored.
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
