#pragma once

// Every "now", timer and wait of the machine link goes through one clock, so
// tests can step the watchdog, the stale-line drop and the waits without
// sleeping.

#include <QtGlobal>

#include <coroutine>
#include <functional>
#include <memory>

namespace carvolane::machine {

// Cancels its timer when destroyed.
class MachineTimer {
 public:
  virtual ~MachineTimer() = default;
};

class MachineClock {
 public:
  virtual ~MachineClock() = default;
  // Milliseconds on a monotonic scale.
  virtual qint64 nowMs() const = 0;
  // `tick` every `periodMs` until the handle goes.
  virtual std::unique_ptr<MachineTimer> every(int periodMs, std::function<void()> tick) = 0;
  // `fire` once after `delayMs` unless the handle went first.
  virtual std::unique_ptr<MachineTimer> after(int delayMs, std::function<void()> fire) = 0;
};

// The clock of the running application: QElapsedTimer and QTimer.
std::shared_ptr<MachineClock> systemMachineClock();

// co_await sleepFor(clock, ms): resumes from the clock's event loop turn, also for 0 ms.
class SleepFor {
 public:
  SleepFor(MachineClock& clock, int ms) : clock_(clock), ms_(ms) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    timer_ = clock_.after(ms_, [handle] { handle.resume(); });
  }
  void await_resume() noexcept {}

 private:
  MachineClock& clock_;
  int ms_;
  std::unique_ptr<MachineTimer> timer_;
};

inline SleepFor sleepFor(MachineClock& clock, int ms) { return SleepFor(clock, ms); }

}  // namespace carvolane::machine
