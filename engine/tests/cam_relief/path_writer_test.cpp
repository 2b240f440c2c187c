// The relief path writer: which points merge into one move, the feed limits,
// the zig-zag ramp and its fall-back plunge, low links against retracts, and
// the move cap.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cam/relief/planner/budget.hpp"
#include "cam/relief/planner/writer.hpp"

namespace carvolane {
namespace {

constexpr double kFeed = 1000;
constexpr double kPlunge = 300;

GeneratorSettings settings_for_writer() {
  GeneratorSettings settings;
  settings.material.safeZ = 5;
  settings.tool.plungeRate = kPlunge;
  settings.tool.feedRate = kFeed;
  settings.maxDepthPerPass = 1;
  return settings;
}

ReliefHeightGrid grid_shape(std::uint64_t columns, std::uint64_t rows, double dx, double dy) {
  ReliefHeightGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.dx = dx;
  grid.dy = dy;
  return grid;
}

// A writer that has cut to `start` and moved on from there.
ReliefPathWriter writer_at(const ReliefPoint& start) {
  ReliefPathWriter writer(settings_for_writer(), kFeed, 100, 100);
  EXPECT_TRUE(writer.feed_to(start).ok());
  return writer;
}

TEST(ReliefPathWriter, TheFirstFeedRunsAtThePlungeRate) {
  ReliefPathWriter writer = writer_at({1, 2, -1});
  ASSERT_EQ(writer.moves().size(), 1u);
  EXPECT_EQ(writer.moves()[0], Move::linear(1, 2, -1, kPlunge));
}

TEST(ReliefPathWriter, CollinearPointsMergeAndAPointOffTheLineStartsAMove) {
  ReliefPathWriter writer = writer_at({0, 0, -1});
  for (const double x : {1.0, 2.0, 3.0}) ASSERT_TRUE(writer.feed_to({x, 0, -1}).ok());
  ASSERT_EQ(writer.moves().size(), 2u);
  EXPECT_EQ(writer.moves()[1], Move::linear(3, 0, -1, kFeed));
  // 1e-6 mm off the line from the run's first point still merges; 2e-6 does not.
  ASSERT_TRUE(writer.feed_to({4, 1e-6 * 4 / 3, -1}).ok());
  EXPECT_EQ(writer.moves().size(), 2u);
  ASSERT_TRUE(writer.feed_to({5, 2e-6 * 5 / 4 + 1e-6 * 5 / 3, -1}).ok());
  EXPECT_EQ(writer.moves().size(), 3u);
}

// The middle point of (0, 0, -1), (1, 0, -1 - below), (2, 0, -1): the merged
// move may pass up to 0.005 mm above a point, never 1e-9 below it.
TEST(ReliefPathWriter, MergeLimitsAboveAndBelowThePoints) {
  struct Row {
    double below;
    bool merges;
  } const rows[] = {{0.004, true}, {0.006, false}, {-2e-9, false}, {-5e-10, true}, {0.0, true}};
  for (const Row& row : rows) {
    ReliefPathWriter writer = writer_at({0, 0, -1});
    ASSERT_TRUE(writer.feed_to({1, 0, -1 - row.below}).ok());
    ASSERT_TRUE(writer.feed_to({2, 0, -1}).ok());
    EXPECT_EQ(writer.moves().size(), row.merges ? 2u : 3u) << row.below;
  }
}

TEST(ReliefPathWriter, AStraightRunCoversAtMost255Points) {
  ReliefPathWriter writer = writer_at({0, 0, -1});
  // The run starts at the current point: points 1 to 254 join it.
  for (int k = 1; k <= 254; ++k) ASSERT_TRUE(writer.feed_to({0.1 * k, 0, -1}).ok());
  ASSERT_EQ(writer.moves().size(), 2u);
  EXPECT_DOUBLE_EQ(writer.moves()[1].x, 25.4);
  // The 256th point of the line starts a new move.
  ASSERT_TRUE(writer.feed_to({25.5, 0, -1}).ok());
  ASSERT_EQ(writer.moves().size(), 3u);
  EXPECT_DOUBLE_EQ(writer.moves()[1].x, 25.4);
  EXPECT_DOUBLE_EQ(writer.moves()[2].x, 25.5);
}

TEST(ReliefPathWriter, FeedsOfMovesThatGoDownOrUp) {
  struct Row {
    ReliefPoint to;
    double feed;
  } const rows[] = {
      {{0, 0, -3}, kPlunge},                                     // straight down
      {{0, 0, 2}, kPlunge},                                      // straight up
      {{10, 0, -1}, kFeed},                                      // level
      {{4, 0, -2}, std::min(kFeed, std::sqrt(17.0) * kPlunge)},  // slanted: its vertical part at the plunge rate
      {{1e-11, 0, -1 + 5e-11}, kFeed},                           // within 1e-10 in Z: level
  };
  for (const Row& row : rows) {
    EXPECT_DOUBLE_EQ(segment_feed_limit(kFeed, kPlunge, {0, 0, -1}, row.to), row.feed) << row.to.x << " " << row.to.z;
  }
  ReliefPathWriter writer = writer_at({0, 0, -1});
  ASSERT_TRUE(writer.feed_to({0, 0, -3}).ok());
  EXPECT_EQ(writer.moves().back().feed, kPlunge);
  // A change of the cutting feed ends the growth of the last move.
  ASSERT_TRUE(writer.feed_to({1, 0, -3}).ok());
  writer.set_cutting_feed(500);
  ASSERT_TRUE(writer.feed_to({2, 0, -3}).ok());
  ASSERT_EQ(writer.moves().size(), 4u);
  EXPECT_EQ(writer.moves().back(), Move::linear(2, 0, -3, 500));
}

std::vector<ReliefPoint> path_along_x(double from, double to, double step, double z) {
  std::vector<ReliefPoint> run;
  for (double x = from; x <= to + 1e-12; x += step) run.push_back({x, 0, z});
  return run;
}

// A fresh stock shows material at 0 at the entry, so every entry below drops
// from the stock top. For a drop of 1.4706047912571156 mm the leg count
// drop / (0.176 x drop / 0.352) comes out at 2.0000000000000004 in doubles;
// it still ramps in two legs.
TEST(ReliefPathWriter, ADescentAlongALongPathRampsInTwoLegs) {
  for (const double drop : {1.0, 1.4706047912571156}) {
    SCOPED_TRACE(drop);
    ReliefStock stock(grid_shape(61, 21, 0.5, 0.5));
    ReliefPathWriter writer(settings_for_writer(), kFeed, 30, 10);
    std::vector<ReliefPoint> run = path_along_x(5.5, 20, 0.5, -drop);
    for (ReliefPoint& p : run) p.y = 5;
    ASSERT_TRUE(writer.link_to({5, 5, -drop}, run, stock, 1.5, 0.5).ok());
    const std::vector<Move>& moves = writer.moves();
    // A rapid to the start, down to the stock top, along to drop / 0.352 mm
    // at half the drop, back to the start at the full drop.
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[0], Move::rapid(5, 5));
    EXPECT_EQ(moves[1], Move::linear(5, 5, 0, kPlunge));
    EXPECT_NEAR(moves[2].x, 5 + drop / 0.352, 1e-12);
    EXPECT_NEAR(moves[2].z, -drop / 2, 1e-12);
    EXPECT_EQ(moves[2].y, 5);
    EXPECT_EQ(moves[3], Move::linear(5, 5, -drop, moves[3].feed));
    // Slanted legs: the vertical part of each at the plunge rate.
    const double leg = std::hypot(drop / 0.352, drop / 2);
    EXPECT_NEAR(moves[2].feed, std::min(kFeed, leg * kPlunge / (drop / 2)), 1e-9);
    EXPECT_NEAR(moves[3].feed, moves[2].feed, 1e-9);
  }
}

TEST(ReliefPathWriter, EntriesThatCannotRampPlunge) {
  struct Row {
    const char* name;
    std::vector<ReliefPoint> run;
  } const rows[] = {
      // 0.1 mm of path would need 1 / (0.176 x 0.1) = 57 legs.
      {"short path", {{5.1, 5, -1}}},
      {"no path", {}},
      // The path climbs faster than the ramp descends: the ramp would cut below it.
      {"climbing path", {{5.5, 5, -0.6}, {6, 5, -0.2}, {7, 5, -0.2}, {9, 5, -0.2}}},
  };
  for (const Row& row : rows) {
    ReliefStock stock(grid_shape(61, 21, 0.5, 0.5));
    ReliefPathWriter writer(settings_for_writer(), kFeed, 30, 10);
    ASSERT_TRUE(writer.link_to({5, 5, -1}, row.run, stock, 1.5, 0.5).ok());
    ASSERT_EQ(writer.moves().size(), 2u) << row.name;
    EXPECT_EQ(writer.moves()[1], Move::linear(5, 5, -1, kPlunge)) << row.name;
  }
}

// Two legs over a shorter path: the ramp line ends where the path does, and
// the legs steepen (ceil(1 / (0.176 x 1.5)) = 4 legs).
TEST(ReliefPathWriter, AShortPathRampsInMoreLegs) {
  ReliefStock stock(grid_shape(61, 21, 0.5, 0.5));
  ReliefPathWriter writer(settings_for_writer(), kFeed, 30, 10);
  const std::vector<ReliefPoint> run{{5.5, 5, -1}, {6, 5, -1}, {6.5, 5, -1}};
  ASSERT_TRUE(writer.link_to({5, 5, -1}, run, stock, 1.5, 0.5).ok());
  const std::vector<Move>& moves = writer.moves();
  ASSERT_EQ(moves.size(), 6u);
  const double zs[] = {-0.25, -0.5, -0.75, -1};
  const double xs[] = {6.5, 5, 6.5, 5};
  for (int leg = 0; leg < 4; ++leg) {
    EXPECT_NEAR(moves[2 + leg].x, xs[leg], 1e-12) << leg;
    EXPECT_NEAR(moves[2 + leg].z, zs[leg], 1e-12) << leg;
  }
}

// From the end of one cut (at -2, over material cut to -2) to the next start:
// 0.9 diameters away the tool stays low at the highest remaining material
// plus 1e-6; 1.5 diameters away it retracts to safe Z and rapids.
TEST(ReliefPathWriter, NearLinksStayLowAndFarLinksRetract) {
  const double r = 1.5;
  const auto cut_stock = [&] {
    ReliefStock stock(grid_shape(61, 41, 0.5, 0.5));
    for (double y = 5; y <= 15; y += 0.25) EXPECT_TRUE(stock.cut_segment({2, y, -2}, {28, y, -2}, r).ok());
    return stock;
  };
  {
    ReliefStock stock = cut_stock();
    ReliefPathWriter writer = writer_at({10, 10, -2});
    const ReliefPoint start{10 + 0.9 * 2 * r, 10, -2};
    ASSERT_TRUE(writer.link_to(start, path_along_x(start.x + 0.5, 25, 0.5, -2), stock, r, 0.5).ok());
    const std::vector<Move>& moves = writer.moves();
    ASSERT_GE(moves.size(), 3u);
    for (const Move& m : moves) EXPECT_FALSE(m.is_rapid());
    const double low = moves[1].z;
    EXPECT_EQ(moves[1].x, 10);
    EXPECT_EQ(moves[2], Move::linear(start.x, 10, low, kFeed));
    EXPECT_LT(low, -1.9);
    // The link clears what the stock shows along it, and by no more than 1e-6.
    double highest = -std::numeric_limits<double>::infinity();
    for (double x = 10; x <= start.x; x += 0.01) highest = std::max(highest, stock.top_at({x, 10, 0}, r, 0).value());
    EXPECT_GE(low, highest + 1e-6);
    EXPECT_LE(low, highest + 1e-6 + 0.01);
  }
  {
    ReliefStock stock = cut_stock();
    ReliefPathWriter writer = writer_at({10, 10, -2});
    const ReliefPoint start{10 + 1.5 * 2 * r, 10, -2};
    ASSERT_TRUE(writer.link_to(start, path_along_x(start.x + 0.5, 25, 0.5, -2), stock, r, 0.5).ok());
    const std::vector<Move>& moves = writer.moves();
    ASSERT_GE(moves.size(), 4u);
    EXPECT_EQ(moves[1], Move::linear(10, 10, 5, kPlunge));
    EXPECT_EQ(moves[2], Move::rapid(start.x, 10));
    // Over material already cut to the start's depth the entry feeds straight down.
    EXPECT_EQ(moves[3].x, start.x);
    EXPECT_EQ(moves.back().z, -2);
  }
}

TEST(ReliefPathWriter, TheOriginShiftMovesEveryMove) {
  GeneratorSettings settings = settings_for_writer();
  settings.originCenter = true;
  ReliefStock stock(grid_shape(61, 21, 0.5, 0.5));
  ReliefPathWriter writer(settings, kFeed, 30, 10);
  const std::vector<ReliefPoint> run{{6, 5, 0}};
  ASSERT_TRUE(writer.link_to({5, 5, 0}, run, stock, 1.5, 0.5).ok());
  EXPECT_EQ(writer.moves()[0], Move::rapid(-10, 0));
  EXPECT_EQ(writer.position(), (ReliefPoint{5, 5, 0}));
}

TEST(ReliefPathWriter, NoFeedMoveJoinsAFullList) {
  ReliefPathWriter writer = writer_at({0, 0, -1});
  // Alternate heights so that no two moves merge.
  for (std::size_t n = 1; n < kReliefMaxMoves; ++n) {
    ASSERT_TRUE(writer.feed_to({0.001 * static_cast<double>(n), 0, n % 2 == 0 ? -1.0 : -1.1}).ok());
  }
  ASSERT_EQ(writer.moves().size(), kReliefMaxMoves);
  EXPECT_EQ(writer.feed_to({0, 5, -1}).error(), kReliefBudgetMessage);
  EXPECT_EQ(writer.moves().size(), kReliefMaxMoves);
}

}  // namespace
}  // namespace carvolane
