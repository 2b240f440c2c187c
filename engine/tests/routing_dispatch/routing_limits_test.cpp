/*
 * Checks how a depth is divided into pass levels, and when settings that ask for too many passes
 * or tabs are refused. depth_levels is driven directly, while check_routing_limits receives whole
 * contours with their settings. Refusal texts are compared word for word, so rewording one of them
 * breaks a test here.
 */
#include "routing/routing_limits.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "routing_fixtures.hpp"

namespace carvolane {
namespace {

struct LevelCase {
  const char* name;
  double depth;
  double step;
  std::vector<double> expected;
};

TEST(DepthLevels, TableOfCases) {
  const std::vector<LevelCase> cases{
      {"2.5 by 1", 2.5, 1, {1, 2, 2.5}},    {"2 by 1, no repeated level", 2, 1, {1, 2}},
      {"step 0 is one pass", 3, 0, {3}},    {"step at least the depth", 3, 3, {3}},
      {"step beyond the depth", 3, 7, {3}},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto levels = depth_levels(c.depth, c.step, 0.0);
    ASSERT_TRUE(levels.ok());
    ASSERT_EQ(levels->size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR((*levels)[i], c.expected[i], 1e-12);
  }
}

TEST(DepthLevels, ExactlyTheLimitPasses) {
  // The quotient can be rounded, so adding it up may stop just short of 10 and need one more
  // level; the bound below allows for that.
  auto levels = depth_levels(10, 10.0 / kMaxDepthLevels, 0.0);
  ASSERT_TRUE(levels.ok());
  EXPECT_LE(levels->size(), kMaxDepthLevels + 1);
}

TEST(DepthLevels, StepThatNeverAdvancesIsRefused) {
  // 1e6 + 1e-12 == 1e6: the repeated addition would never reach the depth.
  auto levels = depth_levels(1e6, 1e-12, 0.0);
  ASSERT_FALSE(levels.ok());
  EXPECT_EQ(levels.error(),
            "Depth per pass 0.000000000001 mm would need more than 10000 passes to reach 1000000 mm; "
            "use a larger depth per pass");
}

TEST(RoutingLimits, HugeTabCountIsRefused) {
  GeneratorSettings s = testing::flat_settings(3, 1);
  s.useTabs = true;
  s.tabCount = std::numeric_limits<std::uint32_t>::max();
  CutContour c = testing::closed_contour(testing::square(0, 0, 50), 3);
  c.tabs_allowed = true;
  auto status = check_routing_limits({c}, s);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Tab count 4294967295 is too large; use at most 1000 tabs per contour");
  // The same tab count passes once the contour allows no tabs.
  c.tabs_allowed = false;
  EXPECT_TRUE(check_routing_limits({c}, s).ok());
}

TEST(RoutingLimits, DeepestContourDecides) {
  // At 0.001 mm per pass, 1 mm takes about 1000 levels and 12 mm about 12000, beyond the limit of
  // 10000. The settings stay the same in both calls, so the contour's own depth decides.
  GeneratorSettings s = testing::flat_settings(1, 0.001);
  EXPECT_TRUE(check_routing_limits({testing::closed_contour(testing::square(0, 0, 5), 1)}, s).ok());
  EXPECT_FALSE(check_routing_limits({testing::closed_contour(testing::square(0, 0, 5), 12)}, s).ok());
}

}  // namespace
}  // namespace carvolane
