#include "common/cancellation.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

namespace carvolane {

namespace {

using Clock = std::chrono::steady_clock;

// Asked at most this often; well under the fraction of a second a cancel
// must take to free its core.
constexpr auto kAskEvery = std::chrono::milliseconds(10);
// Calls between two looks at the clock, at most: where the calls come far
// apart (a loop whose every turn is long) the stride shrinks to one, so that
// a count of long turns cannot hold a cancel back; where they come close
// together it doubles back up to this. The look reads the coarse clock (a few
// nanoseconds, a few milliseconds' resolution), so a short stride is cheap.
constexpr std::uint32_t kStride = 16;
// Looks closer together than this let the stride grow.
constexpr auto kLooksClose = kAskEvery / 16;

Clock::time_point coarse_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                                       std::chrono::nanoseconds(t.tv_nsec)));
}

struct ThreadCancel {
  CancelQuestion question;
  Clock::time_point lastAsked{};
  Clock::time_point lastLook{};
  std::uint32_t calls = 0;
  std::uint32_t stride = 1;
  bool cancelled = false;
};

thread_local ThreadCancel current;

// Often enough for a figure that visibly moves, rarely enough that posting
// costs nothing next to the work.
constexpr auto kReportEvery = std::chrono::milliseconds(100);
// Reports between two looks at the clock; a report may stand for a whole
// move of a simulation, so the stride is short.
constexpr std::uint32_t kReportStride = 8;

// One call's sink, shared by the threads that work for the call.
struct ProgressChannel {
  explicit ProgressChannel(ProgressSink s) : sink(std::move(s)) {}
  ProgressSink sink;
  std::mutex mutex;
  // When the next report is due, in clock ticks: read without the lock so
  // that a report not yet due costs one clock look-up.
  std::atomic<Clock::rep> due{0};
  double sent = -1;  // the last fraction sent, under the mutex
};

struct ThreadProgress {
  std::shared_ptr<ProgressChannel> channel;
  double from = 0;
  double to = 1;
  bool mapped = false;  // under a span or in a loop's worker
  int muted = 0;
  std::uint32_t calls = 0;
};

thread_local ThreadProgress progress;

void send_progress(std::uint64_t done, std::uint64_t total) {
  ProgressChannel& channel = *progress.channel;
  const Clock::rep now = Clock::now().time_since_epoch().count();
  if (now < channel.due.load(std::memory_order_relaxed)) return;
  const double part = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
  // The whole is reached only by the reply, and a report of it would hold
  // back every later one: nothing can rise above it.
  std::uint64_t out_done = std::min(done, total - 1), out_total = total;
  double fraction = static_cast<double>(out_done) / static_cast<double>(total);
  if (progress.mapped) {
    fraction = progress.from + (progress.to - progress.from) * part;
    out_total = kProgressScale;
    out_done = std::min(static_cast<std::uint64_t>(std::max(0.0, fraction) * static_cast<double>(kProgressScale)),
                        kProgressScale - 1);
  }
  std::lock_guard lock(channel.mutex);
  if (now < channel.due.load(std::memory_order_relaxed) || !(fraction > channel.sent)) return;
  channel.sent = fraction;
  channel.due.store(now + std::chrono::duration_cast<Clock::duration>(kReportEvery).count(), std::memory_order_relaxed);
  try {
    channel.sink(out_done, out_total);
  } catch (...) {
    // A report is for the eyes only; the work goes on without it.
  }
}

}  // namespace

CancelScope::CancelScope(CancelQuestion question) : previous_(std::move(current.question)) {
  current.question = std::move(question);
  current.lastAsked = coarse_now();
  current.lastLook = current.lastAsked;
  current.calls = 0;
  current.stride = 1;
  current.cancelled = false;
}

CancelScope::~CancelScope() {
  current.question = std::move(previous_);
  current.cancelled = false;
  current.calls = 0;
  current.stride = 1;
}

CancelPause::CancelPause() : held_(std::move(current.question)) { current.question = nullptr; }

