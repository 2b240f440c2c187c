// Saturating counts and the depth levels of a relief cut.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cam/relief/counts.hpp"

namespace carvolane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ReliefCounts, ConversionsSaturate) {
  struct Row {
    double value;
    std::uint64_t count;
  } const rows[] = {
      {-1, 0},
      {-kInf, 0},
      {kNaN, 0},
      {0.0, 0},
      {-0.0, 0},
      {0.99, 0},
      {7.9, 7},
      {9007199254740992.0, 9007199254740992ull},
      {18446744073709549568.0, 18446744073709549568ull},
      {18446744073709551616.0, kReliefCountMax},
      {1e300, kReliefCountMax},
      {kInf, kReliefCountMax},
  };
  for (const Row& row : rows) EXPECT_EQ(relief_saturating_count(row.value), row.count) << row.value;
  EXPECT_EQ(relief_saturating_mul(1ull << 32, 1ull << 32), kReliefCountMax);
  EXPECT_EQ(relief_saturating_mul(1ull << 31, 1ull << 32), 1ull << 63);
  EXPECT_EQ(relief_saturating_mul(0, kReliefCountMax), 0u);
  EXPECT_EQ(relief_saturating_add(kReliefCountMax - 1, 2), kReliefCountMax);
  EXPECT_EQ(relief_saturating_add(kReliefCountMax - 2, 2), kReliefCountMax);
  EXPECT_EQ(relief_saturating_add(3, 4), 7u);
}

TEST(ReliefLevels, Count) {
  struct Row {
    double depth, pass;
    std::uint64_t levels;
  } const rows[] = {
      {1.3, 0.0026, 500},  // 500.00000000000006 in doubles
      {1.05, 0.35, 3},     // 3.0000000000000004
      {3, 1, 3},
      {3, 0.7, 5},
      {1, 3, 1},
      {1 + 5e-10, 1, 1},  // within the tolerance of a whole number
      {1 + 2e-9, 1, 2},   // beyond it
      {0.999999, 1, 1},
      {0, 1, 0},
      {-2, 1, 0},
      {kNaN, 1, 0},
      {1, kNaN, 0},
      {1, -0.5, 0},
      {0, 0, 0},
      {1, 0, kReliefCountMax},
      {1, 1e-300, kReliefCountMax},
      {kInf, 1, kReliefCountMax},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(relief_level_count(row.depth, row.pass), row.levels) << row.depth << " / " << row.pass;
  }
}

// Levels step down by the pass depth without gaps, and the last one reaches
// the full depth exactly even where count x pass rounds short of it.
TEST(ReliefLevels, FloorsAndTops) {
  struct Row {
    double depth, pass;
  } const rows[] = {{1.05, 0.35}, {1.3, 0.0026}, {3, 0.7}, {2, 2}, {0.3, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.depth << " / " << row.pass);
    const std::uint64_t n = relief_level_count(row.depth, row.pass);
    ASSERT_GE(n, 1u);
    double previous_floor = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
      const ReliefLevel level = relief_level(k, n, row.depth, row.pass);
      EXPECT_EQ(level.top, previous_floor) << k;
      EXPECT_LT(level.floor, level.top) << k << ": every level cuts something";
      EXPECT_GE(level.floor, -row.depth) << k;
      previous_floor = level.floor;
    }
    EXPECT_EQ(previous_floor, -row.depth);
  }
  // Without the rule 3 x 0.35 = 1.0499999999999998 would be the last floor.
  EXPECT_EQ(relief_level(2, 3, 1.05, 0.35).floor, -1.05);
  EXPECT_EQ(relief_level(1, 3, 1.05, 0.35).floor, -0.7);
}

}  // namespace
}  // namespace carvolane
