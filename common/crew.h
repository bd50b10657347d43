// Threads that share out a piece of work, started ahead of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// A crew of helper threads that share out a task with the thread that owns the crew, its
/// member 0, each member doing its share. They are started ahead of the work and sleep
/// until it comes: a thread just started can take milliseconds to get a processor on a
/// busy or virtual machine, as long as the work itself, and that time is better spent on
/// what comes before. The system places every thread; none is held to a processor.
class Crew {
 public:
  /// Starts up to `helpers` threads; fewer where the system gives no more.
  explicit Crew(std::size_t helpers);
  /// Lets the helpers end once they have no more to do, without waiting for them, so
  /// that their ending overlaps what the owner does next. A task shared after this has all
  /// its shares done on the calling thread. `last`, where given, is run by a helper before it
  /// ends, while the owner goes on (or here, now, by a crew without helpers): work whose
  /// end only the crew's end waits for. It must not throw. To be called on the owner's
  /// thread.
  void dismiss(std::function<void()> last = {});
  /// Ends the helpers and waits for them.
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  /// The number of members, the shares a task is cut in: the helpers and the owner.
  std::size_t size() const { return threads_.size() + 1; }
  /// Runs task(0) to task(size() - 1) at the same time, task(0) on the calling thread;
  /// returns when all have ended. What a share throws (out of memory) is thrown again
  /// here, once all have ended.
  template <class Task>
  void share(const Task& task) {
    share_out(&call<Task>, &task);
  }

 private:
  using Call = void (*)(const void* task, std::size_t member);
  template <class Task>
  static void call(const void* task, std::size_t member) {
    (*static_cast<const Task*>(task))(member);
  }
  void share_out(Call call, const void* task);
  void help(std::size_t member);
  /// Does the share of `member` and keeps what it throws.
  void do_share(std::size_t member);
  /// Notes where and when the owner hands work out.
  void note_hand_over();
  /// Notes where helper `member` runs; where another thread of the crew runs there too, it
  /// naps once to be placed again.
  void move_off_shared_processor(std::size_t member);

  // By member: the processor it was last seen on while it runs, or -1; the owner's, where it
  // was when it last handed work out, and -1 while it waits for the helpers.
  std::unique_ptr<std::atomic<int>[]> running_on_;
  std::atomic<std::int64_t> handed_over_at_{0};  // in microseconds of the steady clock
  std::vector<std::thread> threads_;
  std::vector<std::exception_ptr> thrown_;
  Call call_ = nullptr;
  const void* task_ = nullptr;
  // Under mutex_:
  std::size_t started_ = 0;  // helpers that have begun to wait for work
  std::uint64_t round_ = 0;  // raised for each task
  std::size_t running_ = 0;  // helpers still on the current task
  bool ending_ = false;
  std::function<void()> last_;  // run by the first helper as it ends
  std::mutex mutex_;
  std::condition_variable changed_;  // started_, round_, running_ or ending_ changed
};

/// The threads worth giving to work over `bytes` bytes, `per_thread` bytes or more each:
/// at most one to each processor this process may run on, and kMostThreads. At least 1.
std::size_t threads_for(std::size_t bytes, std::size_t per_thread);
