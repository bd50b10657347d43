#include "common/crew.h"

#include <algorithm>
#include <chrono>

#include "common/platform_process.h"
#include "common/sizes.h"

namespace {

std::int64_t now_in_microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Crew::Crew(std::size_t helpers) : running_on_(std::make_unique<std::atomic<int>[]>(helpers + 1)) {
  for (std::size_t i = 0; i <= helpers; ++i) running_on_[i].store(-1);
  thrown_.resize(helpers + 1);
  threads_.reserve(helpers);
  for (std::size_t i = 1; i <= helpers; ++i) {
    try {
      threads_.emplace_back(&Crew::help, this, i);
    } catch (...) {
      break;  // no more threads to be had: the crew works with those it has
    }
  }
  // A new thread is put beside the one that starts it and waits there, runnable, until that
  // one sleeps: the owner sleeps until its helpers have started, briefly, so that each
  // waits for its work asleep, and is placed by the system when it is woken for it.
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(1),
                    [&] { return started_ == threads_.size(); });
}

void Crew::dismiss(std::function<void()> last) {
  bool here = false;  // no helper to run it
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ending_) {
      here = threads_.empty();
      if (!here) last_ = std::move(last);
    }
    ending_ = true;
  }
  changed_.notify_all();
  if (here && last) last();
}

Crew::~Crew() {
  dismiss();
  for (std::thread& thread : threads_) thread.join();
}

void Crew::do_share(std::size_t member) {
  try {
    call_(task_, member);
  } catch (...) {
    thrown_[member] = std::current_exception();
  }
}

void Crew::help(std::size_t member) {
  platform::leave_ending_signals_to_main_thread();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++started_;
  }
  changed_.notify_all();
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return round_ != seen || ending_; });
      if (ending_) {
        if (member == 1 && last_) {
          lock.unlock();
          last_();
        }
        return;
      }
      seen = round_;
    }
    move_off_shared_processor(member);
    do_share(member);
    running_on_[member].store(-1, std::memory_order_relaxed);
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --running_ == 0;
    }
    if (last) changed_.notify_all();
  }
}

void Crew::share_out(Call call, const void* task) {
  note_hand_over();
  bool dismissed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    call_ = call;
    task_ = task;
    for (std::exception_ptr& thrown : thrown_) thrown = nullptr;
    dismissed = ending_;
    if (!dismissed) {
      running_ = threads_.size();
      ++round_;
    }
  }
  if (dismissed) {
    // No helpers to do the other shares: they are done here, one after another.
    for (std::size_t i = 1; i < size(); ++i) do_share(i);
  } else {
    changed_.notify_all();
  }
  do_share(0);
  {
    // The owner is not noted as running while it waits: a helper beside it is not sharing.
    running_on_[0].store(-1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return running_ == 0; });
  }
  for (const std::exception_ptr& thrown : thrown_)
    if (thrown) std::rethrow_exception(thrown);
}

void Crew::note_hand_over() {
  running_on_[0].store(platform::current_processor(), std::memory_order_relaxed);
  handed_over_at_.store(now_in_microseconds(), std::memory_order_relaxed);
}

void Crew::move_off_shared_processor(std::size_t member) {
  // A woken thread is put where it is woken from, or beside another of the crew, at times,
  // while another processor stands idle, and left there: the two then share one processor.
  // A short sleep has it placed again, by its timer's wake, which looks for an idle one.
  // Only where the work came at once: on a machine so busy that it did not, no processor
  // is idle, and the sleep would wait for one again.
  constexpr std::int64_t kPromptWake = 500;  // microseconds
  const int here = platform::current_processor();
  running_on_[member].store(here, std::memory_order_relaxed);
  if (here < 0 ||
      now_in_microseconds() - handed_over_at_.load(std::memory_order_relaxed) > kPromptWake)
    return;
  bool shared = false;
  for (std::size_t other = 0; other < size(); ++other)
    shared |= other != member && running_on_[other].load(std::memory_order_relaxed) == here;
  if (!shared) return;
  std::this_thread::sleep_for(std::chrono::microseconds(20));
  running_on_[member].store(platform::current_processor(), std::memory_order_relaxed);
}

std::size_t threads_for(std::size_t bytes, std::size_t per_thread) {
  return std::max<std::size_t>(
      1, std::min({platform::processor_count(), kMostThreads, bytes / per_thread}));
}
