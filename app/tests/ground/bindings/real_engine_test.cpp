// Calls against the real engine library, as the application makes them.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <vector>

#include "engine_fixtures.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/bindings/engine_lib.hpp"

namespace carvolane::app {
namespace {

class RealEngine : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test calls an engine that is
  // not ready.
  void SetUp() override {
    EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
    const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
    ASSERT_TRUE(ready.ok()) << ready.text();
  }
};

TEST_F(RealEngine, ParseSvgOfTextThatIsNotSvgGivesExactlyTheEnginesSentence) {
  const EngineResult<SvgGeometry> parsed = parseSvg("<not svg>", 0.1);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.kind(), EngineFailureKind::engineError);
  // The whole sentence is compared, so any rewording in the engine shows up here. Column 9 is the
  // closing bracket, met where the attribute svg should go on.
  EXPECT_EQ(parsed.text(), "Failed to parse SVG: ParsingFailed (Error parsing element attribute at line 1, column 9)");
}

// Faulty lines are data for the caller: the call succeeds and the program carries the diagnostics.
TEST_F(RealEngine, InterpretingABrokenProgramReturnsDiagnosticsNotAFailure) {
  const EngineResult<ImportedProgram> program = interpretGcode("G21\nG1 X10 F600\nG5.7 Q\nM3 S\n", std::nullopt);
  ASSERT_TRUE(program.ok()) << program.text();
  EXPECT_FALSE(program->diagnostics.empty());
}

TEST_F(RealEngine, SixtyFourParallelBackgroundParsesEqualOneDirectCall) {
  const std::string svg = testing::readDataFile("cncjs-jsdc.svg");
  ASSERT_FALSE(svg.empty());
  const EngineResult<SvgGeometry> direct = parseSvg(svg, 0.1);
  ASSERT_TRUE(direct.ok()) << direct.text();
  ASSERT_FALSE(direct->paths.empty());

  EngineCamBackend backend(8);
  std::vector<QCoro::Task<EngineResult<SvgGeometry>>> running;
  running.reserve(64);
  // All 64 tasks are started before the first is awaited, so the eight workers really overlap.
  for (int i = 0; i < 64; ++i) running.push_back(backend.parseSvg(svg, 0.1));
  for (auto& task : running) {
    // Waits in starting order; a task that finishes early keeps its result until its turn.
    const EngineResult<SvgGeometry> parsed = QCoro::waitFor(task);
    ASSERT_TRUE(parsed.ok()) << parsed.text();
    EXPECT_EQ(*parsed, *direct);
  }
}

TEST_F(RealEngine, ABackgroundEngineErrorArrivesUnchanged) {
  EngineCamBackend backend(2);
  const EngineResult<SvgGeometry> direct = parseSvg("<html/>", 0.1);
  const EngineResult<SvgGeometry> background = QCoro::waitFor(backend.parseSvg("<html/>", 0.1));
  ASSERT_FALSE(background.ok());
  // Compares the complete failure with the direct call's, so the trip through a worker may not
  // wrap or change it.
  EXPECT_EQ(background.failure(), direct.failure());
}

}  // namespace
}  // namespace carvolane::app
