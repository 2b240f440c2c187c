/*
 * Lets a test drive a studio session step by step, without a real engine, disk or clock. A build
 * or save returns a coroutine waiting on a promise kept in a list, and unless it is set to finish
 * at once the test completes that promise by index, choosing the order and the result. After that
 * the event loop may have to turn before the session takes its next step, which settle() sees to.
 * The timer fires when the test advances the clock they share.
 */
#pragma once

// Stand-ins for the session's collaborators: builds and saves that finish
// when the test says so, a store with a chosen stored workspace, and a save
// timer stepped by hand.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorofuture.h>

#include "controllers/studio/studio_session.hpp"

namespace carvolane::app::testing {

// Many turns, as one resumed coroutine can post the event that resumes the next; the fixed count
// keeps endless posting from hanging a test.
inline void settle() {
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// For work on real threads: turns the event loop until `done` holds; the
// deadline only turns a hang into a failure.
inline bool settleUntil(const std::function<bool()>& done) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  settle();
  return true;
}

struct ManualClock {
  std::int64_t now = 0;
  std::optional<std::int64_t> due;
  std::function<void()> fire;
  int starts = 0;

  void advance(std::int64_t ms) {
    now += ms;
    if (due && now >= *due) {
      // The shot is disarmed and moved out before it runs, so a callback that starts the timer
      // again keeps its new due time. That time counts from the already advanced now and waits for
      // a later advance.
      due.reset();
      auto shot = std::move(fire);
      fire = nullptr;
      if (shot) shot();
    }
    settle();
  }
};

class ManualTimer final : public StudioSessionTimer {
 public:
  explicit ManualTimer(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    // A second start replaces the pending shot: started at 0 for 500 and again at 300, it is due
    // at 800.
    clock_->due = clock_->now + delay.count();
    clock_->fire = std::move(fire);
    ++clock_->starts;
  }
  void cancel() override {
    clock_->due.reset();
    clock_->fire = nullptr;
  }
  bool isActive() const override { return clock_->due.has_value(); }

 private:
  std::shared_ptr<ManualClock> clock_;
};

// The future is a parameter, so the coroutine's own frame holds it after the lambda that made it
// has returned.
inline QCoro::Task<StudioBuildOutcome> awaitOutcome(QFuture<StudioBuildOutcome> future) {
  StudioBuildOutcome outcome = co_await future;
  co_return outcome;
}

inline std::shared_ptr<const StudioBuildResult> vectorResult(const StudioDraft& draft, std::int64_t revision) {
  return std::make_shared<VectorBuildResult>("<svg/>", draft.itemId(), 10, 10, revision, 10, 10, 1, 1,
                                             std::vector<json::Json>{});
}

// Builds that wait for finish(); with `immediate` each build succeeds at once.
struct FakeBuilds {
  struct Call {
    StudioDraft draft;
    std::int64_t revision;
    std::shared_ptr<QPromise<StudioBuildOutcome>> promise;
  };
  std::vector<Call> calls;
  bool immediate = false;

  StudioSession::Build function() {
    return [this](StudioDraft draft, std::int64_t revision) {
      auto promise = std::make_shared<QPromise<StudioBuildOutcome>>();
      promise->start();
      // Recorded before finish(), which looks the call up by its index.
      calls.push_back({draft, revision, promise});
      if (immediate) finish(calls.size() - 1);
      return awaitOutcome(promise->future());
    };
  }
  void finish(std::size_t index, std::optional<StudioBuildOutcome> outcome = std::nullopt) {
    Call& call = calls.at(index);
    call.promise->addResult(outcome ? *outcome : StudioBuildOutcome(vectorResult(call.draft, call.revision)));
    call.promise->finish();
  }
  // Needs at least one recorded call: on an empty list the index wraps round and at() throws.
  void finishLast(std::optional<StudioBuildOutcome> outcome = std::nullopt) {
    finish(calls.size() - 1, std::move(outcome));
    settle();
  }
};

inline QCoro::Task<Status> awaitSaved(QFuture<bool> future) {
  const bool ok = co_await future;
  if (ok) co_return ok_status();
  co_return Status(fail("the disk is full"));
}

inline QCoro::Task<StudioStoreLoad> awaitLoad(QFuture<bool> gate, StudioStoreLoad load) {
  co_await gate;
  co_return load;
}

// A store holding `stored`; saves record their snapshot and, with `hold`,
// wait for release().
struct FakeStore final : StudioStore {
  StudioStoreLoad stored;
  std::shared_ptr<QPromise<bool>> loadGate;
  std::vector<StudioWorkspace> saves;
  std::vector<std::shared_ptr<QPromise<bool>>> pending;
  bool hold = false;
  bool failing = false;
  int loads = 0;

  QCoro::Task<StudioStoreLoad> load() override {
    ++loads;
    // Without an earlier holdLoad() the gate is made already open, so this load and later ones
    // don't wait.
    if (!loadGate) {
      loadGate = std::make_shared<QPromise<bool>>();
      loadGate->start();
      loadGate->addResult(true);
      loadGate->finish();
    }
    return awaitLoad(loadGate->future(), stored);
  }
  void holdLoad() {
    loadGate = std::make_shared<QPromise<bool>>();
    loadGate->start();
  }
  void releaseLoad() {
    loadGate->addResult(true);
    loadGate->finish();
    settle();
  }
  QCoro::Task<Status> save(StudioWorkspace workspace) override {
    saves.push_back(workspace);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    pending.push_back(promise);
    // failing plays a part only when saves aren't held; with hold the caller of release() chooses
    // the result.
    if (!hold) release(pending.size() - 1, !failing);
    return awaitSaved(promise->future());
  }
  void release(std::size_t index, bool ok = true) {
    pending.at(index)->addResult(ok);
    pending.at(index)->finish();
  }
};

}  // namespace carvolane::app::testing
