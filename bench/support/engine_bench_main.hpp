#pragma once

// The main of a benchmark program that measures the application against the
// real engine library: the library opens first, as it does while the splash
// shows, so no benchmark measures the opening.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "ground/bindings/engine_lib.hpp"

namespace carvolane::bench {

// 1 when the library does not open, else 0 once every chosen benchmark ran.
inline int runWithEngine(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  app::EngineLib::setLocations(app::EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  bool finished = false, ready = false;
  app::EngineLib::instance().init().then([&](app::EngineStatus status) {
    ready = status.ok();
    finished = true;
  });
  while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!ready) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace carvolane::bench
