#include "routing/depth_order.hpp"

#include <gtest/gtest.h>

namespace carvolane {
namespace {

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
  const std::vector<std::vector<DepthPass>> groups{{pass_at(90, 0), pass_at(90, 0)},
                                                   {pass_at(1, 0), pass_at(1, 0)}};
  auto with = order_depth_passes(groups, {0, 0}, {{}, {}}, {0, 0}, true);
  ASSERT_TRUE(with.ok());
  EXPECT_EQ((*with)[0], (PassRef{1, 0}));
  EXPECT_EQ((*with)[1], (PassRef{0, 0}));
  // After level 0 of group 0 the tool is at x = 90, so group 0 goes first at level 1.
  EXPECT_EQ((*with)[2], (PassRef{0, 1}));
  auto without = order_depth_passes(groups, {0, 0}, {{}, {}}, {0, 0}, false);
  ASSERT_TRUE(without.ok());
  EXPECT_EQ((*without)[0], (PassRef{0, 0}));
}

TEST(DepthOrder, DependentGroupWaitsThenResumesAtItsLowestLevel) {
  const std::vector<std::vector<DepthPass>> groups{{pass_at(0, 0), pass_at(0, 0)},
                                                   {pass_at(5, 0), pass_at(5, 0)}};
  // Group 0 (the outer contour) waits for group 1 (inside it).
  auto order = order_depth_passes(groups, {0, 0}, {{1}, {}}, {0, 0}, false);
  ASSERT_TRUE(order.ok());
  const std::vector<PassRef> expected{{1, 0}, {1, 1}, {0, 0}, {0, 1}};
  EXPECT_EQ(*order, expected);
}

TEST(DepthOrder, LevelOffsetsPutFinishingAfterRoughing) {
  const std::vector<std::vector<DepthPass>> groups{{pass_at(0, 0)}, {pass_at(5, 0), pass_at(5, 0)}};
  auto order = order_depth_passes(groups, {2, 0}, {{}, {}}, {0, 0}, false);
  ASSERT_TRUE(order.ok());
  const std::vector<PassRef> expected{{1, 0}, {1, 1}, {0, 0}};
  EXPECT_EQ(*order, expected);
}

TEST(DepthOrder, MutualDependencyFails) {
  const std::vector<std::vector<DepthPass>> groups{{pass_at(0, 0)}, {pass_at(5, 0)}};
  auto order = order_depth_passes(groups, {0, 0}, {{1}, {0}}, {0, 0}, true);
  ASSERT_FALSE(order.ok());
  EXPECT_EQ(order.error(), "Conflicting contour dependencies prevent a safe cutting order");
}

}  // namespace
}  // namespace carvolane
