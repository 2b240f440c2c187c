/*
 * Follows a preset into a working tool, then into geometry comparison and material filtering.
 * Presets come from the built-in list, or from a few lines of JSON where an unusual size or vendor
 * is needed. They are applied either to no tool or to a current one with values of its own, which
 * shows what comes from the bit, what from the material and what is kept. The tables after that
 * cover when two tools count as the same and when a material name passes a filter.
 */
#include "domain/tools/tool_preset.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "domain/tools/tool_catalog.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {
namespace {

// Returns a reference into the built-in list, so it is valid only as long as that list lives.
const ToolPreset& builtIn(const std::string& key) {
  for (const auto& [name, preset] : ToolCatalog::_defaults()) {
    if (name == key) return preset;
  }
  // A fatal assertion needs a function returning void, so an unknown key records a failure and the
  // test runs on with the template.
  ADD_FAILURE() << "no built-in " << key;
  return ToolCatalog::_genericBullNose();
}

// Reports a bad preset without stopping, for the same reason as builtIn, and also hands back the
// template.
ToolPreset decoded(const std::string& text) {
  auto document = json::parse(text);
  EXPECT_TRUE(document.ok());
  auto preset = ToolPreset::fromJson(document->view());
  EXPECT_TRUE(preset.ok()) << (preset.ok() ? "" : preset.error());
  return preset.ok() ? std::move(preset).value() : ToolCatalog::_genericBullNose();
}

// The delay of 7 and the reversed spindle differ from the 2 and forward that a tool gets from
// nothing, and the rates differ from the flat bit's own. A value that was kept can therefore be
// told from one that was filled in.
Tool currentTool() {
  Tool tool;
  tool.name = "mine";
  tool.toolType = ToolType::flat;
  tool.diameter = 4;
  tool.stepover = 1.5;
  tool.feedRate = 1234;
  tool.plungeRate = 321;
  tool.spindleSpeed = 15000;
  tool.spindleDelay = 7;
  tool.spindleReverse = true;
  return tool;
}

// An unknown material is no error here and acts as if none were given, whereas applyMaterial
// refuses it.
TEST(ToolPresetApply, OverACurrentToolKeepsItsFeedsUnlessAKnownMaterialIsGiven) {
  const ToolPreset& flat = builtIn("flat");
  const Tool current = currentTool();
  for (const auto& material : {std::optional<std::string>(), std::optional<std::string>("GRANITE")}) {
    SCOPED_TRACE(material.value_or("(none)"));
    const Tool tool = flat.apply(current, material);
    EXPECT_EQ(tool.feedRate, 1234);
    EXPECT_EQ(tool.plungeRate, 321);
    EXPECT_EQ(tool.spindleSpeed, 15000);
    EXPECT_EQ(tool.spindleDelay, 7);
    EXPECT_TRUE(tool.spindleReverse);
    EXPECT_EQ(tool.diameter, 3.175);        // geometry always from the bit
    EXPECT_EQ(tool.stepover, 0.4 * 3.175);  // a flat bit ignores the current stepover
  }
  // A known material replaces feed, plunge and speed, but the delay still comes from the current
  // tool.
  const Tool hardwood = flat.apply(current, "HARDWOOD");
  EXPECT_EQ(hardwood.feedRate, 2794);
  EXPECT_EQ(hardwood.plungeRate, 931.33164);
  EXPECT_EQ(hardwood.spindleSpeed, 18000);
  EXPECT_EQ(hardwood.spindleDelay, 7);
}

TEST(ToolPresetApply, BallNoseKeepsTheCurrentStepoverWithinItsClamp) {
  const ToolPreset& ball = builtIn("ball_nose");
  Tool current = currentTool();
  // Pairs of given and wanted: 1.5 is inside the range and stays, 10 drops to half the 6.35 mm
  // tip, and 0 rises to the 0.01 floor.
  const double stepovers[][2] = {{1.5, 1.5}, {10, 3.175}, {0, 0.01}};
  for (const auto& [given, want] : stepovers) {
    current.stepover = given;
    EXPECT_EQ(ball.apply(current).stepover, want) << given;
  }
}

TEST(ToolPresetApply, TinyTipsClampToHalfTheTip) {
  // Below 0.02 mm the clamp's lower bound passes its upper one; half the tip wins.
  const ToolPreset tiny =
      decoded(R"({"id": "t", "vendor": "V", "sku": "", "name": "N", "source": "", "type": "ball_nose",
      "geometry": {"diameter_mm": 0.01, "shank_mm": 3, "flute_length_mm": 1, "flutes": 1}, "presets": {}})");
  // A tenth of the tip would be 0.001, and the 0.01 floor is wider than half the tip, so the
  // result is 0.01 / 2 = 0.005.
  EXPECT_EQ(tiny.apply(std::nullopt).stepover, 0.005);
  const ToolPreset tinyFlat =
      decoded(R"({"id": "f", "vendor": "V", "sku": "", "name": "N", "source": "", "type": "flat",
      "geometry": {"diameter_mm": 0.01, "shank_mm": 3, "flute_length_mm": 1, "flutes": 1}, "presets": {}})");
  // A flat bit has a higher ceiling, 0.95 of its diameter, and here too the ceiling beats the
  // floor: 0.95 × 0.01 = 0.0095.
  EXPECT_EQ(tinyFlat.apply(std::nullopt).stepover, 0.0095);
}

