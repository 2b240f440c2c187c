/*
 * Checks that rapid travel is summed from the origin and that linear moves add no length.
 */
#include "types/design.hpp"

#include <gtest/gtest.h>

namespace carvolane {
namespace {

TEST(RapidTravelLength, CountsOnlyRapidsButEveryMoveMovesThePoint) {
  struct Case {
    const char* name;
    std::vector<Move> moves;
    double expected;
  };
  // In the third case the linear move puts the point at (10, 0), so the rapid to (10, 5) adds 5,
  // not the 11.18 it would from the origin.
  const Case cases[] = {
      {"empty", {}, 0},
      {"first rapid from origin", {Move::rapid(3, 4)}, 5},
      {"linear then rapid", {Move::linear(10, 0, -1, 500), Move::rapid(10, 5)}, 5},
      {"rapid in place", {Move::rapid(3, 4), Move::rapid(3, 4)}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(rapid_travel_length(c.moves), c.expected);
  }
}

TEST(RoutedToolpathFromMoves, UsesTheRapidLengthAsBaseline) {
  auto routed = routed_toolpath_from_moves({Move::rapid(3, 4), Move::linear(3, 4, -1, 100)});
  EXPECT_EQ(routed.rapidLength, 5);
  EXPECT_EQ(routed.baselineRapidLength, 5);
  // No curve order can come from bare moves, so it stays empty.
  EXPECT_TRUE(routed.curveOrder.empty());
  EXPECT_EQ(routed.toolpath.moves.size(), 2u);
  auto empty = routed_toolpath_from_moves({});
  EXPECT_EQ(empty.rapidLength, 0);
  EXPECT_EQ(empty.baselineRapidLength, 0);
}

}  // namespace
}  // namespace carvolane
