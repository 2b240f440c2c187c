/*
 * Checks the passes that cut what the clearing cycles leave, mostly on a grid built as fully
 * cleared in which chosen cells are set back to uncut. Because the leftover is placed by hand, the
 * number of paths and their exact points can be predicted. Expected rings come from the same
 * offset and resampling the passes are compared against, so points are matched exactly and not
 * within a tolerance. The last test starts from a full pocket instead and looks at how the first
 * cycle opens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "adaptive_fixtures.hpp"
#include "cam/pocket/adaptive/adaptive_leftover.hpp"
#include "cam/pocket/adaptive/adaptive_stepping.hpp"

namespace carvolane {
namespace {

using adaptive_testing::prepare_region;
using adaptive_testing::PreparedRegion;

class AdaptiveLeftoverTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_prepared_geometry_cache(); }
  void TearDown() override { clear_prepared_geometry_cache(); }

  // The 60 x 40 pocket with everything already cleared.
  AdaptiveGrid cleared_grid(const PreparedRegion& region) {
    // Passing the reachable area as the previously cleared area too leaves no cell uncut. The
    // context holds a raw pointer into the region's geometry, so the region must outlive the
    // returned grid.
    auto built = build_adaptive_grid(region.context, region.reachable, region.reachable, region.centre);
    EXPECT_TRUE(built.ok() && built->has_value());
    return std::move(**built);
  }
};

TEST_F(AdaptiveLeftoverTest, NoLevelBelowTheFirstWhenRadiusAndDepthFitOneStepover) {
  // Stepover 6 = D: K = ceil((3 + 0) / 6) = 1.
  const PreparedRegion region = prepare_region(adaptive_testing::pocket_60x40(false), 6, 6, true);
  AdaptiveGrid g = cleared_grid(region);
  for (std::size_t i = 0; i < g.material.size(); ++i) {
    // Uncut strips along the walls, outside the tool-centre area: G stays 0.
    if (g.material[i] == CellState::Cleared && !g.centre_mask[i]) g.material[i] = CellState::Uncut;
  }
  // The uncut strips are 3 mm wide, as far as a 6 mm cutter reaches when it runs along the edge of
  // the tool-centre area, so success without any path is expected here.
  ASSERT_TRUE(leftover_passes(g, region.centre).ok());
  EXPECT_TRUE(g.paths.empty());
}

TEST_F(AdaptiveLeftoverTest, ARunAcrossTheRingSeamIsCutAsOne) {
  for (const bool climb : {true, false}) {
    SCOPED_TRACE(climb ? "climb" : "conventional");
    const PreparedRegion region = prepare_region(adaptive_testing::pocket_60x40(false), 6, 1.2, climb);
    AdaptiveGrid g = cleared_grid(region);
    // The first level: the tool-centre area shrunk by one stepover.
    const Rings level = *offset_closed_paths(region.centre, -g.stepover);
    ASSERT_EQ(level.size(), 1u);
    const std::vector<Point2D> ring = resample_leftover_ring(g, level[0]);
    const std::size_t n = ring.size();
    ASSERT_GT(n, 10u);
    // Material left under the wall side of the footprint of the ring's first
    // point, out of reach of the deeper levels.
    const Point2D seam = ring[0];
    const double l = distance(ring[0], ring[1]);
    Point2D normal{(ring[1].y - ring[0].y) / l, -(ring[1].x - ring[0].x) / l};
    const double reach = std::max(g.context.radius - g.cell_size, g.context.radius / 2);
    // The normal points right of travel, which is outward on a counter-clockwise climb ring but
    // inward on a clockwise conventional one, so it is flipped when it lands inside. With 0.25 mm
    // cells the reach is max(2.75, 1.5) = 2.75 mm: the level lies 4.2 mm from the wall, the spot
    // 1.45 mm, and the next level at 5.4 mm only cuts to within 2.4 mm of it.
    if (ring_contains_point({seam.x + reach * normal.x, seam.y + reach * normal.y}, level[0])) {
      normal = {-normal.x, -normal.y};
    }
    const Point2D spot{seam.x + reach * normal.x, seam.y + reach * normal.y};
    std::size_t restored = 0;
    for (CellIndex i = 0; i < g.material.size(); ++i) {
      if (g.material[i] == CellState::Cleared && distance(cell_centre(g, i), spot) <= 0.3) {
        g.material[i] = CellState::Uncut;
        ++restored;
      }
    }
    ASSERT_GT(restored, 0u);
    ASSERT_TRUE(leftover_passes(g, region.centre).ok());
    ASSERT_EQ(g.paths.size(), 1u);
    const std::vector<Point2D>& run = g.paths[0];
    // A run split at the seam would give two paths, or one with the seam at an end. The asserts on
    // both ends also keep the reads of the neighbours within the path.
    const auto at = std::find(run.begin(), run.end(), seam);
    ASSERT_NE(at, run.end());
    ASSERT_NE(at, run.begin());
    ASSERT_NE(at + 1, run.end());
    EXPECT_EQ(*(at - 1), ring[n - 1]);
    EXPECT_EQ(*(at + 1), ring[1]);
    EXPECT_EQ(adaptive_testing::uncut_area(g), 0.0);
  }
}

TEST_F(AdaptiveLeftoverTest, ConventionalRingsRunTheOtherWay) {
  const PreparedRegion climb = prepare_region(adaptive_testing::pocket_60x40(false), 6, 1.2, true);
  const PreparedRegion conventional = prepare_region(adaptive_testing::pocket_60x40(false), 6, 1.2, false);
  AdaptiveGrid a = cleared_grid(climb);
  AdaptiveGrid b = cleared_grid(conventional);
  // The tool-centre area does not depend on the milling direction, so one level serves both grids.
  const Rings level = *offset_closed_paths(climb.centre, -a.stepover);
  std::vector<Point2D> forward = resample_leftover_ring(a, level[0]);
  const std::vector<Point2D> backward = resample_leftover_ring(b, level[0]);
  std::reverse(forward.begin(), forward.end());
  EXPECT_EQ(forward, backward);
  EXPECT_GT(signed_area(resample_leftover_ring(a, level[0])), 0);  // counter-clockwise: material on the right
}

TEST_F(AdaptiveLeftoverTest, TheFirstCycleSpiralsOutFromTheDeepestSeed) {
  const PreparedRegion region = prepare_region(adaptive_testing::pocket_60x40(false), 6, 1.2, true);
  auto built = build_adaptive_grid(region.context, region.reachable, {}, region.centre);
  ASSERT_TRUE(built.ok() && built->has_value());
  AdaptiveGrid& g = **built;
  // The seed is read before the cycles run, since they work on this same grid.
  const Point2D deepest = cell_centre(g, g.seeds.front());
  clear_cycles(g);
  ASSERT_FALSE(g.paths.empty());
  EXPECT_EQ(g.paths.front().front(), deepest);
  // The spiral opens counter-clockwise for climb milling.
  const std::vector<Point2D>& first = g.paths.front();
  ASSERT_GT(first.size(), 3u);
  const Point2D a{first[1].x - first[0].x, first[1].y - first[0].y};
  const Point2D b{first[2].x - first[1].x, first[2].y - first[1].y};
  // A positive cross product of the first two moves is a left turn: (1, 0) followed by (0, 1)
  // gives 1.
  EXPECT_GT(a.x * b.y - a.y * b.x, 0);
}

}  // namespace
}  // namespace carvolane
