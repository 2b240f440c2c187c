// The control vocabulary the relief inspector is built from, and the default
// definitions that start a new texture.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cam/relief/heightmap.hpp"
#include "cam/relief/schema.hpp"

namespace carvolane {
namespace {

// Linear search that returns a reference into schema.controls, so the schema must outlive the
// result. A missing key throws, which gtest reports as a failure of the calling test with the key
// and texture in the message.
const ReliefControl& control(const ReliefTextureSchema& schema, std::string_view key) {
  for (const ReliefControl& c : schema.controls) {
    if (c.key == key) return c;
  }
  throw std::runtime_error("no control " + std::string(key) + " in " + schema.texture);
}

// Matches on the exact texture name. The reference points into the vector passed in, so callers
// keep that vector in a local; a temporary would leave the reference dangling once the full
// expression ends.
const ReliefTextureSchema& schema_of(const std::vector<ReliefTextureSchema>& all, std::string_view texture) {
  for (const ReliefTextureSchema& s : all) {
    if (s.texture == texture) return s;
  }
  throw std::runtime_error("no schema " + std::string(texture));
}

TEST(ReliefSchemas, TwentyInIndexOrderWithHeightmapLastAndEveryKeyRegistered) {
  const auto schemas = relief_texture_schemas();
  ASSERT_EQ(schemas.size(), 20u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < schemas.size(); ++i) {
    // The name table starts with heightmap while the schemas end with it, so the positions are
    // shifted by one: schema 0 pairs with name 1, schema 18 with name 19, and schema 19 wraps
    // round to name 0.
    const std::size_t pattern = i + 1 == schemas.size() ? 0 : i + 1;
    EXPECT_EQ(schemas[i].texture, relief_pattern_names()[pattern]);
    seen.insert(schemas[i].texture);
    const std::vector<std::string_view> start = {"width", "height", "depth"};
    // at() makes a schema with fewer than three controls throw here instead of reading past its
    // end.
    for (std::size_t k = 0; k < start.size(); ++k) EXPECT_EQ(schemas[i].controls.at(k).key, start[k]);
    for (const ReliefControl& c : schemas[i].controls) {
      // Controls with another target edit a field of the definition itself and need no registry
      // entry; "scale", for one, is expected to be absent from the registry.
      if (c.target == ReliefControlTarget::parameter) {
        EXPECT_NE(relief_control_registry(c.key), nullptr) << c.key;
      }
    }
  }
  // The loop compares names position by position, which a name repeated in both tables would pass.
  // Twenty distinct names rule that out.
  EXPECT_EQ(seen.size(), 20u);
  // A second call must build an equal list, so the result cannot depend on how often it is asked
  // for.
  EXPECT_EQ(schemas, relief_texture_schemas());
}

TEST(ReliefSchemas, ControlCountsAndOrder) {
  const auto schemas = relief_texture_schemas();
  // Order counts as well as content. Border is not reliably last: ripples and guilloche put
  // direction after it, and undulating puts profile there.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"heightmap", {"width", "height", "depth", "border"}},
      {"rings", {"width", "height", "depth", "scale", "border"}},
      {"flutes", {"width", "height", "depth", "scale", "direction", "border"}},
      {"scallop", {"width", "height", "depth", "scale", "distortion", "direction", "seed", "border"}},
      {"pebbles", {"width", "height", "depth", "scale", "distortion", "direction", "seed", "border"}},
      {"ripples", {"width", "height", "depth", "scale", "drops", "decay", "seed", "border", "direction"}},
      {"chladni", {"width", "height", "depth", "scale", "mode_n", "mode_m", "direction", "border"}},
      {"undulating", {"width", "height", "depth", "scale", "direction", "wave_amplitude", "seed", "border", "profile"}},
      {"rope", {"width", "height", "depth", "scale", "direction", "twist", "seed", "border"}},
      {"scales", {"width", "height", "depth", "scale", "tilt", "row_offset", "direction", "border"}},
      {"chevron", {"width", "height", "depth", "scale", "aspect", "twist", "chevron_angle", "direction", "border"}},
      {"guilloche", {"width", "height", "depth", "scale", "lobes", "wave_amplitude", "seed", "border", "direction"}},
  };
  for (const auto& [texture, keys] : expected) {
    const ReliefTextureSchema& s = schema_of(schemas, texture);
    std::vector<std::string> got;
    for (const ReliefControl& c : s.controls) got.push_back(c.key);
    EXPECT_EQ(got, keys) << texture;
  }
}

TEST(ReliefSchemas, PatternDependentLabelsDefaultsAndUnits) {
  const auto schemas = relief_texture_schemas();
  // One key can mean different things per texture, hence rows by pair: twist is "Twist Pitch" on
  // rope but "Tile Twist" on chevron, with the same default of 0.5.
  struct Row {
    const char* texture;
    const char* key;
    const char* label;
    double default_value;
  };
  const Row rows[] = {
      {"heightmap", "depth", "Relief Depth", 3},
      {"heightmap", "border", "Edge Fade", 0},
      {"guilloche", "depth", "Relief Depth", 1},
      {"scallop", "depth", "Relief Depth", 3},
      {"waves", "depth", "Relief Depth", 2},
      {"pebbles", "scale", "Cell Size", 45},
      {"pebbles", "distortion", "Cell Jitter", 0.65},
      {"dimples", "scale", "Cell Size", 30},
      {"scallop", "distortion", "Irregularity / Flow", 0.65},
      {"ripples", "scale", "Wavelength", 30},
      {"guilloche", "scale", "Ring Spacing", 30},
      {"rope", "twist", "Twist Pitch", 0.5},
      {"chevron", "twist", "Tile Twist", 0.5},
      {"undulating", "wave_amplitude", "Wave Amplitude / Pitch", 0.3},
      {"guilloche", "wave_amplitude", "Interlace Amount", 0.3},
      {"scales", "border", "Edge Fade", 8},
  };
  for (const Row& row : rows) {
    const ReliefControl& c = control(schema_of(schemas, row.texture), row.key);
    EXPECT_EQ(c.label, row.label) << row.texture << " " << row.key;
    // Exact comparison of doubles holds as long as a default is the same decimal as the row, not
    // the rounded outcome of a calculation.
    EXPECT_EQ(c.defaultValue, row.default_value) << row.texture << " " << row.key;
  }

  const ReliefControl& direction = control(schema_of(schemas, "waves"), "direction");
  EXPECT_EQ(direction.min, -360);
  EXPECT_EQ(direction.max, 360);
  // The two bytes are the degree sign in UTF-8, escaped so that the encoding of the source file
  // does not matter.
  EXPECT_EQ(direction.unit, std::optional<std::string>("\xC2\xB0"));
  const ReliefControl& seed = control(schema_of(schemas, "waves"), "seed");
  EXPECT_TRUE(seed.integer);
  EXPECT_EQ(seed.min, 0);
  EXPECT_EQ(seed.max, 1000000);
  EXPECT_EQ(seed.defaultValue, 1);
  EXPECT_EQ(seed.unit, std::nullopt);

  const ReliefControl& mode = control(schema_of(schemas, "chladni"), "mode_n");
  EXPECT_FALSE(mode.integer);
  EXPECT_EQ(mode.step, 0.1);

  // Initialised by position, so reordering the fields of ReliefControl changes what these numbers
  // mean. The comparison below covers the whole control, including its two named choices.
  const ReliefControl expected_profile{"profile", "Flute Profile", ReliefControlTarget::parameter, 0, 1, 1, 0,
                                       true,      std::nullopt,    {{0, "Concave"}, {1, "Convex"}}};
  EXPECT_EQ(control(schema_of(schemas, "undulating"), "profile"), expected_profile);
  EXPECT_EQ(control(schema_of(schemas, "chevron"), "chevron_angle").unit, std::optional<std::string>("\xC2\xB0"));
}

TEST(ReliefSchemas, RegistryIsExactAndHoldsNoDefinitionKeys) {
  EXPECT_NE(relief_control_registry("drops"), nullptr);
  EXPECT_EQ(relief_control_registry("Drops"), nullptr);
  // Being a control key is not enough: scale is shown in schemas but is a field of the definition,
  // so the lookup gives null.
  EXPECT_EQ(relief_control_registry("scale"), nullptr);
  EXPECT_EQ(relief_control_registry(""), nullptr);
  // petals is a pattern name, not a parameter. Asking for the default of an unknown parameter
  // throws, whereas the registry lookup answers null.
  EXPECT_THROW(relief_parameter_default("petals"), InvariantError);
}

TEST(ReliefDefaults, ScallopTextByteForByte) {
  const Result<std::string> text = relief_default_definition("scallop");
  ASSERT_TRUE(text.ok()) << text.error();
  // The adjacent raw strings join without a line break. The text fixes key order and number form:
  // lengths keep their ".0" while version and seed are plain integers, and no heightmap or
  // finishing key is written.
  EXPECT_EQ(*text, R"({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,)"
                   R"("distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel",)"
                   R"("cross_finish":false,"parameters":{}})");
}

TEST(ReliefDefaults, RefusedNames) {
  EXPECT_EQ(relief_default_definition("heightmap").error(), "Heightmap reliefs are created by importing an image");
  // Names are case-sensitive. The message carries no line and column, unlike the same complaint
  // from the JSON reader.
  EXPECT_EQ(relief_default_definition("Rope").error(),
            "unknown variant `Rope`, expected one of `heightmap`, `scallop`, `seafoam`, `drape`, `current`, "
            "`flutes`, `waves`, `rings`, `dunes`, `petals`, `ribbons`, `ripples`, `chladni`, `dimples`, "
            "`pebbles`, `undulating`, `rope`, `scales`, `chevron`, `guilloche`");
  EXPECT_FALSE(relief_default_definition("").ok());
}

// Every texture's starting definition reads back and passes every check, with
// the depth and scale its schema shows.
TEST(ReliefDefaults, EveryTextureParsesAndAgreesWithItsSchema) {
  for (const ReliefTextureSchema& schema : relief_texture_schemas()) {
    // Heightmap has no default definition, and its schema has no scale control, so the lookup of
    // "scale" below would throw for it.
    if (schema.texture == "heightmap") continue;
    SCOPED_TRACE(schema.texture);
    const Result<std::string> text = relief_default_definition(schema.texture);
    ASSERT_TRUE(text.ok());
    const Result<ReliefSpec> spec = parse_relief_definition(*text);
    ASSERT_TRUE(spec.ok()) << spec.error();
    EXPECT_EQ(relief_pattern_name(spec->pattern), schema.texture);
    EXPECT_EQ(spec->depth, control(schema, "depth").defaultValue);
    EXPECT_EQ(spec->scale, control(schema, "scale").defaultValue);
  }
  // The loop compares two sources with each other and would still pass if both moved together;
  // these literals pin the actual numbers.
  EXPECT_EQ(parse_relief_definition(*relief_default_definition("rope"))->scale, 45.0);
  EXPECT_EQ(parse_relief_definition(*relief_default_definition("rope"))->depth, 2.0);
  EXPECT_EQ(parse_relief_definition(*relief_default_definition("guilloche"))->depth, 1.0);
}

}  // namespace
}  // namespace carvolane
