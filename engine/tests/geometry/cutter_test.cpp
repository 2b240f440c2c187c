/*
 * Checks the cutter profiles that build_cutter produces, through the height of the cutting surface
 * above the tip at a given radius. The table covers the tool types with values worked out by hand,
 * including defaults for unset fields and infinity outside the cutter. Further tests cover the
 * join of the tapered ball, the kind codes and parameter lists, the cap from maxCutDiameter, and
 * the values a tapered ball cannot do without.
 */
#include "geometry/cutter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace carvolane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

Tool tool_of(ToolType type, double diameter) {
  Tool t;
  t.toolType = type;
  t.diameter = diameter;
  return t;
}

struct HeightCase {
  const char* name;
  Tool tool;
  double r;
  // Expected height above the tip, or infinity where the radius lies outside the cutter.
  double height;
};

class CutterHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(CutterHeight, FollowsTheProfile) {
  const HeightCase& c = GetParam();
  auto cutter = build_cutter(c.tool);
  ASSERT_TRUE(cutter.ok()) << cutter.error();
  const double h = cutter->shape->height_at_radius(c.r);
  // Infinity is compared exactly, because the difference of two infinities is NaN and cannot be
  // measured against a tolerance.
  if (std::isinf(c.height)) {
    EXPECT_EQ(h, kInf);
  } else {
    EXPECT_NEAR(h, c.height, 1e-12);
  }
}

// Takes the tool by value, so the change applies to a copy and a modified tool can be written
// inline in a table row.
Tool with(Tool t, void (*apply)(Tool&)) {
  apply(t);
  return t;
}

const double kSin5 = std::sin(5 * kDegreesToRadians);
const double kCos5 = std::cos(5 * kDegreesToRadians);
const double kTan5 = std::tan(5 * kDegreesToRadians);

// The side angle is measured from the tool axis. The 0.25 ball meets the cone where their slopes
// agree, at r = 0.25 cos 5, about 0.249, and at height 0.25 (1 - sin 5), about 0.228.
Tool tapered() {
  Tool t = tool_of(ToolType::taperedBallNose, 6);
  t.cornerRadius = 0.25;
  t.angle = 5;
  return t;
}

