/*
 * Pins how catalogue text is decoded and which preset and tool each kind gets while no catalogue
 * has been loaded. Small builders splice JSON fragments together, so a bad document can differ
 * from a good one in a single member and be held to its exact error sentence. The bundled asset is
 * decoded the same way and compared, entry by entry, with the built-in presets. The later tests
 * ask for defaults with and without size hints. Nothing here calls the loader, and the defaults
 * tests depend on that, because they expect the process-wide cache to be empty.
 */
#include "domain/tools/tool_catalog.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <limits>
#include <string>

namespace carvolane::app {
namespace {

// One material with all three rates above zero, so a row that leaves it in place fails for its
// version, ids or geometry and not for its cutting data.
const std::string kSoftwood = R"({"SOFTWOOD": {"rpm": 18000, "feed_xy_mm_min": 1000, "plunge_z_mm_min": 300}})";

// Geometry arrives without its outer braces, so a caller can append a member, as in kFlat followed
// by an angle. The presets text goes in as a complete JSON value, which lets a row pass "[]" to
// get the wrong kind. Two presets built with the default id collide, so a row that needs a second
// sound preset has to name another id.
std::string preset(const std::string& type, const std::string& geometry, const std::string& presets = kSoftwood,
                   const std::string& id = "a") {
  // Fragments are joined as they are, with no escaping, so a quote or backslash in an argument
  // changes the JSON itself.
  return R"({"id": ")" + id + R"(", "vendor": "V", "sku": "S", "name": "N", "source": "test", "type": ")" + type +
         R"(", "geometry": {)" + geometry + R"(}, "presets": )" + presets + "}";
}

// The version is spliced in as raw JSON rather than taken as a number. That is how one row passes
// a quoted 1 and gets a string where the decoder wants an integer. Several presets are passed as
// one text, joined by commas.
std::string catalog(const std::string& tools, const std::string& version = "1") {
  return R"({"schema_version": )" + version + R"(, "tools": [)" + tools + "]}";
}

// Geometry that a flat bit accepts, with no trailing comma so that more members can follow. Its 3
// mm diameter sets the limits used below: a corner radius may reach 1.5, and a chamfer's flat must
// stay under 3.
const std::string kFlat = R"("diameter_mm": 3, "shank_mm": 3, "flute_length_mm": 12, "flutes": 2)";

// One bad catalogue and the sentence it must fail with.
struct Rejection {
  // Becomes the suffix of the generated test's name, so it must be unique and hold only letters
  // and digits.
  const char* name;
  std::string text;
  // The complete error, compared for equality, so rewording a message in the decoder breaks its
  // rows here.
  const char* message;
};

// Has no set-up of its own; it only carries the row to the test body.
class CatalogRejects : public ::testing::TestWithParam<Rejection> {};

// A single bad preset fails the decode as a whole, so callers never receive a shortened list.
TEST_P(CatalogRejects, TheWholeCatalogue) {
  auto list = ToolCatalog::decode(GetParam().text);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), GetParam().message);
}

