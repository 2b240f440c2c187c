#include "routing/pocket_linking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "routing_fixtures.hpp"

namespace carvolane {
namespace {

using testing::flat_settings;

SegmentBvh ring_boundary(const std::vector<Point2D>& ring) {
  std::vector<Segment> segments;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) segments.push_back({ring[i], ring[i + 1]});
  return build_segment_bvh(segments);
}

CutContour clearing(std::vector<Point2D> points, std::uint32_t region, double depth) {
  CutContour c = testing::open_contour(std::move(points), depth);
  c.source = region;
  return c;
}

struct LinkCase {
  const char* name;
  std::uint32_t second_region;
  double second_y;
  double first_y;
  bool stays_down;
};

TEST(PocketLinking, StayDownVersusRetract) {
  const SegmentBvh boundary = ring_boundary(testing::square(0, 0, 100));
  const LinkRegions regions{boundary.get(), boundary.get()};
  const std::vector<LinkCase> cases{
      {"same region, 3 mm apart, link inside", 0, 13, 10, true},
      {"other region", 1, 13, 10, false},
      {"farther than one tool diameter", 0, 16.5, 10, false},
      {"link within the clearance of the wall", 0, 96, 99, false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GeneratorSettings s = flat_settings(1, 0);
    const std::vector<CutContour> contours{clearing({{10, c.first_y}, {90, c.first_y}}, 0, 1),
                                           clearing({{90, c.second_y}, {10, c.second_y}}, c.second_region, 1)};
    const auto moves = link_pocket_toolpath(contours, s, regions, LinkVariant::givenOrder);
    const int retracts = testing::count_retracts(moves, 5);
    EXPECT_EQ(retracts, c.stays_down ? 1 : 2);
    const bool linked = std::any_of(moves.begin(), moves.end(), [&](const Move& m) {
      return !m.is_rapid() && m.x == 90 && m.y == c.second_y && m.z == -1 && m.feed == 1000;
    });
    EXPECT_EQ(linked, c.stays_down);
    EXPECT_EQ(moves.back().z, 5);
  }
}

TEST(PocketLinking, DepthZeroPassIsOneLevel) {
  const GeneratorSettings s = flat_settings(4, 0);
  const auto moves = link_pocket_toolpath({clearing({{10, 10}, {90, 10}}, 0, 4)}, s, {}, LinkVariant::givenOrder);
  const std::vector<Move> expected{Move::rapid(10, 10), Move::linear(10, 10, 0, 300), Move::linear(10, 10, -4, 300),
                                   Move::linear(90, 10, -4, 1000), Move::linear(90, 10, 5, 300)};
  EXPECT_EQ(moves, expected);
}

TEST(PocketLinking, ShallowPathIsCutAtItsOwnDepthOnce) {
  const GeneratorSettings s = flat_settings(3, 1);
  const auto moves = link_pocket_toolpath({clearing({{10, 10}, {90, 10}}, 0, 1.5)}, s, {}, LinkVariant::givenOrder);
  std::vector<double> depths;
  for (const Move& m : moves) {
    if (!m.is_rapid() && m.x == 90) depths.push_back(m.z);
  }
  EXPECT_EQ(depths, (std::vector<double>{-1, 5, -1.5, 5}));
}

TEST(PocketLinking, FinishingOnceAtFullDepthAfterRoughing) {
  GeneratorSettings s = flat_settings(3, 1);
  s.finishFeedRate = 500;
  CutContour finish = testing::closed_contour(testing::square(5, 5, 90), 3);
  finish.source = 0;
  finish.finish_pass = true;
  const std::vector<CutContour> contours{finish, clearing({{10, 10}, {90, 10}}, 0, 3),
                                         clearing({{90, 20}, {10, 20}}, 0, 3)};
  for (LinkVariant variant : {LinkVariant::givenOrder, LinkVariant::nearestNext}) {
    SCOPED_TRACE(static_cast<int>(variant));
    const auto moves = link_pocket_toolpath(contours, s, {}, variant);
    std::size_t last_rough = 0, first_finish = moves.size();
    double finish_length = 0;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (moves[i].is_rapid()) continue;
      if (moves[i].feed == 1000) last_rough = i;
      if (moves[i].feed == 500) {
        first_finish = std::min(first_finish, i);
        finish_length += std::hypot(moves[i].x - moves[i - 1].x, moves[i].y - moves[i - 1].y);
        EXPECT_EQ(moves[i].z, -3);
      }
    }
    EXPECT_NEAR(finish_length, 360, 1e-9);  // the square's outline, once
    EXPECT_GT(first_finish, last_rough);
    EXPECT_EQ(moves.back().z, 5);
  }
}

TEST(PocketLinking, RegionFirstNearestNextTakesTheNearestRegion) {
  GeneratorSettings s = flat_settings(2, 1);
  const std::vector<CutContour> contours{clearing({{0, 0}, {10, 0}}, 0, 2), clearing({{100, 0}, {110, 0}}, 1, 2),
                                         clearing({{20, 0}, {30, 0}}, 2, 2)};
  auto region_sequence = [&](LinkVariant variant) {
    std::vector<double> starts;
    for (const Move& m : link_pocket_toolpath(contours, s, {}, variant)) {
      if (m.is_rapid() && (starts.empty() || starts.back() != m.x)) starts.push_back(m.x);
    }
    return starts;
  };
  EXPECT_EQ(region_sequence(LinkVariant::givenOrder), (std::vector<double>{0, 100, 20}));
  EXPECT_EQ(region_sequence(LinkVariant::nearestNext), (std::vector<double>{0, 20, 100}));
}

TEST(PocketLinking, LevelFirstCutsEveryRegionPerLevel) {
  GeneratorSettings s = flat_settings(2, 1);
  s.depthPassOrder = DepthPassOrder::levelFirst;
  const std::vector<CutContour> contours{clearing({{0, 0}, {10, 0}}, 0, 2), clearing({{100, 0}, {110, 0}}, 1, 2)};
  std::vector<double> levels;
  for (const Move& m : link_pocket_toolpath(contours, s, {}, LinkVariant::givenOrder)) {
    if (!m.is_rapid() && (m.x == 10 || m.x == 110) && m.z < 0) levels.push_back(m.z);
  }
  EXPECT_EQ(levels, (std::vector<double>{-1, -1, -2, -2}));
}

TEST(PocketLinking, OrderAndConnectKeepsRegionRunsAndRotatesLoops) {
  std::vector<LevelPath> paths{
      {testing::square(50, 0, 10), 0, true, 1},
      {{{60, 20}, {70, 20}}, 0, false, 1},
      {testing::square(0, 0, 10), 1, true, 1},
  };
  const auto ordered = order_and_connect_paths(paths, {3, -1});
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0].source, std::optional<std::uint32_t>(1));
  EXPECT_EQ(ordered[0].points.front(), (Point2D{3, 0}));
  EXPECT_EQ(ordered[0].points.back(), (Point2D{3, 0}));
  EXPECT_EQ(ordered[2].points.front(), (Point2D{60, 20}));  // open paths keep their direction
}

}  // namespace
}  // namespace carvolane
