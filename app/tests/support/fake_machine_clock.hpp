#pragma once

// A clock that moves only when the test says so; timers fire in time order
// while it advances.

#include "ground/utils/machine_clock.hpp"

#include <memory>
#include <vector>

namespace carvolane::machine::testing {

class FakeMachineClock final : public MachineClock {
 public:
  qint64 nowMs() const override { return now_; }
  std::unique_ptr<MachineTimer> every(int periodMs, std::function<void()> tick) override;
  std::unique_ptr<MachineTimer> after(int delayMs, std::function<void()> fire) override;

  // Moves time forward by `ms`, firing every timer that falls due on the way.
  void advance(qint64 ms);
  // Moves time forward in `stepMs` steps, running `between` after each one
  // (tests let the event loop deliver bytes there).
  void advanceInSteps(qint64 ms, qint64 stepMs, const std::function<void()>& between);

 private:
  struct Entry {
    qint64 due = 0;
    qint64 period = 0;  // 0: once
    quint64 order = 0;
    std::function<void()> callback;
    bool alive = true;
  };
  std::unique_ptr<MachineTimer> add(qint64 delay, qint64 period, std::function<void()> callback);

  qint64 now_ = 0;
  quint64 nextOrder_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace carvolane::machine::testing