// Limits are probed at or just past the edge: a 1.6 radius exceeds half of 3 mm, a 45° taper is
// itself refused, and a chamfer flat equal to the tip is too wide. 1e30 flutes is a whole number
// no int can hold, so the range must be checked before converting. A wrong kind or missing member
// in the geometry is reported with its path, counted from zero, so the second preset is tools[1].
// A missing plunge rate instead gets the general cutting data sentence.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogRejects,
    ::testing::Values(
        // The version is judged before any preset, even a broken one.
        Rejection{"Version2", catalog(preset("drill", kFlat), "2"), "Unknown tool catalog version"},
        Rejection{"VersionAsText", catalog(preset("flat", kFlat), "\"1\""), "Unknown tool catalog version"},
        Rejection{"NoVersion", R"({"tools": []})", "Unknown tool catalog version"},
        Rejection{"DuplicateIds", catalog(preset("flat", kFlat) + "," + preset("flat", kFlat)), "Duplicate tool IDs"},
        Rejection{"FlatWithAngle", catalog(preset("flat", kFlat + R"(, "angle_deg": 5)")),
                  "Invalid catalog geometry angle"},
        Rejection{"BallNoseWithAngle", catalog(preset("ball_nose", kFlat + R"(, "taper_angle_deg": 1)")),
                  "Invalid catalog geometry angle"},
        Rejection{"VBitTooSharp", catalog(preset("v_bit", kFlat + R"(, "included_angle_deg": 4.9)")),
                  "Invalid V-bit/chamfer angle"},
        Rejection{"ChamferTooBlunt", catalog(preset("chamfer", kFlat + R"(, "angle_deg": 170.5)")),
                  "Invalid V-bit/chamfer angle"},
        Rejection{"FiveFlutes",
                  catalog(preset("flat", R"("diameter_mm": 3, "shank_mm": 3, "flute_length_mm": 12, "flutes": 5)")),
                  "Invalid catalog geometry"},
        Rejection{"FractionalFlutes",
                  catalog(preset("flat", R"("diameter_mm": 3, "shank_mm": 3, "flute_length_mm": 12, "flutes": 2.5)")),
                  "Invalid catalog geometry"},
        Rejection{"HugeFlutes",
                  catalog(preset("flat", R"("diameter_mm": 3, "shank_mm": 3, "flute_length_mm": 12, "flutes": 1e30)")),
                  "Invalid catalog geometry"},
        Rejection{"ZeroDiameter",
                  catalog(preset("flat", R"("diameter_mm": 0, "shank_mm": 3, "flute_length_mm": 12, "flutes": 2)")),
                  "Invalid catalog geometry"},
        Rejection{"UnknownType", catalog(preset("drill", kFlat)), "Invalid catalog geometry"},
        Rejection{
            "ZeroRpm",
            catalog(preset("flat", kFlat, R"({"MDF": {"rpm": 0, "feed_xy_mm_min": 1000, "plunge_z_mm_min": 300}})")),
            "Invalid catalog cutting data"},
        Rejection{"NoPlunge", catalog(preset("flat", kFlat, R"({"MDF": {"rpm": 18000, "feed_xy_mm_min": 1000}})")),
                  "Invalid catalog cutting data"},
        Rejection{"ChamferFlatEqualsTip",
                  catalog(preset("chamfer", kFlat + R"(, "included_angle_deg": 60, "flat_diameter_mm": 3)")),
                  "Invalid chamfer flat tip diameter"},
        Rejection{"ChamferNegativeFlat",
                  catalog(preset("chamfer", kFlat + R"(, "included_angle_deg": 60, "flat_diameter_mm": -0.1)")),
                  "Invalid chamfer flat tip diameter"},
        Rejection{"BullNoseWithoutRadius", catalog(preset("bull_nose", kFlat)), "Invalid bull nose corner radius"},
        Rejection{"BullNoseRadiusOverHalf", catalog(preset("bull_nose", kFlat + R"(, "corner_radius_mm": 1.6)")),
                  "Invalid bull nose corner radius"},
        Rejection{"TaperedAt45", catalog(preset("tapered_ball_nose", kFlat + R"(, "taper_angle_deg": 45)")),
                  "Invalid tapered ball nose geometry"},
        Rejection{"TaperedTipOverShank",
                  catalog(preset(
                      "tapered_ball_nose",
                      R"("diameter_mm": 4, "shank_mm": 3, "flute_length_mm": 12, "flutes": 2, "taper_angle_deg": 5)")),
                  "Invalid tapered ball nose geometry"},
        Rejection{"TextForNumber",
                  catalog(preset("flat", R"("diameter_mm": 3, "shank_mm": "3", "flute_length_mm": 12, "flutes": 2)")),
                  "\"tools[0].geometry.shank_mm\" must be a number, not a string"},
        Rejection{"MissingFlutes", catalog(preset("flat", R"("diameter_mm": 3, "shank_mm": 3, "flute_length_mm": 12)")),
                  "\"tools[0].geometry.flutes\" is missing"},
        Rejection{"SecondPresetBroken", catalog(preset("flat", kFlat) + "," + preset("flat", kFlat, "[]", "b")),
                  "\"tools[1].presets\" must be an object, not an array"},
        Rejection{"SourceNotText", R"({"schema_version": 1, "tools": [{"id": "a", "vendor": "V", "sku": "", "name": "N",
                  "source": 3, "type": "flat", "geometry": {}, "presets": {}}]})",
                  "\"tools[0].source\" must be a string, not an integer"},
        Rejection{"ToolsNotArray", R"({"schema_version": 1, "tools": {}})",
                  "\"tools\" must be an array, not an object"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CatalogDecode, MalformedTextFailsWithTheReadersSentence) {
  auto list = ToolCatalog::decode(R"({"schema_version": 1, "tools": [)");
  ASSERT_FALSE(list.ok());
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test. The parser's own detail after the colon is left open.
  EXPECT_EQ(list.error().rfind("Malformed JSON: ", 0), 0u) << list.error();
}

