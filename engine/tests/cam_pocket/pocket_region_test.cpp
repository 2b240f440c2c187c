#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cam/pocket/pocket.hpp"
#include "pocket_fixtures.hpp"

namespace carvolane {
namespace {

using pocket_testing::pocket_settings;
using pocket_testing::rectangle_path;

class PocketRegionTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_prepared_geometry_cache(); }
  void TearDown() override { clear_prepared_geometry_cache(); }

  static std::vector<CutContour> run(const SvgGeometry& design, const GeneratorSettings& s) {
    auto geometry = pocket_testing::prepare(design, s);
    EXPECT_TRUE(geometry);
    if (!geometry) return {};
    auto out = pocket_regions(*geometry, s);
    EXPECT_TRUE(out.ok()) << out.error();
    return out.ok() ? *out : std::vector<CutContour>{};
  }

  static SvgGeometry rectangle() { return SvgGeometry{{rectangle_path(10, 10, 30, 20)}, 300, 200}; }
};

struct DepthCase {
  const char* name;
  bool finishing;
  double depth;
  double floor_allowance;
  std::uint32_t spring_passes;
  double roughing;     // NaN: no roughing copies
  bool floor_pass;
};

TEST_F(PocketRegionTest, DepthStructureTable) {
  const double none = std::nan("");
  const DepthCase cases[] = {
      {"off, depth 3", false, 3, 0, 0, 3, false},
      {"off, depth -3 uses the magnitude", false, -3, 0, 0, 3, false},
      {"off, depth 0 cuts nothing", false, 0, 0, 0, none, false},
      {"on, floor allowance 0.5", true, 5, 0.5, 0, 4.5, true},
      {"on, allowance deeper than the cut", true, 0.3, 0.5, 0, none, true},
      {"on, no floor allowance", true, 5, 0, 0, 5, false},
      {"on, negligible floor allowance", true, 5, 1e-7, 0, 5 - 1e-7, false},
      {"on, negative depth keeps its sign for finishing", true, -5, 0.5, 0, 4.5, true},
      {"on, two spring passes", true, 5, 0, 2, 5, false},
  };
  GeneratorSettings plain = pocket_settings(6, 2);
  const std::size_t clearing = run(rectangle(), plain).size();
  ASSERT_GT(clearing, 2u);
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_settings(6, 2);
    s.pocketFinishPass = c.finishing;
    s.engraveDepth = c.depth;
    s.pocketFloorAllowance = c.floor_allowance;
    s.finishSpringPasses = c.spring_passes;
    const std::vector<CutContour> out = run(rectangle(), s);
    std::size_t i = 0;
    if (!std::isnan(c.roughing)) {
      for (; i < clearing; ++i) {
        ASSERT_LT(i, out.size());
        EXPECT_DOUBLE_EQ(out[i].depth, c.roughing);
        EXPECT_FALSE(out[i].finish_pass);
      }
    }
    if (c.finishing) {
      for (std::uint32_t pass = 0; pass <= c.spring_passes; ++pass, ++i) {
        ASSERT_LT(i, out.size());
        EXPECT_TRUE(out[i].finish_pass);
        EXPECT_TRUE(out[i].closed);
        EXPECT_DOUBLE_EQ(out[i].depth, c.depth);
        EXPECT_EQ(out[i].points, out[i - pass].points);
      }
    }
    if (c.floor_pass) {
      for (std::size_t j = 0; j < clearing; ++j, ++i) {
        ASSERT_LT(i, out.size());
        EXPECT_TRUE(out[i].finish_pass);
        EXPECT_DOUBLE_EQ(out[i].depth, c.depth);
      }
    }
    EXPECT_EQ(out.size(), i);
    for (const CutContour& contour : out) {
      EXPECT_EQ(contour.source, 0u);
      EXPECT_FALSE(contour.tabs_allowed);
      EXPECT_EQ(contour.lead_in_side, LeadInSide::none);
    }
  }
}

TEST_F(PocketRegionTest, ConventionalMillingReversesClearingButNotFinishingRings) {
  for (const PocketStrategy strategy : {PocketStrategy::concentric, PocketStrategy::raster}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    GeneratorSettings climb = pocket_settings(6, 2);
    climb.pocketStrategy = strategy;
    climb.pocketFinishPass = true;
    GeneratorSettings conventional = climb;
    conventional.pocketClimbMilling = false;
    const std::vector<CutContour> a = run(rectangle(), climb);
    const std::vector<CutContour> b = run(rectangle(), conventional);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      std::vector<Point2D> reversed(a[i].points.rbegin(), a[i].points.rend());
      EXPECT_EQ(b[i].points, a[i].finish_pass ? a[i].points : reversed) << i;
    }
  }
}

