#include "parallel/worker_team.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "parallel/parallel_map.hpp"

namespace carvolane {

WorkerTeam::WorkerTeam(std::size_t threads) : question_(current_cancel_question()) {
  const std::size_t wanted = std::min({threads, available_parallelism(), MAX_WORKERS});
  if (wanted < 2) return;
  helpers_.reserve(wanted - 1);
  for (std::size_t k = 0; k + 1 < wanted; ++k) {
    try {
      helpers_.emplace_back([this] { helper_loop(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the team works with those it has.
      break;
    }
  }
}

WorkerTeam::~WorkerTeam() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  helpers_.clear();  // joins
}

void WorkerTeam::take_items() {
  for (;;) {
    std::size_t i = 0;
    {
      const std::lock_guard lock(mutex_);
      if (stop_ || next_ >= count_) return;
      i = next_++;
    }
    try {
      (*item_)(i);
    } catch (...) {
      // Items are handed out in index order, so every lower index is already
      // taken and runs to its end: the lowest failing index is the same for
      // any team size.
      const std::lock_guard lock(mutex_);
      if (i < failed_index_) {
        failed_index_ = i;
        failure_ = std::current_exception();
      }
      stop_ = true;
    }
  }
}

void WorkerTeam::helper_loop() {
  std::optional<CancelScope> scope;
  if (question_) scope.emplace(question_);
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || batch_ != seen; });
      if (quit_) return;
      seen = batch_;
    }
    take_items();
    {
      const std::lock_guard lock(mutex_);
      if (--busy_ == 0) idle_.notify_one();
    }
  }
}

void WorkerTeam::run(std::size_t n, const std::function<void(std::size_t)>& item) {
  if (helpers_.empty() || n < 2) {
    for (std::size_t i = 0; i < n; ++i) item(i);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    item_ = &item;
    count_ = n;
    next_ = 0;
    stop_ = false;
    failed_index_ = SIZE_MAX;
    failure_ = nullptr;
    busy_ = helpers_.size();
    ++batch_;
  }
  wake_.notify_all();
  take_items();
  std::exception_ptr failure;
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return busy_ == 0; });
    item_ = nullptr;
    failure = std::move(failure_);
    failure_ = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace carvolane
