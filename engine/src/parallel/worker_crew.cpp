#include "parallel/worker_crew.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parallel/parallel_map.hpp"

namespace carvolane {

WorkerCrew::WorkerCrew(std::size_t workers) : workers_(std::clamp<std::size_t>(workers, 1, MAX_WORKERS)) {}

WorkerCrew::~WorkerCrew() {
  for (std::jthread& t : threads_) t.request_stop();
  wake_.notify_all();
}

void WorkerCrew::work() {
  while (!failed_.load(std::memory_order_relaxed)) {
    const std::size_t i = next_.fetch_add(1);
    if (i >= items_) return;
    try {
      (*job_)(i);
    } catch (...) {
      // Items are handed out in index order, so every lower one is taken and
      // will finish: the lowest failing index does not depend on the crew.
      std::lock_guard hold(lock_);
      if (!failure_ || i < failedIndex_) {
        failure_ = std::current_exception();
        failedIndex_ = i;
      }
      failed_.store(true);
    }
  }
}

namespace {

// Runs come in quick succession while a stretch of work lasts (a batch is
// planned, then cut, then the next one follows), and a thread put to sleep
// between them wakes only after a scheduler's delay: a worker would find
// most of the next run's items taken, and the caller would sit idle after
// the last item. So each watches a short while for what it waits for
// before it sleeps on the lock. True when `ready` came true.
// It spins for the first part of the watch, which catches the gap between
// the runs of one batch, and yields for the rest, so that on a busy machine
// the time goes to threads with work rather than to the watch.
template <class Ready>
bool watch_briefly(Ready ready, const std::stop_token* stop = nullptr) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSpin = std::chrono::microseconds(20), kWatch = std::chrono::microseconds(100);
  const auto start = Clock::now();
  for (unsigned turn = 1; !ready(); ++turn) {
    if (turn % 64 != 0) {
#if defined(__SSE2__)
      _mm_pause();
#endif
      continue;
    }
    if (stop && stop->stop_requested()) return false;
    const auto waited = Clock::now() - start;
    if (waited >= kWatch) return false;
    if (waited >= kSpin) std::this_thread::yield();
  }
  return true;
}

}  // namespace

void WorkerCrew::serve(const std::stop_token& stop) {
  std::uint64_t seen = 0;
  std::unique_lock hold(lock_);
  for (;;) {
    hold.unlock();
    watch_briefly([&] { return posted_.load(std::memory_order_acquire) != seen; }, &stop);
    hold.lock();
    wake_.wait(hold, stop, [&] { return round_ != seen; });
    if (stop.stop_requested()) return;
    seen = round_;
    // A worker that wakes after the caller has closed the round sits it out.
    if (!open_) continue;
    ++active_;
    inside_.fetch_add(1, std::memory_order_relaxed);
    const CancelQuestion question = question_;
    hold.unlock();
    try {
      std::optional<CancelScope> scope;
      if (question) scope.emplace(question);
      const ProgressMute quiet;
      work();
    } catch (...) {
      // Installing the question failed before any item was taken; the items
      // left are run by the others.
    }
    inside_.fetch_sub(1, std::memory_order_release);
    hold.lock();
    if (--active_ == 0) done_.notify_all();
  }
}

void WorkerCrew::run(std::size_t items, const std::function<void(std::size_t)>& f) {
  if (items == 0) return;
  if (workers_ < 2 || items < 2) {
    for (std::size_t i = 0; i < items; ++i) f(i);
    return;
  }
  {
    std::lock_guard hold(lock_);
    if (threads_.empty()) {
      threads_.reserve(workers_ - 1);
      for (std::size_t w = 1; w < workers_; ++w)
        threads_.emplace_back([this](const std::stop_token& stop) { serve(stop); });
    }
    job_ = &f;
    items_ = items;
    question_ = current_cancel_question();
    next_.store(0);
    failed_.store(false);
    failure_ = nullptr;
    open_ = true;
    ++round_;
    posted_.store(round_, std::memory_order_release);
  }
  wake_.notify_all();
  {
    const ProgressMute quiet;
    work();
  }
  std::unique_lock hold(lock_);
  open_ = false;
  hold.unlock();
  watch_briefly([&] { return inside_.load(std::memory_order_acquire) == 0; });
  hold.lock();
  done_.wait(hold, [&] { return active_ == 0; });
  job_ = nullptr;
  question_ = nullptr;
  if (failure_) {
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failure);
  }
}

}  // namespace carvolane
