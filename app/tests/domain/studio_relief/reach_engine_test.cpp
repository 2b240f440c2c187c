// The reach analysis through the relief service and the real engine library,
// on the service's own worker: the grid it answers must line up cell for cell
// with the preview grid, or the 3D view has nothing to tint.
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

// GoogleTest builds a new fixture for each test, so no backend is carried from one test to the
// next. Members are constructed before SetUp runs, so engine_ exists before the library is made
// ready.
class ReachEngine : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureEngine(); }
  EngineCamBackend engine_{2};
};

TEST_F(ReachEngine, TheAnswerCoversThePreviewGridAndNamesTheTool) {
  struct Case {
    const char* pattern;
    double diameter;
  };
  for (const Case& c : {Case{"scallop", 6.35}, Case{"ripples", 3.175}}) {
    // Most checks in the loop print no pattern of their own; the trace adds it to their failures.
    SCOPED_TRACE(c.pattern);
    auto definition = ReliefSchemas::defaultDefinition(c.pattern);
    ASSERT_TRUE(definition.ok()) << definition.error();
    Tool ball;
    ball.name = "Ball";
    ball.toolType = ToolType::ballNose;
    ball.diameter = c.diameter;
    // A tenth of the diameter: 0.635 for the 6.35 ball and 0.3175 for the 3.175 one.
    ball.stepover = c.diameter * 0.1;
    ball.feedRate = 1000;
    ball.plungeRate = 300;
    ball.fluteLength = 20;
    // Taken directly from the same definition, this preview is the reference grid for the answer
    // below.
    auto preview = previewRelief(definition->text());
    ASSERT_TRUE(preview.ok()) << preview.text();
    const auto reach = testing::wait(ReliefService(engine_).analyzeReach(*definition, ball));
    ASSERT_TRUE(reach.ok()) << reach.text();
    EXPECT_EQ(reach->columns, preview->columns);
    EXPECT_EQ(reach->rows, preview->rows);
    // The braces widen the column count to std::size_t before the multiplication.
    EXPECT_EQ(reach->stockLeft.size(), std::size_t{reach->columns} * reach->rows);
    EXPECT_GT(reach->sampleSpacing, 0);
    EXPECT_GE(reach->maximumStockLeft, 0);
    EXPECT_EQ(reach->tool.diameter, c.diameter);
  }
}

// The flute length is never set on this tool, and that is what the engine objects to. The kind
// must be engineError, which marks a refusal by the engine, and its sentence must arrive
// unaltered.
TEST_F(ReachEngine, ARefusalComesBackAsTheEnginesOwnSentence) {
  auto definition = ReliefSchemas::defaultDefinition("scallop").value();
  Tool ball;
  ball.name = "No flutes given";
  ball.toolType = ToolType::ballNose;
  ball.diameter = 6;
  const auto reach = testing::wait(ReliefService(engine_).analyzeReach(definition, ball));
  ASSERT_FALSE(reach.ok());
  EXPECT_EQ(reach.kind(), EngineFailureKind::engineError);
  EXPECT_EQ(reach.text(), "Set a finite flute length at least as long as the relief depth.");
}

}  // namespace
}  // namespace carvolane::app
