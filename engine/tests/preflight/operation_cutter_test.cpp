/*
 * Checks which cutters each operation accepts and the exact text it gives when it refuses one. A
 * table pairs an operation with a cutter kind and a change to that cutter. The loop builds
 * settings for each row, applies the change and compares the returned text, where no text means
 * that the cutter is accepted. The rows also pin down which rule answers first and where the flat
 * bottom of a pocket cutter becomes too small.
 */
#include "routing/operation_cutter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace carvolane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whole messages are compared, so a new wording in the checks has to be repeated here.
const std::string kTapered = "Tapered ball nose is supported by relief finishing operations only";
const std::string kPocket =
    "Pocket requires a cutter with a flat bottom cutting face. Use Flat, Bull Nose, or a Chamfer "
    "cutter with a non-zero flat tip.";
const std::string kVCarve = "V-Carve requires a V-bit or chamfer cutter";
const std::string kInlay = "Inlays require a flat end mill so pocket and plug walls match";
const std::string kPrism = "Prism requires a V-bit or chamfer cutter";
const std::string kTrochoidal = "Trochoidal Pocket currently requires a flat end mill";

// The loop calls adjust without testing it, so a row that changes nothing must pass none and not
// an empty function, which would throw.
struct CutterCase {
  const char* name;
  ProfileType operation;
  ToolType kind;
  std::function<void(Tool&)> adjust;
  std::optional<std::string> expected;
};

void none(Tool&) {}

// A tapered ball on a pocket breaks two rules, and the text expected for it is that of the tapered
// rule.
TEST(CheckOperationCutter, FirstMatchingRuleDecides) {
  // Pocket rows turn on the radius of the flat bottom: a diameter of 2e-6 gives 1e-6 and is
  // refused, while 2.2e-6 gives 1.1e-6 and passes. A diameter of -6 counts as 6. Comparisons with
  // NaN are false, so a NaN radius is not found too small and the row passes.
  const CutterCase cases[] = {
      {"tapered ball refused on path", ProfileType::onPath, ToolType::taperedBallNose, none, kTapered},
      {"tapered ball refused before the pocket rule", ProfileType::pocket, ToolType::taperedBallNose, none, kTapered},
      {"tapered ball refused for V-carve", ProfileType::vCarve, ToolType::taperedBallNose, none, kTapered},
      {"flat pocket", ProfileType::pocket, ToolType::flat, none, std::nullopt},
      {"ball nose pocket", ProfileType::pocket, ToolType::ballNose, none, kPocket},
      {"V-bit pocket", ProfileType::pocket, ToolType::vBit, none, kPocket},
      {"bull nose default corner keeps a flat bottom", ProfileType::pocket, ToolType::bullNose,
       [](Tool& t) { t.diameter = 8; }, std::nullopt},
      {"bull nose corner past the radius", ProfileType::pocket, ToolType::bullNose,
       [](Tool& t) {
         // The radius is 4 mm, so a corner of 5 mm leaves nothing flat.
         t.diameter = 8;
         t.cornerRadius = 5;
       },
       kPocket},
      {"chamfer without flat tip", ProfileType::pocket, ToolType::chamfer, none, kPocket},
      {"chamfer with flat tip", ProfileType::pocket, ToolType::chamfer, [](Tool& t) { t.flatDiameter = 2; },
       std::nullopt},
      {"flat with zero cutting diameter", ProfileType::pocket, ToolType::flat, [](Tool& t) { t.maxCutDiameter = 0; },
       kPocket},
      {"NaN cutting diameter leaves the radius", ProfileType::pocket, ToolType::flat,
       [](Tool& t) { t.maxCutDiameter = kNaN; }, std::nullopt},
      {"NaN flat-bottom radius is not refused", ProfileType::pocket, ToolType::bullNose,
       [](Tool& t) { t.cornerRadius = kNaN; }, std::nullopt},
      {"flat of zero diameter", ProfileType::pocket, ToolType::flat, [](Tool& t) { t.diameter = 0; }, kPocket},
      {"flat radius at the limit is refused", ProfileType::pocket, ToolType::flat, [](Tool& t) { t.diameter = 2e-6; },
       kPocket},
      {"flat radius above the limit", ProfileType::pocket, ToolType::flat, [](Tool& t) { t.diameter = 2.2e-6; },
       std::nullopt},
      {"negative diameter counts by size", ProfileType::pocket, ToolType::flat, [](Tool& t) { t.diameter = -6; },
       std::nullopt},
      {"flat V-carve", ProfileType::vCarve, ToolType::flat, none, kVCarve},
      {"V-bit V-carve", ProfileType::vCarve, ToolType::vBit, none, std::nullopt},
      {"chamfer V-carve", ProfileType::vCarve, ToolType::chamfer, none, std::nullopt},
      {"ball nose inlay pocket", ProfileType::inlayPocket, ToolType::ballNose, none, kInlay},
      {"V-bit inlay plug", ProfileType::inlayPlug, ToolType::vBit, none, kInlay},
      {"flat inlay plug", ProfileType::inlayPlug, ToolType::flat, none, std::nullopt},
      {"flat prism", ProfileType::prismCarve, ToolType::flat, none, kPrism},
      {"chamfer prism", ProfileType::prismCarve, ToolType::chamfer, none, std::nullopt},
      {"bull nose trochoidal", ProfileType::trochoidalPocket, ToolType::bullNose, none, kTrochoidal},
      {"flat trochoidal", ProfileType::trochoidalPocket, ToolType::flat, none, std::nullopt},
      {"ball nose on path", ProfileType::onPath, ToolType::ballNose, none, std::nullopt},
      {"V-bit outside", ProfileType::outside, ToolType::vBit, none, std::nullopt},
      {"chamfer inside", ProfileType::inside, ToolType::chamfer, none, std::nullopt},
  };
  for (const CutterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh settings for each row keep one row's adjustment out of the next.
    GeneratorSettings settings;
    settings.profileType = c.operation;
    settings.tool.toolType = c.kind;
    // Set before adjust runs, so that a row can put its own diameter in place of this one.
    settings.tool.diameter = 6;
    c.adjust(settings.tool);
    EXPECT_EQ(check_operation_cutter(settings), c.expected);
  }
}

}  // namespace
}  // namespace carvolane
