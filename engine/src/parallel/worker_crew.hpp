#pragma once

// A crew of worker threads kept between calls, for work that comes as many
// short parallel steps (a playback frame, a stretch of a timeline) where
// starting threads for each step would cost more than the step. The calling
// thread works beside the crew; results must not depend on who ran an item.
//
// An item that throws fails the run with that exception, rethrown on the
// calling thread once every worker is done with the run; exceptions never
// escape a worker thread. When several items throw, the one with the lowest
// index is reported. Workers ask the caller's cancel question while they run
// its items.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/cancellation.hpp"

namespace carvolane {

class WorkerCrew {
 public:
  // At most `workers` threads in all, the caller counted, clamped to
  // [1, MAX_WORKERS]; none is started before the first run that needs it.
  explicit WorkerCrew(std::size_t workers);
  ~WorkerCrew();
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  std::size_t workers() const { return workers_; }
  // f(i) for every i below `items`; returns when all are done. Not reentrant:
  // one run at a time, and f must not run the same crew.
  void run(std::size_t items, const std::function<void(std::size_t)>& f);

 private:
  void serve(const std::stop_token& stop);
  void work();

  std::size_t workers_;
  std::mutex lock_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  std::uint64_t round_ = 0;  // raised by each run that wakes the crew
  // round_ and the number of workers inside work(), for watching without the lock.
  std::atomic<std::uint64_t> posted_{0};
  std::atomic<std::size_t> inside_{0};
  bool open_ = false;       // workers may still join the current round
  std::size_t active_ = 0;  // workers inside the current round
  // The current round, written before it opens.
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t items_ = 0;
  CancelQuestion question_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::size_t failedIndex_ = 0;  // guarded by lock_
  std::exception_ptr failure_;   // guarded by lock_
  std::vector<std::jthread> threads_;
};

}  // namespace carvolane
