// Byte sources and sinks over strings, as files are read and written: for the tests and
// the fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/byte_stream.h"

/// Hands out the bytes of a string, as a file would; `most` bytes a read at the most, as a
/// pipe gives what it holds.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes, std::size_t most = ~std::size_t{0})
      : bytes_(bytes), most_(most) {}
  bool read(char* buffer, std::size_t size, std::size_t& got, int&) override {
    got = bytes_.copy(buffer, std::min(size, most_));
    bytes_.remove_prefix(got);
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t most_;
};

/// Hands out a string at most `step` bytes a read, then fails with `error` if it is set.
class SteppedSource : public ByteSource {
 public:
  SteppedSource(std::string data, std::size_t step, int error = 0)
      : data_(std::move(data)), step_(step), error_(error) {}
  bool read(char* buffer, std::size_t size, std::size_t& got, int& error) override {
    got = std::min({size, step_, data_.size() - at_});
    if (got == 0 && error_ != 0) {
      error = error_;
      return false;
    }
    data_.copy(buffer, got, at_);
    at_ += got;
    return true;
  }

 private:
  std::string data_;
  std::size_t step_;
  int error_;
  std::size_t at_ = 0;
};

/// Bytes in memory read at any place, as a file is.
class PlacedString : public PlacedSource {
 public:
  explicit PlacedString(std::string_view bytes) : bytes_(bytes) {}
  bool read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got,
               int&) const override {
    got = offset >= bytes_.size() ? 0 : bytes_.copy(buffer, size, static_cast<std::size_t>(offset));
    return true;
  }

 private:
  std::string_view bytes_;
};

/// Keeps what is written to it in memory.
class StringSink : public ByteSink {
 public:
  bool write(const char* data, std::size_t size, int&) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};