// The value decides, not the spelling: 2.0 passes here while 2.5 is refused above. ToolSetup is
// stricter and refuses 2.0 as well.
TEST(CatalogDecode, WholeFlutesWrittenAsRealsPass) {
  auto list = ToolCatalog::decode(
      catalog(preset("flat", R"("diameter_mm": 3, "shank_mm": 3, "flute_length_mm": 12, "flutes": 2.0)")));
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->at(0).flutes(), 2);
}

// Asset and built-in list must change together, in content and in order, since entries are
// compared by index.
TEST(CatalogAsset, IsInTheResourcesAndHoldsExactlyTheBuiltInBits) {
  QFile file(kToolCatalogAsset);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.errorString().toStdString();
  auto list = ToolCatalog::decode(file.readAll().toStdString());
  ASSERT_TRUE(list.ok()) << list.error();
  const auto& defaults = ToolCatalog::_defaults();
  // Has to stop the test on a mismatch, because the loop takes its bound from the built-in list
  // and would index past the end of a shorter asset.
  ASSERT_EQ(list->size(), defaults.size());
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    SCOPED_TRACE(defaults[i].first);
    EXPECT_EQ(list->at(i), defaults[i].second);
  }
}

// Compares the whole tool, so a field that gains a different default shows up here too. The delay
// of 2 and the forward spindle are what a tool gets when there is no current one to keep them
// from.
TEST(CatalogDefaults, FlatToolBeforeLoading) {
  // Holds only while no earlier test in the same process has loaded the catalogue, as the cache is
  // never emptied again.
  ASSERT_FALSE(ToolCatalog::isLoaded());
  Tool want;
  want.name = "SpeTool W02005 · Ø3.175 mm flat";
  want.toolType = ToolType::flat;
  want.diameter = 3.175;
  want.maxCutDiameter = 3.175;
  // A flat bit steps over 0.4 of its diameter: 0.4 × 3.175 = 1.27.
  want.stepover = 1.27;
  want.feedRate = 3175;
  want.plungeRate = 1066.8;
  want.spindleSpeed = 18000;
  want.spindleDelay = 2;
  want.spindleReverse = false;
  want.shaftDiameter = 3.175;
  want.fluteLength = 19.05;
  EXPECT_EQ(ToolCatalog::defaultToolForType(ToolType::flat, std::nullopt), want);
  // The id belongs to the built-in flat bit, yet lookup by id does not fall back to the built-ins
  // as the defaults do.
  EXPECT_EQ(ToolCatalog::find(std::string("2f6e2569489a8057d5d2")), nullptr);
}

