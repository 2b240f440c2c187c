/*
 * Checks the camera and the projector that turns world millimetres into screen pixels. A camera
 * change advances a revision number, and loud changes also call the listeners. The projector
 * copies the camera's state only when the revision differs, and line sets reuse their screen
 * points on the same basis, so update() has to run between moving the camera and projecting.
 * Screen y grows downwards while world y grows upwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "domain/render_engine/camera.hpp"
#include "domain/render_engine/projection.hpp"

namespace carvolane::render {
namespace {

// The listener holds this object's address, so a Counter must not be copied or moved, and the
// camera must not notify after it is gone.
struct Counter {
  int calls = 0;
  explicit Counter(Camera& c) {
    c.addListener([this] { ++calls; });
  }
};

// A margin of 24 px on each side leaves 800x400 of the 848x448 viewport, and 100x50 mm fits at 8
// px/mm on both axes. The single call also shows that setViewport() is silent.
TEST(Camera, FitBoundsCentresAndScalesWithOneNotification) {
  Camera camera;
  Counter n(camera);
  camera.setViewport(848, 448);
  camera.fitBounds(0, 0, 100, 50);
  EXPECT_EQ(camera.zoom(), 8);
  EXPECT_EQ(camera.homeZoom(), 8);
  EXPECT_EQ(camera.targetX(), 50);
  EXPECT_EQ(camera.targetY(), 25);
  EXPECT_EQ(camera.orientation(), Quaternion::identity());
  EXPECT_TRUE(camera.isFitted());
  EXPECT_EQ(n.calls, 1);
}

// A new camera has no viewport size yet, so there is no scale to fit to and even the revision
// stays put.
TEST(Camera, FitBoundsOnEmptyViewportChangesNothing) {
  Camera camera;
  camera.fitBounds(0, 0, 100, 50);
  EXPECT_EQ(camera.revision(), 0);
  EXPECT_FALSE(camera.isFitted());
}

TEST(Camera, DegenerateRectangleDrivesZoomToLimit) {
  Camera camera;
  camera.setViewport(800, 600);
  camera.fitBounds(10, 5, 10, 5);
  EXPECT_EQ(camera.zoom(), 1000);
  // Zero width alone: the height still limits the scale (552 px / 50 mm).
  camera.fitBounds(10, 0, 10, 50);
  EXPECT_DOUBLE_EQ(camera.zoom(), 11.04);
}

// Passing false skips the listeners but not the revision, so a projector still notices the change
// at its next update.
TEST(Camera, SilentOperationsAdvanceRevisionOnly) {
  Camera camera;
  camera.setViewport(800, 600);
  Counter n(camera);
  const auto before = camera.revision();
  camera.fitBounds(0, 0, 10, 10, false);
  camera.set3DDefaultOrientation(false);
  camera.resetOrientation(false);
  EXPECT_EQ(camera.revision(), before + 3);
  EXPECT_EQ(n.calls, 0);
}

// The projected stock block against the free part of the viewport: every
// corner inside, and the tighter axis touching its margins (a real fit).
struct StockFitCase {
  const char* name;
  bool threeD;
  ScreenInsets insets;
  double width, height, thickness;
};

class StockFit : public ::testing::TestWithParam<StockFitCase> {};

// Viewport and insets must be set before fitStock(), which works from both.
TEST_P(StockFit, TheWholeBlockLiesInTheFreeAreaAndFillsIt) {
  const StockFitCase& c = GetParam();
  Camera camera;
  camera.setViewport(580, 560);
  camera.setFitInsets(c.insets);
  camera.fitStock(0, 0, c.width, c.height, c.thickness, c.threeD);
  EXPECT_EQ(camera.orientation() == Quaternion::identity(), !c.threeD);
  Projector projector;
  projector.update(camera);
  // An inset smaller than 24 px is raised to 24: with 72 on the right and 0 on the left, the free
  // width runs from 24 to 508.
  const double left = std::max(24.0, c.insets.left), right = 580 - std::max(24.0, c.insets.right);
  const double top = std::max(24.0, c.insets.top), bottom = 560 - std::max(24.0, c.insets.bottom);
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (double x : {0.0, c.width}) {
    for (double y : {0.0, c.height}) {
      // The top of the stock is at z 0 and its body lies below, so the thickness counts as
      // negative z.
      for (double z : {0.0, -c.thickness}) {
        const Vec2 p = projector.projectPoint(x, y, z);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
    }
  }
  EXPECT_GE(minX, left - 1e-6);
  EXPECT_LE(maxX, right + 1e-6);
  EXPECT_GE(minY, top - 1e-6);
  EXPECT_LE(maxY, bottom + 1e-6);
  // One zoom serves both axes, so only the tighter one can touch its margins. Touching on both
  // sides also proves that the block is centred there.
  const bool fillsX = std::abs(minX - left) < 1e-6 && std::abs(maxX - right) < 1e-6;
  const bool fillsY = std::abs(minY - top) < 1e-6 && std::abs(maxY - bottom) < 1e-6;
  EXPECT_TRUE(fillsX || fillsY) << minX << ".." << maxX << " x " << minY << ".." << maxY;
  EXPECT_EQ(camera.homeZoom(), camera.zoom());
  EXPECT_TRUE(camera.isFitted());
}

INSTANTIATE_TEST_SUITE_P(Camera, StockFit,
                         ::testing::Values(StockFitCase{"TopSquare", false, {}, 300, 300, 19},
                                           StockFitCase{"TopBesideAZoomColumn", false, {0, 0, 72, 0}, 300, 300, 19},
                                           StockFitCase{"TopWideUnderAToolbar", false, {0, 64, 72, 0}, 600, 200, 19},
                                           StockFitCase{"AngledSquare", true, {}, 300, 300, 19},
                                           StockFitCase{
                                               "AngledThickBesideAZoomColumn", true, {0, 0, 72, 0}, 300, 300, 120},
                                           StockFitCase{"AngledLongAndFlat", true, {10, 30, 72, 40}, 1200, 150, 0}),
                         [](const ::testing::TestParamInfo<StockFitCase>& row) { return std::string(row.param.name); });

// Zoom is held between 0.01 and 1000. The third call sets the value already in force, so only two
// notifications arrive.
TEST(Camera, ZoomSetterClampsAndIgnoresEqualValue) {
  Camera camera;
  Counter n(camera);
  camera.setZoom(5000);
  EXPECT_EQ(camera.zoom(), 1000);
  camera.setZoom(0.001);
  EXPECT_EQ(camera.zoom(), 0.01);
  const auto rev = camera.revision();
  camera.setZoom(0.01);
  EXPECT_EQ(camera.revision(), rev);
  EXPECT_EQ(n.calls, 2);
}

// The pointer is 100 px right of the centre, at world x 100. At zoom 2 those 100 px are only 50
// mm, so the target has to move to 50 to keep that point in place.
TEST(Camera, ZoomAtKeepsPointUnderPointer) {
  Camera camera;
  camera.setViewport(800, 600);
  EXPECT_EQ(camera.screenToWorld({500, 300}), (Vec2{100, 0}));
  camera.zoomAt({500, 300}, 2);
  EXPECT_DOUBLE_EQ(camera.targetX(), 50);
  EXPECT_DOUBLE_EQ(camera.targetY(), 0);
  EXPECT_EQ(camera.zoom(), 2);
  const Vec2 w = camera.screenToWorld({500, 300});
  EXPECT_DOUBLE_EQ(w.x, 100);
  EXPECT_DOUBLE_EQ(w.y, 0);
}

// The zoom cannot grow further, so the target must not move either, or the view would drift while
// the scale stands still.
TEST(Camera, ZoomAtLimitDoesNothing) {
  Camera camera;
  camera.setViewport(800, 600);
  camera.setZoom(1000);
  Counter n(camera);
  const auto rev = camera.revision();
  camera.zoomAt({10, 10}, 2);
  EXPECT_EQ(camera.revision(), rev);
  EXPECT_EQ(n.calls, 0);
}

// (15, 25) is 5 mm right of and above the target (10, 20). At zoom 2 that is 10 px each way from
// the centre (200, 150), giving (210, 140). The factor 1.0 makes followPoint() arrive in one step.
TEST(Camera, TopViewMappingsRoundTrip) {
  Camera camera;
  camera.setViewport(400, 300);
  camera.setZoom(2);
  camera.followPoint(10, 20, 1.0);
  EXPECT_EQ(camera.targetX(), 10);
  EXPECT_EQ(camera.targetY(), 20);
  EXPECT_EQ(camera.worldToScreen({15, 25}), (Vec2{210, 140}));
  EXPECT_EQ(camera.screenToWorld({210, 140}), (Vec2{15, 25}));
}

// Without a factor, only a quarter of the distance is taken in one call: 0.1 becomes 0.025.
TEST(Camera, FollowPointIgnoresSubPixelSteps) {
  Camera camera;
  camera.setViewport(400, 300);
  const auto rev = camera.revision();
  camera.followPoint(0.1, 0.1);  // step 0.025 mm at 1 px/mm
  EXPECT_EQ(camera.revision(), rev);
  EXPECT_EQ(camera.targetX(), 0);
}

// The tilt is set first so that the identity at the end proves focusOn() resets it.
TEST(Camera, FocusOnSetsFixedScaleTopView) {
  Camera camera;
  camera.setViewport(1200, 600);
  camera.set3DDefaultOrientation();
  camera.focusOn(30, 40);
  EXPECT_EQ(camera.zoom(), 10);
  EXPECT_EQ(camera.homeZoom(), 10);
  EXPECT_EQ(camera.targetX(), 30);
  EXPECT_EQ(camera.targetY(), 40);
  EXPECT_EQ(camera.orientation(), Quaternion::identity());
}

// A new size counts as a revision without a notification, and repeating the same size counts as
// nothing.
TEST(Camera, SetViewportSilentRevision) {
  Camera camera;
  Counter n(camera);
  camera.setViewport(10, 10);
  EXPECT_EQ(camera.revision(), 1);
  camera.setViewport(10, 10);
  EXPECT_EQ(camera.revision(), 1);
  EXPECT_EQ(n.calls, 0);
}

// The values are a turn of 36 degrees about Z followed by a tilt of 40: cos 36 = 0.8090, cos 40 =
// 0.7660, and 0.5878 x 0.7660 = 0.4503. The tolerance is half of the last digit given.
TEST(Camera, Default3DOrientationMatrix) {
  Camera camera;
  camera.set3DDefaultOrientation();
  const auto& r = camera.rotationMatrix();
  const double expected[9] = {0.8090, 0.4503, -0.3778, -0.5878, 0.6197, -0.5200, 0.0000, 0.6428, 0.7660};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], expected[i], 5e-5) << "R" << i;
}

// The quaternion must keep unit length through an orbit, otherwise the rotation made from it would
// also scale the view.
TEST(Camera, OrbitTurnsAboutTarget) {
  Camera camera;
  camera.setViewport(400, 300);
  camera.followPoint(5, 5, 1.0);
  camera.orbit(0.3, 0.2);
  EXPECT_EQ(camera.targetX(), 5);
  EXPECT_EQ(camera.targetY(), 5);
  const auto& o = camera.orientation();
  EXPECT_NEAR(o.x * o.x + o.y * o.y + o.z * o.z + o.w * o.w, 1.0, 1e-12);
}

// A zero axis or zero quaternion has no direction to normalise, so identity replaces a division by
// zero. Equality follows floating-point rules, under which NaN differs even from itself.
TEST(Quaternion, DegenerateInputsGiveIdentity) {
  EXPECT_EQ(Quaternion::axisAngle(0, 0, 0, 1), Quaternion::identity());
  EXPECT_EQ((Quaternion{0, 0, 0, 0}.normalized()), Quaternion::identity());
  EXPECT_NE((Quaternion{NAN, 0, 0, 1}), (Quaternion{NAN, 0, 0, 1}));
}

Camera topCamera() {
  Camera camera;
  camera.setViewport(400, 300);
  camera.setZoom(2);
  camera.followPoint(10, 20, 1.0);
  return camera;
}

// The start value -1 differs from a new camera's revision 0, so the first update is not skipped.
TEST(Projector, RecomputesOnlyOnNewRevision) {
  Projector p;
  EXPECT_EQ(p.revision, -1);
  Camera camera;
  p.update(camera);
  EXPECT_EQ(p.revision, 0);
  p.m03 = 123;  // a second update with the same revision must not overwrite
  p.update(camera);
  EXPECT_EQ(p.m03, 123);
}

TEST(Projector, TopViewAgreesWithCameraAndIgnoresZ) {
  Camera camera = topCamera();
  Projector p;
  p.update(camera);
  EXPECT_EQ(p.projectPoint(15, 25, 0), (Vec2{210, 140}));
  EXPECT_EQ(p.projectPoint(15, 25, 7), (Vec2{210, 140}));
}

// The first three matrix entries are where world X goes: right, up and depth. The up part is
// negated because screen y grows downwards, and entry 8 is the depth of one millimetre of Z.
TEST(Projector, TiltedViewMatchesRotationAxes) {
  Camera camera;
  camera.setViewport(400, 300);
  camera.set3DDefaultOrientation();
  Projector p;
  p.update(camera);
  const auto& r = camera.rotationMatrix();
  const Vec2 a = p.projectPoint(10, 0, 0);
  EXPECT_NEAR(a.x - 200, 10 * r[0], 1e-12);
  EXPECT_NEAR(a.y - 150, -10 * r[1], 1e-12);
  EXPECT_DOUBLE_EQ(p.depthOf(0, 0, 1), r[8]);
}

// A segment takes six world floats (two points of x, y, z) but four screen floats. An empty set
// gets a box of zeros.
TEST(LineSet, BoundsOfEmptyAndOneSegment) {
  LineSet empty = LineSet::fromWorld({});
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.screen().size(), 0u);
  EXPECT_EQ(empty.minX, 0);
  EXPECT_EQ(empty.maxZ, 0);
  LineSet one = LineSet::fromWorld({0, 0, 0, 10, 5, -2});
  EXPECT_EQ(one.minX, 0);
  EXPECT_EQ(one.maxX, 10);
  EXPECT_EQ(one.maxY, 5);
  EXPECT_EQ(one.minZ, -2);
  EXPECT_EQ(one.maxZ, 0);
  EXPECT_EQ(one.screen().size(), 4u);
}

// Each axis skips its own NaN values, so the other coordinates of the same point still count: x
// has only 4, while y still takes its 1.
TEST(LineSet, NanNeverBecomesABound) {
  LineSet s = LineSet::fromWorld({NAN, 1, 2, 4, NAN, 3});
  EXPECT_EQ(s.minX, 4);
  EXPECT_EQ(s.maxX, 4);
  EXPECT_EQ(s.minY, 1);
}

struct VisibilityCase {
  const char* name;
  float rightEdge;  // screen x of the set's right end (zoom 1, target 0 at x = 200)
  bool visible;
};

class Visibility : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(Visibility, BoxMeetsViewportGrownByFourPixels) {
  Camera camera;
  camera.setViewport(400, 300);
  Projector p;
  p.update(camera);
  const float x1 = GetParam().rightEdge - 200;
  // The line lies at mid-height and extends 20 px to the left of its right end, so only that end
  // decides whether it meets the viewport.
  LineSet s = LineSet::fromWorld({x1 - 20, 0, 0, x1, 0, 0});
  EXPECT_EQ(p.isVisible(s), GetParam().visible);
}

INSTANTIATE_TEST_SUITE_P(Rows, Visibility,
                         ::testing::Values(VisibilityCase{"endsAtMinus3", -3, true},
                                           VisibilityCase{"endsAtMinus5", -5, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// First (15 - 10) x 2 + 200 = 210. With the revision unchanged, the planted -1 survives the second
// call; panning by 10 px gives a new revision, and the points are computed again as 220.
TEST(Projector, ProjectsOncePerRevisionAndKeepsInvisibleAnswer) {
  Camera camera = topCamera();
  Projector p;
  p.update(camera);
  LineSet s = LineSet::fromWorld({15, 25, 0, 20, 25, 0});
  EXPECT_TRUE(p.projectLineSet(s));
  EXPECT_EQ(s.screen()[0], 210);
  s.screenStorage()[0] = -1;  // marks whether a second call projects again
  EXPECT_TRUE(p.projectLineSet(s));
  EXPECT_EQ(s.screen()[0], -1);
  camera.pan(10, 0);
  p.update(camera);
  EXPECT_TRUE(p.projectLineSet(s));
  EXPECT_EQ(s.screen()[0], 220);

  // A set out of view is rejected before projection, so its screen array keeps its initial zeros.
  // The second call must repeat the stored answer, not report success because the revision
  // matches.
  LineSet far = LineSet::fromWorld({1e5f, 0, 0, 1e5f + 1, 0, 0});
  EXPECT_FALSE(p.projectLineSet(far));
  EXPECT_FALSE(p.projectLineSet(far));
  EXPECT_FALSE(far.visible);
  EXPECT_EQ(far.screen()[0], 0);  // never written
}

// Both views split the array at segment k, which starts at float 4k: for k = 2 of 5 segments, 8
// floats come before and 12 after.
TEST(LineSet, PrefixAndSuffixCoverTheScreenArray) {
  LineSet s = LineSet::fromWorld(std::vector<float>(std::size_t{6} * 5, 1.0f));
  EXPECT_TRUE(s.screenPrefix(0).empty());
  EXPECT_TRUE(s.screenSuffix(5).empty());
  for (std::size_t k = 0; k <= 5; ++k) {
    EXPECT_EQ(s.screenPrefix(k).size() + s.screenSuffix(k).size(), s.screen().size());
    EXPECT_EQ(s.screenSuffix(k).data(), s.screen().data() + 4 * k);
  }
  EXPECT_TRUE(s.screenSuffix(99).empty());  // clamped, never past the end
}

}  // namespace
}  // namespace carvolane::render
