// The road of one generation through the bindings, end to end against the
// real engine: parse, route and write on background workers, then simulate
// on this thread and drop the session. The tsan preset runs it too.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "engine_fixtures.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/bindings/engine_handles.hpp"
#include "ground/bindings/engine_lib.hpp"

namespace carvolane::app {
namespace {

// Returns an empty text on success, otherwise the step that failed with its message, because
// ASSERT's plain return is not allowed in a coroutine. The text is taken by value and lives in the
// coroutine's frame; the backend is a reference and must outlive the task.
QCoro::Task<std::string> mainRoad(const EngineCamBackend& backend, std::string svg) {
  const GeneratorSettings settings = testing::onPathSettings();
  EngineResult<SvgGeometry> design = co_await backend.parseSvg(svg, 0.1);
  if (!design) co_return "parseSvg: " + design.text();
  EngineResult<RoutedToolpath> routed = co_await backend.generateRoutedToolpath(*design, PathRouting{}, settings);
  if (!routed) co_return "generateRoutedToolpath: " + routed.text();
  if (routed->toolpath.moves.empty()) co_return "no moves";
  EngineResult<std::string> gcode = co_await backend.generateGcode(settings, routed->toolpath);
  if (!gcode) co_return "generateGcode: " + gcode.text();
  if (gcode->find("G1") == std::string::npos) co_return "no feed moves in the program";
  const Material& m = settings.material;
  // Uses the same material sizes as the settings that routed the path, so the simulated stock
  // matches the job.
  EngineResult<SimulationSession> session =
      co_await SimulationSession::newInstance(routed->toolpath, settings, m.width, m.height, m.thickness, m.safeZ, 64);
  if (!session) co_return "newInstance: " + session.text();
  EngineResult<double> total = co_await session->getTotalDuration();
  if (!total) co_return "getTotalDuration: " + total.text();
  // Half the duration lies inside the job, so some material must have been cut by then.
  EngineResult<SimulationUpdate> update = co_await session->advanceToTime(*total / 2);
  if (!update) co_return "advanceToTime: " + update.text();
  if (update->frame.tiles.empty()) co_return "half the job cut nothing";
  // Leaving here destroys the session before the waiting test resumes, so the drop is part of the
  // run.
  co_return std::string();
}

TEST(MainRoad, ParseRouteWriteSimulateAndDrop) {
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  // Needed for the simulation calls, which run on this thread; the pool's workers initialise
  // themselves.
  const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
  ASSERT_TRUE(ready.ok()) << ready.text();
  const std::string svg = testing::readDataFile("cncjs-jsdc.svg");
  ASSERT_FALSE(svg.empty());
  EngineCamBackend backend(4);
  EXPECT_EQ(QCoro::waitFor(mainRoad(backend, svg)), "");
}

}  // namespace
}  // namespace carvolane::app
