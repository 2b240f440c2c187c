#pragma once

// Whether the application animates. Users who are bothered by motion (and
// screenshot runs that want settled frames) set CARVOLANE_REDUCED_MOTION;
// every animation then jumps to its end.

#include <optional>

namespace carvolane::app {

class MotionPolicy {
 public:
  // False when CARVOLANE_REDUCED_MOTION is set (to anything, even empty),
  // unless a test has decided otherwise.
  static bool animationsEnabled();
  // The duration to animate with: `ms`, or 0 when animations are off.
  static int durationMs(int ms) { return animationsEnabled() ? ms : 0; }
  // Tests pin the answer; nullopt goes back to the environment.
  static void overrideForTests(std::optional<bool> enabled);
};

}  // namespace carvolane::app
