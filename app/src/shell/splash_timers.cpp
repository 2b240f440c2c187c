#include "shell/splash_timers.hpp"

#include <QTimer>

namespace carvolane::app {

namespace {

class QtSplashTimers final : public SplashTimers {
 public:
  std::shared_ptr<void> singleShot(int ms, std::function<void()> action) override {
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [action = std::move(action)] { action(); });
    timer->start(ms);
    // Releasing the handle stops the timer; deleteLater because the handle
    // may be dropped from inside the timer's own action.
    return std::shared_ptr<void>(timer, [](void* t) {
      auto* owned = static_cast<QTimer*>(t);
      owned->stop();
      owned->deleteLater();
    });
  }
};

}  // namespace

std::shared_ptr<SplashTimers> realSplashTimers() { return std::make_shared<QtSplashTimers>(); }

}  // namespace carvolane::app
