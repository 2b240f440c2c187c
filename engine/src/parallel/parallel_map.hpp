#pragma once

// Bounded parallel work inside one engine call: at most eight scoped worker
// threads, results in item order, the same output for any number of workers.
//
// A per-item function that throws fails the whole call with that exception,
// rethrown on the calling thread once every worker has stopped; exceptions
// never escape a worker thread. When several items throw, the one with the
// lowest index is reported, which does not depend on the worker count.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/cancellation.hpp"
#include "common/result.hpp"
#include "parallel/processors.hpp"

namespace carvolane {

// No call uses more worker threads than this.
inline constexpr std::size_t MAX_WORKERS = 8;

// Moves each slot's value out in order; an empty slot is a broken invariant.
template <class R>
std::vector<R> collect_mapped(std::vector<std::optional<R>>& slots) {
  std::vector<R> out;
  out.reserve(slots.size());
  for (std::optional<R>& slot : slots) {
    if (!slot) throw InvariantError("every item is mapped");
    out.push_back(std::move(*slot));
    slot.reset();
  }
  return out;
}

// f(items[i]) for every i, in item order, on min(items, parallelism, cap, 8) workers.
template <class T, class F>
auto parallel_map_capped(const std::vector<T>& items, F&& f, std::size_t worker_cap)
    -> std::vector<std::invoke_result_t<F&, const T&>> {
  using R = std::invoke_result_t<F&, const T&>;
  const std::size_t n = items.size();
  const std::size_t workers = std::min({n, available_parallelism(), worker_cap, MAX_WORKERS});
  // One at a time, each item reports within its share of the loop (a single
  // large item is often all the work); on several workers the items run at
  // once, so only the loop's count of done items is told.
  if (workers < 2) {
    std::vector<R> out;
    out.reserve(n);
    for (const T& item : items) {
      {
        const ProgressSpan share(static_cast<double>(out.size()) / static_cast<double>(n),
                                 static_cast<double>(out.size() + 1) / static_cast<double>(n));
        out.push_back(f(item));
      }
      report_loop_progress(out.size(), n);
    }
    return out;
  }

  struct WorkerOutcome {
    std::vector<std::pair<std::size_t, R>> results;
    std::size_t failed_index = SIZE_MAX;
    std::exception_ptr failure;
  };
  std::vector<WorkerOutcome> outcomes(workers);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> stop{false};
  // Each worker asks the caller's question, so that its items stop with the
  // call; a WorkCancelled is then a failing item like any other.
  const CancelQuestion question = current_cancel_question();
  const ProgressHandoff progress = current_progress();
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        WorkerOutcome& outcome = outcomes[w];
        std::optional<CancelScope> scope;
        std::optional<ProgressJoin> joined;
        try {
          if (question) scope.emplace(question);
          if (progress) joined.emplace(progress);
        } catch (...) {
          outcome.failed_index = 0;
          outcome.failure = std::current_exception();
          stop.store(true);
          return;
        }
        while (!stop.load()) {
          const std::size_t i = next.fetch_add(1);
          if (i >= n) break;
          try {
            {
              ProgressMute quiet;
              outcome.results.emplace_back(i, f(items[i]));
            }
            report_loop_progress(finished.fetch_add(1) + 1, n);
          } catch (...) {
            // Items are handed out in index order, so every lower index is
            // already taken and will finish: the lowest failing index is the
            // same for any worker count.
            outcome.failed_index = i;
            outcome.failure = std::current_exception();
            stop.store(true);
            break;
          }
        }
      });
    }
  }  // joins every worker

  const WorkerOutcome* first_failure = nullptr;
  for (const WorkerOutcome& outcome : outcomes) {
    if (outcome.failure && (!first_failure || outcome.failed_index < first_failure->failed_index)) {
      first_failure = &outcome;
    }
  }
  if (first_failure) std::rethrow_exception(first_failure->failure);

  std::vector<std::optional<R>> slots(n);
  for (WorkerOutcome& outcome : outcomes) {
    for (auto& [i, result] : outcome.results) slots[i].emplace(std::move(result));
  }
  return collect_mapped(slots);
}

// f(items[i]) for every i, in item order, on at most eight workers.
template <class T, class F>
auto parallel_map(const std::vector<T>& items, F&& f) {
  return parallel_map_capped(items, std::forward<F>(f), MAX_WORKERS);
}

// Like parallel_map for a fallible f: all values in item order, or the failure
// of the lowest failing item.
template <class T, class F>
auto parallel_try_map(const std::vector<T>& items, F&& f)
    -> Result<std::vector<typename std::decay_t<decltype(f(items.front()).value())>>> {
  using V = std::decay_t<decltype(f(items.front()).value())>;
  auto results = parallel_map(items, std::forward<F>(f));
  std::vector<V> values;
  values.reserve(results.size());
  for (auto& result : results) {
    if (!result) return result.failure();
    values.push_back(std::move(result).value());
  }
  return values;
}

// Chunk length and thread count parallel_for_chunks uses for n items on p threads.
struct ChunkPlan {
  std::size_t chunk = 0;
  std::size_t threads = 0;
};
ChunkPlan plan_chunks(std::size_t items, std::size_t parallelism);

// f(i, items[i]) for every element in place, one contiguous chunk per thread.
template <class T, class F>
void parallel_for_chunks_capped(std::vector<T>& items, F&& f, std::size_t thread_cap) {
  const std::size_t n = items.size();
  const ChunkPlan plan = plan_chunks(n, std::min(available_parallelism(), thread_cap));
  // Items may be small (a sample, a point): each thread tells its count a
  // few hundred times over its chunk, not after every item.
  if (plan.threads < 2) {
    const std::size_t every = std::max<std::size_t>(1, n / 256);
    for (std::size_t i = 0; i < n; ++i) {
      {
        ProgressMute quiet;
        f(i, items[i]);
      }
      if ((i + 1) % every == 0) report_loop_progress(i + 1, n);
    }
    return;
  }
  const std::size_t every = std::max<std::size_t>(1, plan.chunk / 256);
  if (plan.chunk == 0) throw InvariantError("chunk size must be non-zero");
  std::vector<std::exception_ptr> failures(plan.threads);
  // The workers stop with the call that started them: each asks the caller's
  // question, and the first WorkCancelled is rethrown here.
  const CancelQuestion question = current_cancel_question();
  const ProgressHandoff progress = current_progress();
  std::atomic<std::size_t> finished{0};
  {
    std::vector<std::jthread> workers;
    workers.reserve(plan.threads);
    for (std::size_t c = 0; c < plan.threads; ++c) {
      workers.emplace_back([&, c] {
        const std::size_t begin = c * plan.chunk;
        const std::size_t end = std::min(begin + plan.chunk, n);
        try {
          std::optional<CancelScope> scope;
          if (question) scope.emplace(question);
          std::optional<ProgressJoin> joined;
          if (progress) joined.emplace(progress);
          for (std::size_t i = begin; i < end; ++i) {
            {
              ProgressMute quiet;
              f(i, items[i]);
            }
            if ((i - begin + 1) % every == 0) report_loop_progress(finished += every, n);
          }
        } catch (...) {
          failures[c] = std::current_exception();
        }
      });
    }
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

template <class T, class F>
void parallel_for_chunks(std::vector<T>& items, F&& f) {
  parallel_for_chunks_capped(items, std::forward<F>(f), MAX_WORKERS);
}

}  // namespace carvolane
