#pragma once

// Waiting for the engine, a timer or a redraw without a nested dialog loop:
// the event loop turns until a condition holds. The deadline only turns a
// hang into a failure; it measures nothing.

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace carvolane::app::testing {

// Calls `between` after every turn, to move a fake clock on.
inline bool spinUntil(const std::function<bool()>& done, int ms, const std::function<void()>& between = {}) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (between) between();
  }
  return true;
}

inline bool spinUntil(const std::function<bool()>& done, const std::function<void()>& between = {}) {
  return spinUntil(done, 120000, between);
}

}  // namespace carvolane::app::testing
