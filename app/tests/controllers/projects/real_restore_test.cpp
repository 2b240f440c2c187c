// A saved curve selection on a real drawing, through the real engine's SVG
// parser: it survives a save and open, and an edited drawing drops it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/projects/project_controller.hpp"
#include "controllers/projects/project_restore.hpp"
#include "fake_machine_clock.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "support/engine_ready.hpp"
#include "support/project_fixtures.hpp"

namespace carvolane::app {
namespace {

// Runs the engine's own parser on a real drawing to see whether saved curve choices still fit it
// when the project is opened again. One coordinator imports the drawing and selects curves, its
// snapshot goes through the project codec, and fresh coordinators restore the copy, once as saved
// and once edited. Replies arrive through the Qt event loop while timers follow the fake clock, so
// each wait must drive both; it gives up after 120 seconds of real time.
bool spinUntil(const std::function<bool()>& done, machine::testing::FakeMachineClock& clock) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > 120000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.advance(1);
  }
  return true;
}

class RealRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper ends just that helper, so this wrapper is what stops the
    // set-up when the engine is not ready.
    ASSERT_NO_FATAL_FAILURE(testing::ensureEngine());
    clock = std::make_shared<machine::testing::FakeMachineClock>();
  }
  std::shared_ptr<DashboardCoordinator> make() { return DashboardCoordinator::create(enginePipelineBackend(), clock); }
  bool restore(DashboardCoordinator& c, ProjectDocument d) {
    std::optional<bool> done;
    c.restoreProjectSnapshot(std::move(d)).then([&](bool ok) { done = ok; });
    EXPECT_TRUE(spinUntil([&] { return done.has_value(); }, *clock));
    // A restore that never finished and one that was refused both give false; the failed
    // expectation above tells them apart.
    return done.value_or(false);
  }
  std::shared_ptr<machine::testing::FakeMachineClock> clock;
};

TEST_F(RealRestore, SelectionOfCurvesZeroAndTwoSurvivesOnlyOnTheSameDrawing) {
  auto saved = make();
  std::optional<DesignImportResult> imported;
  saved->importSvg("cncjs-jsdc.svg", testing::readProjectData("cncjs-jsdc.svg")).then([&](const DesignImportResult& r) {
    imported = r;
  });
  ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }, *clock));
  ASSERT_EQ(imported->status, DesignImportStatus::success) << imported->message.value_or("");
  ASSERT_GE(saved->document().rawGeometry()->paths.size(), 3u);
  // Indices 0 and 2 skip a curve, so a selection restored as a plain count or range would not
  // match. Index 2 is why at least three paths are required above.
  saved->document().applyCurveSelection(std::vector<std::uint32_t>{0, 2});

  ProjectSessionAdapter adapter(saved);
  const ProjectDocument snapshot = adapter.createProjectSnapshot(ProjectTime::nowUtc(), "id", "Lettering");
  // Going through the encoded text, rather than handing over the snapshot, makes the selection and
  // its fingerprint survive storage too.
  ProjectResult<ProjectDocument> opened = ProjectCodec::decode(ProjectCodec::encode(snapshot).value());
  ASSERT_TRUE(opened.ok()) << opened.error().message;

  auto restored = make();
  ASSERT_TRUE(restore(*restored, *opened));
  EXPECT_EQ(restored->document().settings().selectedPocketIndices, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(restored->document().validationError(), std::nullopt);
  EXPECT_EQ(*restored->document().rawGeometry(), *saved->document().rawGeometry());

  // One coordinate of the stored drawing edited: the geometry differs, so
  // the selection is emptied and generation refused until curves are chosen.
  ProjectDocument edited = *opened;
  const std::size_t at = edited.design.svgContent.find("M1090 1490");
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same 10 characters in length and moves one coordinate by one unit, so
  // the drawing still parses with a different geometry.
  edited.design.svgContent.replace(at, 10, "M1091 1490");
  auto other = make();
  ASSERT_TRUE(restore(*other, edited));
  // An empty list means that no curve is chosen, which is not the same as an absent selection.
  EXPECT_EQ(other->document().settings().selectedPocketIndices, std::vector<std::uint32_t>{});
  EXPECT_EQ(other->document().validationError(), std::optional<std::string>(kSelectionMismatch));
  bool generated = false;
  other->generateToolpathAndGCode().then([&] { generated = true; });
  ASSERT_TRUE(spinUntil([&] { return generated; }, *clock));
  EXPECT_EQ(other->activity().errorMessage(), std::optional<std::string>(kSelectionMismatch));
  // The refused request still completes, so completion alone proves nothing; the message and the
  // missing result do.
  EXPECT_FALSE(other->generation().result());

  for (auto* c : {saved.get(), restored.get(), other.get()}) c->dispose();
}

}  // namespace
}  // namespace carvolane::app
