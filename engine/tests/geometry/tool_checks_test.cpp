/*
 * Checks the accept or reject answer and the exact error text of the tool validators, and the tool
 * type guessed from a name. The cases are table rows: the tapered ball rows run as separate
 * parameterized tests, while the other tables are loops inside a single test. Rows that break or
 * omit two values at once pin which complaint comes first, so reordering checks in a validator can
 * fail here even when the same inputs are still rejected.
 */
#include "geometry/tool_checks.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace carvolane {
namespace {

// Comparisons such as x <= 0 are false for NaN, so a range check written only as a rejection of
// that form would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Shared by the out-of-range rows; a missing tip or angle has its own message instead.
const char* const kTaperedText =
    "Tapered ball requires a positive tip radius within its cutting diameter and side angle between 0 and 45 "
    "degrees";

struct TaperedCase {
  // Becomes part of the test name, so it must be unique and hold only letters, digits or
  // underscores, unlike the free-text names in the loops below.
  const char* name;
  // Empty means not set, which is a different failure from 0: NoTip and TipZero expect different
  // messages.
  std::optional<double> tip;
  std::optional<double> angle;
  double diameter;
  const char* error;  // nullptr: accepted
};

class ValidateTaperedBall : public ::testing::TestWithParam<TaperedCase> {};

TEST_P(ValidateTaperedBall, ChecksInOrder) {
  const TaperedCase& c = GetParam();
  Tool t;
  t.toolType = ToolType::taperedBallNose;
  t.diameter = c.diameter;
  t.cornerRadius = c.tip;
  t.angle = c.angle;
  auto r = validate_tapered_ball(t);
  if (c.error == nullptr) {
    // Must be an ASSERT, since the lines after it read the result's value.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->diameter, c.diameter);
    EXPECT_EQ(r->tip_radius, *c.tip);
    EXPECT_EQ(r->side_angle, *c.angle);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// With diameter 6 the tip limit is 3: a tip of 3 passes and 3.0001 fails. The angle limit is
// exclusive, so 44.999 passes and 45 fails. An infinite diameter has to be refused on its own
// account, because a tip of 1 is below half of infinity. With both tip and angle missing, the tip
// is reported.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidateTaperedBall,
    ::testing::Values(TaperedCase{"TipAtHalfDiameterAndAlmost45", 3, 44.999, 6, nullptr},
                      TaperedCase{"Angle45", 1, 45, 6, kTaperedText}, TaperedCase{"TipZero", 0, 5, 6, kTaperedText},
                      TaperedCase{"TipBeyondHalfDiameter", 3.0001, 5, 6, kTaperedText},
                      TaperedCase{"NaNTip", kNaN, 5, 6, kTaperedText},
                      TaperedCase{"NaNDiameter", 1, 5, kNaN, kTaperedText},
                      TaperedCase{"InfiniteDiameter", 1, 5, kInf, kTaperedText},
                      TaperedCase{"NegativeAngle", 1, -5, 6, kTaperedText},
                      TaperedCase{"NoTip", std::nullopt, 5, 6, "Set the tapered ball tip radius"},
                      TaperedCase{"NoTipNoAngle", std::nullopt, std::nullopt, 6, "Set the tapered ball tip radius"},
                      TaperedCase{"NoAngle", 1, std::nullopt, 6, "Set the tapered ball side angle"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The cutter is 6 wide in each row. A shank of 8 is accepted because a flute length of 12 is
// given, and that 12 is returned as the limit. Without a flute length, a shank of 6 passes but
// 6.35 does not.
TEST(ValidateFluteAndShank, FluteFirstThenShank) {
  struct Case {
    const char* name;
    std::optional<double> flute;
    std::optional<double> shank;
    const char* error;
    // Expected value on success; rows that expect an error never compare it.
    std::optional<double> limit;
  };
  const Case cases[] = {
      {"flute given", 12, 8, nullptr, 12},
      {"flute zero", 0, std::nullopt, "Tool flute length must be finite and positive", std::nullopt},
      {"flute NaN", kNaN, std::nullopt, "Tool flute length must be finite and positive", std::nullopt},
      {"flute -0", -0.0, std::nullopt, "Tool flute length must be finite and positive", std::nullopt},
      {"shank equal", std::nullopt, 6, nullptr, std::nullopt},
      {"shank wider", std::nullopt, 6.35, "Tools with a shank wider than the cutter require a defined flute length",
       std::nullopt},
      {"nothing", std::nullopt, std::nullopt, nullptr, std::nullopt},
  };
  // A failed ASSERT leaves the whole test, so later rows do not run; the trace names the row that
  // stopped it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tool t;
    t.diameter = 6;
    t.fluteLength = c.flute;
    t.shaftDiameter = c.shank;
    auto r = validate_flute_and_shank(t);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      // The result holds an optional, so success with no limit is distinct from failure.
      EXPECT_EQ(*r, c.limit);
    }
  }
}

// A baseline that passes validation, as the "good" row proves, so a row's error comes from what
// that row changes.
GeneratorSettings ball_settings() {
  GeneratorSettings s;
  s.tool.toolType = ToolType::ballNose;
  s.tool.diameter = 6;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  return s;
}

TEST(ValidateToolValues, FirstBadValueInOrder) {
  struct Case {
    const char* name;
    // A plain function pointer, so the row lambdas cannot capture anything.
    void (*apply)(GeneratorSettings&);
    const char* error;
  };
  const Case cases[] = {
      {"good", [](GeneratorSettings&) {}, nullptr},
      {"diameter before feed",
       [](GeneratorSettings& s) {
         // Both values are bad, and the diameter message must win.
         s.tool.diameter = 0;
         s.tool.feedRate = kNaN;
       },
       "Tool diameter must be finite and positive"},
      {"feed", [](GeneratorSettings& s) { s.tool.feedRate = kInf; }, "Tool feed rate must be finite and positive"},
      {"plunge", [](GeneratorSettings& s) { s.tool.plungeRate = -1; }, "Tool plunge rate must be finite and positive"},
      {"flute", [](GeneratorSettings& s) { s.tool.fluteLength = 0; }, "Tool flute length must be finite and positive"},
      {"shank", [](GeneratorSettings& s) { s.tool.shaftDiameter = kNaN; },
       "Tool shank diameter must be finite and positive"},
      {"spindle", [](GeneratorSettings& s) { s.tool.spindleSpeed = 0; },
       "Ball nose spindle speed must be finite and positive"},
      {"tapered spindle",
       [](GeneratorSettings& s) {
         s.tool.toolType = ToolType::taperedBallNose;
         s.tool.spindleSpeed = kNaN;
       },
       "Ball nose spindle speed must be finite and positive"},
      {"flat is not checked",
       [](GeneratorSettings& s) {
         // The NaN feed rate would fail for a ball nose; the type alone makes it accepted.
         s.tool.toolType = ToolType::flat;
         s.tool.feedRate = kNaN;
       },
       nullptr},
      {"vbit is not checked",
       [](GeneratorSettings& s) {
         s.tool.toolType = ToolType::vBit;
         s.tool.diameter = -1;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row so that one row's bad values do not reach the next.
    GeneratorSettings s = ball_settings();
    c.apply(s);
    const Status r = validate_tool_values(s);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

// Matching ignores case, and "ball" wins over "bull" and "tapered". An angle decides only when the
// name does not: "Engraver" is a V-bit with an angle of 0.0 and flat with none, so being set
// matters, not being non-zero.
TEST(ToolInferTypeFromName, WordsInOrder) {
  struct Case {
    const char* name;
    std::optional<double> angle;
    ToolType type;
  };
  const Case cases[] = {
      {"1/4\" Ball Nose", std::nullopt, ToolType::ballNose},
      {"Tapered Ball Nose 1mm", std::nullopt, ToolType::ballNose},
      {"Bull ball hybrid", std::nullopt, ToolType::ballNose},
      {"90deg CHAMFER", std::nullopt, ToolType::chamfer},
      {"Bullnose 6mm", std::nullopt, ToolType::bullNose},
      {"60° V-Bit", std::nullopt, ToolType::vBit},
      {"VBIT engraver", std::nullopt, ToolType::vBit},
      {"Engraver", 0.0, ToolType::vBit},
      {"Engraver", std::nullopt, ToolType::flat},
      {"6mm Ｂall", std::nullopt, ToolType::flat},  // a full-width letter is not "b"
      {"", std::nullopt, ToolType::flat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_infer_type_from_name(c.name, c.angle), c.type);
  }
}

}  // namespace
}  // namespace carvolane
