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
#include <memory>
#include <optional>
#include <vector>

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
// call's worker, or the synchronous entry given a callback, installs one.
// Work without a sink (plain synchronous calls, tests) reports to nobody.
// A sink may be called from the workers of a parallel loop the call runs,
// one report at a time, never after the call's work ended.
using ProgressSink = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reports under a ProgressSpan, or from the workers of a parallel loop, go
// out as this many parts of the whole call.
inline constexpr std::uint64_t kProgressScale = 1000000;

// Installs `sink` for the calling thread while it lives.
class ProgressScope {
 public:
  explicit ProgressScope(ProgressSink sink);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  std::shared_ptr<void> previous_;
};

// Hands `done` of `total` to this thread's sink, at most about every 100 ms
// (a clock stride like the cancel question's, so calling it in a loop costs
// next to nothing). The result of the work never depends on it. Outside any
// span the figures go out as given; under spans they are placed in the
// innermost span's share of the whole. A report behind one already sent is
// dropped, so the figure never goes back.
void report_progress(std::uint64_t done, std::uint64_t total);

// The share [from, to) of the enclosing span (or of the whole call) that the
// work done while it lives takes: a planner's phases get shares weighted by
// their usual cost, and each phase's loops report their own done of total.
class ProgressSpan {
 public:
  ProgressSpan(double from, double to);
  ~ProgressSpan();
  ProgressSpan(const ProgressSpan&) = delete;
  ProgressSpan& operator=(const ProgressSpan&) = delete;

 private:
  double from_;
  double to_;
  bool mapped_;
};

// Phases of one piece of work, each given the share of its span that its
// weight (its usual cost; zero for a phase that does not run) takes of all.
class ProgressPhases {
 public:
  explicit ProgressPhases(const std::vector<double>& weights);
  // The work from now on is phase `index`'s, until the next enter() or the end.
  void enter(std::size_t index);

 private:
  std::vector<double> starts_;
  std::optional<ProgressSpan> span_;
};

// What the workers of a parallel loop take over from the thread that starts
// them: its sink and its current span. Empty without a sink.
struct ProgressHandoff {
  std::shared_ptr<void> channel;
  double from = 0;
  double to = 1;
  explicit operator bool() const { return channel != nullptr; }
};
ProgressHandoff current_progress();

// Installs a handoff in a worker thread while it lives. Inside the loop's
// items the worker reports only the loop's own count (see ProgressMute).
class ProgressJoin {
 public:
  explicit ProgressJoin(const ProgressHandoff& handoff);
  ~ProgressJoin();
  ProgressJoin(const ProgressJoin&) = delete;
  ProgressJoin& operator=(const ProgressJoin&) = delete;

 private:
  std::shared_ptr<void> previous_;
};

// Silences this thread's reports while it lives: the items of a parallel loop
// run concurrently, so their own figures would not add up to the loop's.
class ProgressMute {
 public:
  ProgressMute();
  ~ProgressMute();
  ProgressMute(const ProgressMute&) = delete;
  ProgressMute& operator=(const ProgressMute&) = delete;
};

// A parallel loop's count of finished items: `done` of `total`, reported
// without the call stride (an item is long next to a clock look-up).
void report_loop_progress(std::uint64_t done, std::uint64_t total);

}  // namespace carvolane
