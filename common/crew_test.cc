#include "common/crew.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/platform_process.h"

namespace {

TEST(Crew, DoesEachShareOnceATask) {
  for (std::size_t helpers : {0, 1, 3}) {
    Crew crew(helpers);
    ASSERT_EQ(crew.size(), helpers + 1);
    std::vector<int> done(crew.size(), 0);
    for (int round = 1; round <= 50; ++round) {
      crew.share([&](std::size_t member) { ++done[member]; });
      // Every share has ended when share() returns: nothing is still counting.
      EXPECT_EQ(done, std::vector<int>(crew.size(), round)) << helpers << " helpers";
    }
  }
}

TEST(Crew, TheSharesRunAtTheSameTime) {
  // Each share waits for all the others to have started, for some seconds at the most:
  // they all start only when they run together, not one after another on the caller.
  Crew crew(3);
  std::mutex mutex;
  std::condition_variable all_started;
  std::size_t started = 0;
  std::vector<int> saw_all(crew.size(), 0);
  crew.share([&](std::size_t member) {
    std::unique_lock<std::mutex> lock(mutex);
    if (++started == crew.size()) all_started.notify_all();
    saw_all[member] = all_started.wait_for(lock, std::chrono::seconds(20),
                                           [&] { return started == crew.size(); });
  });
  EXPECT_EQ(saw_all, (std::vector<int>{1, 1, 1, 1}));
}

TEST(Crew, WhatAShareThrowsIsThrownByShareWhenAllHaveEnded) {
  Crew crew(2);
  std::vector<int> ended(crew.size(), 0);
  EXPECT_THROW(crew.share([&](std::size_t member) {
    ended[member] = 1;
    if (member == 1) throw std::bad_alloc();
  }),
               std::bad_alloc);
  EXPECT_EQ(ended, (std::vector<int>{1, 1, 1}));
  // The crew works on after a throw.
  crew.share([&](std::size_t member) { ended[member] = 2; });
  EXPECT_EQ(ended, (std::vector<int>{2, 2, 2}));
}

TEST(Crew, ADismissedCrewDoesEveryShareOnTheCallingThread) {
  Crew crew(2);
  crew.dismiss();
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> done(crew.size(), 0);
  crew.share([&](std::size_t member) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    ++done[member];
  });
  EXPECT_EQ(done, (std::vector<int>{1, 1, 1}));
}

TEST(Crew, TheLastJobOfADismissedCrewRunsOnceBeforeItsEnd) {
  for (std::size_t helpers : {0, 1, 3}) {
    std::atomic<int> runs{0};
    std::thread::id ran_on;
    {
      Crew crew(helpers);
      crew.dismiss([&] {
        ran_on = std::this_thread::get_id();
        ++runs;
      });
      crew.dismiss([&] { ++runs; });  // dismissed already: no second job
      if (helpers == 0) {
        EXPECT_EQ(runs, 1) << "run at once, without helpers";
      }
    }
    EXPECT_EQ(runs, 1) << helpers << " helpers";
    EXPECT_EQ(ran_on == std::this_thread::get_id(), helpers == 0) << helpers << " helpers";
  }
}

#if defined(__linux__)
TEST(ProcessorCount, CountsTheProcessesProcessorsWhicheverThreadAsks) {
  // A thread kept to one processor (by whatever placed it) still counts the process's.
  const std::size_t processors = platform::processor_count();
  if (processors < 2) GTEST_SKIP() << "one processor: nothing to narrow";
  std::size_t counted = 0;
  std::thread narrowed([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    counted = platform::processor_count();
  });
  narrowed.join();
  EXPECT_EQ(counted, processors);
}
#endif

#if defined(__linux__)
TEST(ThreadsForDeathTest, NoMoreThanTheProcessorsTheProcessMayUse) {
  // A process confined to one processor (as by taskset or a container) starts no helper
  // however large its input; with all of them, one for each share of the input.
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::_Exit(2);
        std::_Exit(threads_for(std::size_t{1} << 40, 1) == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  if (platform::processor_count() >= 2) {
    EXPECT_EQ(threads_for(2 << 20, 1 << 20), 2u);
    EXPECT_EQ(threads_for((2 << 20) - 1, 1 << 20), 1u);
  }
}
#endif

}  // namespace
