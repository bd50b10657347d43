/*
 * Checks the cut points against plain arithmetic, then counts how often a crew's threads run each
 * part.
 */
#include "common/parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "common/string_streams.h"

namespace {

TEST(PartStart, SizeTimesKOverPartsWithNoOverflow) {
  for (std::uint64_t size : {0, 1, 5, 16, 1000, 999983}) {
    for (std::uint64_t parts = 1; parts <= 17; ++parts) {
      for (std::uint64_t k = 0; k <= parts; ++k)
        EXPECT_EQ(part_start(size, parts, k), size * k / parts) << size << " " << parts << " " << k;
    }
  }
  // 2^64 - 7 is 16 * (2^60 - 1) + 9, so size * k would overflow here; at k = 8 the remainder adds
  // 9 * 8 / 16 = 4.
  const std::uint64_t huge = ~std::uint64_t{0} - 6;
  EXPECT_EQ(part_start(huge, 16, 16), huge);
  EXPECT_EQ(part_start(huge, 16, 8), huge / 2);
}

TEST(ForEachPart, RunsEveryPartOnceOnTheCrewsThreads) {
  for (std::size_t helpers : {0, 1, 3}) {
    Crew crew(helpers);
    for (std::size_t parts : {0, 1, 3, 4, 50}) {
      // Atomic, so that a part handed to two threads at once would still count as 2.
      std::vector<std::atomic<int>> runs(parts);
      std::vector<std::size_t> ran_on(parts);
      for_each_part(crew, parts, [&](std::size_t k, std::size_t thread) {
        ++runs[k];
        ran_on[k] = thread;
      });
      for (std::size_t k = 0; k < parts; ++k) {
        EXPECT_EQ(runs[k].load(), 1) << "part " << k << " of " << parts << ", " << helpers;
        EXPECT_LT(ran_on[k], crew.size()) << "part " << k;
      }
    }
  }
}

}  // namespace
