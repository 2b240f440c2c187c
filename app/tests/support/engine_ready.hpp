#pragma once

// Tests against the real engine library start it once per program, as the
// application does while its splash shows.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QGuiApplication>

#include "ground/bindings/engine_lib.hpp"
#include "qcoro_wait.hpp"

namespace carvolane::app::testing {

inline void ensureEngine() {
  if (EngineLib::instance().isInitialized()) return;
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
  ASSERT_TRUE(ready.ok()) << ready.text();
}

// For the tests whose views draw with OpenGL: skips without an X display
// (install xvfb and xauth), else starts the engine as above. A fixture's
// SetUp that goes on after it checks IsSkipped() and HasFatalFailure().
inline void ensureGlDisplayAndEngine() {
  if (QGuiApplication::platformName() != "xcb") {
    GTEST_SKIP() << "no display for OpenGL (platform " << QGuiApplication::platformName().toStdString()
                 << "); install xvfb and xauth";
  }
  ensureEngine();
}

}  // namespace carvolane::app::testing
