#include "common/crew.h"

#include <algorithm>

#include "common/platform.h"

Crew::Crew(std::size_t helpers) : owner_processor_(platform::current_processor()) {
  thrown_.resize(helpers + 1);
  threads_.reserve(helpers);
  for (std::size_t i = 1; i <= helpers; ++i) {
    try {
      threads_.emplace_back(&Crew::help, this, i);
      // Each helper is kept to a processor of its own: left to the system, a helper was
      // woken on its owner's processor about one run in two, and the two shared it (kept,
      // Quarnel takes 30% less time on two processors on the benchmark's design file, and
      // Vetrik 11% with 20,000 pin types). It is placed as soon as it is started: the
      // system starts a thread beside the one that starts it, and a helper that placed
      // itself first ran only once its owner slept, in half the runs of Vetrik on two
      // processors once the pin types were read, the library's pages not mapped meanwhile.
      // Placed at once, on two processors Vetrik takes 1 to 3% less time with 20,000 pin
      // types and 3 to 4% with 2,000, Quarnel 2 to 3% on the design file of many shapes and
      // 0 to 2% on short lines; on four and on 15 processors, the same time.
      platform::keep_to_own_processor(threads_.back(), i, owner_processor_);
    } catch (...) {
      break;  // no more threads to be had: the crew works with those it has
    }
  }
  // The owner stays where it is, beside its helpers: woken by a helper, it was moved to the
  // helper's processor by the system in about half the runs of Vetrik on two processors
  // whose output a pipe read, and the two then shared it while the owner's own stayed
  // idle. Kept there, Vetrik takes 11% less time so with 20,000 pin types on two
  // processors and 25% with 2,000, its output read through a pipe; 10 to 11% on 15. With
  // the output thrown away, as the benchmark's pairs run, and for Quarnel, whose owner waits
  // on its helpers only at its end, the same time.
  if (!threads_.empty()) owner_held_.hold(owner_processor_);
}

void Crew::dismiss(std::function<void()> last) {
  bool here = false;  // no helper to run it
  owner_held_.release();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    end_head_start(lock);
    if (!ending_) {
      here = threads_.empty();
      if (!here) last_ = std::move(last);
    }
    ending_ = true;
  }
  changed_.notify_all();
  if (here && last) last();
}

void Crew::head_start(std::function<void(const std::atomic<bool>& stop)> task) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    end_head_start(lock);  // one at a time
    if (threads_.empty() || ending_) return;
    ahead_ = std::move(task);
  }
  changed_.notify_all();
}

void Crew::end_head_start(std::unique_lock<std::mutex>& lock) {
  stop_ahead_.store(true);
  changed_.wait(lock, [&] { return !ahead_; });
  stop_ahead_.store(false);
}

Crew::~Crew() {
  dismiss();
  for (std::thread& thread : threads_) thread.join();
}

void Crew::run_part(std::size_t part) {
  try {
    part_(task_, part);
  } catch (...) {
    thrown_[part] = std::current_exception();
  }
}

void Crew::help(std::size_t part) {
  platform::leave_ending_signals_to_main_thread();
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return round_ != seen || ending_ || (part == 1 && ahead_); });
      if (part == 1 && ahead_) {
        lock.unlock();
        ahead_(stop_ahead_);
        lock.lock();
        ahead_ = nullptr;
        changed_.notify_all();
        continue;
      }
      if (ending_) {
        if (part == 1 && last_) {
          lock.unlock();
          last_();
        }
        return;
      }
      seen = round_;
    }
    run_part(part);
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --running_ == 0;
    }
    if (last) changed_.notify_all();
  }
}

void Crew::run_parts(Part part, const void* task) {
  bool dismissed = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    end_head_start(lock);
    part_ = part;
    task_ = task;
    for (std::exception_ptr& thrown : thrown_) thrown = nullptr;
    dismissed = ending_;
    if (!dismissed) {
      running_ = threads_.size();
      ++round_;
    }
  }
  if (dismissed) {
    // No helpers to run the other parts: they run here, one after another.
    for (std::size_t i = 1; i < size(); ++i) run_part(i);
  } else {
    changed_.notify_all();
  }
  run_part(0);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return running_ == 0; });
  }
  for (const std::exception_ptr& thrown : thrown_)
    if (thrown) std::rethrow_exception(thrown);
}

std::size_t threads_for(std::size_t bytes, std::size_t per_thread) {
  constexpr std::size_t kMostThreads = 16;
  return std::max<std::size_t>(
      1, std::min({platform::processor_count(), kMostThreads, bytes / per_thread}));
}
