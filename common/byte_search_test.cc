#include "common/byte_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(ByteSearch, SkipsAndFindsAtEveryPlace) {
  // The byte looked for, or the other, at every place of every size around the words of
  // eight: each search gives what a byte-by-byte one gives.
  for (std::size_t size = 0; size < 40; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      std::string runs(size, ' ');
      if (at < size) runs[at] = 'x';
      const char* const end = runs.data() + runs.size();
      EXPECT_EQ(skip_byte(runs.data(), end, ' ') - runs.data(), static_cast<std::ptrdiff_t>(at))
          << size << " " << at;
      std::string feeds(size, 'a');
      if (at < size) feeds[at] = '\n';
      if (at > 1) feeds[at / 2] = '\n';
      const char* const last = find_last(feeds.data(), feeds.data() + feeds.size(), '\n');
      const std::size_t expected = feeds.rfind('\n');
      EXPECT_EQ(last == nullptr ? std::string::npos : static_cast<std::size_t>(last - feeds.data()),
                expected)
          << size << " " << at;
    }
  }
}

TEST(CopyBytes, CopiesExactlyTheBytesOfEverySize) {
  for (std::size_t size = 0; size <= 200; ++size) {
    auto from = std::make_unique<char[]>(size + 1);  // exactly the bytes, for the sanitizers
    for (std::size_t i = 0; i < size; ++i) from[i] = static_cast<char>('a' + i % 26);
    std::string to(size + 64, '.');
    copy_bytes(from.get(), size, to.data() + 32);
    EXPECT_EQ(to.substr(0, 32), std::string(32, '.')) << size;
    EXPECT_EQ(to.substr(32, size), std::string(from.get(), size)) << size;
    EXPECT_EQ(to.substr(32 + size), std::string(32, '.')) << size;
  }
}

}  // namespace
