// Threads that share out a piece of work, started ahead of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/platform.h"

/// A crew of helper threads that run the parts of a task together with the thread that
/// owns the crew. They are started ahead of the work and sleep until it comes: a thread
/// just started can take milliseconds to get a processor on a busy or virtual machine,
/// as long as the work itself, and that time is better spent on what comes before.
class Crew {
 public:
  /// Starts up to `helpers` threads; fewer where the system gives no more.
  explicit Crew(std::size_t helpers);
  /// Lets the helpers end once they have no more to do, without waiting for them, so
  /// that their ending overlaps what the owner does next. A task run after this runs all
  /// its parts on the calling thread. `last`, where given, is run by a helper before it
  /// ends, while the owner goes on (or here, now, by a crew without helpers): work whose
  /// end only the crew's end waits for. It must not throw. To be called on the owner's
  /// thread.
  void dismiss(std::function<void()> last = {});
  /// Hands `task` to the first helper, to run while the owner goes on: work that only
  /// makes what comes later faster, which task(stop) gives up as soon as `stop` is set.
  /// The next run() or dismiss() sets it and waits for the task to end. A crew without
  /// helpers, or one dismissed, does not run it. It must not throw.
  void head_start(std::function<void(const std::atomic<bool>& stop)> task);
  /// Ends the helpers and waits for them.
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  /// The number of parts a task is run in: the helpers and the owner.
  std::size_t size() const { return threads_.size() + 1; }
  /// Runs task(0) to task(size() - 1) at the same time, task(0) on the calling thread;
  /// returns when all have ended. What a part throws (out of memory) is thrown again
  /// here, once all have ended.
  template <class Task>
  void run(const Task& task) {
    run_parts(&call<Task>, &task);
  }

 private:
  using Part = void (*)(const void* task, std::size_t part);
  template <class Task>
  static void call(const void* task, std::size_t part) {
    (*static_cast<const Task*>(task))(part);
  }
  void run_parts(Part part, const void* task);
  void help(std::size_t part);
  /// Runs `part` of the task and keeps what it throws.
  void run_part(std::size_t part);
  /// Asks the head start, if any, to give up, and waits until it has; `lock` holds mutex_.
  void end_head_start(std::unique_lock<std::mutex>& lock);

  /// Waits on the owner's thread until `done()`; `lock` holds mutex_. The owner is not
  /// noted as running meanwhile.
  template <class Done>
  void wait_for(std::unique_lock<std::mutex>& lock, const Done& done) {
    if (done()) return;
    const int owner = running_on_[0].exchange(-1, std::memory_order_relaxed);
    changed_.wait(lock, done);
    running_on_[0].store(owner, std::memory_order_relaxed);
  }
  /// Notes where and when the owner hands work out.
  void note_hand_over();
  /// Notes where helper `part` runs; where another thread of the crew runs there too, it
  /// naps once to be placed again.
  void move_off_shared_processor(std::size_t part);

  // By part: the processor it was last seen on while it runs, or -1; the owner's, where it
  // was when it last handed work out.
  std::unique_ptr<std::atomic<int>[]> running_on_;
  std::atomic<std::int64_t> handed_over_at_{0};  // in microseconds of the steady clock
  std::vector<std::thread> threads_;
  std::vector<std::exception_ptr> thrown_;
  Part part_ = nullptr;
  const void* task_ = nullptr;
  // Under mutex_:
  std::size_t started_ = 0;  // helpers that have begun to wait for work
  std::uint64_t round_ = 0;  // raised for each task
  std::size_t running_ = 0;  // helpers still on the current task
  bool ending_ = false;
  std::function<void()> last_;  // run by the first helper as it ends
  // A head start for the first helper, until it has run it, and the sign to give it up.
  std::function<void(const std::atomic<bool>&)> ahead_;
  std::atomic<bool> stop_ahead_{false};
  std::mutex mutex_;
  std::condition_variable changed_;  // round_, running_ or ending_ changed
};

/// The threads worth giving to work over `bytes` bytes, `per_thread` bytes or more each:
/// at most one to each processor this process may run on, and 16, past which each part is
/// too little to pay for what it keeps of its own. At least 1.
std::size_t threads_for(std::size_t bytes, std::size_t per_thread);
