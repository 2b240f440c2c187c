#include "common/cancellation.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace carvolane {

namespace {

using Clock = std::chrono::steady_clock;

// Asked at most this often; well under the fraction of a second a cancel
// must take to free its core.
constexpr auto kAskEvery = std::chrono::milliseconds(10);
// Calls between two looks at the clock.
constexpr std::uint32_t kStride = 64;

struct ThreadCancel {
  CancelQuestion question;
  Clock::time_point lastAsked{};
  std::uint32_t calls = 0;
  bool cancelled = false;
};

thread_local ThreadCancel current;

// Often enough for a figure that visibly moves, rarely enough that posting
// costs nothing next to the work.
constexpr auto kReportEvery = std::chrono::milliseconds(100);
// Reports between two looks at the clock; a report may stand for a whole
// move of a simulation, so the stride is short.
constexpr std::uint32_t kReportStride = 8;

struct ThreadProgress {
  ProgressSink sink;
  Clock::time_point lastReported{};
  std::uint32_t calls = 0;
};

thread_local ThreadProgress progress;

}  // namespace

CancelScope::CancelScope(CancelQuestion question) : previous_(std::move(current.question)) {
  current.question = std::move(question);
  current.lastAsked = Clock::now();
  current.calls = 0;
  current.cancelled = false;
}

CancelScope::~CancelScope() {
  current.question = std::move(previous_);
  current.cancelled = false;
  current.calls = 0;
}

CancelPause::CancelPause() : held_(std::move(current.question)) { current.question = nullptr; }

CancelPause::~CancelPause() { current.question = std::move(held_); }

CancelQuestion current_cancel_question() { return current.question; }

bool cancelled_now() {
  if (current.cancelled) return true;
  if (!current.question) return false;
  if (++current.calls < kStride) return false;
  current.calls = 0;
  const Clock::time_point now = Clock::now();
  if (now - current.lastAsked < kAskEvery) return false;
  current.lastAsked = now;
  current.cancelled = current.question();
  return current.cancelled;
}

void check_cancelled() {
  if (cancelled_now()) throw WorkCancelled{};
}

ProgressScope::ProgressScope(ProgressSink sink) : previous_(std::move(progress.sink)) {
  progress.sink = std::move(sink);
  progress.lastReported = Clock::now();
  progress.calls = 0;
}

ProgressScope::~ProgressScope() {
  progress.sink = std::move(previous_);
  progress.calls = 0;
}

void report_progress(std::uint64_t done, std::uint64_t total) {
  if (!progress.sink || total == 0) return;
  if (++progress.calls < kReportStride) return;
  progress.calls = 0;
  const Clock::time_point now = Clock::now();
  if (now - progress.lastReported < kReportEvery) return;
  progress.lastReported = now;
  progress.sink(std::min(done, total), total);
}

}  // namespace carvolane
