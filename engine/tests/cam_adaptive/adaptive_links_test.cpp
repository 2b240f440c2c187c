#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "adaptive_fixtures.hpp"
#include "cam/pocket/adaptive/adaptive_links.hpp"

namespace carvolane {
namespace {

using adaptive_testing::prepare_region;
using adaptive_testing::PreparedRegion;

class AdaptiveLinksTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_prepared_geometry_cache(); }
  void TearDown() override { clear_prepared_geometry_cache(); }

  // A 200 x 40 mm pocket (24 r = 72 mm with the 6 mm tool), all cleared.
  void build(const SvgGeometry& design) {
    region = prepare_region(design, 6, 1.2, true);
    auto built = build_adaptive_grid(region.context, region.reachable, region.reachable, region.centre);
    ASSERT_TRUE(built.ok() && built->has_value());
    grid = std::move(**built);
    box = region.geometry->regions.at(0).bounds;
  }

  // Cells whose centres satisfy `where` become uncut again.
  template <class Where>
  void uncut(Where where) {
    for (CellIndex i = 0; i < grid.material.size(); ++i) {
      if (grid.material[i] == CellState::Cleared && where(cell_centre(grid, i))) grid.material[i] = CellState::Uncut;
    }
  }

  Point2D at(double dx, double dy) const { return {box.min_x + dx, box.min_y + dy}; }

  // Never the start, ends at the goal, and every move of it clear of uncut material.
  void expect_sound_link(const Link& link, const Point2D& a, const Point2D& b) {
    ASSERT_FALSE(link.empty());
    EXPECT_EQ(link.back(), b);
    Point2D from = a;
    for (const Point2D& p : link) {
      EXPECT_NE(p, a);
      EXPECT_TRUE(segment_is_clear(grid, a, from, p));
      from = p;
    }
  }

  PreparedRegion region;
  AdaptiveGrid grid;
  Bounds box;
};

SvgGeometry long_pocket() { return SvgGeometry{{pocket_testing::rectangle_path(20, 20, 200, 40)}, 300, 200}; }

TEST_F(AdaptiveLinksTest, AClearStraightGoalLinksDirectlyEvenBeyond24Radii) {
  build(long_pocket());
  const Point2D a = at(10, 20);
  const Point2D b = at(110, 20);  // 100 mm > 72 mm
  const auto link = link_search(grid, a, b);
  ASSERT_TRUE(link);
  EXPECT_EQ(*link, Link{b});
}

TEST_F(AdaptiveLinksTest, UncutMaterialInTheWayIsGoneAroundWithin24RadiiOnly) {
  build(long_pocket());
  // A wall of uncut material across the pocket with a gap along the top wall.
  uncut([&](const Point2D& p) { return p.x >= box.min_x + 60 && p.x <= box.min_x + 62 && p.y < box.max_y - 12; });
  struct Case {
    const char* name;
    Point2D a;
    Point2D b;
    bool found;
  };
  const Case cases[] = {
      {"50 mm: around through the gap", at(40, 10), at(90, 10), true},
      {"73 mm (24 r + 1): no search, no link", at(20, 10), at(93, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto link = link_search(grid, c.a, c.b);
    ASSERT_EQ(link.has_value(), c.found);
    if (!link) continue;
    EXPECT_GT(link->size(), 1u);  // not straight: the wall is in the way
    expect_sound_link(*link, c.a, c.b);
    for (const Point2D& p : *link) EXPECT_TRUE(in_centre_mask(grid, p));
  }
}

TEST_F(AdaptiveLinksTest, AGoalOnAnIslandGivesALift) {
  SvgGeometry design = long_pocket();
  design.paths.push_back(pocket_testing::circle_path(120, 40, 6));
  build(design);
  const Ring& island = region.geometry->regions.at(0).holes.at(0);
  const Bounds ib = ring_bounds(island);
  const Point2D goal{(ib.min_x + ib.max_x) / 2, (ib.min_y + ib.max_y) / 2};
  const Point2D a{goal.x - 30, goal.y};
  EXPECT_FALSE(link_search(grid, a, goal));
  EXPECT_FALSE(link_to_start(grid, {at(40, 20), a}, goal));
  // The same search to a goal beside the island goes around it.
  const Point2D beyond{goal.x + 20, goal.y};
  const auto around = link_search(grid, a, beyond);
  ASSERT_TRUE(around);
  expect_sound_link(*around, a, beyond);
}

TEST_F(AdaptiveLinksTest, AnEmptyPathStartsByALift) {
  build(long_pocket());
  EXPECT_FALSE(link_to_start(grid, {}, at(50, 20)));
}

TEST_F(AdaptiveLinksTest, AStartAgainstMaterialIsReachedFromAnApproachPoint) {
  build(long_pocket());
  const double x0 = box.min_x + 100;
  uncut([&](const Point2D& p) { return p.x >= x0; });
  const double r = region.context.radius;
  const Point2D c{x0 - r + 0.5, box.min_y + 20};  // the cutter overlaps the material by 0.5 mm
  const Point2D e{c.x - 15, c.y};                 // head on: far more engagement than allowed
  ASSERT_GT(footprint_uncut(grid, c), 0u);
  ASSERT_FALSE(direct_link_ok(grid, e, c));
  const auto link = link_to_start(grid, {at(20, 20), e}, c);
  ASSERT_TRUE(link);
  ASSERT_GE(link->size(), 2u);
  EXPECT_EQ(link->back(), c);
  const Point2D approach = (*link)[link->size() - 2];
  EXPECT_LE(distance(approach, c), std::ceil(2 * r / grid.cell_size) * grid.cell_size + 1e-9);
  EXPECT_TRUE(approach_point_ok(grid, approach, c));
  for (const Point2D& p : *link) EXPECT_NE(p, e);
}

}  // namespace
}  // namespace carvolane
