/*
 * Checks which errors and warnings a tool and flute count produce, and when a chip load is given.
 * Most tests start from one sound flat bit and change only what a rule looks at, then compare the
 * complete list of messages. An extra message therefore fails a test just as a missing one does,
 * and the order of messages matters.
 */
#include "domain/tools/tool_validation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace carvolane::app {
namespace {

using Texts = std::vector<std::string>;

// Free of errors but not of warnings: 19.05 / 3.175 is 6 diameters of flute, over the limit of 5.
// Tests after a different warning clear or replace the flute length.
Tool flatEighth() {
  Tool tool;
  tool.toolType = ToolType::flat;
  tool.diameter = 3.175;
  tool.fluteLength = 19.05;
  tool.feedRate = 3175;
  tool.plungeRate = 1066.8;
  tool.spindleSpeed = 18000;
  return tool;
}

const std::string kLowChip = "Low chipload: possible rubbing or burning. Check material-specific cutting data.";
const std::string kHeavyChip =
    "Heavy chipload for this tip diameter: possible overload. Check manufacturer cutting data.";
const std::string kFlute5 = "Flute length exceeds 5× diameter: increased deflection risk.";

TEST(ToolValidation, FlatEighthInchBitHasOneWarningAndItsChipLoad) {
  const auto v = ToolValidation::check(flatEighth(), 2);
  EXPECT_EQ(v.errors, Texts{});
  EXPECT_EQ(v.warnings, Texts{kFlute5});
  ASSERT_TRUE(v.chipload);
  // Feed divided by speed times flutes, 18000 × 2 = 36000. The heavy limit is 0.03 of the
  // diameter.
  EXPECT_DOUBLE_EQ(*v.chipload, 3175.0 / 36000.0);  // 0.0881944..., under the heavy limit 0.09525
}

// The tip is twice the corner radius, 0.5 mm, which puts the heavy limit at 0.015. Measured
// against the 6 mm diameter it would be 0.18, and the warning would be lost.
TEST(ToolValidation, TaperedBallNoseJudgesTheChipLoadAgainstItsTip) {
  Tool tool;
  tool.toolType = ToolType::taperedBallNose;
  tool.diameter = 6;
  tool.cornerRadius = 0.25;
  tool.angle = 5.2;
  tool.feedRate = 640.08;
  tool.plungeRate = 213.36;
  tool.spindleSpeed = 18000;
  const auto v = ToolValidation::check(tool, 2);
  EXPECT_EQ(v.errors, Texts{});
  EXPECT_EQ(v.warnings, Texts{kHeavyChip});  // 0.01778 > 0.03 × 0.5
  ASSERT_TRUE(v.chipload);
  EXPECT_DOUBLE_EQ(*v.chipload, 0.01778);
}

TEST(ToolValidation, ImpossibleValuesAreErrorsAndGiveNoChipLoad) {
  Tool noSpindle = flatEighth();
  // Speed is a divisor of the chip load, so at zero there is no value to give, and the result is
  // empty rather than infinite.
  noSpindle.spindleSpeed = 0;
  auto v = ToolValidation::check(noSpindle, 2);
  EXPECT_EQ(v.errors, Texts{"Spindle speed must be finite and greater than zero."});
  EXPECT_EQ(v.chipload, std::nullopt);

  v = ToolValidation::check(flatEighth(), 0);
  EXPECT_EQ(v.errors, Texts{"Select 1–4 flutes."});
  EXPECT_EQ(v.chipload, std::nullopt);

  // Checking does not stop at the first problem: three bad fields and a bad flute count give four
  // errors in this fixed order.
  Tool broken = flatEighth();
  broken.diameter = std::numeric_limits<double>::quiet_NaN();
  broken.feedRate = -1;
  broken.shaftDiameter = std::numeric_limits<double>::infinity();
  v = ToolValidation::check(broken, 5);
  EXPECT_EQ(v.errors,
            (Texts{"Diameter must be finite and greater than zero.", "Feed rate must be finite and greater than zero.",
                   "Shank diameter must be finite and greater than zero.", "Select 1–4 flutes."}));
  EXPECT_EQ(v.chipload, std::nullopt);
}

// Rows sit on or just past the limits for a 3.175 mm bit. Half of it is 1.5875, which is still
// allowed as a bull nose radius, while 1.6 is not. A taper's tip is twice its radius, so a radius
// of 2 means 4 mm, wider than the bit.
TEST(ToolValidation, KindRules) {
  struct Row {
    const char* name;
    ToolType type;
    std::optional<double> angle, corner, flat;
    const char* error;  // nullptr: none
  } rows[] = {
      {"v-bit 90", ToolType::vBit, 90, {}, {}, nullptr},
      {"v-bit without angle",
       ToolType::vBit,
       {},
       {},
       {},
       "V-bit requires a finite included angle between 5° and 170°."},
      {"chamfer 171",
       ToolType::chamfer,
       171,
       {},
       {},
       "Chamfer mill requires a finite included angle between 5° and 170°."},
      {"chamfer flat at diameter",
       ToolType::chamfer,
       30,
       {},
       3.175,
       "Chamfer flat tip diameter must be non-negative and less than the cutting diameter."},
      {"bull nose radius over half",
       ToolType::bullNose,
       {},
       1.6,
       {},
       "Bull nose corner radius must be greater than zero and at most half the tool diameter."},
      {"bull nose at half", ToolType::bullNose, {}, 1.5875, {}, nullptr},
      {"tapered at 45",
       ToolType::taperedBallNose,
       45,
       0.25,
       {},
       "Tapered ball nose requires a finite side angle between 0° and 45° and a tip diameter no larger than the "
       "cutting diameter."},
      {"tapered tip over diameter",
       ToolType::taperedBallNose,
       5,
       2,
       {},
       "Tapered ball nose requires a finite side angle between 0° and 45° and a tip diameter no larger than the "
       "cutting diameter."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Tool tool = flatEighth();
    tool.toolType = row.type;
    tool.angle = row.angle;
    tool.cornerRadius = row.corner;
    tool.flatDiameter = row.flat;
    const auto v = ToolValidation::check(tool, 2);
    // Only errors are compared, since the base tool brings its flute length warning into each row.
    EXPECT_EQ(v.errors, row.error ? Texts{row.error} : Texts{});
  }
}

TEST(ToolValidation, LowChipLoadAtHighSpeed) {
  Tool tool = flatEighth();
  // Without a flute length its warning cannot appear, leaving the low chip load alone: 500 /
  // (24000 × 2) is about 0.0104.
  tool.fluteLength.reset();
  tool.feedRate = 500;
  tool.plungeRate = 100;
  tool.spindleSpeed = 24000;
  const auto v = ToolValidation::check(tool, 2);
  EXPECT_EQ(v.warnings, Texts{kLowChip});
  EXPECT_NEAR(*v.chipload, 0.0104, 0.0001);
}

TEST(ToolValidation, PlungeRateWarnings) {
  Tool ball = flatEighth();
  ball.toolType = ToolType::ballNose;
  ball.fluteLength.reset();
  // Above half the feed but below the feed itself, which is a concern for a ball nose and not for
  // the flat bit that follows.
  ball.plungeRate = 0.6 * ball.feedRate;
  EXPECT_EQ(ToolValidation::check(ball, 2).warnings,
            Texts{"Ball nose plunge rate exceeds 50% of XY feed rate. Check chip clearance."});

  Tool flat = ball;
  flat.toolType = ToolType::flat;
  EXPECT_EQ(ToolValidation::check(flat, 2).warnings, Texts{});

  // Past the feed rate the general warning takes the place of the ball nose one; the two are not
  // given together.
  ball.plungeRate = ball.feedRate + 1;
  EXPECT_EQ(ToolValidation::check(ball, 2).warnings,
            Texts{"Plunge rate exceeds XY feed rate. Verify the cutting data."});
}

// Only the strongest flute length warning is given, so 35 / 3.175, about 11 diameters, does not
// also bring the 5× one. A ball nose has its own limit of 8. The 3 mm shank adds a second,
// separate warning after it, being thinner than the cutting diameter.
TEST(ToolValidation, FluteLengthAndShankWarnings) {
  Tool longFlat = flatEighth();
  longFlat.fluteLength = 35;  // 11× diameter
  EXPECT_EQ(ToolValidation::check(longFlat, 2).warnings,
            Texts{"Flat endmill flute length exceeds 10× diameter: severe deflection and breakage risk."});

  Tool ball = flatEighth();
  ball.toolType = ToolType::ballNose;
  ball.plungeRate = 0.4 * ball.feedRate;
  ball.fluteLength = 30;  // 9.4× diameter
  ball.shaftDiameter = 3;
  EXPECT_EQ(ToolValidation::check(ball, 2).warnings,
            (Texts{"Straight ball nose flute length exceeds 8× diameter. Use the actual tapered profile or a shorter "
                   "flute length.",
                   "Cutting diameter exceeds shank diameter. Verify the physical tool and collet."}));
}

}  // namespace
}  // namespace carvolane::app