CancelPause::~CancelPause() { current.question = std::move(held_); }

CancelQuestion current_cancel_question() { return current.question; }

bool cancelled_now() {
  if (current.cancelled) return true;
  if (!current.question) return false;
  if (++current.calls < current.stride) return false;
  current.calls = 0;
  const Clock::time_point now = coarse_now();
  const Clock::duration since_look = now - current.lastLook;
  current.lastLook = now;
  if (since_look > kAskEvery) {
    current.stride = 1;
  } else if (since_look < kLooksClose && current.stride < kStride) {
    current.stride *= 2;
  }
  if (now - current.lastAsked < kAskEvery) return false;
  current.lastAsked = now;
  current.cancelled = current.question();
  return current.cancelled;
}

void check_cancelled() {
  if (cancelled_now()) throw WorkCancelled{};
}

ProgressScope::ProgressScope(ProgressSink sink) : previous_(std::make_shared<ThreadProgress>(std::move(progress))) {
  progress = ThreadProgress{};
  if (sink) {
    progress.channel = std::make_shared<ProgressChannel>(std::move(sink));
    // The first report waits a stride of time like every other.
    progress.channel->due.store((Clock::now() + kReportEvery).time_since_epoch().count());
  }
}

ProgressScope::~ProgressScope() { progress = std::move(*std::static_pointer_cast<ThreadProgress>(previous_)); }

void report_progress(std::uint64_t done, std::uint64_t total) {
  if (!progress.channel || progress.muted > 0 || total == 0) return;
  if (++progress.calls < kReportStride) return;
  progress.calls = 0;
  send_progress(done, total);
}

void report_loop_progress(std::uint64_t done, std::uint64_t total) {
  if (!progress.channel || progress.muted > 0 || total == 0) return;
  send_progress(done, total);
}

ProgressSpan::ProgressSpan(double from, double to) : from_(progress.from), to_(progress.to), mapped_(progress.mapped) {
  const double width = to_ - from_;
  progress.from = from_ + width * std::clamp(from, 0.0, 1.0);
  progress.to = from_ + width * std::clamp(std::max(from, to), 0.0, 1.0);
  progress.mapped = true;
  // A phase's start is news of its own when the phase before it had no loop
  // that reported.
  if (progress.channel && progress.muted == 0) send_progress(0, 1);
}

ProgressSpan::~ProgressSpan() {
  progress.from = from_;
  progress.to = to_;
  progress.mapped = mapped_;
}

ProgressPhases::ProgressPhases(const std::vector<double>& weights) {
  double all = 0;
  for (double w : weights) all += std::max(0.0, w);
  starts_.reserve(weights.size() + 1);
  double at = 0;
  starts_.push_back(0);
  for (double w : weights) {
    at += all > 0 ? std::max(0.0, w) / all : 0;
    starts_.push_back(std::min(at, 1.0));
  }
  starts_.back() = 1;
}

void ProgressPhases::enter(std::size_t index) {
  if (index + 1 >= starts_.size()) return;
  span_.reset();
  span_.emplace(starts_[index], starts_[index + 1]);
}

ProgressHandoff current_progress() {
  if (!progress.channel || progress.muted > 0) return {};
  return ProgressHandoff{progress.channel, progress.from, progress.to};
}

ProgressJoin::ProgressJoin(const ProgressHandoff& handoff)
    : previous_(std::make_shared<ThreadProgress>(std::move(progress))) {
  progress = ThreadProgress{};
  progress.channel = std::static_pointer_cast<ProgressChannel>(handoff.channel);
  progress.from = handoff.from;
  progress.to = handoff.to;
  progress.mapped = true;
}

ProgressJoin::~ProgressJoin() { progress = std::move(*std::static_pointer_cast<ThreadProgress>(previous_)); }

ProgressMute::ProgressMute() { ++progress.muted; }

ProgressMute::~ProgressMute() { --progress.muted; }

}  // namespace carvolane
