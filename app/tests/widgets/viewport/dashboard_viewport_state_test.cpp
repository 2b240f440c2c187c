// The viewport state against real controllers, a controllable simulation and
// shader side, and scenes over a backend without a GPU: the scene cache, the
// legend's levels, the view-mode switch, frames, detail patches, taps and
// panel hiding.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "controllers/activity_controller.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "controllers/simulation_controller.hpp"
#include "domain/render_engine/layers.hpp"
#include "domain/render_engine/note_layer.hpp"
#include "domain/render_engine/null_backend.hpp"
#include "domain/render_engine/projection.hpp"
#include "ground/utils/machine_clock.hpp"
#include "support/spin_until.hpp"
#include "widgets/viewport/viewport_fakes.hpp"

namespace carvolane::app {
namespace {

using testing::spinUntil;

using render::testing::nullBackendFactory;
using render::testing::NullBackendLog;
using testing::FakeReadiness;
using testing::FakeSimulation;

// A fixed wait that keeps the event loop running, for showing that nothing more happens. Something
// that must happen is awaited with spinUntil instead.
void spin(int ms) { QTest::qWait(ms); }

std::shared_ptr<const Toolpath> toolpathOf(std::vector<Move> moves) {
  return std::make_shared<const Toolpath>(Toolpath{std::move(moves)});
}

// Each call makes a new object with equal moves. The tests use this to tell a toolpath's identity
// from its content.
std::shared_ptr<const Toolpath> pocketToolpath() {
  return toolpathOf({Move::rapid(10, 10), Move::linear(10, 10, -1, 500), Move::linear(60, 10, -1, 800),
                     Move::linear(60, 60, -2, 800), Move::rapid(0, 0)});
}

// Fixture with one viewport state over real controllers and fakes for the simulation and the
// shader side. A test changes a controller, a fake or its copy of the inputs, hands changed inputs
// over with setInputs, and reads the outcome from the next build.
class ViewportState : public ::testing::Test {
 protected:
  void SetUp() override { make(true); }
  void make(bool withSimulation) {
    // A test may call make() a second time. The old state goes first, so two states never share
    // the controllers, the log and the readiness fake.
    state.reset();
    const ViewportControllers c{.document = doc,
                                .selection = selection,
                                .generation = gen,
                                .preview = preview,
                                .firstRunGuide = guide,
                                .simulation = withSimulation ? static_cast<ViewportSimulation&>(sim) : *idle};
    state = std::make_unique<DashboardViewportState>(c, nullBackendFactory(&log), &ready);
    // A short cap keeps a switch to the rendered view quick in tests where no shader frame is ever
    // reported.
    state->setFirstShaderDrawCapMs(60);
    inputs.material = Material{"MDF", 100, 100, 10, 5};
    // The stock is held in the inputs and again in the job settings; a test that changes its size
    // for both has to set both.
    inputs.settings.material = inputs.material;
    inputs.settings.engraveDepth = 2;
    inputs.settings.profileType = ProfileType::pocket;
    inputs.toolpath = pocketToolpath();
    state->setInputs(inputs);
  }
  // Brings the state into the rendered view through its own switch.
  void enterRender() {
    // With both flags set the switch has no shader work to wait for. The build then puts the scene
    // in the cache, and the last wait lasts until that scene's first refresh is over, so a caller
    // can count on a settled scene. A failed assertion leaves only this helper, so a caller that
    // must stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
    ready.ready = ready.drawn = true;
    state->switchToViewMode(ViewMode::view3DRender);
    ASSERT_TRUE(spinUntil([&] { return state->viewMode() == ViewMode::view3DRender && !state->preparingRender(); }));
    state->build(false);
    auto scene = state->cachedScene(ViewMode::view3DRender);
    ASSERT_TRUE(scene);
    ASSERT_TRUE(spinUntil([&] { return !state->awaitingRefresh(scene.get()); }));
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // state goes before the controllers and fakes it was given, and the selection goes before the
  // document it was made with.
  DocumentController doc;
  PreviewController preview;
  GenerationController gen;
  FirstRunGuideController guide;
  SelectionController selection{doc};
  // A real controller that never got a session.
  SimulationController idleSimulation{enginePipelineBackend(), machine::systemMachineClock()};
  // Stands in for the fake when make(false) is called, so the state then sees a simulation without
  // a session.
  std::unique_ptr<ViewportSimulation> idle = viewportSimulation(idleSimulation);
  FakeSimulation sim;
  FakeReadiness ready;
  NullBackendLog log;
  DashboardViewportInputs inputs;
  std::unique_ptr<DashboardViewportState> state;
};

// ---- Scene cache ----

TEST_F(ViewportState, AModeRoundTripBuildsEachSceneOnceAndProgressNeverRebuilds) {
  // Scenes are compared by pointer, and both pointers are kept for the whole test, so a freed
  // address cannot be reused and pass for the same scene.
  auto flat = state->build(false).scene;
  EXPECT_EQ(state->scenesBuilt(), 1);
  preview.setViewMode(ViewMode::view3D);
  auto deep = state->build(false).scene;
  EXPECT_EQ(state->viewMode(), ViewMode::view3D);
  EXPECT_EQ(state->scenesBuilt(), 2);
  preview.setViewMode(ViewMode::view2D);
  EXPECT_EQ(state->build(false).scene, flat);
  preview.setViewMode(ViewMode::view3D);
  EXPECT_EQ(state->build(false).scene, deep);
  // Progress goes in through the inputs like everything else but is no part of what identifies a
  // scene, so three new values still give the 3D scene built above.
  for (double progress : {0.1, 0.5, 0.9}) {
    inputs.simulationProgress = progress;
    state->setInputs(inputs);
    EXPECT_EQ(state->build(false).scene, deep);
  }
  EXPECT_EQ(state->scenesBuilt(), 2);
  // The 2D scene stays usable while the 3D one is shown: the cache holds one scene for each mode
  // and does not drop the one out of sight.
  EXPECT_FALSE(flat->isDisposed());
}

struct RebuildCase {
  const char* name;
  // The theme is a flag given to build() and not a part of the inputs, so a case gets it as a
  // second argument.
  std::function<void(DashboardViewportInputs&, bool& dark)> change;
  bool rebuilds;
};

class SceneKeyTable : public ViewportState, public ::testing::WithParamInterface<RebuildCase> {};

// Each row starts from a fresh state, builds, applies one change and builds again. A rebuild shows
// in three ways that must agree: another scene object, the old scene disposed, and a count of 2
// instead of 1. Holding the first scene keeps it readable after the cache has let it go.
TEST_P(SceneKeyTable, RebuildsOnlyForWhatDrawsDifferently) {
  auto first = state->build(false).scene;
  bool dark = false;
  GetParam().change(inputs, dark);
  state->setInputs(inputs);
  auto second = state->build(dark).scene;
  EXPECT_EQ(second != first, GetParam().rebuilds);
  EXPECT_EQ(first->isDisposed(), GetParam().rebuilds);
  EXPECT_EQ(state->scenesBuilt(), GetParam().rebuilds ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneKeyTable,
    ::testing::Values(RebuildCase{"same_toolpath_object", [](auto&, bool&) {}, false},
                      RebuildCase{"new_move_list", [](auto& in, bool&) { in.toolpath = pocketToolpath(); }, true},
                      RebuildCase{"theme", [](auto&, bool& dark) { dark = true; }, true},
                      RebuildCase{"pending_flag", [](auto& in, bool&) { in.markPending = true; }, true},
                      RebuildCase{"pass_depth_only", [](auto& in, bool&) { in.settings.maxDepthPerPass = 0.25; },
                                  false},
                      RebuildCase{"cut_depth", [](auto& in, bool&) { in.settings.engraveDepth = 3; }, true},
                      RebuildCase{"stock_size", [](auto& in, bool&) { in.material.width = 120; }, true},
                      RebuildCase{"progress", [](auto& in, bool&) { in.simulationProgress = 0.7; }, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ViewportState, RenderMaterialChangesTheLookWithoutARebuild) {
  // The scene is asked for directly, so neither the view mode nor the shader side has to be ready.
  // The new material and switch are written into the same scene at the next request for it, which
  // is why the look is read only after that call.
  auto scene = state->getOrBuildScene(ViewMode::view3DRender, false);
  EXPECT_EQ(scene->appearance.name, "Oak");
  doc.setRenderMaterialType(MaterialType::brass);
  preview.setShowRenderDiagnostics(true);
  EXPECT_EQ(state->getOrBuildScene(ViewMode::view3DRender, false), scene);
  EXPECT_EQ(scene->appearance.name, "Brass");
  EXPECT_TRUE(scene->debugView);
  EXPECT_EQ(state->scenesBuilt(), 1);
}

// Each of the preview's render switches reaches the rendered scene's flag of
// the same name, without a rebuild, and turning it off clears it again.
struct DebugSwitchCase {
  const char* name;
  // The setter and the scene's flag are held as member pointers, so one test body serves each
  // switch and a mixed-up pair fails under its own name.
  void (PreviewController::*set)(bool);
  bool render::Scene::*flag;
};

class RenderDebugSwitches : public ViewportState, public ::testing::WithParamInterface<DebugSwitchCase> {};

TEST_P(RenderDebugSwitches, ReachTheRenderScene) {
  const DebugSwitchCase& row = GetParam();
  auto scene = state->getOrBuildScene(ViewMode::view3DRender, false);
  EXPECT_FALSE((*scene).*row.flag);
  (preview.*row.set)(true);
  EXPECT_EQ(state->getOrBuildScene(ViewMode::view3DRender, false), scene);
  EXPECT_TRUE((*scene).*row.flag);
  (preview.*row.set)(false);
  // The result is not needed: asking for the scene is what carries the cleared switch into it.
  state->getOrBuildScene(ViewMode::view3DRender, false);
  EXPECT_FALSE((*scene).*row.flag);
  EXPECT_EQ(state->scenesBuilt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderDebugSwitches,
    ::testing::Values(
        DebugSwitchCase{"diagnostics", &PreviewController::setShowRenderDiagnostics, &render::Scene::debugView},
        DebugSwitchCase{"normals", &PreviewController::setShowRenderNormals, &render::Scene::debugNormals},
        DebugSwitchCase{"heightmap", &PreviewController::setShowRenderHeightmap, &render::Scene::debugHeightmap},
        DebugSwitchCase{"step_heatmap", &PreviewController::setShowRenderStepHeatmap, &render::Scene::debugStepHeatmap},
        DebugSwitchCase{"depth_map", &PreviewController::setShowRenderDepthMap, &render::Scene::debugDepthMap},
        DebugSwitchCase{"wireframe", &PreviewController::setShowRenderWireframe, &render::Scene::debugWireframe},
        DebugSwitchCase{"dirty_tiles", &PreviewController::setShowRenderDirtyTiles, &render::Scene::debugDirtyTiles}),
    [](const auto& row) { return std::string(row.param.name); });

// The layer list is compared by pointer: it stays the same object while nothing it shows has
// changed, and turning the regions on must give a new one.
TEST_F(ViewportState, TheRegionsSwitchRedrawsTheDiagnosticsLayers) {
  GenerationResult result;
  auto diagnostics = std::make_shared<GeometryDiagnostics>();
  diagnostics->nodes = {DiagnosticNode{{10, 10}}};
  result.diagnostics = diagnostics;
  gen.setGenerationResult(result);
  const auto before = state->getDiagnosticLayers(false);
  EXPECT_EQ(state->getDiagnosticLayers(false), before);
  preview.setShowRegions(true);
  EXPECT_NE(state->getDiagnosticLayers(false), before);
}

// The note layer on top of a build's overlays, or null when there is none.
const render::NoteLayer* noteLayerOf(const ViewportBuild& b) {
  if (b.overlayLayers->empty()) return nullptr;
  // Only the topmost overlay is looked at. Null therefore also comes back when a note layer exists
  // but something else lies over it, which the tests would report as a missing layer.
  return dynamic_cast<const render::NoteLayer*>(b.overlayLayers->back().get());
}

TEST_F(ViewportState, TheResultsNotesAreMarkedOverItsToolpathAndThePointedOneHighlighted) {
  inputs.settings.originCenter = true;
  state->setInputs(inputs);
  GenerationResult result;
  result.toolpath = inputs.toolpath;
  // The first note has a box from 1, 2 to 21, 2; the second has only zeros, which stands for a
  // note without a place. It still takes an entry in the layer, so that the index of a note and of
  // its box stay the same.
  result.notes = {JobNote{"Open path at x 1, y 2 mm: ...", 1, 2, 21, 2},
                  JobNote{"The program is 63.2 MB ...", 0, 0, 0, 0}};
  gen.setGenerationResult(result);

  const ViewportBuild first = state->build(false);
  const render::NoteLayer* layer = noteLayerOf(first);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->boxes().size(), 2u);
  // On the 100 mm stock about its centre, where the toolpath is drawn.
  EXPECT_EQ(layer->boxes()[0], (render::Rect{51, 52, 71, 52}));
  EXPECT_FALSE(layer->boxes()[1]);
  EXPECT_FALSE(layer->highlighted());
  EXPECT_EQ(state->build(false).overlayLayers, first.overlayLayers) << "the same list while nothing moved";

  preview.setHighlightedNote(0);
  const ViewportBuild pointed = state->build(false);
  ASSERT_NE(noteLayerOf(pointed), nullptr);
  EXPECT_EQ(noteLayerOf(pointed)->highlighted(), std::optional<std::size_t>(0));
  // A changed highlight has to give a new list, because an unchanged pointer means that the
  // overlays are the same as before.
  EXPECT_NE(pointed.overlayLayers, first.overlayLayers);
  // An index the notes do not have highlights nothing.
  preview.setHighlightedNote(7);
  EXPECT_FALSE(noteLayerOf(state->build(false))->highlighted());

  state->switchToViewMode(ViewMode::view3D);
  ASSERT_TRUE(spinUntil([&] { return state->viewMode() == ViewMode::view3D; }));
  EXPECT_NE(noteLayerOf(state->build(false)), nullptr) << "the 3D line view marks them too";
  ASSERT_NO_FATAL_FAILURE(enterRender());
  EXPECT_EQ(noteLayerOf(state->build(false)), nullptr) << "the rendered stock shows the cut itself";
  // Back to 2D before the last check: the rendered view has no note layer anyway, so the check
  // would pass there for the wrong reason.
  state->switchToViewMode(ViewMode::view2D);
  ASSERT_TRUE(spinUntil([&] { return state->viewMode() == ViewMode::view2D; }));

  // Over another toolpath (a new generation on its way) the notes are not its own.
  inputs.toolpath = pocketToolpath();
  state->setInputs(inputs);
  EXPECT_EQ(noteLayerOf(state->build(false)), nullptr);
}

TEST_F(ViewportState, PointingAtANoteOffTheScreenBringsItIntoViewAtTheSameZoom) {
  GenerationResult result;
  result.toolpath = inputs.toolpath;
  result.notes = {JobNote{"Here.", 90, 90, 91, 91}};
  gen.setGenerationResult(result);
  // At 20 pixels per millimetre this viewport shows 20 by 15 mm, so around 10, 10 the note near
  // 90, 90 is far outside. The zoom is set again after focusOn so that the test starts from this
  // value whatever focusOn did to it.
  state->camera().setViewport(400, 300);
  state->camera().setZoom(20);
  state->camera().focusOn(10, 10);
  state->camera().setZoom(20);
  state->build(false);
  const double zoom = state->camera().zoom();
  const render::Vec2 before = state->camera().worldToScreen({90.5, 90.5});
  ASSERT_FALSE(before.x >= 0 && before.x <= 400 && before.y >= 0 && before.y <= 300);
  preview.setHighlightedNote(0);
  state->build(false);
  spin(10);
  const render::Vec2 after = state->camera().worldToScreen({90.5, 90.5});
  // The middle of the note's box, 90.5, 90.5, must land in the middle of the 400 by 300 viewport.
  EXPECT_NEAR(after.x, 200, 1e-6);
  EXPECT_NEAR(after.y, 150, 1e-6);
  EXPECT_EQ(state->camera().zoom(), zoom);
}

TEST_F(ViewportState, AnAtlasOfAnotherResolutionRebuilds) {
  auto first = state->build(false).scene;
  // The simulation's tile layout is not among the inputs, so the build has to notice this change
  // by itself, without a setInputs.
  sim.layout.tileResolution = 64;
  EXPECT_NE(state->build(false).scene, first);
}

// ---- Legend levels ----

TEST_F(ViewportState, VCarveGivesTenLevelsIn3DAndNoneIn2D) {
  inputs.settings.profileType = ProfileType::vCarve;
  inputs.settings.engraveDepth = 4;
  state->setInputs(inputs);
  EXPECT_TRUE(state->build(false).sortedZLevels.empty());
  preview.setViewMode(ViewMode::view3D);
  const auto levels = state->build(false).sortedZLevels;
  // A V-carve has no few fixed depths, so its range is divided evenly: ten levels from 0 to -4
  // leave nine steps of 4/9 mm, and the second level is about -0.444.
  ASSERT_EQ(levels.size(), 10u);
  EXPECT_DOUBLE_EQ(levels.front(), 0);
  EXPECT_NEAR(levels[1], -4.0 / 9, 1e-12);
  EXPECT_DOUBLE_EQ(levels.back(), -4);
}

TEST_F(ViewportState, NearlyEqualDepthsMergeAtAThousandth) {
  // In thousandths -1.0004 and -0.9996 both round to -1000 and become one level. The move at 0.5
  // lies above the stock and gives none. The levels run from shallow to deep.
  inputs.toolpath = toolpathOf({Move::rapid(0, 0), Move::linear(0, 0, -1.0004, 100), Move::linear(5, 0, -0.9996, 100),
                                Move::linear(5, 5, -2.5, 100), Move::linear(6, 5, 0.5, 100)});
  state->setInputs(inputs);
  preview.setViewMode(ViewMode::view3D);
  EXPECT_EQ(state->build(false).sortedZLevels, (std::vector<double>{-1.0, -2.5}));
}

// ---- View modes ----

TEST_F(ViewportState, TheCameraTurnsWithTheModeAndRenderKeepsThe3DOrientation) {
  state->switchToViewMode(ViewMode::view3D);
  EXPECT_EQ(state->viewMode(), ViewMode::view3D);
  EXPECT_EQ(preview.viewMode(), ViewMode::view3D);
  const render::Quaternion q3 = state->camera().orientation();
  EXPECT_FALSE(q3 == render::Quaternion::identity());
  // Turned away from the default angle first; otherwise a rendered view that reset the camera to
  // that angle would pass unnoticed.
  state->camera().orbit(0.3, 0.1);
  const render::Quaternion orbited = state->camera().orientation();
  enterRender();
  EXPECT_TRUE(state->camera().orientation() == orbited);
  state->switchToViewMode(ViewMode::view2D);
  // Going flat does drop the orbit: 2D needs the camera straight above, whatever angle the user
  // had chosen before.
  EXPECT_TRUE(state->camera().orientation() == render::Quaternion::identity());
}

// The stock block (top at z 0) as the camera projects it, in viewport pixels.
QRectF projectedStock(const render::Camera& camera, const Material& m) {
  // Projects the eight corners of the block and joins them to one box. The projector works on the
  // camera as it was at update(), so a new one is made for each call.
  render::Projector projector;
  projector.update(camera);
  QRectF box;
  for (double x : {0.0, m.width}) {
    for (double y : {0.0, m.height}) {
      for (double z : {0.0, -m.thickness}) {
        const render::Vec2 p = projector.projectPoint(x, y, z);
        // Each corner gets a tiny size because QRectF::united ignores a rectangle whose width and
        // height are both zero; bare points would drop out of the box.
        box = box.isNull() ? QRectF(p.x, p.y, 1e-9, 1e-9) : box.united(QRectF(p.x, p.y, 1e-9, 1e-9));
      }
    }
  }
  return box;
}

TEST_F(ViewportState, EveryViewShowsTheWholeStockClearOfTheZoomColumn) {
  inputs.material = Material{"MDF", 300, 300, 19, 5};
  inputs.settings.material = inputs.material;
  state->setInputs(inputs);
  // The third inset is the right-hand one: of the 580 pixels set below, the stock may use the left
  // 508, and the remaining 72 belong to the zoom controls.
  state->camera().setFitInsets({0, 0, 72, 0});
  state->onMetricsChanged(580, 560);
  ASSERT_TRUE(spinUntil([&] { return state->camera().isFitted(); }));
  // A hundredth of a pixel is allowed on each side, since a fitted stock can touch the edge and
  // rounding may put it just beyond.
  const QRectF free = QRectF(0, 0, 580 - 72, 560).adjusted(-0.01, -0.01, 0.01, 0.01);
  EXPECT_TRUE(free.contains(projectedStock(state->camera(), inputs.material))) << "2D";
  state->switchToViewMode(ViewMode::view3D);
  EXPECT_TRUE(free.contains(projectedStock(state->camera(), inputs.material))) << "3D";
  enterRender();
  EXPECT_TRUE(free.contains(projectedStock(state->camera(), inputs.material))) << "Render";
  // A new window size in 3D keeps the angled view and the whole block.
  state->onMetricsChanged(700, 400);
  spin(10);
  // A fit after a resize could also have laid the view flat and would still contain the stock, so
  // the angle is checked separately.
  EXPECT_FALSE(state->camera().orientation() == render::Quaternion::identity());
  EXPECT_TRUE(QRectF(0, 0, 700 - 72, 400)
                  .adjusted(-0.01, -0.01, 0.01, 0.01)
                  .contains(projectedStock(state->camera(), inputs.material)));
}

TEST_F(ViewportState, ChoosingTheModeThePreviewAlreadyShowsDoesNothing) {
  // The revision tells whether the camera was touched at all, which comparing its position and
  // zoom could miss when a move ends where it began.
  const std::int64_t revision = state->camera().revision();
  state->switchToViewMode(ViewMode::view2D);
  EXPECT_EQ(state->camera().revision(), revision);
  // The preview moved on without the viewport: the fast path brings it back.
  preview.setViewMode(ViewMode::view3D);
  // No build has run since the preview changed, so the state itself is still in 2D. The camera is
  // tilted by hand to give the switch something to undo.
  state->camera().set3DDefaultOrientation(false);
  state->switchToViewMode(ViewMode::view2D);
  EXPECT_EQ(preview.viewMode(), ViewMode::view2D);
  EXPECT_TRUE(state->camera().orientation() == render::Quaternion::identity());
}

TEST_F(ViewportState, SlowPathShowsPreparingUntilTheFirstShaderFrame) {
  sim.newFrame();
  state->switchToViewMode(ViewMode::view3DRender);
  // Preparing begins inside the call, but the old mode stays until programs and simulation frame
  // are there, so the user keeps a drawn view meanwhile.
  EXPECT_TRUE(state->preparingRender());
  EXPECT_EQ(state->viewMode(), ViewMode::view2D);
  ASSERT_TRUE(spinUntil([&] { return state->viewMode() == ViewMode::view3DRender; }));
  EXPECT_EQ(ready.prepareCalls, 1);
  EXPECT_GE(sim.refreshCalls, 1);
  EXPECT_EQ(preview.viewMode(), ViewMode::view3DRender);
  // The mode changes before the first shader frame is drawn, and the card has to cover that gap.
  // The 60 ms cap from make() would end this state too, so it is checked directly after the mode
  // change.
  EXPECT_TRUE(state->preparingRender());
  ready.drawGate.open();
  ASSERT_TRUE(spinUntil([&] { return !state->preparingRender(); }));
}

TEST_F(ViewportState, WithoutAShaderFrameThePreparingStateEndsAtTheCap) {
  // Twice the fixture's cap, which leaves time to see the new mode with the card still up before
  // the cap ends it.
  state->setFirstShaderDrawCapMs(120);
  QElapsedTimer t;
  t.start();
  state->switchToViewMode(ViewMode::view3DRender);
  ASSERT_TRUE(spinUntil([&] { return state->viewMode() == ViewMode::view3DRender; }));
  EXPECT_TRUE(state->preparingRender());
  ASSERT_TRUE(spinUntil([&] { return !state->preparingRender(); }));
  // The clock starts before the switch, so the full 120 ms fit in it; the 10 ms less allow for a
  // timer that fires a little early.
  EXPECT_GE(t.elapsed(), 110);
  EXPECT_EQ(state->viewMode(), ViewMode::view3DRender);
}

TEST_F(ViewportState, ASwitchBackDuringPreparationAbandonsIt) {
  // Holds the preparation at its refresh, so that the preview can change its mind at a known point
  // in between.
  sim.holdRefresh = true;
  state->switchToViewMode(ViewMode::view3DRender);
  ASSERT_TRUE(spinUntil([&] { return sim.refreshCalls == 1; }));
  preview.setViewMode(ViewMode::view3D);  // a menu command meanwhile
  sim.refreshGate.open();
  ASSERT_TRUE(spinUntil([&] { return !state->preparingRender(); }));
  // The answer is 2D and not 3D because the state takes up the preview's mode in a build, and none
  // has run since the menu command.
  EXPECT_EQ(state->viewMode(), ViewMode::view2D);
}

TEST_F(ViewportState, AFailedPreparationKeepsThePreviousModeAndDoesNotRetryForEver) {
  ready.prepareFailure = "no OpenGL 3.3";
  preview.setViewMode(ViewMode::view3DRender);  // as a menu command does
  state->build(false);                          // schedules the slow path
  ASSERT_TRUE(spinUntil([&] { return ready.prepareCalls == 1 && !state->preparingRender(); }));
  EXPECT_EQ(state->viewMode(), ViewMode::view2D);
  // The preview has to go back as well. If it still asked for the rendered view, each of the
  // builds below would find the modes apart and start the preparation again.
  EXPECT_EQ(preview.viewMode(), ViewMode::view2D);
  for (int i = 0; i < 5; ++i) {
    state->build(false);
    spin(5);
  }
  EXPECT_EQ(ready.prepareCalls, 1);
  EXPECT_FALSE(state->preparingRender());
}

TEST_F(ViewportState, AFailedRefreshDuringPreparationEndsItToo) {
  // One entry makes one refresh fail. The programs are ready by then, so this covers the later
  // half of the preparation, with the same outcome as a failure in the first.
  sim.refreshFailures.emplace_back("session lost");
  state->switchToViewMode(ViewMode::view3DRender);
  ASSERT_TRUE(spinUntil([&] { return !state->preparingRender(); }));
  EXPECT_EQ(state->viewMode(), ViewMode::view2D);
  EXPECT_EQ(preview.viewMode(), ViewMode::view2D);
}

TEST_F(ViewportState, AReadyRenderViewSwitchesAtOnce) {
  make(false);  // no session: ready once programs, a draw and the scene are there
  ready.ready = ready.drawn = true;
  auto scene = state->getOrBuildScene(ViewMode::view3DRender, false);
  // The scene's first refresh has to be over even without a session, because a scene that still
  // waits for it does not count as ready.
  ASSERT_TRUE(spinUntil([&] { return !state->awaitingRefresh(scene.get()); }));
  EXPECT_TRUE(state->isRenderSceneReady());
  state->switchToViewMode(ViewMode::view3DRender);
  // Checked with no wait in between: when everything is ready the mode changes within the call,
  // and the card never comes up.
  EXPECT_FALSE(state->preparingRender());
  EXPECT_EQ(state->viewMode(), ViewMode::view3DRender);
  EXPECT_EQ(ready.prepareCalls, 0);
}

// ---- Frames ----

TEST_F(ViewportState, ANewRenderSceneGetsFramesOnlyAfterItsFirstRefresh) {
  ready.ready = ready.drawn = true;
  sim.newFrame();
  sim.holdRefresh = true;
  auto scene = state->getOrBuildScene(ViewMode::view3DRender, false);
  ASSERT_TRUE(spinUntil([&] { return sim.refreshCalls == 1; }));
  // Two frames are offered while the refresh is still open. Neither may reach the scene or be
  // uploaded, because the atlas behind them is not yet known to be complete.
  state->updateSimulationFrame();
  sim.newFrame(1);
  state->updateSimulationFrame();
  spin(10);
  EXPECT_FALSE(scene->currentFrame());
  EXPECT_EQ(log.uploads, 0);
  sim.refreshGate.open();
  ASSERT_TRUE(spinUntil([&] { return scene->currentFrame() != nullptr; }));
  // The frame with move index 1 is the later of the two: the scene gets the newest frame once the
  // refresh ends, not the one that was current when it began.
  EXPECT_EQ(scene->currentFrame()->moveIndex, 1u);
}

TEST_F(ViewportState, AFailedFirstRefreshIsRetriedOnceAtTheNextFrame) {
  sim.newFrame();
  // Two entries let the first two refreshes fail and the third succeed, so the count of calls
  // below shows exactly when a retry was made.
  sim.refreshFailures = {"busy", "busy"};
  auto scene = state->getOrBuildScene(ViewMode::view3DRender, false);
  ASSERT_TRUE(spinUntil([&] { return sim.refreshCalls == 1; }));
  spin(10);
  EXPECT_TRUE(state->awaitingRefresh(scene.get()));
  state->updateSimulationFrame();  // the same frame: no retry
  spin(10);
  EXPECT_EQ(sim.refreshCalls, 1);
  sim.newFrame(2);
  state->updateSimulationFrame();
  // A second update with the same new frame must not start another refresh: a retry belongs to a
  // new frame and not to a call, or a simulation that stays busy would be asked without a pause.
  state->updateSimulationFrame();
  ASSERT_TRUE(spinUntil([&] { return sim.refreshCalls == 2; }));
  spin(10);
  EXPECT_TRUE(state->awaitingRefresh(scene.get()));  // failed again
  sim.newFrame(3);
  state->updateSimulationFrame();
  ASSERT_TRUE(spinUntil([&] { return !state->awaitingRefresh(scene.get()); }));
  ASSERT_TRUE(spinUntil([&] { return scene->currentFrame() != nullptr; }));
  EXPECT_EQ(sim.refreshCalls, 3);
}

TEST_F(ViewportState, ASessionWithoutAFrameAsksForOne) {
  auto scene = state->getOrBuildScene(ViewMode::view3DRender, false);
  ASSERT_TRUE(spinUntil([&] { return !state->awaitingRefresh(scene.get()); }));
  // The fake has made no frame here. The wait for the refresh must still end, or the scene would
  // stay shut out from frames for good, and the simulation is asked to make one.
  EXPECT_GE(sim.ensureCalls, 1);
  EXPECT_FALSE(scene->currentFrame());
}

// A long jump's cut: the card over the viewport gives its per cent, in every
// view (the tool waits for the frame in each), and goes with the figure.
TEST_F(ViewportState, ALongJumpsFigureIsOnThePreparingCardInEveryViewUntilItEnds) {
  for (ViewMode mode : {ViewMode::view2D, ViewMode::view3D, ViewMode::view3DRender}) {
    SCOPED_TRACE(static_cast<int>(mode));
    if (mode == ViewMode::view3DRender) {
      // For the rendered view, setting the preview's mode and building only schedules the
      // preparation, so the helper goes through the switch and waits. The two line views take
      // effect in the next build.
      enterRender();
    } else {
      preview.setViewMode(mode);
    }
    // A share of the whole: 0.4239 is 42.39 per cent and shows as 42.
    sim.jump = 0.4239;
    ViewportBuild b = state->build(false);
    EXPECT_EQ(b.jumpPercent, 42);
    EXPECT_EQ(preparingCardText(b), "Preparing 3D Material Simulation... 42 %");
    sim.jump.reset();
    b = state->build(false);
    EXPECT_FALSE(b.jumpPercent);
    EXPECT_FALSE(preparingCardText(b));
  }
}

TEST(PreparingCard, SaysWhatIsBeingMade) {
  struct Row {
    bool preparingRender;
    std::optional<int> jumpPercent;
    bool drawingDesign;
    std::optional<std::string> text;
  };
  // The rows fix the precedence: a jump's figure brings up the simulation text by itself and wins
  // over a design being drawn. A figure of 0 counts as present, since it is the optional that
  // decides and not the number.
  const Row rows[] = {
      {false, std::nullopt, false, std::nullopt},
      {true, std::nullopt, false, "Preparing 3D Material Simulation..."},
      {true, 7, false, "Preparing 3D Material Simulation... 7 %"},
      {false, 0, true, "Preparing 3D Material Simulation... 0 %"},
      {false, 99, false, "Preparing 3D Material Simulation... 99 %"},
      {false, std::nullopt, true, "Drawing the design..."},
  };
  for (const Row& row : rows) {
    ViewportBuild b;
    b.preparingRender = row.preparingRender;
    b.jumpPercent = row.jumpPercent;
    b.drawingDesign = row.drawingDesign;
    EXPECT_EQ(preparingCardText(b), row.text);
  }
}

// ---- Detail patches ----

class DetailPatches : public ViewportState {
 protected:
  // Ends in a known place: rendered view, a frame in the scene, the whole stock in a 400 by 300
  // viewport seen from above. The setup itself may cause a detail request, so the tests count from
  // the baseline taken after things have settled and not from zero.
  void SetUp() override {
    ViewportState::SetUp();
    sim.newFrame();
    enterRender();
    scene = state->cachedScene(ViewMode::view3DRender);
    ASSERT_TRUE(spinUntil([&] { return scene->currentFrame() != nullptr; }));
    render::Camera& c = state->camera();
    c.setViewport(400, 300);
    c.fitBounds(0, 0, 100, 100, false);
    c.resetOrientation(false);
    spin(400);  // let the upload's own request settle
    baseline = sim.detailCalls;
  }
  void zoomInAt(double x, double y) {
    render::Camera& c = state->camera();
    c.focusOn(x, y);
    // At 40 pixels per millimetre the viewport shows only 10 by 7.5 mm, which is finer than the
    // atlas and so calls for a patch. The zoom is set last, so that it holds whatever focusOn
    // does.
    c.setZoom(40);
  }
  std::shared_ptr<render::Scene> scene;
  int baseline = 0;
};

TEST_F(DetailPatches, OneRequestTwoHundredFiftyMillisecondsAfterTheCameraStops) {
  // The pauses of 50 ms are shorter than the 250 ms delay, so each move starts the delay again and
  // no request may go out during the loop.
  for (int i = 0; i < 5; ++i) {
    zoomInAt(20 + i, 20);
    spin(50);
  }
  EXPECT_EQ(sim.detailCalls, baseline);  // still moving
  // The loop ended with a pause of 50 ms, so this makes 200 ms since the last move, still short of
  // the 250.
  spin(150);
  EXPECT_EQ(sim.detailCalls, baseline);
  ASSERT_TRUE(spinUntil([&] { return sim.detailCalls == baseline + 1; }, 1000));
  ASSERT_TRUE(spinUntil([&] { return scene->detailRegion().has_value(); }));
  // Back into the covered region: nothing more.
  zoomInAt(24, 20);
  spin(400);
  EXPECT_EQ(sim.detailCalls, baseline + 1);
}

TEST_F(DetailPatches, MovesDuringARequestGiveExactlyOneMore) {
  // Keeps the first request open, so that the moves below meet one under way.
  sim.holdDetail = true;
  zoomInAt(20, 20);
  ASSERT_TRUE(spinUntil([&] { return sim.detailCalls == baseline + 1; }, 1000));
  // Four moves, each with its delay run out, would give four requests if they were queued. Only
  // the fact that something changed is remembered, so one request for the last place follows.
  for (int i = 0; i < 4; ++i) {
    zoomInAt(70 + i, 70);
    spin(300);  // each debounce ends while the request is still open
  }
  EXPECT_EQ(sim.detailCalls, baseline + 1);
  // Cleared before the gate opens, so that the follow-up request is not held in its turn.
  sim.holdDetail = false;
  sim.detailGate.open();
  ASSERT_TRUE(spinUntil([&] { return sim.detailCalls == baseline + 2; }, 1000));
  // Longer than the 250 ms delay, so a third request would have shown by now.
  spin(400);
  EXPECT_EQ(sim.detailCalls, baseline + 2);
}

TEST_F(DetailPatches, NoneDuringPlaybackAndNoneAtAZoomThatNeedsNoPatch) {
  // A patch made during playback would be out of date with the next frame, so a zoom that
  // otherwise needs one must not ask for it.
  sim.playing = true;
  zoomInAt(30, 30);
  spin(400);
  EXPECT_EQ(sim.detailCalls, baseline);
  sim.playing = false;
  // Playback is over here, so only the low zoom can be what keeps the request back. The move after
  // it shows that requests do come again.
  state->camera().setZoom(2);  // the atlas is fine enough here
  spin(400);
  EXPECT_EQ(sim.detailCalls, baseline);
  zoomInAt(30, 30);
  ASSERT_TRUE(spinUntil([&] { return sim.detailCalls == baseline + 1; }, 1000));
}

// ---- Taps and panels ----

TEST_F(ViewportState, PanelsHideAtAZoomProductOf1Point1AndReturnAtItsInverse) {
  state->handleZoom(1.05);
  EXPECT_FALSE(state->overlaysHidden());
  state->handleZoom(1 / 1.05);  // 5 % in and out: as before
  EXPECT_FALSE(state->overlaysHidden());
  // Two steps of 1.05 multiply to 1.1025, past the limit of 1.1, so the panels hide. The product
  // then starts again at 1, so coming back is measured from the point of hiding.
  state->handleZoom(1.05);
  state->handleZoom(1.05);
  EXPECT_TRUE(state->overlaysHidden());
  EXPECT_DOUBLE_EQ(state->zoomSinceToggle(), 1);
  // Zooming further in while hidden is not added up. If the 1.5 counted, the steps below would
  // reach only about 1.36 and the panels would not return.
  state->handleZoom(1.5);  // further in: still hidden
  EXPECT_TRUE(state->overlaysHidden());
  state->handleZoom(0.96);
  EXPECT_TRUE(state->overlaysHidden());
  // With the 0.96 before it this gives 1/1.1 times 1.000001, just above the limit of about 0.909,
  // so the panels stay hidden. The tiny step after it goes below the limit and brings them back.
  state->handleZoom(1 / 1.1 / 0.96 * 1.000001);
  EXPECT_TRUE(state->overlaysHidden());
  state->handleZoom(1 / 1.0000011);
  EXPECT_FALSE(state->overlaysHidden());
  // A factor that is not a number must be dropped: once multiplied in, it would make the product
  // NaN, and no comparison with a limit would hold again.
  state->handleZoom(NAN);
  EXPECT_DOUBLE_EQ(state->zoomSinceToggle(), 1);
}

TEST_F(ViewportState, NodeTapsSelectWithinFiveMillimetres) {
  GenerationResult result;
  auto diagnostics = std::make_shared<GeometryDiagnostics>();
  diagnostics->nodes = {DiagnosticNode{{10, 10}}, DiagnosticNode{{50, 50}}};
  result.diagnostics = diagnostics;
  gen.setGenerationResult(result);
  inputs.settings.profileType = ProfileType::vCarve;
  // The canvas callback leaves the tap unused, so it goes on to the nodes. The result of
  // handleTapWorld tells whether the tap was used; an unused one is free to toggle the panels.
  inputs.onCanvasTap = [](const Point2D&) { return false; };
  state->setInputs(inputs);
  EXPECT_TRUE(state->handleTapWorld({14, 10}));  // 4 mm
  EXPECT_EQ(preview.selectedNodeIndex(), 0);
  EXPECT_TRUE(state->handleTapWorld({56, 50}));  // 6 mm from node 1: clears, still used
  EXPECT_EQ(preview.selectedNodeIndex(), -1);
  EXPECT_FALSE(state->handleTapWorld({56, 50}));  // nothing left to clear: the panels toggle
  inputs.settings.profileType = ProfileType::pocket;
  state->setInputs(inputs);
  // Exactly on the first node, but in a pocket job: the nodes take taps for the V-carve above and
  // not here.
  EXPECT_FALSE(state->handleTapWorld({10, 10}));
  EXPECT_EQ(preview.selectedNodeIndex(), -1);
}

TEST_F(ViewportState, TheBuildPlacesPanelsByModeAndSelection) {
  ViewportBuild b = state->build(false);
  EXPECT_TRUE(b.showLegend);
  EXPECT_FALSE(b.showDiagnosticsPanel);  // diagnostics are off at start
  EXPECT_FALSE(b.showEmptyHint);
  EXPECT_FALSE(b.renderUnavailable);
  // A design without a toolpath is what brings up the hint, and with no cut depths there is
  // nothing for a legend to list.
  inputs.toolpath = nullptr;
  inputs.geometry =
      std::make_shared<const SvgGeometry>(SvgGeometry{{SvgPath{{{0, 0}, {10, 0}, {10, 10}}, true}}, 10, 10});
  state->setInputs(inputs);
  enterRender();
  b = state->build(false);
  EXPECT_TRUE(b.showEmptyHint);
  EXPECT_FALSE(b.showLegend);
  // Diagnostics for the rendered view come from the simulation's update, so they are demanded only
  // if the fake has one.
  EXPECT_TRUE(b.diagnostics.has_value() || !sim.update);
  EXPECT_FALSE(b.programStop);
}

TEST_F(ViewportState, AProgramStoppedBeforeAnyMotionShowsWhyInEveryView) {
  auto stopped = std::make_shared<ImportedProgram>();
  stopped->valid = false;
  // A motion of kind state that starts and ends at the same point: the list is not empty, yet
  // there is nothing to draw, so the test cannot pass on an empty list alone.
  stopped->motions = {ProgramMotion{{0, 0, 5}, {0, 0, 5}, ProgramMotionKind::state, 0, 0, false, 0, 1}};
  stopped->diagnostics = {{2, "Unsupported word T1. Carvolane reads only G0 to G4.", true},
                          {0, "Program contains no resolved motion.", true}};
  inputs.toolpath = nullptr;
  inputs.importedProgram = stopped;
  state->setInputs(inputs);
  ViewportBuild b = state->build(false);
  EXPECT_TRUE(b.showEmptyHint);
  EXPECT_EQ(b.programStop, "Line 2: Unsupported word T1. Carvolane reads only G0 to G4.");
  enterRender();
  b = state->build(false);
  EXPECT_TRUE(b.showEmptyHint);
  EXPECT_EQ(b.programStop, "Line 2: Unsupported word T1. Carvolane reads only G0 to G4.");

  // Once it draws something, the motions show and the reason stays in the
  // sidebar and the notice.
  auto partly = std::make_shared<ImportedProgram>(*stopped);
  // A rapid of 10 mm along x is enough to have something on screen. The program is still marked
  // invalid, so it is the drawn motion and not the flag that takes the message away.
  partly->motions.push_back(ProgramMotion{{0, 0, 5}, {10, 0, 5}, ProgramMotionKind::rapid, 2500, 0, false, 0.24, 1});
  inputs.importedProgram = partly;
  state->setInputs(inputs);
  b = state->build(false);
  EXPECT_FALSE(b.programStop);
}

TEST_F(ViewportState, AProgramStoppedAfterOnlyALiftToSafeZShowsWhy) {
  // The usual opening lifts to safe Z before a tool change: seen from above
  // nothing has been drawn yet.
  auto stopped = std::make_shared<ImportedProgram>();
  stopped->valid = false;
  // A real rapid with a length, unlike the state motion of the test before, but only z changes,
  // from 0 to 5. A check for rapids or for any distance would wrongly count it as drawn.
  stopped->motions = {ProgramMotion{{0, 0, 0}, {0, 0, 5}, ProgramMotionKind::rapid, 2500, 0, false, 0.12, 3}};
  stopped->diagnostics = {{4, "Unsupported word T1. Carvolane reads only G0 to G4.", true}};
  inputs.toolpath = nullptr;
  inputs.importedProgram = stopped;
  state->setInputs(inputs);
  ViewportBuild b = state->build(false);
  EXPECT_TRUE(b.showEmptyHint);
  EXPECT_EQ(b.programStop, "Line 4: Unsupported word T1. Carvolane reads only G0 to G4.");
  enterRender();
  b = state->build(false);
  EXPECT_TRUE(b.showEmptyHint);
  EXPECT_EQ(b.programStop, "Line 4: Unsupported word T1. Carvolane reads only G0 to G4.");
}

}  // namespace
}  // namespace carvolane::app

namespace carvolane::app {
namespace {

// Adds a loaded design with two closed paths: path 0 is a square of 20 mm and path 1 a triangle
// that spans 40 by 40 mm.
class WithDesign : public ViewportState {
 protected:
  void SetUp() override {
    LoadedDesign design;
    design.filename = "two.svg";
    design.geometry = std::make_shared<const SvgGeometry>(SvgGeometry{
        {SvgPath{{{10, 10}, {30, 10}, {30, 30}, {10, 30}}, true}, SvgPath{{{50, 50}, {90, 50}, {90, 90}}, true}},
        100,
        100});
    // The design goes into the document before the state is made, and the inputs then take the
    // document's own geometry, so that selection, document and viewport speak of the same paths.
    ASSERT_TRUE(doc.commitLoadedGeometry(design).ok());
    ViewportState::SetUp();
    inputs.geometry = doc.geometry();
    state->setInputs(inputs);
    state->camera().setViewport(400, 300);
  }
};

TEST_F(WithDesign, ALocatedPathIsFramedEachTimeItIsLocated) {
  // Turned on only so that the check below can show that locating turns it off; a camera that
  // follows the tool would leave the located path again.
  state->setFollowTool(true);
  ASSERT_TRUE(selection.locateCurve(1));
  const auto points = selection.worldPointsForPath(1);
  ASSERT_FALSE(points.empty());
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const Point2D& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  ViewportBuild b = state->build(false);
  EXPECT_EQ(b.highlightedCurve->size(), points.size());
  spin(10);
  // The frame leaves 96 pixels of the viewport and 4 mm around the path free, and the tighter side
  // decides. A box of 40 by 40 mm gives the smaller of 304/44 and 204/44, about 4.64 pixels per
  // millimetre.
  const double expected = std::min((400 - 96) / (maxX - minX + 4), (300 - 96) / (maxY - minY + 4));
  EXPECT_NEAR(state->camera().zoom(), expected, 1e-9);
  EXPECT_NEAR(state->camera().targetX(), (minX + maxX) / 2, 1e-9);
  EXPECT_FALSE(state->followTool());
  // Again, after the user moved away: framed again.
  state->camera().pan(200, 0);
  // The same path as before, so the state cannot go by a changed index: each locate has to count
  // as a new request.
  ASSERT_TRUE(selection.locateCurve(1));
  state->build(false);
  spin(10);
  EXPECT_NEAR(state->camera().targetX(), (minX + maxX) / 2, 1e-9);
  // No new locate: a build leaves the camera where the user puts it.
  state->camera().pan(50, 0);
  const double moved = state->camera().targetX();
  state->build(false);
  spin(10);
  EXPECT_EQ(state->camera().targetX(), moved);
}

TEST_F(WithDesign, TogglingRegionSelectionTwiceLeavesTheDesignAlone) {
  // Compared by pointer, so even a commit of an equal copy of the design would show up as a
  // change.
  const GeometryPtr before = doc.geometry();
  state->toggleRegionSelection();
  EXPECT_TRUE(selection.regionSelectionActive());
  EXPECT_TRUE(state->build(false).selectionActive);
  state->toggleRegionSelection();
  EXPECT_FALSE(selection.regionSelectionActive());
  EXPECT_EQ(doc.geometry(), before);
  EXPECT_FALSE(state->build(false).showRegionBar);
}

// ---- Outlines of large designs ----

// A zigzag of `points` points that thinning cannot drop, so the outline build
// has real work; open or closed picks the layer it lands in.
GeometryPtr zigzag(std::size_t points, bool closed) {
  SvgPath path;
  path.closed = closed;
  path.points.reserve(points);
  for (std::size_t i = 0; i < points; ++i) {
    // With 300,000 points x runs to about 3,000 mm, far beyond the 100 given as the design's size;
    // these tests need the amount of work and not a design that fits.
    path.points.push_back({static_cast<double>(i) * 0.01, (i % 2 == 0 ? 0.0 : 40.0)});
  }
  return std::make_shared<const SvgGeometry>(SvgGeometry{{std::move(path)}, 100, 100});
}

struct OutlineCount {
  std::size_t background = 0, foreground = 0;
};

// The scene's outline layers; the pocket fixture puts a closed path in front
// and an open one behind.
OutlineCount outlinesOf(const render::Scene& scene, render::Argb foregroundColor) {
  OutlineCount count;
  for (const auto& layer : scene.staticLayers()) {
    if (const auto* svg = dynamic_cast<const render::SvgLayer*>(layer.get())) {
      // Any outline that is not in the given colour counts as background. The colour must
      // therefore be that of the theme the scene was built with, or a foreground outline ends up
      // in the wrong count.
      ++(svg->color() == foregroundColor ? count.foreground : count.background);
    }
  }
  return count;
}

// The light theme's colour of the paths a job cuts.
const render::Argb kActiveOutline = render::withAlpha(0xFF2196F3, 0.8);

TEST_F(ViewportState, ALargeDesignIsOutlinedOffTheMainThreadAndAnOlderBuildIsDropped) {
  inputs.toolpath.reset();
  inputs.geometry = zigzag(300'000, false);
  state->setInputs(inputs);
  // The first build returns at once with the stock alone and says the design
  // is still being drawn.
  ViewportBuild first = state->build(false);
  EXPECT_TRUE(first.drawingDesign);
  EXPECT_EQ(outlinesOf(*first.scene, kActiveOutline).background, 0u);
  EXPECT_EQ(outlinesOf(*first.scene, kActiveOutline).foreground, 0u);

  // A newer design arrives before the older one's outlines are back: only the
  // newer one's reach a scene.
  inputs.geometry = zigzag(300'000, true);
  state->setInputs(inputs);
  EXPECT_TRUE(state->build(false).drawingDesign);
  // The newer design starts its own build at once and does not wait for the older one to end.
  EXPECT_EQ(state->outlineBuildsStarted(), 2);

  ASSERT_TRUE(spinUntil([&] { return !state->drawingDesign(); }));
  // The finished outline reaches the screen through another build, which gives a new scene; the
  // one handed out first is left as it was.
  ViewportBuild done = state->build(false);
  EXPECT_FALSE(done.drawingDesign);
  EXPECT_NE(done.scene, first.scene);
  const OutlineCount count = outlinesOf(*done.scene, kActiveOutline);
  EXPECT_EQ(count.foreground, 1u);
  EXPECT_EQ(count.background, 0u);
  EXPECT_EQ(state->outlineBuildsUsed(), 1);
  // The older worker's end, whenever it comes, changes nothing.
  spin(50);
  EXPECT_EQ(state->build(false).scene, done.scene);
  EXPECT_EQ(state->outlineBuildsStarted(), 2);
}

// The outline layers of a scene, as colour and floats of each batch in the
// order they are drawn.
std::vector<std::pair<render::Argb, std::vector<std::vector<float>>>> outlineFloats(
    const std::vector<std::shared_ptr<render::SceneLayer>>& layers) {
  std::vector<std::pair<render::Argb, std::vector<std::vector<float>>>> out;
  for (const auto& layer : layers) {
    if (const auto* svg = dynamic_cast<const render::SvgLayer*>(layer.get())) {
      auto& [color, batches] = out.emplace_back(svg->color(), std::vector<std::vector<float>>{});
      for (const render::LineSet& batch : svg->batches())
        batches.emplace_back(batch.world().begin(), batch.world().end());
    }
  }
  return out;
}

// A large design's outline is made once: a tap that only changes which of
// its layers the paths are drawn in (all selected to none, and back) redraws
// at once, with what a new build would draw, and no new build is started; a
// selection that splits the paths otherwise builds again.
TEST_F(ViewportState, ASelectionThatOnlyRecoloursALargeDesignKeepsItsOutline) {
  inputs.toolpath.reset();
  // A copy of the zigzag, because a shared geometry is const and a second path has to be added: a
  // selection can split the paths only if there are at least two.
  auto geometry = std::make_shared<SvgGeometry>(*zigzag(300'000, true));
  geometry->paths.push_back(SvgPath{{{10, 10}, {20, 10}, {20, 20}}, true});
  inputs.geometry = geometry;
  state->setInputs(inputs);
  EXPECT_TRUE(state->build(false).drawingDesign);
  ASSERT_TRUE(spinUntil([&] { return !state->drawingDesign(); }));
  EXPECT_EQ(outlinesOf(*state->build(false).scene, kActiveOutline).foreground, 1u);
  // The job starts with no selection set, which draws the paths in front. An empty list selects
  // none of them and moves them to the back; the list 0, 1 names both and brings them to the front
  // again.
  for (const std::optional<std::vector<std::uint32_t>>& selection :
       {std::optional<std::vector<std::uint32_t>>{std::vector<std::uint32_t>{}},
        std::optional<std::vector<std::uint32_t>>{std::vector<std::uint32_t>{0, 1}}}) {
    inputs.settings.selectedPocketIndices = selection;
    state->setInputs(inputs);
    const ViewportBuild after = state->build(false);
    EXPECT_FALSE(after.drawingDesign);
    EXPECT_EQ(state->outlineBuildsStarted(), 1);
    // The reference is built here directly and without a worker, from the same inputs. The layers
    // are then joined with the background first, the order in which the scene draws them.
    const render::SvgOutlineLayers fresh =
        render::SceneBuilder::buildSvgLayers(*inputs.geometry, inputs.settings, inputs.material, false, true);
    std::vector<std::shared_ptr<render::SceneLayer>> freshLayers = fresh.background;
    freshLayers.insert(freshLayers.end(), fresh.foreground.begin(), fresh.foreground.end());
    EXPECT_EQ(outlineFloats(after.scene->staticLayers()), outlineFloats(freshLayers));
  }
  EXPECT_EQ(outlinesOf(*state->build(false).scene, kActiveOutline).foreground, 1u);
  // Only path 1 is selected, so one path goes in front and the other behind. The finished outline
  // holds both together and cannot be recoloured into that, so a second build is needed.
  inputs.settings.selectedPocketIndices = std::vector<std::uint32_t>{1};
  state->setInputs(inputs);
  EXPECT_TRUE(state->build(false).drawingDesign);
  EXPECT_EQ(state->outlineBuildsStarted(), 2);
}

TEST_F(ViewportState, AViewerClosedDuringAnOutlineBuildIgnoresItsEnd) {
  inputs.toolpath.reset();
  inputs.geometry = zigzag(300'000, true);
  state->setInputs(inputs);
  EXPECT_TRUE(state->build(false).drawingDesign);
  // The state goes while its worker still has the large design in hand. There is nothing left to
  // check after this; the test passes if the worker's end, delivered during the wait, touches
  // nothing that is gone.
  state.reset();
  spin(50);  // the worker ends or stops; nothing reaches the gone state
}

}  // namespace
}  // namespace carvolane::app