TEST_F(PocketRegionTest, RestMachiningSwitchesOnOnlyForALargerPreviousTool) {
  GeneratorSettings s = pocket_settings(6, 2);
  const std::size_t full = run(rectangle(), s).size();
  s.pocketPreviousToolDiameter = 2 * (3 + 1e-6);
  EXPECT_EQ(run(rectangle(), s).size(), full);
  s.pocketPreviousToolDiameter = 10;
  const std::vector<CutContour> rest = run(rectangle(), s);
  ASSERT_FALSE(rest.empty());
  const Bounds box = pocket_testing::prepare(rectangle(), s)->regions[0].bounds;
  // Only the four corners are cut again: every point lies near a corner of the centre area.
  for (const CutContour& c : rest) {
    for (const Point2D& p : c.points) {
      const double dx = std::min(std::fabs(p.x - (box.min_x + 3)), std::fabs(p.x - (box.max_x - 3)));
      const double dy = std::min(std::fabs(p.y - (box.min_y + 3)), std::fabs(p.y - (box.max_y - 3)));
      EXPECT_LT(std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)), 4.5) << p.x << " " << p.y;
    }
  }
}

TEST_F(PocketRegionTest, RestMachiningClipsRingsInsteadOfLinkingThem) {
  for (const PocketStrategy strategy : {PocketStrategy::concentric, PocketStrategy::spiral, PocketStrategy::morph}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    GeneratorSettings s = pocket_settings(3, 1);
    s.pocketStrategy = strategy;
    s.pocketPreviousToolDiameter = 10;
    const std::vector<CutContour> out = run(rectangle(), s);
    ASSERT_FALSE(out.empty());
    std::size_t open_runs = 0;
    for (const CutContour& c : out) open_runs += c.closed ? 0 : 1;
    EXPECT_GE(open_runs, 4u);  // at least one clipped run per corner
  }
}

TEST_F(PocketRegionTest, SpiralOfACircleIsOnePath) {
  GeneratorSettings s = pocket_settings(6, 2);
  s.pocketStrategy = PocketStrategy::spiral;
  const std::vector<CutContour> out = run(SvgGeometry{{pocket_testing::circle_path(50, 50, 20)}, 300, 200}, s);
  ASSERT_FALSE(out.empty());
  EXPECT_FALSE(out[0].closed);
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_TRUE(out[i].closed);  // clean-up rings only
}

TEST_F(PocketRegionTest, IslandRingsArePassedInStoredOrderAndSourcesFollowRegions) {
  // Region 0 with two islands, region 1 a plain square.
  SvgGeometry design{{rectangle_path(0, 0, 60, 30), rectangle_path(10, 10, 10, 10), rectangle_path(40, 10, 10, 10),
                      rectangle_path(100, 0, 20, 20)},
                     300, 200};
  GeneratorSettings s = pocket_settings(4, 1.5);
  s.pocketFinishPass = true;
  auto geometry = pocket_testing::prepare(design, s);
  ASSERT_TRUE(geometry);
  ASSERT_EQ(geometry->regions.size(), 2u);
  auto out = pocket_regions(*geometry, s);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(geometry->regions[0].holes.size(), 2u);
  std::size_t finishing_rings_of_region0 = 0;
  std::uint32_t last_source = 0;
  for (const CutContour& c : *out) {
    ASSERT_TRUE(c.source);
    EXPECT_GE(*c.source, last_source);
    last_source = *c.source;
    if (c.finish_pass && c.closed && *c.source == 0 && c.depth == s.engraveDepth) ++finishing_rings_of_region0;
  }
  EXPECT_EQ(last_source, 1u);
  EXPECT_EQ(finishing_rings_of_region0, 3u);  // outer ring and both islands
}

TEST_F(PocketRegionTest, TinyStepoverOnALargePocketIsRefusedBeforeClearing) {
  GeneratorSettings s = pocket_settings(6, 0.01);
  s.pocketStrategy = PocketStrategy::raster;
  SvgGeometry big{{rectangle_path(0, 0, 280, 190)}, 300, 200};
  auto geometry = pocket_testing::prepare(big, s);
  auto out = pocket_regions(*geometry, s);
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("The pocket stepover of 0.01 mm is too small"), std::string::npos) << out.error();
}

}  // namespace
}  // namespace carvolane
