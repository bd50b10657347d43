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

}  // namespace
