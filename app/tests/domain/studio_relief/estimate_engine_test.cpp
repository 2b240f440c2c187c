// The relief estimate through the relief service, the bindings and the real
// engine library: the figures of a one-tool job, and the engine's refusal.
#include <gtest/gtest.h>

#include "domain/studio/relief/relief_schemas.hpp"
#include "domain/studio/relief/relief_service.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "support/engine_ready.hpp"
#include "support/qcoro_wait.hpp"

#include <QCoro/QCoroTask>

namespace carvolane::app {
namespace {

// Through the relief service, the bindings and the real engine library.
TEST(ReliefEstimateEngine, TheRealEngineAnswersWithFiguresOrItsRefusal) {
  testing::ensureEngine();
  EngineCamBackend engine(1);
  auto definition = ReliefSchemas::defaultDefinition("scallop");
  ASSERT_TRUE(definition.ok()) << definition.error();
  GeneratorSettings s;
  s.tool.name = "Ball";
  s.tool.toolType = ToolType::ballNose;
  s.tool.diameter = 6.35;
  s.tool.stepover = 2.381;
  s.tool.feedRate = 2000;
  s.tool.plungeRate = 600;
  s.tool.spindleSpeed = 18000;
  s.tool.fluteLength = 25;
  s.material.width = s.material.height = 150;
  s.material.thickness = 12;
  s.material.safeZ = 5;
  s.maxDepthPerPass = 3;
  s.pocketStepover = 1.0;
  const auto estimate = testing::wait(ReliefService(engine).estimate(*definition, s));
  ASSERT_TRUE(estimate.ok()) << estimate.text();
  ASSERT_EQ(estimate->operations.size(), 1u);
  EXPECT_GT(estimate->moves, 10000u);
  EXPECT_GT(estimate->minutes, 10.0);

  s.pocketStepover = 0.1;
  s.maxDepthPerPass = 0.2;
  const auto refused = testing::wait(ReliefService(engine).estimate(*definition, s));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(),
            "Relief exceeds generation budget. Increase stepover/resolution spacing or reduce panel size.");
}

}  // namespace
}  // namespace carvolane::app
