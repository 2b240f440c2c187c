#include "widgets/studio/studio_timers.hpp"

#include <QTimer>

namespace carvolane::app {
namespace {

class QtStudioTimers final : public StudioTimers {
 public:
  std::shared_ptr<void> singleShot(int ms, std::function<void()> action) override {
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setInterval(ms);
    // The handle owns the timer: releasing it stops and deletes the timer,
    // so a released action never runs.
    QObject::connect(timer, &QTimer::timeout, timer, [action = std::move(action)] { action(); });
    timer->start();
    return std::shared_ptr<void>(timer, [](void* t) {
      auto* owned = static_cast<QTimer*>(t);
      owned->stop();
      owned->deleteLater();  // the action itself may be what releases the handle
    });
  }
};

}  // namespace

std::shared_ptr<StudioTimers> realStudioTimers() {
  static const std::shared_ptr<StudioTimers> timers = std::make_shared<QtStudioTimers>();
  return timers;
}

}  // namespace carvolane::app
