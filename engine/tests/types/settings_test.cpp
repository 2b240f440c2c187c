/*
 * Checks the default generator settings and the small rules that derive values from settings or a
 * tool. The tests fill plain records, call one function and compare the result exactly, without
 * tolerance. The two larger rules run from tables, where a row is one input and its expected
 * number. A NaN result gets a test of its own, since it cannot be compared with an expected value.
 */
#include "types/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace carvolane {
namespace {

// NaN compares unequal even to itself, so it serves as an input in the tables but cannot stand as
// an expected value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GeneratorSettingsDefault, CarriesNoSelectionSafeZFiveAndAZeroTool) {
  const GeneratorSettings s = generator_settings_default();
  EXPECT_FALSE(s.selectedPocketIndices.has_value());
  EXPECT_EQ(s.material.safeZ, 5.0);
  EXPECT_EQ(s.tool.diameter, 0.0);
  EXPECT_EQ(s.maxDepthPerPass, 1.0);
  EXPECT_EQ(s.scaleFactor, 1.0);
  EXPECT_EQ(s.pocketStepover, 1.0);
  EXPECT_TRUE(s.pocketClimbMilling);
  EXPECT_TRUE(s.pocketRasterBidirectional);
  EXPECT_EQ(s.tool, tool_default());
}

// One finishing and pocket pair drives both the floor and the stock rule, so a row pins the two
// functions to the same behaviour.
struct AllowanceCase {
  const char* name;
  double finishing;
  double pocket;
  double expected;  // NaN never expected: the rule always gives a number
};

TEST(EffectiveAllowance, FallsBackToThePocketValueAndNeverGoesNegative) {
  // The fallback goes by magnitude, not sign: 5e-10 counts as unset and yields the pocket value
  // 0.3, while -0.2 counts as set and is then raised to 0. A pocket value reached by fallback is
  // raised in the same way, so -1 also ends at 0.
  const AllowanceCase cases[] = {
      {"zero finishing uses pocket", 0, 0.3, 0.3},
      {"negligible finishing uses pocket", 5e-10, 0.3, 0.3},
      {"negative finishing gives zero, not pocket", -0.2, 0.3, 0},
      {"negative pocket gives zero", 0, -1, 0},
      {"finishing wins when set", 0.5, 0.3, 0.5},
      {"NaN finishing falls back", kNaN, 0.4, 0.4},
      {"both NaN give zero", kNaN, kNaN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s;
    s.finishFloorAllowance = c.finishing;
    s.pocketFloorAllowance = c.pocket;
    s.finishStockAllowance = c.finishing;
    s.pocketStockAllowance = c.pocket;
    EXPECT_EQ(effective_finish_floor_allowance(s), c.expected);
    EXPECT_EQ(effective_finish_stock_allowance(s), c.expected);
  }
}

TEST(FinishingEnabled, EitherFlagEnablesIt) {
  GeneratorSettings s;
  EXPECT_FALSE(finishing_enabled(s));
  s.pocketFinishPass = true;
  EXPECT_TRUE(finishing_enabled(s));
}

TEST(GeometrySettings, OnlyInlayPlugIsAPlug) {
  // The loop relies on the enumerators running from zero without gaps. A kind added to the
  // enumeration is then covered without touching the test.
  for (int i = 0; i < EnumInfo<ProfileType>::count; ++i) {
    GeneratorSettings s;
    s.profileType = static_cast<ProfileType>(i);
    s.scaleFactor = 2.5;
    s.material.width = 300;
    s.material.height = 200;
    const GeometrySettings g = geometry_settings_from_generator_settings(s);
    EXPECT_EQ(g.isInlayPlug, s.profileType == ProfileType::inlayPlug) << i;
    EXPECT_EQ(g.scaleFactor, 2.5);
    EXPECT_EQ(g.materialWidth, 300);
    EXPECT_EQ(g.materialHeight, 200);
  }
}

struct TipCase {
  const char* name;
  ToolType type;
  double diameter;
  std::optional<double> flatDiameter;
  std::optional<double> cornerRadius;
  std::optional<double> maxCut;
  double expected;
};

TEST(ToolFlatTipRadius, FollowsTheKindRules) {
  // A flat tool gives half its diameter: 6 gives 3, a maximum cut of 4 lowers that to 2, and -6
  // counts as 6. A bull nose subtracts the corner from the radius, 4 - 1 = 3, stops at 0 for a
  // corner of 5, and treats an absent corner like 1. The pointed and round kinds give 0 even with
  // a flat diameter and corner set.
  const TipCase cases[] = {
      {"flat", ToolType::flat, 6, {}, {}, {}, 3},
      {"flat capped by max cut", ToolType::flat, 6, {}, {}, 4, 2},
      {"flat negative diameter", ToolType::flat, -6, {}, {}, {}, 3},
      {"flat NaN max cut ignored", ToolType::flat, 6, {}, {}, kNaN, 3},
      {"bull nose default corner", ToolType::bullNose, 8, {}, {}, {}, 3},
      {"bull nose corner 1", ToolType::bullNose, 8, {}, 1.0, {}, 3},
      {"bull nose corner 5", ToolType::bullNose, 8, {}, 5.0, {}, 0},
      {"chamfer flat 2", ToolType::chamfer, 10, 2.0, {}, {}, 1},
      {"chamfer flat 12 capped", ToolType::chamfer, 10, 12.0, {}, {}, 5},
      {"chamfer without flat", ToolType::chamfer, 10, {}, {}, {}, 0},
      {"ball nose", ToolType::ballNose, 10, 4.0, 2.0, {}, 0},
      {"v-bit", ToolType::vBit, 10, 4.0, 2.0, {}, 0},
      {"tapered ball", ToolType::taperedBallNose, 10, 4.0, 2.0, {}, 0},
      {"NaN diameter", ToolType::flat, kNaN, {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tool t;
    t.toolType = c.type;
    t.diameter = c.diameter;
    t.flatDiameter = c.flatDiameter;
    t.cornerRadius = c.cornerRadius;
    t.maxCutDiameter = c.maxCut;
    EXPECT_EQ(tool_flat_tip_radius(t), c.expected);
  }
}

// Unlike a NaN diameter, which gives 0, or a NaN maximum cut, which is ignored, a NaN flat
// diameter passes through to the result.
TEST(ToolFlatTipRadius, NaNFlatPartGivesNaN) {
  Tool t;
  t.toolType = ToolType::chamfer;
  t.diameter = 10;
  t.flatDiameter = kNaN;
  EXPECT_TRUE(std::isnan(tool_flat_tip_radius(t)));
}

}  // namespace
}  // namespace carvolane
