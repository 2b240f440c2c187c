#include "common/cancellation.hpp"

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

}  // namespace carvolane
