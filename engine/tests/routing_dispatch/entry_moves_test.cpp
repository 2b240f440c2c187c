/*
 * Checks how the tool enters a pocket path. plan_entry_moves appends the entry and the cut to a
 * move vector, and ramp_along_path works out the sloped descent, giving no value when the path is
 * too short for it. A helix that cannot be used gives way to the ramp, and a ramp that cannot be
 * used gives way to a straight plunge. The tests tell the three apart by counting moves flagged
 * isLead: 32 for a helix turn, one for a ramp leg, none for a plunge.
 */
#include "routing/entry_moves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "routing_fixtures.hpp"

namespace carvolane {
namespace {

// The ring repeats its first point at the end, so pairing neighbours closes the outline without a
// wrap-around segment. The caller must keep the returned tree alive while its raw pointer is in
// use.
SegmentBvh square_boundary(double x, double y, double size) {
  const std::vector<Point2D> ring = testing::square(x, y, size);
  std::vector<Segment> segments;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) segments.push_back({ring[i], ring[i + 1]});
  return build_segment_bvh(segments);
}

int lead_moves(const std::vector<Move>& moves) {
  return static_cast<int>(std::count_if(moves.begin(), moves.end(), [](const Move& m) { return m.isLead; }));
}

// The cleared depth 2 equals the path's depth, so the ramp setting has no effect: the tool drops
// straight to -2 at the plunge feed 300 and cuts on at 1000.
TEST(EntryMoves, ClearedDepthNeedsNoEntry) {
  GeneratorSettings s = testing::flat_settings(2, 1);
  s.pocketEntry = PocketEntry::ramp;
  const std::vector<Point2D> path{{10, 10}, {40, 10}};
  std::vector<Move> moves;
  plan_entry_moves({&path, 2}, 2, nullptr, 3, false, s, moves);
  const std::vector<Move> expected{Move::rapid(10, 10), Move::linear(10, 10, -2, 300), Move::linear(40, 10, -2, 1000)};
  EXPECT_EQ(moves, expected);
}

// The true flag means the tool is already down, so there is neither a rapid nor a plunge, even
// though just 1 of the 2 mm is cleared.
TEST(EntryMoves, ContinuingPathIsReachedAtDepth) {
  GeneratorSettings s = testing::flat_settings(2, 1);
  const std::vector<Point2D> path{{10, 10}, {40, 10}};
  std::vector<Move> moves;
  plan_entry_moves({&path, 2}, 1, nullptr, 3, true, s, moves);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], Move::linear(10, 10, -2, 1000));
}

TEST(EntryMoves, RampOfTwoLegsGoesOutAndBack) {
  GeneratorSettings s = testing::flat_settings(1, 1);
  const std::vector<Point2D> path{{0, 0}, {100, 0}};
  auto ramp = ramp_along_path(path, 0, -1, 1000, 300);
  ASSERT_TRUE(ramp.has_value());
  // Sinking 1 mm at 3 degrees takes about 19.08 mm of travel. Split over two legs, the turning
  // point lies 9.54 mm along the path at half the depth.
  const double leg = 1 / kTanEntryAngle / 2;
  ASSERT_EQ(ramp->size(), 2u);
  EXPECT_NEAR((*ramp)[0].x, leg, 1e-9);
  EXPECT_EQ((*ramp)[1].x, 0);
  EXPECT_EQ((*ramp)[1].z, -1);
  EXPECT_NEAR((*ramp)[0].z, -0.5, 1e-9);
  for (const Move& m : *ramp) {
    EXPECT_TRUE(m.isLead);
    // 300 / sin 3 degrees is about 5732, so the cutting feed of 1000 is the limit that applies
    // here.
    EXPECT_NEAR(m.feed, std::min(1000.0, 300 / kSinEntryAngle), 1e-9);
  }
}

TEST(EntryMoves, ShortPathGetsMoreLegsAndTooManyLegsPlunge) {
  // 4 mm of path against a 19 mm run: 6 legs (5 rounded up to even).
  const std::vector<Point2D> medium{{0, 0}, {4, 0}};
  auto ramp = ramp_along_path(medium, 0, -1, 1000, 300);
  ASSERT_TRUE(ramp.has_value());
  EXPECT_EQ(ramp->size(), 6u);
  EXPECT_EQ(ramp->back().x, 0);
  // 0.1 mm of path would need 191 legs.
  const std::vector<Point2D> tiny{{0, 0}, {0.1, 0}};
  EXPECT_FALSE(ramp_along_path(tiny, 0, -1, 1000, 300).has_value());
  GeneratorSettings s = testing::flat_settings(1, 1);
  s.pocketEntry = PocketEntry::ramp;
  std::vector<Move> moves;
  plan_entry_moves({&tiny, 1}, 0, nullptr, 3, false, s, moves);
  EXPECT_EQ(lead_moves(moves), 0);
  // Moves 0 and 1 bring the tool over the start and down to the surface; move 2 is the plunge.
  EXPECT_EQ(moves[2], Move::linear(0, 0, -1, 300));
}

