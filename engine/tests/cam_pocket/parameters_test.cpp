/*
 * Checks how raw pocket settings become the parameters that clearing works with: flat tip radius,
 * stepover, allowances, strategy and the finishing switch. Most tests walk a table, start each row
 * from fresh settings, change a few fields and read either the derived value or the error text.
 * Some bad values are replaced by a usable one, such as a NaN stepover, while others are refused
 * with a message. The last test goes one level up and shows that region clearing applies the flat
 * tip rule even when there is nothing to clear.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "cam/pocket/clearing_limits.hpp"
#include "cam/pocket/pocket.hpp"
#include "pocket_fixtures.hpp"

namespace carvolane {
namespace {

using pocket_testing::pocket_settings;

struct FlatTipCase {
  const char* name;
  ToolType type;
  double diameter;
  std::optional<double> flat_diameter;
  std::optional<double> corner_radius;
  std::optional<double> max_cut_diameter;
  double radius;  // expected; NaN when refused for having no flat tip
};

// The expected radius is half the flat width after the tool's shape and the optional cap are
// applied. A bull nose loses its corner radius: 6 mm with corner 1 gives 3 - 1 = 2, and with
// corner 0.5 it would give 2.5 but the 4 mm cap brings it to 2. A corner of 3 leaves no flat at
// all and is refused. A chamfer's flat cannot exceed its diameter, so 20 of 12 counts as 12 and
// gives 6.
TEST(PocketParameters, FlatTipRadiusTable) {
  // NaN in the radius column marks a row that must be refused. It has to be recognised with isnan,
  // because NaN compares unequal even to itself.
  const double refused = std::nan("");
  const FlatTipCase cases[] = {
      {"flat 6", ToolType::flat, 6, {}, {}, {}, 3},
      {"flat 6 capped at 4", ToolType::flat, 6, {}, {}, 4, 2},
      {"flat negative diameter", ToolType::flat, -6, {}, {}, {}, 3},
      {"chamfer flat 3 of 12", ToolType::chamfer, 12, 3, {}, {}, 1.5},
      {"chamfer flat 20 of 12", ToolType::chamfer, 12, 20, {}, {}, 6},
      {"chamfer without flat", ToolType::chamfer, 12, {}, {}, {}, refused},
      {"bull nose default corner", ToolType::bullNose, 6, {}, {}, {}, 2.25},
      {"bull nose corner 1", ToolType::bullNose, 6, {}, 1, {}, 2},
      {"bull nose corner 0.5 capped", ToolType::bullNose, 6, {}, 0.5, 4, 2},
      {"bull nose corner 3", ToolType::bullNose, 6, {}, 3, {}, refused},
      {"bull nose corner 4", ToolType::bullNose, 6, {}, 4, {}, refused},
      {"ball nose", ToolType::ballNose, 6, {}, {}, {}, refused},
      {"v-bit", ToolType::vBit, 6, {}, {}, {}, refused},
      {"tapered ball", ToolType::taperedBallNose, 6, {}, 0.5, {}, refused},
      {"flat NaN diameter", ToolType::flat, std::nan(""), {}, {}, {}, refused},
      {"flat NaN max cut leaves it uncapped", ToolType::flat, 6, {}, {}, std::nan(""), 3},
  };
  for (const FlatTipCase& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_settings(6, 1);
    s.tool.toolType = c.type;
    s.tool.diameter = c.diameter;
    s.tool.flatDiameter = c.flat_diameter;
    s.tool.cornerRadius = c.corner_radius;
    s.tool.maxCutDiameter = c.max_cut_diameter;
    auto p = pocket_parameters(s);
    if (std::isnan(c.radius)) {
      ASSERT_FALSE(p.ok());
      // The whole message is compared, including the tool's name, so a refusal for another reason
      // does not pass.
      EXPECT_EQ(p.error(), "Pocket requires a cutter with a flat bottom cutting face; " +
                               std::string(tool_type_text(c.type)) + " has no flat tip");
    } else {
      ASSERT_TRUE(p.ok()) << p.error();
      EXPECT_NEAR(p->flat_radius, c.radius, 1e-12);
    }
  }
}

// These rows expect a different message from the flat tip refusal. An infinite diameter on a flat
// cutter lands here, whereas a NaN diameter on the same cutter is reported in the table above as
// having no flat tip.
TEST(PocketParameters, NonFiniteToolValuesAreRefusedBeforeClearing) {
  struct Case {
    const char* name;
    ToolType type;
    double diameter;
    std::optional<double> flat_diameter;
    std::optional<double> corner_radius;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"infinite flat diameter", ToolType::flat, inf, {}, {}},
      {"chamfer NaN flat", ToolType::chamfer, 12, std::nan(""), {}},
      {"chamfer infinite flat", ToolType::chamfer, 12, inf, {}},
      {"bull nose NaN corner", ToolType::bullNose, 6, {}, std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_settings(6, 1);
    s.tool.toolType = c.type;
    s.tool.diameter = c.diameter;
    s.tool.flatDiameter = c.flat_diameter;
    s.tool.cornerRadius = c.corner_radius;
    auto p = pocket_parameters(s);
    ASSERT_FALSE(p.ok());
    EXPECT_NE(p.error().find("must be finite numbers"), std::string::npos) << p.error();
  }
}

// The sign is dropped first, then the value is held between 0.01 and the flat width: -2.5 gives
// 2.5, and 10 on a 6 mm cutter gives 6. NaN falls to the lower bound and infinity to the upper
// one, so neither is an error here.
TEST(PocketParameters, StepoverTable) {
  struct Case {
    const char* name;
    double requested;
    double tool_diameter;
    double stepover;
  };
  const Case cases[] = {
      {"zero", 0, 6, 0.01},
      {"negative magnitude", -2.5, 6, 2.5},
      {"capped at the flat width", 10, 6, 6},
      {"NaN", std::nan(""), 6, 0.01},
      {"infinite", std::numeric_limits<double>::infinity(), 6, 6},
      {"tiny", 0.001, 6, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = pocket_parameters(pocket_settings(c.tool_diameter, c.requested));
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_DOUBLE_EQ(p->stepover, c.stepover);
  }
}

// The finish value is used unless it is zero or negligible, and only then does the pocket value
// step in. Clamping at zero comes after that choice, which is why -0.2 beside 0.3 gives 0 and not
// 0.3.
TEST(PocketParameters, AllowanceTable) {
  struct Case {
    const char* name;
    double finish_value;
    double pocket_value;
    double effective;
  };
  const Case cases[] = {
      {"pocket fills a zero finish value", 0, 0.3, 0.3},
      {"finish value wins", 0.2, 0.3, 0.2},
      {"negative finish value wins and clamps", -0.2, 0.3, 0},
      {"negligible finish value", 1e-10, 0.3, 0.3},
      {"both zero", 0, 0, 0},
      {"negative pocket value", 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings stock = pocket_settings(6, 1);
    stock.finishStockAllowance = c.finish_value;
    stock.pocketStockAllowance = c.pocket_value;
    auto p = pocket_parameters(stock);
    ASSERT_TRUE(p.ok());
    EXPECT_DOUBLE_EQ(p->stock_allowance, c.effective);

    // The floor allowance follows the same table as the stock allowance. Fresh settings keep the
    // stock values just tested from affecting it.
    GeneratorSettings floor = pocket_settings(6, 1);
    floor.finishFloorAllowance = c.finish_value;
    floor.pocketFloorAllowance = c.pocket_value;
    p = pocket_parameters(floor);
    ASSERT_TRUE(p.ok());
    EXPECT_DOUBLE_EQ(p->floor_allowance, c.effective);
  }
}

TEST(PocketParameters, StrategyAndFinishingSwitch) {
  GeneratorSettings s = pocket_settings(6, 1);
  s.profileType = ProfileType::trochoidalPocket;
  s.pocketStrategy = PocketStrategy::raster;
  // The trochoidal profile type overrides the chosen strategy; raster takes effect again once the
  // profile is a plain pocket.
  EXPECT_EQ(pocket_parameters(s)->strategy, PocketStrategy::trochoidal);
  s.profileType = ProfileType::pocket;
  EXPECT_EQ(pocket_parameters(s)->strategy, PocketStrategy::raster);
  EXPECT_FALSE(pocket_parameters(s)->finishing);
  s.pocketFinishPass = true;
  EXPECT_TRUE(pocket_parameters(s)->finishing);
  // Clearing the pocket flag first shows that the general finish flag switches finishing on by
  // itself.
  s.pocketFinishPass = false;
  s.finishPass = true;
  EXPECT_TRUE(pocket_parameters(s)->finishing);
}

TEST(PocketParameters, RefusesCountsAndNumbersNoClearingCanUse) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(GeneratorSettings&);
    const char* message_part;
  };
  const Case cases[] = {
      {"spring passes", [](GeneratorSettings& s) { s.finishSpringPasses = 4000000000u; }, "spring passes"},
      {"infinite depth", [](GeneratorSettings& s) { s.engraveDepth = INFINITY; }, "cut depth"},
      {"NaN depth", [](GeneratorSettings& s) { s.engraveDepth = NAN; }, "cut depth"},
      {"infinite allowance", [](GeneratorSettings& s) { s.pocketStockAllowance = INFINITY; }, "allowances"},
      {"infinite previous tool", [](GeneratorSettings& s) { s.pocketPreviousToolDiameter = INFINITY; },
       "previous tool"},
      {"NaN raster angle", [](GeneratorSettings& s) { s.pocketRasterAngle = NAN; }, "raster angle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_settings(6, 1);
    c.change(s);
    auto p = pocket_parameters(s);
    ASSERT_FALSE(p.ok());
    // Only a fragment is matched, enough to show that the refusal names the setting this row
    // spoiled.
    EXPECT_NE(p.error().find(c.message_part), std::string::npos) << p.error();
  }
  GeneratorSettings s = pocket_settings(6, 1);
  // The limit is inclusive: exactly kMaxSpringPasses is still accepted.
  s.finishSpringPasses = kMaxSpringPasses;
  EXPECT_TRUE(pocket_parameters(s).ok());
}

// The tool is judged even when there are no regions. With a usable cutter, empty geometry is a
// success with no contours, not an error.
TEST(PocketRegions, EmptyGeometryGivesNothingButStillNeedsAFlatTip) {
  PreparedGeometry empty;
  GeneratorSettings s = pocket_settings(6, 1);
  auto out = pocket_regions(empty, s);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->empty());
  // Only the tool changes between the two calls, so the second result can be put down to the
  // missing flat tip.
  s.tool.toolType = ToolType::vBit;
  out = pocket_regions(empty, s);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "Pocket requires a cutter with a flat bottom cutting face; VBit has no flat tip");
}

}  // namespace
}  // namespace carvolane
