#pragma once

// The relief studio asks the real engine for its texture schemas when it
// opens, as the program does once start-up has loaded the engine.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "../support/qcoro_wait.hpp"
#include "bindings/engine_lib.hpp"

namespace carvolane::app::testing {

inline void ensureEngine() {
  if (EngineLib::instance().isInitialized()) return;
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
  ASSERT_TRUE(ready.ok()) << ready.text();
}

}  // namespace carvolane::app::testing