TEST(EntryMoves, HelixWithoutRegionFallsBackToRamp) {
  GeneratorSettings s = testing::flat_settings(1, 1);
  s.pocketEntry = PocketEntry::helix;
  const std::vector<Point2D> path{{50, 50}, {80, 50}};
  std::vector<Move> moves;
  plan_entry_moves({&path, 1}, 0, nullptr, 3, false, s, moves);
  EXPECT_EQ(lead_moves(moves), 2);  // the two-leg ramp
}

TEST(EntryMoves, HelixDescendsThenCompletesOneTurn) {
  GeneratorSettings s = testing::flat_settings(1, 1);
  s.pocketEntry = PocketEntry::helix;
  const SegmentBvh boundary = square_boundary(0, 0, 100);
  const std::vector<Point2D> path{{50, 50}, {80, 50}};
  std::vector<Move> moves;
  plan_entry_moves({&path, 1}, 0, boundary.get(), 3, false, s, moves);
  // r = 0.75 * 3: ceil(1 / (2.25 * 2 pi tan 3)) = 2 turns, then one at depth.
  ASSERT_EQ(lead_moves(moves), 32 * 3);
  const Move& last_lead = moves[2 + 32 * 3 - 1];
  EXPECT_NEAR(last_lead.x, 50, 1e-9);
  EXPECT_NEAR(last_lead.y, 50, 1e-9);
  EXPECT_EQ(last_lead.z, -1);
  // Full depth is reached at the end of the second turn, so the third runs level and removes the
  // slope the descent left.
  EXPECT_EQ(moves[2 + 32 * 2 - 1].z, -1);
  // Climb milling tries the left side of the heading (+y here) first.
  double min_y = 1e9;
  for (const Move& m : moves) min_y = std::min(min_y, m.y);
  EXPECT_GE(min_y, 50 - 1e-9);
}

TEST(EntryMoves, HelixTakesTheOtherSideWhenTheFirstLeavesTheRegion) {
  GeneratorSettings s = testing::flat_settings(1, 1);
  s.pocketEntry = PocketEntry::helix;
  const SegmentBvh boundary = square_boundary(0, 0, 100);
  // 5 mm below the top edge: a 4.5 mm circle above the path cannot keep 3 mm clearance.
  const std::vector<Point2D> path{{50, 95}, {80, 95}};
  std::vector<Move> moves;
  plan_entry_moves({&path, 1}, 0, boundary.get(), 3, false, s, moves);
  // A ramp here would give two leads, so more than two proves that a helix was still found.
  ASSERT_GT(lead_moves(moves), 2);
  double max_y = -1e9;
  for (const Move& m : moves) max_y = std::max(max_y, m.y);
  EXPECT_LE(max_y, 95 + 1e-9);
}

TEST(EntryMoves, HelixNeedingTooManyTurnsUsesTheRamp) {
  GeneratorSettings s = testing::flat_settings(4, 4);
  s.tool.diameter = 0.6;  // 0.225 mm helix: about 54 turns for 4 mm
  s.pocketEntry = PocketEntry::helix;
  const SegmentBvh boundary = square_boundary(0, 0, 100);
  const std::vector<Point2D> path{{50, 50}, {90, 50}};
  std::vector<Move> moves;
  plan_entry_moves({&path, 4}, 0, boundary.get(), 0.3, false, s, moves);
  const int leads = lead_moves(moves);
  EXPECT_GT(leads, 0);
  // A single helix turn has 32 leads. The ramp needs about 76 mm of travel, which is two legs on
  // this 40 mm path.
  EXPECT_LT(leads, 32);
}

TEST(EntryMoves, PointedCutterNeverHelixes) {
  GeneratorSettings s = testing::flat_settings(1, 1);
  s.tool.toolType = ToolType::ballNose;
  s.pocketEntry = PocketEntry::helix;
  const SegmentBvh boundary = square_boundary(0, 0, 100);
  const std::vector<Point2D> path{{50, 50}, {80, 50}};
  std::vector<Move> moves;
  plan_entry_moves({&path, 1}, 0, boundary.get(), 0, false, s, moves);
  EXPECT_EQ(lead_moves(moves), 2);
}

}  // namespace
}  // namespace carvolane
