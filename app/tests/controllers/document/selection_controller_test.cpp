#include "controllers/selection_controller.hpp"
#include "support/heap_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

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
  const auto hit =
      SelectionGeometryHelper::hitTest(true, paths, SelectionGeometryHelper::indexPaths(placement, paths), {0},
                                       placement, {50, 50 + GetParam().distance}, GetParam().toolDiameter);
  EXPECT_EQ(hit.has_value(), GetParam().hit);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, TapTolerance,
                         ::testing::Values(ToleranceCase{"smallToolInside", 3.175, 2.49, true},
                                           ToleranceCase{"smallToolOutside", 3.175, 2.51, false},
                                           ToleranceCase{"sixMillimetreInside", 6, 4.49, true},
                                           ToleranceCase{"sixMillimetreOutside", 6, 4.51, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A tap near one end of a path that runs back and forth over the whole stock
// measures only the segments near it, not the path's 200,000.
TEST(SelectionGeometry, ATapOnALongPathReadsOnlyTheSegmentsNearIt) {
  constexpr std::size_t kPoints = 200'000;
  SvgPath serpentine;
  serpentine.points.reserve(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) {
    const std::size_t row = i / 1000, step = i % 1000;
    const double x = (row % 2 == 0 ? step : 999 - step) * 0.1;
    serpentine.points.push_back({x, row * 0.5});
  }
  const std::vector<SvgPath> paths = {serpentine};
  const WorldPlacement placement = SelectionGeometryHelper::placement(false, paths, 100, 100, 1);
  const SelectionIndex index = SelectionGeometryHelper::indexPaths(placement, paths);
  std::size_t read = 0;
  // The last row (design y 99.5) lies along world y 0.25.
  EXPECT_EQ(SelectionGeometryHelper::hitTest(true, paths, index, {0}, placement, {50, 1}, 3.175, &read), 0u);
  EXPECT_LT(read, kPoints / 50);
  read = 0;
  EXPECT_FALSE(SelectionGeometryHelper::hitTest(true, paths, index, {0}, placement, {50, 104}, 3.175, &read));
  EXPECT_LT(read, kPoints / 50);
}

// The picking rule as a plain walk over every point: each closed path around
// the tap, the one inside the most others winning (the first on a tie); else,
// cutting on the path, the nearest open path within the tool's tolerance (the
// first on a tie).
bool referencePointInPolygon(const Point2D& p, const std::vector<Point2D>& design, const WorldPlacement& placement) {
  if (design.size() < 3) return false;
  bool inside = false;
  Point2D pj = placement(design.back());
  for (const Point2D& d : design) {
    const Point2D pi = placement(d);
    if ((pi.y > p.y) != (pj.y > p.y)) {
      const double x = (pj.x - pi.x) * (p.y - pi.y) / (pj.y - pi.y) + pi.x;
      if (p.x < x) inside = !inside;
    }
    pj = pi;
  }
  return inside;
}

double referenceDistance(const Point2D& p, const std::vector<Point2D>& design, const WorldPlacement& placement) {
  double best = std::numeric_limits<double>::infinity();
  if (design.size() < 2) return best;
  Point2D a = placement(design.front());
  for (std::size_t k = 1; k < design.size(); ++k) {
    const Point2D b = placement(design[k]);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    double t = 0;
    if (lengthSquared > 1e-9) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    a = b;
  }
  return best;
}

std::optional<std::uint32_t> referenceHit(bool onPath, const std::vector<SvgPath>& paths,
                                          const std::vector<std::uint32_t>& selectable, const WorldPlacement& placement,
                                          const Point2D& tap, double toolDiameter) {
  std::optional<std::uint32_t> best;
  int bestDepth = -1;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i].closed || !referencePointInPolygon(tap, paths[i].points, placement)) continue;
    int depth = 0;
    const Point2D first = placement(paths[i].points.front());
    for (std::size_t k = 0; k < paths.size(); ++k) {
      if (k != i && paths[k].closed && referencePointInPolygon(first, paths[k].points, placement)) ++depth;
    }
    if (depth > bestDepth) {
      bestDepth = depth;
      best = static_cast<std::uint32_t>(i);
    }
  }
  if (best || !onPath) return best;
  const double tolerance = std::max(0.75 * toolDiameter, 2.5);
  double bestDistance = std::numeric_limits<double>::infinity();
  for (std::uint32_t index : selectable) {
    if (paths[index].closed) continue;
    const double d = referenceDistance(tap, paths[index].points, placement);
    if (d <= tolerance && d < bestDistance) {
      bestDistance = d;
      best = index;
    }
  }
  return best;
}

