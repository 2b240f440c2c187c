// Gestures, follow-tool, the first-paint camera fit and the picture keys of
// the render view, on a real camera and without OpenGL.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

#include "domain/render_engine/null_backend.hpp"
#include "domain/render_engine/render_view_logic.hpp"
#include "domain/render_engine/scene.hpp"
#include "widgets/render_gl/gl_canvas.hpp"
#include "widgets/render_gl/render_engine_view.hpp"

namespace carvolane::render {
namespace {

// Input is fed straight into the gesture, follow and picture functions, and the camera they
// changed is compared with the values it held before. Two fixtures supply a fitted camera: one
// also routes the gesture callbacks into a log, the other adds a short list of move end points. A
// gesture test therefore reads two results, what the camera did and which callback heard of it,
// and both must agree. Scene tests run on a null backend, so uploads and keys can be checked
// without a GPU. The motion test builds the actual widget and depends on elapsed time, and the
// last test turns a canvas path into a Qt path.
constexpr double kDegree = 3.14159265358979323846 / 180;

// Record of what the gesture callbacks were told. Counters start at zero for each test because the
// fixture is built anew.
struct Log {
  int interactions = 0;
  int backgroundTaps = 0;
  std::vector<Vec2> worldTaps;
  std::vector<double> zooms;
  std::vector<std::string> region;  // "start x,y" / "update" / "end"
  // The answer onTapWorld gives back: true means the tap was used, so it must not reach the
  // background callback as well.
  bool tapUsed = false;
};

// Keeps a camera, the gestures that drive it and the log side by side. The gestures work through a
// pointer to the camera and the callbacks capture the fixture, so all three have to live as long
// as each other.
class Gestures : public ::testing::Test {
 protected:
  void SetUp() override {
    camera.setViewport(400, 300);
    camera.fitBounds(0, 0, 100, 100, false);
    g.setCamera(&camera);
    // No onWheelZoom is set here, so in these tests the wheel reports through onZoom, just as a
    // pinch does.
    RenderViewCallbacks cb;
    cb.onCameraInteraction = [this] { ++log.interactions; };
    cb.onTapWorld = [this](Vec2 p) {
      log.worldTaps.push_back(p);
      return log.tapUsed;
    };
    cb.onTapBackground = [this] { ++log.backgroundTaps; };
    cb.onZoom = [this](double f) { log.zooms.push_back(f); };
    // Builds one recorder per region callback. The inner lambda copies `this` and the label
    // pointer, so it stays valid after SetUp returns. Positions are rounded to whole units because
    // a trip from world to screen and back can leave a tiny error, which would break the string
    // comparison.
    auto say = [this](const char* what) {
      return [this, what](Vec2 p) {
        log.region.push_back(std::string(what) + " " + std::to_string(int(std::lround(p.x))) + "," +
                             std::to_string(int(std::lround(p.y))));
      };
    };
    cb.onRegionStart = say("start");
    cb.onRegionUpdate = say("update");
    cb.onRegionEnd = say("end");
    g.setCallbacks(cb);
    g.setStock({0, 0, 100, 100});
  }
  Camera camera;
  RenderViewGestures g;
  Log log;
};

// One notch is a modest step: about a fifth, so two notches stay near the
// part instead of leaping past it.
TEST(ScrollFactor, OneNotchIsAModestStep) {
  // Qt's angle delta is positive for a notch up, which zooms in.
  EXPECT_DOUBLE_EQ(scrollDeltaPixels(120, 0), -kWheelNotchPixels);
  EXPECT_DOUBLE_EQ(scrollDeltaPixels(-120, 0), kWheelNotchPixels);
  const double notch = scrollZoomFactor(scrollDeltaPixels(120, 0));
  // With 100 pixels giving exp(-0.5), these two bounds hold a notch between about 19 and 47
  // pixels: 200 ln 1.1 is 19.1, and 100 ln 1.6 is 47.0.
  EXPECT_GT(notch, 1.1);
  EXPECT_LT(notch * notch, 1.6) << "two notches up";
  EXPECT_NEAR(scrollZoomFactor(100), 0.6065306597, 1e-9);
  // A trackpad's pixel delta is used as given and wins over the angle.
  EXPECT_DOUBLE_EQ(scrollDeltaPixels(120, 7), -7);
}

TEST_F(Gestures, WheelZoomsAboutThePointerAndReportsTheFactor) {
  // A point away from the centre (200, 150). At the centre a zoom that ignored the pointer would
  // pass too.
  const Vec2 at{300, 100};
  const Vec2 before = camera.screenToWorld(at);
  const double zoom = camera.zoom();
  // A positive delta zooms out, here to about 0.61 of the old zoom.
  EXPECT_TRUE(g.scroll(at, 100));
  EXPECT_NEAR(camera.zoom(), zoom * std::exp(-0.5), 1e-9);
  const Vec2 after = camera.screenToWorld(at);
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  ASSERT_EQ(log.zooms.size(), 1u);
  EXPECT_NEAR(log.zooms[0], std::exp(-0.5), 1e-12);
  // A zoom is reported by its factor alone and does not count as a camera interaction.
  EXPECT_EQ(log.interactions, 0);
}

// With a wheel callback the wheel's steps go there and a pinch's to onZoom
// (the dashboard hides its panels on a pinch only).
// In the top view and in the angled and rendered views alike: the wheel
// leaves the panels in place, a pinch is what hides them.
TEST(GesturesWheel, WheelStepsGoToTheirOwnCallbackWhenOneIsGiven) {
  for (const bool is3D : {false, true}) {
    SCOPED_TRACE(is3D ? "3D" : "2D");
    Camera camera;
    camera.setViewport(400, 300);
    camera.fitStock(0, 0, 100, 100, 10, is3D, false);
    std::vector<double> wheel, pinch;
    RenderViewCallbacks cb;
    cb.onZoom = [&](double f) { pinch.push_back(f); };
    cb.onWheelZoom = [&](double f) { wheel.push_back(f); };
    RenderViewGestures g;
    g.setCamera(&camera);
    g.setCallbacks(cb);
    g.setThreeD(is3D);
    g.setStock({0, 0, 100, 100}, 10);
    // The negative delta is a notch up, so the factor reported below must be above 1.
    EXPECT_TRUE(g.scroll({200, 150}, -kWheelNotchPixels));
    EXPECT_TRUE(g.pointerScale({200, 150}, 1.5));
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_GT(wheel[0], 1);
    // Comparing the whole list proves two things: the pinch factor arrives unchanged, and the
    // wheel step did not also land here.
    EXPECT_EQ(pinch, std::vector<double>{1.5});
  }
}

// A return of false tells the caller that the event was not used. The revision is compared as well
// as the zoom, since a change that ended at the same zoom would still count as a change.
TEST_F(Gestures, UnusableFactorsAreNotClaimedAndLeaveTheCameraAlone) {
  const double zoom = camera.zoom();
  const std::int64_t revision = camera.revision();
  // A delta of 0 gives the factor exp(0) = 1, which would zoom nothing.
  EXPECT_FALSE(g.scroll({10, 10}, 0));
  EXPECT_FALSE(g.pointerScale({10, 10}, NAN));
  EXPECT_FALSE(g.pointerScale({10, 10}, INFINITY));
  EXPECT_FALSE(g.pointerScale({10, 10}, 0));
  EXPECT_FALSE(g.pointerScale({10, 10}, -2));
  EXPECT_EQ(camera.zoom(), zoom);
  EXPECT_EQ(camera.revision(), revision);
  EXPECT_TRUE(log.zooms.empty());
  // A pinch update that would give NaN (scale NaN) pans nothing and zooms nothing.
  g.scaleStart({50, 50});
  // One NaN written into the camera would spread through each later pan and zoom, so the update
  // has to be dropped before it reaches zoom or target.
  g.scaleUpdate(NAN, {50, 50}, 2);
  EXPECT_TRUE(std::isfinite(camera.zoom()));
  EXPECT_TRUE(std::isfinite(camera.targetX()));
}

// One row of the drag table: the mode, scale and pointer count of a single update, then which
// camera parts may change. `interaction` is true only in the rows where one pointer pans the top
// view; the two-finger pan in 3D is not reported.
struct DragCase {
  const char* name;
  bool is3D;
  double scale;
  int pointers;
  bool zooms, pans, orbits, interaction;
};

class DragTable : public Gestures, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTable, ScaleUpdate) {
  const DragCase& c = GetParam();
  g.setThreeD(c.is3D);
  if (c.is3D) camera.set3DDefaultOrientation(false);
  // Taken after the turn to the default angle, so that only a change made by the drag itself
  // counts as an orbit.
  const Quaternion q = camera.orientation();
  const double zoom = camera.zoom(), tx = camera.targetX(), ty = camera.targetY();
  g.scaleStart({100, 100});
  g.scaleUpdate(c.scale, {110, 95}, c.pointers);
  EXPECT_EQ(camera.zoom() != zoom, c.zooms);
  EXPECT_EQ(!(camera.orientation() == q), c.orbits);
  // A zoom is expected to move the target too: it holds the point under (110, 95) still, and that
  // is not the viewport's centre.
  EXPECT_EQ(camera.targetX() != tx || camera.targetY() != ty, c.pans || c.zooms);
  EXPECT_EQ(log.interactions, c.interaction ? 1 : 0);
}

// The rows pin the border between drag and pinch: a scale of 1.001 still pans, 1.0011 zooms, and
// 0.9995 in 3D still orbits. Fingers never keep an exact scale of 1, so without this band a plain
// drag would jitter the zoom. The row name becomes the test name, so it must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DragTable,
                         ::testing::Values(DragCase{"drag_2d_pans", false, 1.0, 1, false, true, false, true},
                                           DragCase{"tiny_scale_2d_pans", false, 1.001, 1, false, true, false, true},
                                           DragCase{"scale_2d_zooms", false, 1.0011, 2, true, false, false, false},
                                           DragCase{"drag_3d_orbits", true, 1.0, 1, false, false, true, false},
                                           DragCase{"tiny_scale_3d_orbits", true, 0.9995, 1, false, false, true, false},
                                           DragCase{"two_fingers_3d_pan", true, 1.0, 2, false, true, false, false},
                                           DragCase{"pinch_3d_zooms", true, 1.2, 2, true, false, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Gestures, DragPanFollowsThePointer) {
  // The world point under the press. Panning is right when that same point lies under the pointer
  // after it moved 30 pixels right and 20 up, whatever the zoom.
  const Vec2 grab = camera.screenToWorld({100, 100});
  g.scaleStart({100, 100});
  g.scaleUpdate(1, {130, 80}, 1);
  const Vec2 now = camera.screenToWorld({130, 80});
  EXPECT_NEAR(now.x, grab.x, 1e-9);
  EXPECT_NEAR(now.y, grab.y, 1e-9);
}

// Runs all eight combinations of mode, selection and button on one camera. The pans add up, so the
// target and the interaction count are read again before each drag.
TEST_F(Gestures, RightAndMiddleDragsPanInEveryModeAndDuringRegionSelection) {
  for (const bool is3D : {false, true}) {
    for (const bool region : {false, true}) {
      for (const int button : {kSecondaryButton, kMiddleButton}) {
        SCOPED_TRACE(std::to_string(is3D) + std::to_string(region) + std::to_string(button));
        g.setThreeD(is3D);
        g.setRegionSelectionActive(region);
        const double tx = camera.targetX(), ty = camera.targetY();
        const int before = log.interactions;
        g.pointerDown(7, {50, 50}, button);
        g.pointerMove(7, {60, 50}, {10, 0}, button);
        EXPECT_TRUE(camera.targetX() != tx || camera.targetY() != ty);
        EXPECT_EQ(log.interactions, before + 1);
        g.pointerUp(7, {60, 50});
      }
    }
  }
  // Region mode was on for half of the drags, yet only the primary button may start a region.
  EXPECT_TRUE(log.region.empty());
}

TEST_F(Gestures, RegionDragReportsCornersAndIgnoresASecondPress) {
  g.setRegionSelectionActive(true);
  // Screen points are derived from world points, so the expected corners do not depend on the zoom
  // the fit chose.
  const Vec2 a = camera.worldToScreen({10, 20});
  const Vec2 b = camera.worldToScreen({40, 60});
  g.pointerDown(1, a, kPrimaryButton);
  g.pointerDown(2, {0, 0}, kPrimaryButton);  // a second finger
  g.pointerMove(2, {5, 5}, {5, 5}, kPrimaryButton);
  g.pointerMove(1, b, {b.x - a.x, b.y - a.y}, kPrimaryButton);
  // Lifting the second finger must not end the region, because pointer 1 still owns it. Only the
  // release on the next line does.
  g.pointerUp(2, {5, 5});
  g.pointerUp(1, b);
  EXPECT_EQ(log.region, (std::vector<std::string>{"start 10,20", "update 40,60", "end 40,60"}));
  // The owner is cleared at the end; a pointer left here would make the next press look like a
  // second finger.
  EXPECT_FALSE(g.regionPointer());
}

// A cancel carries no position, so the end has to come from what was stored. The first drag never
// moved and ends where it started; the second ends at its last move.
TEST_F(Gestures, CancelledRegionDragEndsAtTheLastKnownPosition) {
  g.setRegionSelectionActive(true);
  g.pointerDown(1, camera.worldToScreen({10, 20}), kPrimaryButton);
  g.pointerCancel(1);
  g.pointerDown(3, camera.worldToScreen({30, 30}), kPrimaryButton);
  // The delta of one pixel does not match the jump from 30,30 to 50,40. The report of 50,40 shows
  // that the position is used and not the delta.
  g.pointerMove(3, camera.worldToScreen({50, 40}), {1, 1}, kPrimaryButton);
  g.pointerCancel(3);
  EXPECT_EQ(log.region,
            (std::vector<std::string>{"start 10,20", "end 10,20", "start 30,30", "update 50,40", "end 50,40"}));
}

// The camera is compared for exact equality, because nothing may be computed at all here, not even
// a zoom that is undone again. The inputs are ones that would otherwise zoom or pan.
TEST_F(Gestures, WhileSelectingWheelPinchTapsAndDoubleTapsDoNothing) {
  g.setRegionSelectionActive(true);
  const double zoom = camera.zoom(), tx = camera.targetX();
  EXPECT_FALSE(g.scroll({10, 10}, -100));
  EXPECT_FALSE(g.pointerScale({10, 10}, 2));
  g.scaleStart({0, 0});
  g.scaleUpdate(3, {40, 40}, 2);
  g.tap({10, 10});
  g.doubleTap();
  EXPECT_FALSE(g.doubleTapEnabled());
  EXPECT_EQ(camera.zoom(), zoom);
  EXPECT_EQ(camera.targetX(), tx);
  EXPECT_TRUE(log.worldTaps.empty());
  EXPECT_EQ(log.backgroundTaps, 0);
  EXPECT_TRUE(log.zooms.empty());
}

TEST_F(Gestures, TapsGoToTheWorldIn2DAndToTheBackgroundOtherwise) {
  g.tap(camera.worldToScreen({25, 75}));
  ASSERT_EQ(log.worldTaps.size(), 1u);
  EXPECT_NEAR(log.worldTaps[0].x, 25, 1e-9);
  EXPECT_NEAR(log.worldTaps[0].y, 75, 1e-9);
  // onTapWorld answered false, so the same tap went on to the background.
  EXPECT_EQ(log.backgroundTaps, 1);  // not used
  log.tapUsed = true;
  g.tap({1, 1});
  EXPECT_EQ(log.backgroundTaps, 1);
  // tapUsed is still true, but in 3D the world callback is not asked: its count stays at 2 and the
  // background gets the tap.
  g.setThreeD(true);
  g.tap({1, 1});
  EXPECT_EQ(log.worldTaps.size(), 2u);
  EXPECT_EQ(log.backgroundTaps, 2);
}

TEST_F(Gestures, DoubleTapFitsTheStockAndTurnsTo3DInA3DMode) {
  // Moves the camera off its fit first, so the double tap has something to restore.
  camera.zoomAt({0, 0}, 3);
  g.setStock({0, 0, 200, 50});
  g.setThreeD(true);
  g.doubleTap();
  EXPECT_EQ(log.interactions, 1);
  EXPECT_DOUBLE_EQ(camera.targetX(), 100);
  EXPECT_DOUBLE_EQ(camera.targetY(), 25);
  // The block seen from the default angle (turned 36 degrees, tilted 40):
  // its screen width and height, not the top view's, fill the viewport.
  const double c36 = std::cos(36 * kDegree), s36 = std::sin(36 * kDegree), c40 = std::cos(40 * kDegree);
  // The 352 and 252 are the 400 x 300 viewport less 24 pixels on each side. The width needs 191.2
  // units, giving 1.84, and the height 121.0, giving 2.08; the smaller wins, so the block fits
  // both ways.
  EXPECT_NEAR(camera.zoom(), std::min(352.0 / (200 * c36 + 50 * s36), 252.0 / ((200 * s36 + 50 * c36) * c40)), 1e-9);
  EXPECT_FALSE(camera.orientation() == Quaternion::identity());
  // The gestures remember the extent they last fitted, here the new stock's 200 and not the
  // fixture's 100.
  EXPECT_EQ(g.fittedMaxX(), 200);
  g.setThreeD(false);
  g.doubleTap();
  EXPECT_TRUE(camera.orientation() == Quaternion::identity());
}

// ---- Follow-tool ----

struct FollowFixture : ::testing::Test {
  void SetUp() override {
    camera.setViewport(600, 300);
    camera.fitBounds(0, 0, 100, 100, false);
    positions = {0, 0, 0, 10, 10, -1, 80, 40, -1};
  }
  // A frame with only its move index set. With no tool position given, the follow tool has to look
  // the point up in `positions`.
  FrameState at(std::int64_t i) {
    FrameState f;
    f.moveIndex = i;
    return f;
  }
  Camera camera;
  FollowTool follow;
  std::vector<float> positions;
};

TEST_F(FollowFixture, FirstStepFocusesWhenZoomedOutAndJumpsWhenZoomedIn) {
  camera.setZoom(2);  // below 300 / 60 = 5
  FollowStep step = follow.update(true, at(0), at(1), camera, positions, 3);
  ASSERT_EQ(step.kind, FollowStep::Kind::jump);
  EXPECT_DOUBLE_EQ(step.focusZoom, 5);
  FollowTool::apply(step, camera);
  EXPECT_DOUBLE_EQ(camera.zoom(), 5);
  EXPECT_DOUBLE_EQ(camera.targetX(), 10);
  EXPECT_TRUE(camera.orientation() == Quaternion::identity());

  // A fresh tool, because the first one has already made its jump and would now take a partial
  // step.
  FollowTool again;
  camera.setZoom(8);
  camera.set3DDefaultOrientation(false);
  const Quaternion q = camera.orientation();
  step = again.update(true, at(0), at(2), camera, positions, 3);
  FollowTool::apply(step, camera);
  // Zoom 8 is already above 5, so the jump only moves the target and leaves the user's zoom and
  // angle alone.
  EXPECT_DOUBLE_EQ(camera.zoom(), 8);
  EXPECT_TRUE(camera.orientation() == q);
  EXPECT_NEAR(camera.targetX(), 80, 1e-9);
  EXPECT_NEAR(camera.targetY(), 40, 1e-9);
}

TEST_F(FollowFixture, LaterStepsMoveAQuarterAndNothingUnderHalfAPixel) {
  camera.setZoom(10);
  FollowTool::apply(follow.update(true, at(0), at(1), camera, positions, 3), camera);
  ASSERT_DOUBLE_EQ(camera.targetX(), 10);
  FollowTool::apply(follow.update(true, at(1), at(2), camera, positions, 3), camera);
  // Each later step covers a quarter of the distance left: from 10 towards 80 gives 27.5, and from
  // 10 towards 40 gives 17.5.
  EXPECT_NEAR(camera.targetX(), 10 + 0.25 * 70, 1e-9);
  EXPECT_NEAR(camera.targetY(), 10 + 0.25 * 30, 1e-9);
  // 0.25 x 0.1 mm x 10 px/mm = 0.25 px: no move.
  FrameState near = at(1);
  // A tool position in the frame takes the place of the move's end point, which makes a step this
  // small possible.
  near.toolX = camera.targetX() + 0.1;
  near.toolY = camera.targetY();
  const double x = camera.targetX();
  const FollowStep small = follow.update(true, at(2), near, camera, positions, 3);
  // The answer is still a follow step; it is the camera that stays put, compared exactly below.
  EXPECT_EQ(small.kind, FollowStep::Kind::follow);
  FollowTool::apply(small, camera);
  EXPECT_EQ(camera.targetX(), x);
}

TEST_F(FollowFixture, IndexPastTheEndFollowsTheLastMoveAndNoMovesNeverMove) {
  camera.setZoom(10);
  // Index 99 with three moves is held to the last one. Reading `positions` at 99 would run past
  // its nine values.
  const FollowStep step = follow.update(true, at(0), at(99), camera, positions, 3);
  EXPECT_DOUBLE_EQ(step.x, 80);
  EXPECT_DOUBLE_EQ(step.y, 40);
  FollowTool other;
  EXPECT_EQ(other.update(true, at(0), at(5), camera, {}, 0).kind, FollowStep::Kind::none);
  // Off resets the first jump; an unchanged index without override does nothing.
  EXPECT_EQ(follow.update(false, at(0), at(1), camera, positions, 3).kind, FollowStep::Kind::none);
  EXPECT_FALSE(follow.started());
  EXPECT_EQ(follow.update(true, at(1), at(1), camera, positions, 3).kind, FollowStep::Kind::none);
  // A camera without viewport or fit has no usable scale, so following waits, even though the
  // index changed.
  Camera unfitted;
  EXPECT_EQ(follow.update(true, at(0), at(2), unfitted, positions, 3).kind, FollowStep::Kind::none);
}

// ---- First paint and pictures ----

TEST(PrepareCamera, FitsAnUnfittedCameraWithoutNotifying) {
  // Declared before the scene, so it outlives the backend that was handed its address.
  testing::NullBackendLog log;
  SceneParts parts;
  parts.backend = testing::nullBackend(&log);
  parts.maxX = 300;
  parts.maxY = 200;
  auto scene = Scene::create(std::move(parts));
  Camera camera;
  int notified = 0;
  camera.addListener([&] { ++notified; });
  prepareCamera(camera, *scene, 648, 448, true);
  EXPECT_TRUE(camera.isFitted());
  const double c36 = std::cos(36 * kDegree), s36 = std::sin(36 * kDegree), c40 = std::cos(40 * kDegree);
  // The 600 x 400 is the viewport less 24 pixels on each side. Width gives 600 / 360.3 = 1.67 and
  // height 400 / 259.0 = 1.54, so this time the height decides.
  EXPECT_NEAR(camera.zoom(), std::min(600.0 / (300 * c36 + 200 * s36), 400.0 / ((300 * s36 + 200 * c36) * c40)), 1e-9);
  const double fitted = camera.zoom();
  EXPECT_FALSE(camera.orientation() == Quaternion::identity());
  // The fit happens while painting; a listener that asks for a repaint would otherwise start
  // another paint from within this one.
  EXPECT_EQ(notified, 0);
  const std::int64_t revision = camera.revision();
  camera.zoomAt({0, 0}, 2);
  prepareCamera(camera, *scene, 648, 448, true);  // fitted: left alone
  EXPECT_DOUBLE_EQ(camera.zoom(), 2 * fitted);
  EXPECT_GT(camera.revision(), revision);
  scene->dispose();
}

// Fitting divides the viewport by the stock's size, and a width of 0 must not leave an infinite or
// NaN zoom behind. The pan and zoom afterwards would bring such a value out in the target.
TEST(PrepareCamera, AStockOfWidthZeroKeepsTheCameraFinite) {
  testing::NullBackendLog log;
  SceneParts parts;
  parts.backend = testing::nullBackend(&log);
  parts.maxX = 0;
  parts.maxY = 200;
  auto scene = Scene::create(std::move(parts));
  Camera camera;
  prepareCamera(camera, *scene, 400, 300, false);
  EXPECT_TRUE(std::isfinite(camera.zoom()));
  EXPECT_TRUE(std::isfinite(camera.targetX()));
  camera.pan(10, 10);
  camera.zoomAt({5, 5}, 1.5);
  EXPECT_TRUE(std::isfinite(camera.targetX()) && std::isfinite(camera.targetY()));
  Camera empty;
  prepareCamera(empty, *scene, 0, 0, false);  // zero viewport: nothing to fit
  // Staying unfitted matters: a camera marked as fitted is left alone, so a later call with a real
  // size could no longer fit it.
  EXPECT_FALSE(empty.isFitted());
  EXPECT_TRUE(std::isfinite(empty.zoom()));
  scene->dispose();
}

TEST(Pictures, StaticMoveIndexAndKeys) {
  testing::NullBackendLog log;
  SceneParts parts;
  parts.backend = testing::nullBackend(&log);
  parts.moveCount = 30;
  parts.chunks = std::make_shared<std::vector<RenderChunk>>();
  // The line sets are empty because only the move ranges count here. A range includes its first
  // move and excludes its end.
  auto chunk = [](std::int64_t a, std::int64_t b) {
    RenderChunk c{LineSet::fromWorld({}), a, b};
    return c;
  };
  parts.chunks->push_back(chunk(0, 10));
  parts.chunks->push_back(chunk(10, 25));
  auto scene = Scene::create(std::move(parts));
  // The end is exclusive, so chunk 0..10 ends with move 9 and chunk 10..25 with move 24. An index
  // past the last chunk gives the scene's move count, 30.
  EXPECT_EQ(staticPictureMoveIndex(*scene, 0), 9);
  EXPECT_EQ(staticPictureMoveIndex(*scene, 1), 24);
  EXPECT_EQ(staticPictureMoveIndex(*scene, 2), 30);

  // Playback inside a chunk leaves the static key alone; the dynamic key moves.
  Camera camera;
  // The key holds a chunk index and no move index, which is why playback within a chunk can reuse
  // the picture.
  const StaticPictureKey a{scene.get(), 1, &camera, false}, b{scene.get(), 1, &camera, false};
  EXPECT_EQ(a, b);
  DynamicPictureKey d1{scene.get(), 11, {}, {}, {}, &camera, false, false, RenderStateKey::of(*scene, 0)};
  DynamicPictureKey d2 = d1;
  EXPECT_EQ(d1, d2);
  // Moves 11 and 12 lie in the same chunk, yet the dynamic picture must be redrawn for each.
  d2.moveIndex = 12;
  EXPECT_FALSE(d1 == d2);
  // Back to an equal key before each change, so every comparison tests one difference alone.
  d2 = d1;
  scene->appearance = MaterialAppearance::forMaterial(app::MaterialType::brass);
  d2.state = RenderStateKey::of(*scene, 0);
  EXPECT_FALSE(d1 == d2);
  d2 = d1;
  d2.state.resourceRevision = 1;
  EXPECT_FALSE(d1 == d2);
  scene->dispose();
}

TEST(Pictures, DirtyTilesSkipIndicesOutsideTheAtlas) {
  testing::NullBackendLog log;
  SceneParts parts;
  parts.backend = testing::nullBackend(&log, StockAtlasLayout{2, 2, 4});
  parts.maxX = 100;
  parts.maxY = 100;
  parts.resources[kStockResource] = std::make_shared<StockRenderRepresentation>();
  auto scene = Scene::create(std::move(parts));
  FrameData frame;
  // The atlas has tiles 0 to 3, each of 4 x 4 samples, hence the 16 values. Tile 9 is sent on
  // purpose.
  for (std::uint32_t i : {1u, 9u}) frame.tiles.push_back({i, 4, 4, std::vector<std::uint16_t>(16, 1)});
  ASSERT_TRUE(testing::runUpload(scene->updateFrame(frame)).ok());
  Camera camera;
  camera.setViewport(200, 200);
  // With no margin, 100 units fill 200 pixels, exactly 2 pixels per unit, so the corners below
  // come out whole.
  camera.fitBounds(0, 0, 100, 100, false, 0);
  const auto quads = dirtyTileQuads(*scene, camera, 200, 200);
  ASSERT_EQ(quads.size(), 1u);  // tile 9 lies outside the 2 x 2 atlas
  // Tile 1 is the right half of the bottom row: x 50..100, y 0..50.
  EXPECT_NEAR(quads[0][0].x, 100, 1e-9);
  EXPECT_NEAR(quads[0][1].x, 200, 1e-9);
  EXPECT_NEAR(quads[0][2].y, 200, 1e-9);
  // Screen y runs downwards: the tile's y of 0..50 becomes 200..100, so its first corner is the
  // upper left one at (100, 100).
  EXPECT_NEAR(quads[0][0].y, 100, 1e-9);
  scene->dispose();
}

// ---- Motion ----

// The view tells its stock draws when they belong to a motion: from the first
// step of a drag, and from the second of changes that follow each other
// closely (a scrub's frames, a wheel turned on); a single change is not one.
// The motion rests a while after its last change, with a repaint.
TEST(RenderViewMotion, DragsAndCloseChangesAreMotionsThatRestAfterTheirLastChange) {
  Camera camera;
  camera.setViewport(400, 300);
  // Fitted before the view exists, so the fit cannot count as the first of two close changes.
  camera.fitBounds(0, 0, 100, 100, false);
  RenderEngineView view(&camera);
  view.resize(400, 300);
  auto rest = [&] {
    QElapsedTimer t;
    t.start();
    while (view.inMotion() && t.elapsed() < 5000) QTest::qWait(10);
    // Waits out the gap as well, so that the next change stands alone and is not paired with the
    // last one.
    QTest::qWait(RenderEngineView::kMotionGapMs + 30);
  };

  camera.pan(5, 0);
  EXPECT_FALSE(view.inMotion()) << "a single change";
  camera.pan(5, 0);
  EXPECT_TRUE(view.inMotion()) << "a change right after another";
  QElapsedTimer resting;
  resting.start();
  rest();
  EXPECT_GE(resting.elapsed(), RenderEngineView::kMotionRestMs);
  EXPECT_FALSE(view.inMotion());

  // A drag's first step that moves the camera is already part of a motion.
  auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
  };
  QPointF at(200, 150);
  mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
  // Two pixels beyond Qt's drag distance: this move turns the press into a drag but does not pan
  // yet. The 8 pixels that follow do.
  at += QPointF(QApplication::startDragDistance() + 2, 0);
  mouse(QEvent::MouseMove, at, Qt::LeftButton);
  EXPECT_FALSE(view.inMotion()) << "the drag has not moved the camera yet";
  const std::int64_t before = camera.revision();
  at += QPointF(8, 0);
  mouse(QEvent::MouseMove, at, Qt::LeftButton);
  ASSERT_NE(camera.revision(), before) << "the drag moves the camera";
  EXPECT_TRUE(view.inMotion());
  mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
  rest();
  EXPECT_FALSE(view.inMotion());
}

}  // namespace
}  // namespace carvolane::render

namespace carvolane::render::gl {
namespace {

// The spindle's arrow is an arc that opens its path: drawn, it must stay by
// the tool, with no line from the view's corner to it.
TEST(PainterPath, AnArcThatOpensAPathStartsWhereTheArcDoes) {
  CanvasPath arc;
  arc.arc(300, 200, 20, 0.2, 1.0);
  const QRectF bounds = painterPath(arc).boundingRect();
  // The full circle would reach left to 280 and up to 180. A line from the origin would pull both
  // bounds to 0, far below these limits.
  EXPECT_GT(bounds.left(), 270);
  EXPECT_GT(bounds.top(), 170);
  CanvasPath joined;
  joined.moveTo(250, 200);
  joined.arc(300, 200, 20, 0.2, 1.0);
  EXPECT_LE(painterPath(joined).boundingRect().left(), 250) << "after a point, the arc still joins it";
}

}  // namespace
}  // namespace carvolane::render::gl
