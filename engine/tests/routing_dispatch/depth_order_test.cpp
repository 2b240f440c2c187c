/*
 * Checks order_depth_passes, which merges groups of depth passes into one cutting list of group
 * and pass indices. Small hand-written jobs pin one rule each: levels interleaved, the distance
 * tie-break, waiting for other groups, level offsets and the refusal of a cycle. scanned_order
 * then works out the same order by brute force, and a parameterised test compares the two on
 * seeded random groups, so a change to the ordering rule must be made in both.
 */
#include "routing/depth_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>

namespace carvolane {
namespace {

// The rapid and the cut share one point, so a pass ends where it starts: the distance to it and
// the tool position after it both come from (x, y).
DepthPass pass_at(double x, double y) { return {Move::rapid(x, y), Move::linear(x, y, -1, 100)}; }

TEST(DepthOrder, EmptyGroupsGiveNothing) {
  auto order = order_depth_passes({{}, {}}, {0, 0}, {{}, {}}, {0, 0}, true);
  ASSERT_TRUE(order.ok());
  EXPECT_TRUE(order->empty());
}

TEST(DepthOrder, TwoGroupsInterleaveLevelByLevel) {
  const std::vector<std::vector<DepthPass>> groups{{pass_at(0, 0), pass_at(0, 0), pass_at(0, 0)},
                                                   {pass_at(50, 0), pass_at(50, 0), pass_at(50, 0)}};
  auto order = order_depth_passes(groups, {0, 0}, {{}, {}}, {0, 0}, false);
  ASSERT_TRUE(order.ok());
  const std::vector<PassRef> expected{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
  EXPECT_EQ(*order, expected);
}

TEST(DepthOrder, TieBreakTakesTheNearerNextPass) {
  // Group 1 starts next to the origin, group 0 far away: with the tie-break
  // the near one goes first at each level and the far one follows it.
  const std::vector<std::vector<DepthPass>> groups{{pass_at(90, 0), pass_at(90, 0)}, {pass_at(1, 0), pass_at(1, 0)}};
  auto with = order_depth_passes(groups, {0, 0}, {{}, {}}, {0, 0}, true);
  ASSERT_TRUE(with.ok());
  EXPECT_EQ((*with)[0], (PassRef{1, 0}));
  EXPECT_EQ((*with)[1], (PassRef{0, 0}));
  // After level 0 of group 0 the tool is at x = 90, so group 0 goes first at level 1.
  EXPECT_EQ((*with)[2], (PassRef{0, 1}));
  // Without the tie-break equal levels go to the lower group index, although group 0 is 90 away
  // and group 1 only 1.
  auto without = order_depth_passes(groups, {0, 0}, {{}, {}}, {0, 0}, false);
  ASSERT_TRUE(without.ok());
  EXPECT_EQ((*without)[0], (PassRef{0, 0}));
}

TEST(DepthOrder, DependentGroupWaitsThenResumesAtItsLowestLevel) {
  const std::vector<std::vector<DepthPass>> groups{{pass_at(0, 0), pass_at(0, 0)}, {pass_at(5, 0), pass_at(5, 0)}};
  // Group 0 (the outer contour) waits for group 1 (inside it).
  auto order = order_depth_passes(groups, {0, 0}, {{1}, {}}, {0, 0}, false);
  ASSERT_TRUE(order.ok());
  // A dependency is met only when the whole group is cut, so both levels of group 1 come before
  // level 0 of group 0.
  const std::vector<PassRef> expected{{1, 0}, {1, 1}, {0, 0}, {0, 1}};
  EXPECT_EQ(*order, expected);
}

TEST(DepthOrder, LevelOffsetsPutFinishingAfterRoughing) {
  const std::vector<std::vector<DepthPass>> groups{{pass_at(0, 0)}, {pass_at(5, 0), pass_at(5, 0)}};
  // The offset makes group 0's only pass level 0 + 2 = 2, behind levels 0 and 1 of group 1. With
  // no offset group 0 would go first.
  auto order = order_depth_passes(groups, {2, 0}, {{}, {}}, {0, 0}, false);
  ASSERT_TRUE(order.ok());
  const std::vector<PassRef> expected{{1, 0}, {1, 1}, {0, 0}};
  EXPECT_EQ(*order, expected);
}

TEST(DepthOrder, MutualDependencyFails) {
  const std::vector<std::vector<DepthPass>> groups{{pass_at(0, 0)}, {pass_at(5, 0)}};
  // Neither group is ever ready, so the call must return an error and not a partial order.
  auto order = order_depth_passes(groups, {0, 0}, {{1}, {0}}, {0, 0}, true);
  ASSERT_FALSE(order.ok());
  EXPECT_EQ(order.error(), "Conflicting contour dependencies prevent a safe cutting order");
}

// The order as first written: every pending group compared at each step.
std::optional<std::vector<PassRef>> scanned_order(const std::vector<std::vector<DepthPass>>& groups,
                                                  const std::vector<std::uint32_t>& offsets,
                                                  const std::vector<std::vector<std::uint32_t>>& dependencies,
                                                  Point2D start, bool tie_break) {
  std::size_t total = 0;
  for (const auto& group : groups) total += group.size();
  // The next pass to cut in each group, which is also the number already ordered. A group with no
  // passes is therefore complete from the start and holds nobody back.
  std::vector<std::size_t> cursor(groups.size(), 0);
  auto complete = [&](std::size_t g) { return cursor[g] == groups[g].size(); };
  std::vector<PassRef> order;
  Point2D current = start;
  while (order.size() < total) {
    // The group count stands for "none found yet", as no valid index reaches it.
    std::size_t best = groups.size();
    std::uint64_t best_key = 0;
    double best_distance = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (complete(g)) continue;
      bool ready = true;
      for (std::uint32_t h : dependencies[g]) ready = ready && complete(h);
      if (!ready) continue;
      const std::uint64_t key = cursor[g] + std::uint64_t{offsets[g]};
      double distance = 0;
      if (tie_break) {
        const DepthPass& next = groups[g][cursor[g]];
        // An empty pass has no position, so its distance is measured to the start point, not taken
        // as zero.
        const Point2D p = next.empty() ? start : Point2D{next.front().x, next.front().y};
        distance = std::hypot(p.x - current.x, p.y - current.y);
      }
      // Both comparisons are strict, so at equal level and equal distance the lowest group index
      // wins.
      if (best == groups.size() || key < best_key || (tie_break && key == best_key && distance < best_distance)) {
        best = g;
        best_key = key;
        best_distance = distance;
      }
    }
    // Passes remain but every unfinished group is waiting: a cycle. Without this return the loop
    // would never end.
    if (best == groups.size()) return std::nullopt;
    const DepthPass& pass = groups[best][cursor[best]];
    order.push_back(PassRef{static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(cursor[best])});
    // An empty pass leaves the tool where it was.
    if (!pass.empty()) current = Point2D{pass.back().x, pass.back().y};
    ++cursor[best];
  }
  return order;
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct DepthCase {
  const char* name;
  unsigned seed;
  bool tie_break;
};

class DepthOrderAgainstScan : public ::testing::TestWithParam<DepthCase> {};

// Many groups on a coarse lattice (equal distances everywhere), with empty
// groups, empty passes, level offsets, repeated dependencies and groups that
// become ready at a level below the one being cut.
TEST_P(DepthOrderAgainstScan, SameOrderAsComparingEveryGroup) {
  const DepthCase& c = GetParam();
  std::mt19937 rng(c.seed);
  std::uniform_int_distribution<int> coord(0, 6), passes(0, 4), offset(0, 3), percent(0, 99);
  const std::size_t count = 300;
  std::vector<std::vector<DepthPass>> groups(count);
  std::vector<std::uint32_t> offsets(count);
  std::vector<std::vector<std::uint32_t>> dependencies(count);
  for (std::size_t g = 0; g < count; ++g) {
    const int n = passes(rng);
    for (int k = 0; k < n; ++k) {
      if (percent(rng) < 5) {
        groups[g].push_back({});
      } else {
        // The two draws are arguments of one call, so their order is up to the compiler and a seed
        // may give other groups elsewhere. The comparison still holds, as both orders come from
        // the same groups.
        DepthPass pass = pass_at(coord(rng), coord(rng));
        // A second point makes most passes end away from their start, so mixing up front and back
        // would show.
        pass.push_back(Move::linear(coord(rng), coord(rng), -1, 100));
        groups[g].push_back(pass);
      }
    }
    offsets[g] = percent(rng) < 30 ? static_cast<std::uint32_t>(offset(rng)) : 0;
    if (g > 0 && percent(rng) < 20) {
      // The remainder keeps d below g, so dependencies point only to earlier groups and cannot
      // form a cycle: an order always exists. Listing d twice shows that a repeat is not waited
      // for twice.
      const auto d = static_cast<std::uint32_t>(static_cast<std::size_t>(percent(rng)) % g);
      dependencies[g] = {d, d};
    }
  }
  const auto expected = scanned_order(groups, offsets, dependencies, {3, 3}, c.tie_break);
  auto got = order_depth_passes(groups, offsets, dependencies, {3, 3}, c.tie_break);
  ASSERT_TRUE(expected.has_value());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, *expected);

  dependencies[7] = {7};  // waits for itself: no order
  // With no passes group 7 is already complete and its wait on itself blocks nothing, so failure
  // is expected only when it has some.
  if (!groups[7].empty()) {
    EXPECT_FALSE(scanned_order(groups, offsets, dependencies, {3, 3}, c.tie_break).has_value());
    EXPECT_FALSE(order_depth_passes(groups, offsets, dependencies, {3, 3}, c.tie_break).ok());
  }
}

INSTANTIATE_TEST_SUITE_P(DepthOrder, DepthOrderAgainstScan,
                         ::testing::Values(DepthCase{"Nearest", 1, true}, DepthCase{"NearestOtherSeed", 2, true},
                                           DepthCase{"NearestThirdSeed", 3, true}, DepthCase{"LevelsOnly", 4, false}),
                         [](const ::testing::TestParamInfo<DepthCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace carvolane
