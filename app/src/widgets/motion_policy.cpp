/*
 * Answers from one process-wide atomic: a pinned 0 or 1 wins, while -1 makes each call look at the
 * environment again.
 */
#include "widgets/motion_policy.hpp"

#include <QtGlobal>

#include <atomic>

namespace carvolane::app {

namespace {
// -1: follow the environment; 0 or 1: pinned.
std::atomic<int> g_pinned{-1};
}  // namespace

bool MotionPolicy::animationsEnabled() {
  const int pinned = g_pinned.load();
  if (pinned >= 0) return pinned == 1;
  return !qEnvironmentVariableIsSet("CARVOLANE_REDUCED_MOTION");
}

void MotionPolicy::overrideForTests(std::optional<bool> enabled) { g_pinned.store(enabled ? (*enabled ? 1 : 0) : -1); }

}  // namespace carvolane::app