TEST(ToolPresetApply, KindSpecificGeometry) {
  const Tool vbit = builtIn("v_bit").apply(std::nullopt);
  EXPECT_EQ(vbit.toolType, ToolType::vBit);
  EXPECT_EQ(vbit.angle, 90.0);
  EXPECT_EQ(vbit.flatDiameter, std::nullopt);  // only a chamfer carries its flat
  // Labels print the angle with one decimal even when it is zero, unlike formatAngle, which gives
  // 90°.
  EXPECT_EQ(vbit.name, "SpeTool W06002 · Ø12.7 mm V-bit (90.0°)");
  const Tool chamfer = builtIn("chamfer").apply(std::nullopt);
  EXPECT_EQ(chamfer.flatDiameter, 0.127);
  EXPECT_EQ(chamfer.angle, 30.0);
  EXPECT_EQ(chamfer.name, "SpeTool W06009 · Ø6.35 mm chamfer (30.0°)");
  EXPECT_EQ(chamfer.feedRate, 2286);  // SOFTWOOD, the first wood key
  const Tool flat = builtIn("flat").apply(std::nullopt);
  // Values the kind does not use stay empty rather than becoming zero.
  EXPECT_EQ(flat.angle, std::nullopt);
  EXPECT_EQ(flat.cornerRadius, std::nullopt);
}

TEST(ToolPresetApplyMaterial, ReplacesOnlyTheCuttingData) {
  const ToolPreset& flat = builtIn("flat");
  const Tool current = currentTool();
  auto tool = flat.applyMaterial(current, "MDF/Laminate");
  ASSERT_TRUE(tool.ok());
  // Starting from a copy of the current tool makes the equality below also prove that name,
  // geometry, stepover, delay and direction were left alone.
  Tool want = current;
  want.feedRate = 3556;
  want.plungeRate = 1185.33164;
  want.spindleSpeed = 18000;
  EXPECT_EQ(*tool, want);

  auto unknown = flat.applyMaterial(current, "MDF/LAMINATE");  // keys are case-sensitive
  ASSERT_FALSE(unknown.ok());
  // Looks for the parts only, so the sentence may be reordered as long as it names the problem,
  // the argument and the rejected key.
  EXPECT_NE(unknown.error().find("Unknown material preset"), std::string::npos) << unknown.error();
  EXPECT_NE(unknown.error().find("(material)"), std::string::npos) << unknown.error();
  EXPECT_NE(unknown.error().find("MDF/LAMINATE"), std::string::npos) << unknown.error();
}

TEST(ToolPresetMatches, ComparesGeometryNotNamesOrFeeds) {
  const ToolPreset& chamfer = builtIn("chamfer");
  // A tool made by a preset must match that preset, or a freshly chosen bit would not be
  // recognised as its own.
  Tool tool = chamfer.apply(std::nullopt);
  EXPECT_TRUE(chamfer.matches(tool));
  tool.name = "renamed";
  tool.feedRate = 1;
  tool.stepover = 0.3;
  tool.maxCutDiameter = 1;
  EXPECT_TRUE(chamfer.matches(tool));
  tool.flatDiameter = 0.2;
  EXPECT_FALSE(chamfer.matches(tool));
  // Two bits of the same kind are still told apart by size.
  EXPECT_FALSE(builtIn("flat_quarter").matches(builtIn("flat").apply(std::nullopt)));
}