struct PickDesign {
  const char* name;
  std::vector<SvgPath> (*make)(std::mt19937&);
  bool mirror;
  double scale;
};

// Points on a coarse lattice, so that segments cross, overlap and meet the
// taps exactly.
Point2D latticePoint(std::mt19937& random, int cells, double pitch) {
  std::uniform_int_distribution<int> cell(0, cells);
  return {cell(random) * pitch, cell(random) * pitch};
}

std::vector<SvgPath> longRandomSegments(std::mt19937& random) {
  std::vector<SvgPath> paths(3);
  for (SvgPath& path : paths) {
    for (int i = 0; i < 1500; ++i) path.points.push_back(latticePoint(random, 9, 10));
  }
  paths[2].closed = true;
  return paths;
}

std::vector<SvgPath> randomWalks(std::mt19937& random) {
  std::vector<SvgPath> paths(6);
  std::uniform_int_distribution<int> step(-1, 1);
  for (std::size_t n = 0; n < paths.size(); ++n) {
    Point2D at = latticePoint(random, 40, 2);
    for (int i = 0; i < 1000; ++i) {
      at = {at.x + step(random) * 0.5, at.y + step(random) * 0.5};
      paths[n].points.push_back(at);
    }
    paths[n].closed = n % 3 == 0;
  }
  // The same walk twice: equal distances, the lower index wins.
  paths.push_back(paths[1]);
  return paths;
}

std::vector<SvgPath> nestedAndTouchingSquares(std::mt19937&) {
  std::vector<SvgPath> paths;
  for (int i = 0; i < 8; ++i) paths.push_back(square(i * 5, i * 5, 80 - i * 10));
  for (int i = 0; i < 8; ++i) paths.push_back(square(i * 10, 0, 10));
  paths.push_back(SvgPath{{{0, 40}, {80, 40}}, false});
  paths.push_back(SvgPath{{{0, 41}, {80, 41}}, false});
  return paths;
}

void PrintTo(const PickDesign& design, std::ostream* out) { *out << design.name; }

class PickingRule : public ::testing::TestWithParam<PickDesign> {};

// Every tap, on a lattice that lands on points, edges and midway between
// them, picks what the plain walk over every point picks.
TEST_P(PickingRule, GivesWhatAWalkOverEveryPointGives) {
  std::mt19937 random(7);
  const std::vector<SvgPath> paths = GetParam().make(random);
  const WorldPlacement placement =
      SelectionGeometryHelper::placement(GetParam().mirror, paths, 100, 100, GetParam().scale);
  const SelectionIndex index = SelectionGeometryHelper::indexPaths(placement, paths);
  std::vector<std::uint32_t> selectable;
  for (std::uint32_t i = 0; i < paths.size(); ++i) selectable.push_back(i);
  int hits = 0;
  for (bool onPath : {false, true}) {
    for (double tool : {1.0, 6.0}) {
      for (double x = -5; x <= 105; x += 5) {
        for (double y = -5; y <= 105; y += 5) {
          const auto expected = referenceHit(onPath, paths, selectable, placement, {x, y}, tool);
          ASSERT_EQ(SelectionGeometryHelper::hitTest(onPath, paths, index, selectable, placement, {x, y}, tool),
                    expected)
              << "tap " << x << ", " << y << " tool " << tool << " on path " << onPath;
          hits += expected.has_value();
        }
      }
    }
  }
  EXPECT_GT(hits, 100);
}

