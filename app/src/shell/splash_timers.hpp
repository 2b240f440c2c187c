#pragma once

// The splash's two clocks (the 5 s fallback and the end of its animation)
// behind one small interface, so tests run start-up in virtual time.

#include <functional>
#include <memory>

namespace carvolane::app {

class SplashTimers {
 public:
  virtual ~SplashTimers() = default;
  // Calls `action` once after `ms` on the UI thread, unless the handle is
  // released before.
  virtual std::shared_ptr<void> singleShot(int ms, std::function<void()> action) = 0;
};

// QTimer-based.
std::shared_ptr<SplashTimers> realSplashTimers();

}  // namespace carvolane::app