// Only values that matter to the kind are compared, so an angle counts for a V-bit but not for a
// flat bit. An absent bull nose radius equals 0, but an absent flute length does not.
TEST(SameToolGeometry, ByKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Tool base;
  base.diameter = 6;
  struct Row {
    const char* name;
    ToolType type;
    // A lambda without captures converts to this plain function pointer, so a change must not
    // refer to anything outside its argument.
    void (*change)(Tool&);
    bool same;
  } rows[] = {
      {"identical", ToolType::flat, [](Tool&) {}, true},
      {"flat ignores angle", ToolType::flat, [](Tool& t) { t.angle = 30; }, true},
      {"v-bit angle", ToolType::vBit, [](Tool& t) { t.angle = 30; }, false},
      {"bull nose absent radius reads as 0", ToolType::bullNose, [](Tool& t) { t.cornerRadius = 0; }, true},
      {"bull nose radius", ToolType::bullNose, [](Tool& t) { t.cornerRadius = 0.5; }, false},
      {"tapered radius", ToolType::taperedBallNose, [](Tool& t) { t.cornerRadius = 0.5; }, false},
      {"chamfer flat", ToolType::chamfer, [](Tool& t) { t.flatDiameter = 0.1; }, false},
      {"flute length absent vs given", ToolType::flat, [](Tool& t) { t.fluteLength = 0; }, false},
      {"shaft", ToolType::flat, [](Tool& t) { t.shaftDiameter = 6; }, false},
      {"kind", ToolType::flat, [](Tool& t) { t.toolType = ToolType::ballNose; }, false},
      {"spindle and stepover", ToolType::flat,
       [](Tool& t) {
         t.spindleSpeed = 1;
         t.stepover = 2;
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Tool a = base;
    a.toolType = row.type;
    Tool b = a;
    row.change(b);
    EXPECT_EQ(sameToolGeometry(a, b), row.same);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(sameToolGeometry(b, a), row.same);
  }
  // NaN is unequal even to itself, so such a tool does not match itself, and a shortcut for
  // identical objects would break this.
  Tool odd = base;
  odd.diameter = nan;
  EXPECT_FALSE(sameToolGeometry(odd, odd));
}

// Case and outer spaces are ignored, and a blank or "All" filter passes everything. It is not a
// plain substring search: "steel" skips stainless steel, which has its own filter. Group filters
// reach names that lack the word, such as plywood for wood and acrylic for plastic, and both
// spellings of aluminium meet.
TEST(PresetKeyMatchesFilter, Table) {
  struct Row {
    const char* key;
    const char* filter;
    bool matches;
  } rows[] = {
      {"MDF/Laminate", "  MDF  ", true},
      {"IRON/STAINLESS STEEL", "steel", false},
      {"STEEL", "steel", true},
      {"IRON/STAINLESS STEEL", "Stainless Steel", true},
      {"HARDWOOD", "Wood (all)", true},
      {"HARDWOOD", "WOOD (ALL)", true},
      {"Baltic plywood", "wood (all)", true},
      {"PLASTIC", "granite", false},
      {"Cast acrylic", "Plastic", true},
      {"FR-4", "PCB / FR4", false},
      {"PCB", "pcb/fr4", true},
      {"Aluminium 6061", "aluminum", true},
      {"WOOD/MDF/SIGN-FOAM", "foam", true},
      {"ANYTHING", " ", true},
      {"ANYTHING", "All", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " / " + row.filter);
    EXPECT_EQ(presetKeyMatchesFilter(row.key, row.filter), row.matches);
  }
}

// One fitting material is enough. The ball nose passes "steel" through its STEEL key and
// "stainless steel" through IRON/STAINLESS.
TEST(ToolMatchesMaterialFilter, AnyMaterialOfTheBit) {
  const ToolPreset& ball = builtIn("ball_nose");  // IRON/STAINLESS, STEEL
  EXPECT_TRUE(toolMatchesMaterialFilter(ball, "steel"));
  EXPECT_TRUE(toolMatchesMaterialFilter(ball, "stainless steel"));
  EXPECT_FALSE(toolMatchesMaterialFilter(ball, "Wood (all)"));
  EXPECT_TRUE(toolMatchesMaterialFilter(ball, " ALL "));
  // The template has no materials: only the catch-all filters show it.
  EXPECT_FALSE(toolMatchesMaterialFilter(ToolCatalog::_genericBullNose(), "mdf"));
  EXPECT_TRUE(toolMatchesMaterialFilter(ToolCatalog::_genericBullNose(), ""));
}

// The default material is the first wood one, else the first listed, else nothing.
TEST(ToolPresetGetters, MaterialsVendorAndFlutes) {
  EXPECT_EQ(builtIn("flat").defaultMaterial(), "SOFTWOOD");
  EXPECT_EQ(builtIn("ball_nose").defaultMaterial(), "IRON/STAINLESS");
  EXPECT_EQ(ToolCatalog::_genericBullNose().defaultMaterial(), std::nullopt);
  EXPECT_EQ(builtIn("tapered_ball_nose").flutes(), 2);
  EXPECT_TRUE(builtIn("tapered_ball_nose").isTaperedBallNose());
  EXPECT_EQ(builtIn("flat").vendorShortName(), "SpeTool");
  const ToolPreset cadence = decoded(R"({"id": "c", "vendor": "Cadence Manufacturing and Design", "sku": "X1",
      "name": "N", "source": "", "type": "bull_nose",
      "geometry": {"diameter_mm": 6, "shank_mm": 6, "flute_length_mm": 20, "flutes": 3, "corner_radius_mm": 1.0},
      "presets": {"plywood": {"rpm": 16000, "feed_xy_mm_min": 2000, "plunge_z_mm_min": 500}}})");
  EXPECT_EQ(cadence.vendorShortName(), "Cadence");
  EXPECT_EQ(cadence.defaultMaterial(), "plywood");
  // The label keeps the full vendor name even though a short one exists, and it writes the radius
  // as R1 where the diameter reads 6.0.
  EXPECT_EQ(cadence.label(), "Cadence Manufacturing and Design X1 · Ø6.0 mm bull nose (R1 mm)");
}

}  // namespace
}  // namespace carvolane::app