// A path long enough to be shared among threads is picked as by the plain
// walk: its first and last segments, alone out of the lattice, are found by
// the first and the last thread, and no run is read twice.
TEST(SelectionGeometry, APathSharedAmongThreadsIsPickedAsByThePlainWalk) {
  std::mt19937 random(11);
  std::vector<SvgPath> paths(2);
  paths[0].points.push_back({-10, -10});
  for (int i = 0; i < 600'000; ++i) paths[0].points.push_back(latticePoint(random, 9, 1));
  paths[0].points.push_back({20, 20});
  paths[1] = SvgPath{{{0, 4.5}, {9, 4.5}}, false};
  const WorldPlacement placement = SelectionGeometryHelper::placement(false, paths, 300, 300, 30);
  const SelectionIndex index = SelectionGeometryHelper::indexPaths(placement, paths);
  const std::vector<std::uint32_t> selectable = {0, 1};
  const Point2D first = paths[0].points[1], last = paths[0].points[paths[0].points.size() - 2];
  const Point2D nearFirst{(first.x - 10) / 2 + 0.05, (first.y - 10) / 2};
  const Point2D nearLast{(last.x + 20) / 2 + 0.05, (last.y + 20) / 2};
  int hits = 0;
  for (const Point2D design : {nearFirst, nearLast, Point2D{4, 4}, Point2D{4.5, 4.5}, Point2D{12, -8}}) {
    const Point2D tap = placement(design);
    std::size_t read = 0;
    const auto expected = referenceHit(true, paths, selectable, placement, tap, 3.175);
    EXPECT_EQ(SelectionGeometryHelper::hitTest(true, paths, index, selectable, placement, tap, 3.175, &read), expected)
        << "design point " << design.x << ", " << design.y;
    EXPECT_LE(read, paths[0].points.size());
    hits += expected.has_value();
  }
  EXPECT_EQ(hits, 4);
}

INSTANTIATE_TEST_SUITE_P(Designs, PickingRule,
                         ::testing::Values(PickDesign{"longRandomSegments", longRandomSegments, false, 1},
                                           PickDesign{"randomWalks", randomWalks, false, 1},
                                           PickDesign{"randomWalksMirroredAndScaled", randomWalks, true, 1.3},
                                           PickDesign{"nestedAndTouchingSquares", nestedAndTouchingSquares, false, 1},
                                           PickDesign{"nestedSquaresMirrored", nestedAndTouchingSquares, true, 1.1}),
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

// A design of millions of points is placed and indexed on a worker when it
// arrives, not by the first tap, and a tap's own change of the selection
// keeps that index.
TEST(SelectionController, ALargeDesignIsIndexedOnAWorkerOnceForEveryTap) {
  SvgPath walk;
  walk.points.reserve(SelectionController::kWorkerPoints);
  for (std::size_t i = 0; i < SelectionController::kWorkerPoints; ++i) {
    walk.points.push_back({i * 60.0 / SelectionController::kWorkerPoints, i % 2 == 0 ? 0.0 : 0.001});
  }
  Fixture f({walk}, ProfileType::onPath);
  // The walk lies along world y 50 from x 20 to 80.
  EXPECT_TRUE(f.selection.handleCanvasTap({50, 51}));
  EXPECT_EQ(f.doc.settings().selectedPocketIndices, std::vector<std::uint32_t>{});
  EXPECT_TRUE(f.selection.handleCanvasTap({30, 49}));
  EXPECT_FALSE(f.selection.handleCanvasTap({30, 45}));
  EXPECT_EQ(f.doc.settings().selectedPocketIndices, std::vector<std::uint32_t>{0});
  EXPECT_EQ(f.selection.preparedOnWorkers(), 1);
}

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
