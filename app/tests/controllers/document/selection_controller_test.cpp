#include "controllers/selection_controller.hpp"
#include "support/heap_watch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace carvolane::app {
namespace {

SvgPath square(double x0, double y0, double size) {
  return SvgPath{{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}, true};
}

// A document whose design is placed at scale 1 on a 100 x 100 stock, so that
// world = (x - minX + offset, maxY - y + offset).
struct Fixture {
  DocumentController doc;
  SelectionController selection{doc};

  explicit Fixture(std::vector<SvgPath> paths, ProfileType kind = ProfileType::pocket, double scale = 1,
                   double stockW = 100, double stockH = 100) {
    GeneratorSettings s = doc.settings();
    s.material.width = stockW;
    s.material.height = stockH;
    s.profileType = kind;
    doc.updateSettings(s);
    auto g = std::make_shared<SvgGeometry>();
    g->paths = std::move(paths);
    LoadedDesign design;
    design.actualSize = true;
    design.filename = "d.svg";
    design.geometry = g;
    EXPECT_TRUE(doc.commitLoadedGeometry(design).ok());
    s = doc.settings();
    s.scaleFactor = scale;
    doc.updateSettings(s);
  }
};

TEST(SelectionGeometry, DesignIsFlippedScaledAndCentredAndMirroredForAPlug) {
  Fixture f({SvgPath{{{0, 0}, {10, 0}, {10, 20}, {0, 20}}, true}}, ProfileType::pocket, 2, 300, 200);
  EXPECT_EQ(f.selection.worldPointsForPath(0).front(), (Point2D{140, 120}));
  Fixture plug({SvgPath{{{0, 0}, {10, 0}, {10, 20}, {0, 20}}, true}}, ProfileType::inlayPlug, 2, 300, 200);
  EXPECT_EQ(plug.selection.worldPointsForPath(0).front(), (Point2D{160, 120}));
  EXPECT_TRUE(f.selection.worldPointsForPath(1).empty());
  EXPECT_TRUE(f.selection.worldPointsForPath(-1).empty());
}

TEST(SelectionController, SelectablePathsDependOnTheOperation) {
  const std::vector<SvgPath> paths = {SvgPath{{{1, 1}}, false}, SvgPath{{{0, 0}, {5, 5}}, false}, square(0, 0, 10)};
  Fixture pocket(paths, ProfileType::pocket);
  EXPECT_EQ(pocket.selection.selectableCurveIndices(), (std::vector<std::uint32_t>{2}));
  Fixture onPath(paths, ProfileType::onPath);
  EXPECT_EQ(onPath.selection.selectableCurveIndices(), (std::vector<std::uint32_t>{1, 2}));
}

TEST(SelectionController, ToggleFromEverythingThenAppendsAtTheEnd) {
  Fixture f({square(0, 0, 10), square(20, 0, 10), square(40, 0, 10)});
  f.selection.togglePocketCurve(1);
  EXPECT_EQ(f.doc.settings().selectedPocketIndices, (std::vector<std::uint32_t>{0, 2}));
  f.selection.togglePocketCurve(1);
  EXPECT_EQ(f.doc.settings().selectedPocketIndices, (std::vector<std::uint32_t>{0, 2, 1}));
  f.selection.clearAllPocketCurves();
  EXPECT_EQ(f.doc.settings().selectedPocketIndices, std::vector<std::uint32_t>{});
  f.selection.selectAllPocketCurves();
  EXPECT_FALSE(f.doc.settings().selectedPocketIndices);
}

TEST(SelectionController, TapInsideNestedPathsPicksTheInnerOne) {
  // Design 0..60, placed at offset 20 on the 100 mm stock; the inner square
  // covers design 20..40, world 40..60 in both axes.
  Fixture f({square(0, 0, 60), square(20, 20, 20)});
  EXPECT_TRUE(f.selection.handleCanvasTap({50, 50}));
  EXPECT_EQ(f.doc.settings().selectedPocketIndices, (std::vector<std::uint32_t>{0}));
  // Outside every closed path a pocket operation hits nothing.
  EXPECT_FALSE(f.selection.handleCanvasTap({5, 5}));
}

struct ToleranceCase {
  const char* name;
  double toolDiameter;
  double distance;
  bool hit;
};

class TapTolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(TapTolerance, OpenPathsAreHitWithinTheToolTolerance) {
  // Placed with y flipped about 100: the path lies along world y = 50.
  const std::vector<SvgPath> paths = {SvgPath{{{0, 50}, {100, 50}}, false}};
  WorldPlacement placement;
  placement.maxY = 100;
  const auto hit = SelectionGeometryHelper::hitTest(true, paths, {0}, placement, {50, 50 + GetParam().distance},
                                                    GetParam().toolDiameter);
  EXPECT_EQ(hit.has_value(), GetParam().hit);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, TapTolerance,
                         ::testing::Values(ToleranceCase{"smallToolInside", 3.175, 2.49, true},
                                           ToleranceCase{"smallToolOutside", 3.175, 2.51, false},
                                           ToleranceCase{"sixMillimetreInside", 6, 4.49, true},
                                           ToleranceCase{"sixMillimetreOutside", 6, 4.51, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SelectionController, RegionDragSelectsTouchedPathsAndNothingWhenTooThin) {
  Fixture f({square(0, 0, 10), square(50, 50, 10)});
  f.selection.enterRegionSelectionMode();
  // Design 0..60 sits at offset 20; y is flipped, so square 0 (design y
  // 0..10) spans world x 20..30 and y 70..80.
  f.selection.startRegionSelection({19, 69});
  f.selection.updateRegionSelection({21, 71});
  EXPECT_EQ(f.selection.regionSelectedPathIndices(), std::vector<std::uint32_t>{0});
  f.selection.startRegionSelection({19, 69});
  f.selection.updateRegionSelection({19.0005, 71});
  EXPECT_TRUE(f.selection.regionSelectedPathIndices().empty());
}

TEST(SelectionController, ClosedPathAroundTheWholeDragIsFoundByTheCentreTest) {
  Fixture f({square(0, 0, 60)});
  f.selection.enterRegionSelectionMode();
  f.selection.startRegionSelection({45, 45});
  f.selection.updateRegionSelection({55, 55});
  EXPECT_EQ(f.selection.regionSelectedPathIndices(), std::vector<std::uint32_t>{0});
}

TEST(SelectionGeometry, HugeAndNaNBoundsNeitherCrashNorEnterTheGrid) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<SelectionRect> bounds = {{1e300, 1e300, 2e300, 2e300}, {nan, 0, 10, 10}, {-1e300, -1e300, 5, 5}};
  const SelectionGrid grid = SelectionGeometryHelper::buildGrid(bounds, 100, 100);
  bool nanIndexed = false;
  for (const auto& [key, indices] : grid) {
    EXPECT_GE(key, 0);
    EXPECT_LT(key, 32 * 32);
    for (auto i : indices) nanIndexed |= (i == 1);
  }
  EXPECT_FALSE(nanIndexed);
  EXPECT_EQ(grid.at(31 * 32 + 31), std::vector<std::uint32_t>{0});
  EXPECT_EQ(grid.at(0), std::vector<std::uint32_t>{2});
}

#if !defined(__SANITIZE_ADDRESS__)
// A design of millions of points is picked from where it lies: a tap, a drag
// and locating a path place each point as they read it and make no copy of
// the design in stock coordinates (a block of its size per gesture).
TEST(SelectionController, PickingADesignMakesNoCopyOfItInStockCoordinates) {
  constexpr std::size_t kPoints = 200'000;
  SvgPath walk;
  walk.points.reserve(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) walk.points.push_back({i * 60.0 / kPoints, i % 2 == 0 ? 0.0 : 0.001});
  Fixture f({walk, square(0, 10, 5)}, ProfileType::onPath);
  const std::size_t designBytes = kPoints * sizeof(Point2D);
  auto blocks = [&](const std::function<void()>& work) {
    return testing::largeBlocksDuring(designBytes / 4, work).count;
  };
  // Design 0..60 x 0..15 sits at offset (20, 42.5): the walk lies along world
  // y 57.5 from x 20 to 80, the square covers world x 20..25, y 42.5..47.5.
  EXPECT_EQ(blocks([&] { EXPECT_TRUE(f.selection.handleCanvasTap({50, 58.5})); }), 0);
  EXPECT_EQ(f.doc.settings().selectedPocketIndices, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(blocks([&] { EXPECT_TRUE(f.selection.handleCanvasTap({22, 45})); }), 0);
  EXPECT_EQ(f.doc.settings().selectedPocketIndices, std::vector<std::uint32_t>{});
  f.selection.enterRegionSelectionMode();
  f.selection.startRegionSelection({49, 57});
  EXPECT_EQ(blocks([&] { f.selection.updateRegionSelection({51, 59}); }), 0);
  EXPECT_EQ(f.selection.regionSelectedPathIndices(), std::vector<std::uint32_t>{0});
  EXPECT_EQ(blocks([&] { EXPECT_TRUE(f.selection.locateCurve(0)); }), 0);
  // Asked for, one path's points are given placed (the walk ends just short
  // of design x 60, so the design is a hair narrower than 60).
  const Point2D first = f.selection.worldPointsForPath(0).front();
  EXPECT_NEAR(first.x, 20, 1e-3);
  EXPECT_EQ(first.y, 57.5);
}
#endif

TEST(SelectionController, LocateAdvancesPerRequestAndRefusesBadIndices) {
  Fixture f({square(0, 0, 10)});
  EXPECT_FALSE(f.selection.locateCurve(1));
  EXPECT_EQ(f.selection.locateRevision(), 0);
  EXPECT_TRUE(f.selection.locateCurve(0));
  EXPECT_TRUE(f.selection.locateCurve(0));
  EXPECT_EQ(f.selection.locateRevision(), 2);
  EXPECT_EQ(f.selection.locatedCurveIndex(), 0);
  // A new geometry object forgets the located path.
  f.doc.updateSvgFit(std::nullopt, SvgFitMode::manual, false);
  EXPECT_FALSE(f.selection.locatedCurveIndex());
}

}  // namespace
}  // namespace carvolane::app
