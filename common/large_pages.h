// Large arrays in memory given by platform::allocate_large(): large pages where the
// system has them, so that an array touched for the first time costs a fault for each
// 2 MB, not for each 4 KB. On this kind of machine a 4 KB fault costs about 2.5 us, and a
// run of Vetrik with 20,000 pin types touches 15 MB of new memory: the name table's slots,
// the entries kept and the local file. On one processor Vetrik takes 12% less time so with
// 20,000 pin types on the benchmark's library and 5% on one of 150-byte lines; with 2,000,
// 1% and 4%. Quarnel takes 8% less with 5,000,000 distinct names.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "common/platform.h"

/// An allocator of platform::allocate_large() memory, for std::vector.
template <class T>
class LargePageAllocator {
 public:
  using value_type = T;

  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(platform::allocate_large(count * sizeof(T)));
  }
  void deallocate(T* data, std::size_t count) { platform::free_large(data, count * sizeof(T)); }

  template <class U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};

/// A vector whose elements lie in large pages where it is large.
template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

/// Bytes that are written before they are read, in large pages where they are many: they
/// are not zeroed first.
class LargeBytes {
 public:
  LargeBytes() = default;
  explicit LargeBytes(std::size_t size)
      : data_(static_cast<char*>(platform::allocate_large(size))), size_(size) {}
  LargeBytes(LargeBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  LargeBytes& operator=(LargeBytes&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~LargeBytes() {
    if (data_ != nullptr) platform::free_large(data_, size_);
  }

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};
