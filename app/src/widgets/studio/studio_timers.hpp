#pragma once

// The studio's short delays (the number field's end of a wheel burst, the
// viewport's busy badge, the reach overlay's analysis) behind one small
// interface, so tests step them without waiting.

#include <functional>
#include <memory>

namespace carvolane::app {

class StudioTimers {
 public:
  virtual ~StudioTimers() = default;
  // Calls `action` once after `ms` on the UI thread unless the returned
  // handle is released first; releasing it later does nothing.
  virtual std::shared_ptr<void> singleShot(int ms, std::function<void()> action) = 0;
};

// QTimer-based, shared by every control.
std::shared_ptr<StudioTimers> realStudioTimers();

}  // namespace carvolane::app
