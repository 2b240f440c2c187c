/*
 * Implements the machine clock on Qt: each `every` or `after` call starts a QTimer of its own, and
 * the handle returned is what keeps it running. Callbacks arrive through the event loop of the
 * thread that made the timer, so that thread must be running one.
 */
#include "ground/utils/machine_clock.hpp"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace carvolane::machine {
namespace {

class QtTimerHandle final : public MachineTimer {
 public:
  QtTimerHandle(int periodMs, bool once, std::function<void()> callback) : timer_(new QTimer) {
    timer_->setSingleShot(once);
    timer_->setInterval(periodMs);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [cb = std::move(callback)] { cb(); });
    timer_->start();
  }
  // The handle may go from inside its own callback (a sleeping coroutine
  // resumes and drops its awaiter), so the QTimer is deleted later.
  ~QtTimerHandle() override {
    // Stopping comes first because the deletion waits for the event loop, and the timer could fire
    // again until then.
    if (timer_) {
      timer_->stop();
      timer_->deleteLater();
    }
  }

 private:
  QPointer<QTimer> timer_;
};

class SystemClock final : public MachineClock {
 public:
  SystemClock() { started_.start(); }
  qint64 nowMs() const override { return started_.elapsed(); }
  std::unique_ptr<MachineTimer> every(int periodMs, std::function<void()> tick) override {
    return std::make_unique<QtTimerHandle>(periodMs, false, std::move(tick));
  }
  std::unique_ptr<MachineTimer> after(int delayMs, std::function<void()> fire) override {
    return std::make_unique<QtTimerHandle>(delayMs, true, std::move(fire));
  }

 private:
  QElapsedTimer started_;
};

}  // namespace

std::shared_ptr<MachineClock> systemMachineClock() {
  // One shared instance, so readings taken by different callers count from the same start, the
  // first call here.
  static const std::shared_ptr<MachineClock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace carvolane::machine
