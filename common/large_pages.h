// Large arrays in memory given by platform::allocate_large(): large pages where the
// system has them, so that an array touched for the first time costs a fault for each
// 2 MB, not for each 4 KB. A run touches megabytes of new memory (a name table's slots, the
// entries kept, the local file), and its page faults are a good part of its time.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/platform_memory.h"

/// An allocator of platform::allocate_large() memory, for std::vector; or, made with
/// `large` false, of platform::allocate_pages() memory in small pages, for room that may be
/// touched only in part: a large page is zeroed whole at its first touch.
template <class T>
class LargePageAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  explicit LargePageAllocator(bool large = true) : large_(large) {}
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>& other) : large_(other.large()) {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t size = count * sizeof(T);
    return static_cast<T*>(large_ ? platform::allocate_large(size)
                                  : platform::allocate_pages(size));
  }
  void deallocate(T* data, std::size_t count) {
    if (large_) return platform::free_large(data, count * sizeof(T));
    platform::free_pages(data, count * sizeof(T));
  }

  bool large() const { return large_; }
  template <class U>
  bool operator==(const LargePageAllocator<U>& other) const {
    return large_ == other.large();
  }

 private:
  bool large_;
};

/// A vector whose elements lie in large pages where it is large.
template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

/// An array of `T`, trivially copyable, in large pages where it is large. Made unwritten,
/// its elements are neither zeroed nor touched: for elements written before they are read.
/// Made zeroed, for a `T` whose zero bytes are a value of it, it reads as zero with no
/// write of ours from 1 MB on: its memory is taken as its pages are first touched.
template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  enum Start { kUnwritten, kZeroed };

  LargeArray() = default;
  explicit LargeArray(std::size_t count, Start start = kUnwritten) : size_(count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (count == 0) return;
    const std::size_t bytes = count * sizeof(T);
    data_ = static_cast<T*>(start == kZeroed ? platform::allocate_large_zeroed(bytes)
                                             : platform::allocate_large(bytes));
  }
  LargeArray(LargeArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  LargeArray& operator=(LargeArray&& other) noexcept {
    swap(other);
    return *this;
  }
  ~LargeArray() {
    if (data_ != nullptr) platform::free_large(data_, size_ * sizeof(T));
  }
  void swap(LargeArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return size_; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

/// Bytes that are written before they are read, in large pages where they are many.
using LargeBytes = LargeArray<char>;