// A preferred diameter only counts when a bit is close to it: 6.33 reaches the other flat bit,
// while 6.2 ends at the same one as no hint. A NaN hint acts like an absent one. A kind without a
// catalogue entry, the bull nose, gets the generic template, so there is an answer for every kind
// listed.
TEST(CatalogDefaults, PresetChoiceByKindAndPreferredSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    ToolType type;
    ToolSizeHint hint;
    const char* id;
  } rows[] = {
      {ToolType::flat, {}, "2f6e2569489a8057d5d2"},
      {ToolType::flat, {.preferredDiameter = 6.33}, "031397c051ddbe915f56"},
      {ToolType::flat, {.preferredDiameter = 6.2}, "2f6e2569489a8057d5d2"},
      {ToolType::flat, {.preferredDiameter = nan}, "2f6e2569489a8057d5d2"},
      {ToolType::vBit, {}, "b8bab7d606d66c140313"},
      {ToolType::chamfer, {}, "f460dd5b4201f30fd081"},
      {ToolType::ballNose, {.maxDiameter = 3}, "78de4c3b25ac9581c7ea"},
      {ToolType::ballNose, {.maxDiameter = nan, .preferredDiameter = nan}, "78de4c3b25ac9581c7ea"},
      {ToolType::taperedBallNose, {.preferredDiameter = 0.5, .preferredShank = 3}, "2c2e40f7a3dd31b8c541"},
      {ToolType::bullNose, {}, "generic-bull-nose-6.35"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(ToolCatalog::defaultPresetForType(row.type, row.hint).id(), row.id);
  }
}

// The template has no materials, so these rates are fallbacks and not cutting data. The name is
// compared exactly, including the two spaces after Generic.
TEST(CatalogDefaults, BullNoseTemplateWithoutCurrentTool) {
  const Tool tool = ToolCatalog::defaultToolForType(ToolType::bullNose, std::nullopt);
  EXPECT_EQ(tool.name, "Generic  · Ø6.35 mm bull nose (R0.5 mm)");
  EXPECT_EQ(tool.toolType, ToolType::bullNose);
  EXPECT_EQ(tool.cornerRadius, 0.5);
  EXPECT_EQ(tool.feedRate, 1500);
  EXPECT_EQ(tool.plungeRate, 500);
  EXPECT_EQ(tool.spindleSpeed, 18000);
}

TEST(CatalogDefaults, BallNoseRunsAtItsFirstMaterialWhenNoneIsWood) {
  const Tool tool = ToolCatalog::defaultToolForType(ToolType::ballNose, std::nullopt);
  EXPECT_EQ(tool.spindleSpeed, 12000);
  EXPECT_EQ(tool.feedRate, 889);
  EXPECT_EQ(tool.plungeRate, 304.8);
  // A ball tip steps over a tenth of its diameter, here 0.1 × 6.35.
  EXPECT_EQ(tool.stepover, 0.635);
}

// The label gives the 0.5 mm tip, but the tool's diameter is the 6 mm shank. The tip survives only
// as the corner radius, 0.5 / 2 = 0.25, and the stepover follows the tip as well: 0.1 × 0.5 =
// 0.05.
TEST(CatalogDefaults, TaperedBallNoseCutsWithItsShankAndTip) {
  const Tool tool = ToolCatalog::defaultToolForType(ToolType::taperedBallNose, std::nullopt);
  EXPECT_EQ(tool.name, "SpeTool W01505 · Ø0.5 mm tapered");
  EXPECT_EQ(tool.diameter, 6.0);
  EXPECT_EQ(tool.maxCutDiameter, 6.0);
  EXPECT_EQ(tool.cornerRadius, 0.25);
  EXPECT_EQ(tool.angle, 5.2);
  EXPECT_EQ(tool.stepover, 0.05);
  EXPECT_EQ(tool.feedRate, 640.08);  // the wood material, not the first one
}

}  // namespace
}  // namespace carvolane::app