// A cone rises by r / tan(half the angle): at r = 2 a 90 degree bit gives 2, and at r = 1 a 60
// degree bit gives about 1.732. A flat tip of diameter 2 moves the start of the flank to r = 1, so
// r = 2 gives 1. A bull nose with corner radius 1 is flat to r = 2, and r = 2.5 gives 1 -
// sqrt(0.75), about 0.134. The tapered ball at r = 1 adds the cone's rise beyond the join to the
// join height, about 8.81 in total.
INSTANTIATE_TEST_SUITE_P(
    Table, CutterHeight,
    ::testing::Values(HeightCase{"FlatInside", tool_of(ToolType::flat, 6), 3, 0},
                      HeightCase{"FlatBeyond", tool_of(ToolType::flat, 6), 3.0001, kInf},
                      HeightCase{"BallAtCentre", tool_of(ToolType::ballNose, 6), 0, 0},
                      HeightCase{"BallAtEdge", tool_of(ToolType::ballNose, 6), 3, 3},
                      HeightCase{"BallBeyond", tool_of(ToolType::ballNose, 6), 3.0001, kInf},
                      HeightCase{"BallHalfway", tool_of(ToolType::ballNose, 6), 1.5, 3 - std::sqrt(9 - 2.25)},
                      HeightCase{"VBitDefaultsToNinetyDegrees", tool_of(ToolType::vBit, 6), 2, 2},
                      HeightCase{"VBitSixtyDegrees",
                                 with(tool_of(ToolType::vBit, 6), [](Tool& tool) { tool.angle = 60; }), 1,
                                 1 / std::tan(30 * kDegreesToRadians)},
                      HeightCase{"VBitBeyond", tool_of(ToolType::vBit, 6), 3.5, kInf},
                      HeightCase{"ChamferDefaultsLikeAVBit", tool_of(ToolType::chamfer, 6), 2, 2},
                      HeightCase{"ChamferFlatTip",
                                 with(tool_of(ToolType::chamfer, 6), [](Tool& tool) { tool.flatDiameter = 2; }), 1, 0},
                      HeightCase{"ChamferFlank",
                                 with(tool_of(ToolType::chamfer, 6), [](Tool& tool) { tool.flatDiameter = 2; }), 2, 1},
                      HeightCase{"ChamferBeyond", tool_of(ToolType::chamfer, 6), 3.1, kInf},
                      // A quarter of the diameter: cr = 1.5, flat out to r = 1.5.
                      HeightCase{"BullDefaultFlat", tool_of(ToolType::bullNose, 6), 1.5, 0},
                      HeightCase{"BullDefaultEdge", tool_of(ToolType::bullNose, 6), 3, 1.5},
                      HeightCase{"BullCorner",
                                 with(tool_of(ToolType::bullNose, 6), [](Tool& tool) { tool.cornerRadius = 1; }), 2.5,
                                 1 - std::sqrt(1 - 0.25)},
                      HeightCase{"BullBeyond", tool_of(ToolType::bullNose, 6), 3.01, kInf},
                      HeightCase{"TaperedBallTip", tapered(), 0.1, 0.25 - std::sqrt(0.0625 - 0.01)},
                      HeightCase{"TaperedBallSwitchPoint", tapered(), 0.25 * kCos5,
                                 0.25 - std::sqrt(0.0625 - 0.0625 * kCos5 * kCos5)},
                      HeightCase{"TaperedBallCone", tapered(), 1, (1 - 0.25 * kCos5) / kTan5 + 0.25 * (1 - kSin5)},
                      HeightCase{"TaperedBallBeyond", tapered(), 3.01, kInf}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(CutterHeight, TaperedBallIsContinuousWhereBallMeetsCone) {
  auto cutter = build_cutter(tapered());
  ASSERT_TRUE(cutter.ok());
  const double r = 0.25 * kCos5;
  // The cone climbs by 1 / tan 5, about 11.4 per unit of radius, so a step of 1e-12 changes the
  // height by roughly 1e-11. That is far below the tolerance, and a larger difference would mean a
  // jump between the two formulas.
  EXPECT_NEAR(cutter->shape->height_at_radius(r), cutter->shape->height_at_radius(r + 1e-12), 1e-9);
}

TEST(BuildCutter, KindsParamsAndRadius) {
  struct Case {
    const char* name;
    Tool tool;
    std::uint8_t kind;
    std::vector<double> params;
  };
  // The parameters are the resolved values, so defaults show up in them: 90 degrees for the V-bit
  // and chamfer, a flat of 0 for the chamfer, and 6 / 4 = 1.5 for the bull nose corner. The order
  // inside each list matters, since the vectors are compared element by element.
  const Case cases[] = {
      {"flat", tool_of(ToolType::flat, 6), 0, {6}},          {"ball", tool_of(ToolType::ballNose, 6), 1, {6}},
      {"vbit", tool_of(ToolType::vBit, 6), 2, {6, 90}},      {"chamfer", tool_of(ToolType::chamfer, 6), 3, {6, 90, 0}},
      {"bull", tool_of(ToolType::bullNose, 6), 4, {6, 1.5}}, {"tapered", tapered(), 5, {6, 0.25, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cutter = build_cutter(c.tool);
    ASSERT_TRUE(cutter.ok());
    EXPECT_EQ(cutter->shape->kind(), c.kind);
    EXPECT_EQ(cutter->shape->params(), c.params);
    EXPECT_EQ(cutter->shape->radius(), 3);
    EXPECT_EQ(cutter->radius, 3);
    EXPECT_EQ(cutter->radius_squared, 9);
  }
}

TEST(BuildCutter, MaxCutDiameterCapsTheCutterNotTheShape) {
  Tool t = tool_of(ToolType::flat, 6);
  // A cut diameter of 4 gives the cutter radius 2 and radius squared 4, while the shape keeps
  // radius 3 from the 6 mm diameter.
  t.maxCutDiameter = 4;
  t.fluteLength = 12;
  t.shaftDiameter = 6.35;
  auto cutter = build_cutter(t);
  ASSERT_TRUE(cutter.ok());
  EXPECT_EQ(cutter->radius, 2);
  EXPECT_EQ(cutter->radius_squared, 4);
  EXPECT_EQ(cutter->shape->radius(), 3);
  EXPECT_EQ(cutter->flute_length, 12);
  EXPECT_EQ(cutter->shank_diameter, 6.35);
  EXPECT_EQ(cutter->max_cut_diameter, 4);
  // A NaN cap is ignored, and a cap of 10 is wider than the tool, so in both cases the radius
  // stays at 3.
  t.maxCutDiameter = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(build_cutter(t)->radius, 3);
  t.maxCutDiameter = 10;
  EXPECT_EQ(build_cutter(t)->radius, 3);
}

// A bull nose or V-bit falls back to a default when its value is unset, but a tapered ball is
// refused, with a message naming the value to set.
TEST(BuildCutter, TaperedBallNeedsItsValues) {
  Tool t = tapered();
  t.cornerRadius.reset();
  EXPECT_EQ(build_cutter(t).error(), "Set the tapered ball tip radius");
  t = tapered();
  t.angle.reset();
  EXPECT_EQ(build_cutter(t).error(), "Set the tapered ball side angle");
}

}  // namespace
}  // namespace carvolane
