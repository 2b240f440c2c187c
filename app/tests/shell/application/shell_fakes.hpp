#pragma once

// Virtual time for the splash and gates for start-up steps.

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "fake_machine_clock.hpp"
#include "ground/utils/completion.hpp"
#include "shell/splash_timers.hpp"

namespace carvolane::app::testing {

// Splash timers on a fake clock; `drop` leaves timers of that length unfired
// (an animation that never ends by itself).
class FakeSplashTimers final : public SplashTimers {
 public:
  std::shared_ptr<void> singleShot(int ms, std::function<void()> action) override {
    if (drop && *drop == ms) return std::make_shared<int>(0);
    return std::shared_ptr<machine::MachineTimer>(clock.after(ms, std::move(action)).release());
  }
  void advance(qint64 ms) { clock.advance(ms); }
  machine::testing::FakeMachineClock clock;
  std::optional<int> drop;
};

// A start-up step that finishes when the test says, with the status given.
class GatedStep {
 public:
  QCoro::Task<Status> run() {
    started = true;
    auto gate = gate_;
    co_await machine::waitUntilDone(*gate);
    co_return outcome;
  }
  void finish(Status status = ok_status()) {
    finishedOnce = true;
    outcome = std::move(status);
    gate_->complete();
  }
  bool started = false;
  bool finishedOnce = false;
  Status outcome = ok_status();

 private:
  std::shared_ptr<machine::Completion> gate_ = std::make_shared<machine::Completion>();
};

inline void spin(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace carvolane::app::testing
