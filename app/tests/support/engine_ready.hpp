#pragma once

// Tests against the real engine library start it once per program, as the
// application does while its splash shows.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "qcoro_wait.hpp"
#include "bindings/engine_lib.hpp"

namespace carvolane::app::testing {

inline void ensureEngine() {
  if (EngineLib::instance().isInitialized()) return;
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
  ASSERT_TRUE(ready.ok()) << ready.text();
}

}  // namespace carvolane::app::testing
