// Raw byte sources and sinks: what the text layer reads from and writes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// Something bytes can be read from: a file, or a string in the tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `size` bytes into `buffer`: `got` of them, 0 at the end. False on an
  /// error, with its number in `error`.
  virtual bool read(char* buffer, std::size_t size, std::size_t& got, int& error) = 0;
  /// How many bytes are likely to come, or 0 when that is not known.
  virtual std::size_t size_hint() const { return 0; }
};

/// Something bytes can be read from at any place, from several threads at once.
class PlacedSource {
 public:
  virtual ~PlacedSource() = default;
  /// Reads up to `size` bytes from `offset` on into `buffer`: `got` of them, 0 at the end.
  /// False on an error, with its number in `error`.
  virtual bool read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got,
                       int& error) const = 0;
};

/// Something bytes can be written to.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all `size` bytes. Returns false on an error, with the error number in `error`.
  virtual bool write(const char* data, std::size_t size, int& error) = 0;
  /// Writes the `count` pieces at `pieces`, one after another, as write() writes their
  /// bytes joined. A sink that takes many small pieces in one call does so.
  virtual bool write_pieces(const std::string_view* pieces, std::size_t count, int& error) {
    for (std::size_t i = 0; i < count; ++i)
      if (!write(pieces[i].data(), pieces[i].size(), error)) return false;
    return true;
  }
};
