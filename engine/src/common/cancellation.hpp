#pragma once

// Lets long engine work stop once nobody waits for its result. The worker
// that runs an asynchronous call installs, for that call, a question "is the
// result still wanted?"; the long loops of toolpath generation and simulation
// building ask it through check_cancelled(), which answers from a clock
// stride so that asking costs next to nothing, and throws WorkCancelled once
// the answer is no. Work run without a question (synchronous calls, tests)
// never stops.

#include <cstdint>
#include <exception>
#include <functional>

namespace carvolane {

// Thrown out of work whose caller no longer waits for it.
struct WorkCancelled : std::exception {
  const char* what() const noexcept override { return "The call was cancelled"; }
};

// The question asked at most every few milliseconds while work runs: true
// when the result is no longer wanted.
using CancelQuestion = std::function<bool()>;

// Installs `question` for the calling thread while it lives.
class CancelScope {
 public:
  explicit CancelScope(CancelQuestion question);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  CancelQuestion previous_;
};

// Holds this thread's question back while it lives: for work that must run to
// its end once begun, such as a playback step that would otherwise leave a
// move half applied.
class CancelPause {
 public:
  CancelPause();
  ~CancelPause();
  CancelPause(const CancelPause&) = delete;
  CancelPause& operator=(const CancelPause&) = delete;

 private:
  CancelQuestion held_;
};

// This thread's question, empty when none is installed or it is paused: what
// the workers of a parallel loop install so that their share of the work
// stops with the call. The question must be safe to ask from any thread.
CancelQuestion current_cancel_question();

// Throws WorkCancelled when this thread's work is no longer wanted.
void check_cancelled();

// True once this thread's question answered that its work is not wanted.
bool cancelled_now();

// Where the calling thread's long work tells how far it got: the asynchronous
// call's worker installs one that posts to the waiting port. Work without a
// sink (synchronous calls, tests, the workers of a parallel loop) reports to
// nobody.
using ProgressSink = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Installs `sink` for the calling thread while it lives.
class ProgressScope {
 public:
  explicit ProgressScope(ProgressSink sink);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressSink previous_;
};

// Hands `done` of `total` to this thread's sink, at most about every 100 ms
// (a clock stride like the cancel question's, so calling it in a loop costs
// next to nothing). The result of the work never depends on it.
void report_progress(std::uint64_t done, std::uint64_t total);

}  // namespace carvolane
