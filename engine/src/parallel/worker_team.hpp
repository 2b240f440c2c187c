#pragma once

// Helper threads kept for the length of one serial routine that hands them
// small batches many times over, where starting threads for every batch
// would cost more than the batch itself. Each batch runs on the caller and
// the helpers; what an item computes must not depend on which thread ran it,
// so the caller's results are the same for any team size.
//
// The helpers ask the cancel question that was current on the creating
// thread, so their share of a batch stops with the call. An item that throws
// fails the batch with the exception of the lowest failing index, rethrown on
// the caller once every helper is idle again; exceptions never escape a
// helper thread.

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

class WorkerTeam {
 public:
  // `threads` in all, the caller included, limited to the machine's
  // parallelism and MAX_WORKERS; 0 and 1 make a team of the caller alone.
  explicit WorkerTeam(std::size_t threads);
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  // Threads that share a batch, the caller included.
  std::size_t size() const { return helpers_.size() + 1; }

  // item(i) for every i in [0, n); returns once all have run. After a failure
  // the items not yet begun are skipped.
  void run(std::size_t n, const std::function<void(std::size_t)>& item);

 private:
  void helper_loop();
  void take_items();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  CancelQuestion question_;
  const std::function<void(std::size_t)>* item_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t busy_ = 0;
  std::uint64_t batch_ = 0;
  bool quit_ = false;
  bool stop_ = false;
  std::size_t failed_index_ = SIZE_MAX;
  std::exception_ptr failure_;
  std::vector<std::jthread> helpers_;
};

}  // namespace carvolane
