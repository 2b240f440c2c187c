// The relief functions through the call interface: arguments decoded, the
// value or the sentence encoded, as the application receives them.

#include <gtest/gtest.h>

#include <png.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api/call_handler.hpp"
#include "cam/relief/schema.hpp"
#include "relief_calls.hpp"

namespace carvolane::api {
namespace {

using namespace testing_support;

// The schemas call takes no arguments, hence the empty byte list. The order matters as well as the
// number: scallop comes first and the image relief last.
TEST(ReliefFunctions, SchemasGiveTwentyWithTheirControlCounts) {
  const auto schemas = value_of<std::vector<ReliefTextureSchema>>(call(kSchemas, {}));
  ASSERT_EQ(schemas.size(), 20u);
  // The lookup below uses `at`, which throws for a texture without an entry, so a new texture
  // needs a row here as well as a higher total above.
  const std::map<std::string, std::size_t> counts = {
      {"scallop", 8}, {"seafoam", 8}, {"drape", 8},   {"current", 8},   {"flutes", 6},
      {"waves", 8},   {"rings", 5},   {"dunes", 8},   {"petals", 8},    {"ribbons", 8},
      {"ripples", 9}, {"chladni", 8}, {"dimples", 8}, {"pebbles", 8},   {"undulating", 9},
      {"rope", 8},    {"scales", 8},  {"chevron", 9}, {"guilloche", 9}, {"heightmap", 4}};
  for (const ReliefTextureSchema& s : schemas) EXPECT_EQ(s.controls.size(), counts.at(s.texture)) << s.texture;
  EXPECT_EQ(schemas.front().texture, "scallop");
  EXPECT_EQ(schemas.back().texture, "heightmap");
}

TEST(ReliefFunctions, DefaultDefinitionTextOrSentence) {
  EXPECT_EQ(value_of<std::string>(call(kDefaultDefinition, wire::encode_to_bytes(std::string("scallop")))),
            *relief_default_definition("scallop"));
  // A height map has no default text, since it cannot exist without an image, so the same call
  // answers with an error. The loops over the textures below skip it for this reason.
  EXPECT_EQ(error_of(call(kDefaultDefinition, wire::encode_to_bytes(std::string("heightmap")))),
            "Heightmap reliefs are created by importing an image");
}

// Every texture's default previews through the interface; the grid has the
// size its panel asks for and stays within the depth.
TEST(ReliefFunctions, EveryTextureDefaultPreviews) {
  for (const ReliefTextureSchema& schema : relief_texture_schemas()) {
    if (schema.texture == "heightmap") continue;
    SCOPED_TRACE(schema.texture);
    const std::string definition =
        value_of<std::string>(call(kDefaultDefinition, wire::encode_to_bytes(schema.texture)));
    const auto preview = value_of<ReliefPreview>(call(kPreview, wire::encode_to_bytes(definition)));
    const std::uint32_t side = schema.texture == "scallop" ? 241 : 101;
    EXPECT_EQ(preview.columns, side);
    EXPECT_EQ(preview.rows, side);
    ASSERT_EQ(preview.heights.size(), std::size_t{side} * side);
    // The depth control is found by position, the third in each texture's list, so reordering a
    // schema's controls would make this compare against another control's default.
    const double depth = schema.controls.at(2).defaultValue;
    // Heights are measured down from the panel's top at 0, so the search for the lowest starts
    // there. For the scallop, 3 mm deep, the result must be at least -3 and below -1.5.
    double lowest = 0;
    for (const double z : preview.heights) {
      ASSERT_LE(z, 0);
      lowest = std::min(lowest, z);
    }
    EXPECT_GE(lowest, -depth);
    EXPECT_LT(lowest, -0.5 * depth) << "the texture is carved";
  }
}

TEST(ReliefFunctions, PreviewSentences) {
  EXPECT_EQ(error_of(call(kPreview, wire::encode_to_bytes(std::string("{}")))),
            "Invalid relief: missing field `version` at line 1 column 2");
  std::string definition = *relief_default_definition("waves");
  // The 11 is the length of the replaced text, `"depth":2.0`. If the default depth of the waves
  // changes, `find` returns `npos` and `replace` throws instead of testing the wrong text. The new
  // 0.05 lies just under the lower limit of 0.1.
  definition.replace(definition.find("\"depth\":2.0"), 11, "\"depth\":0.05");
  EXPECT_EQ(error_of(call(kPreview, wire::encode_to_bytes(definition))), "Relief depth must be between 0.1 and 50");
}

// Joins the encoded definition and the encoded tool in argument order, with nothing added between
// them.
std::vector<std::uint8_t> reach_arguments(const std::string& definition, const Tool& tool) {
  std::vector<std::uint8_t> args = wire::encode_to_bytes(definition);
  const std::vector<std::uint8_t> tool_bytes = wire::encode_to_bytes(tool);
  args.insert(args.end(), tool_bytes.begin(), tool_bytes.end());
  return args;
}

Tool six_mm_ball() {
  Tool tool;
  tool.name = "6 mm ball";
  tool.toolType = ToolType::ballNose;
  tool.diameter = 6;
  tool.fluteLength = 25;
  return tool;
}

// Checks a reach against the preview of the same definition, sample by sample, so both must share
// one grid. A failed ASSERT here leaves only this helper; the calling test goes on.
void expect_sound_reach(const ReliefReach& reach, const ReliefPreview& preview, const Tool& tool) {
  EXPECT_EQ(reach.columns, preview.columns);
  EXPECT_EQ(reach.rows, preview.rows);
  ASSERT_EQ(reach.stockLeft.size(), preview.heights.size());
  EXPECT_EQ(reach.stockLeftThreshold, 0.1);
  EXPECT_EQ(reach.tool, tool);
  // Heights are zero or negative, so the negated height is the depth carved at that sample: where
  // the relief lies at -2, between 0 and 2 mm may be left. The 1e-12 absorbs rounding.
  for (std::size_t k = 0; k < preview.heights.size(); ++k) {
    ASSERT_GE(reach.stockLeft[k], 0);
    // Never more than the whole carved depth there.
    ASSERT_LE(reach.stockLeft[k], -preview.heights[k] + 1e-12);
  }
  // Compared without a tolerance, because the maximum has to be one of the listed values and not a
  // separately computed one.
  EXPECT_EQ(reach.maximumStockLeft, *std::max_element(reach.stockLeft.begin(), reach.stockLeft.end()));
}

TEST(ReliefFunctions, ReachOfEveryTextureDefault) {
  for (const ReliefTextureSchema& schema : relief_texture_schemas()) {
    if (schema.texture == "heightmap") continue;
    SCOPED_TRACE(schema.texture);
    const std::string definition = *relief_default_definition(schema.texture);
    const auto reach = value_of<ReliefReach>(call(kReach, reach_arguments(definition, six_mm_ball())));
    // One spacing is expected for all these textures with this ball, although the scallop's
    // preview has 241 samples a side and the others' 101.
    EXPECT_EQ(reach.sampleSpacing, 0.9375);
    expect_sound_reach(reach, value_of<ReliefPreview>(call(kPreview, wire::encode_to_bytes(definition))),
                       six_mm_ball());
  }
}

// A real image definition: a 16 x 16 grey PNG whose dark diagonal line is
// narrower than the ball.
TEST(ReliefFunctions, ReachOfAnImageRelief) {
  std::vector<std::uint8_t> pixels(std::size_t{16} * 16, 255);
  // Row i starts at i * 16, so adding i again blackens one pixel in each row, at 0, 17, 34 and on
  // to 255.
  for (int i = 0; i < 16; ++i) pixels[i * 16 + i] = 0;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 16;
  image.format = PNG_FORMAT_GRAY;
  // The image is written in two steps: the first call only finds the size needed, the second fills
  // the buffer and sets `size` to the bytes written, to which the vector is then cut.
  png_alloc_size_t size = 0;
  ASSERT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
  std::vector<std::uint8_t> png(size);
  ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));
  png.resize(size);
  std::string encoded(sodium_base64_encoded_len(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), png.data(), png.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL, which must go before the text is placed inside
  // the JSON string.
  encoded.pop_back();

  // Sixteen pixels over 80 mm make each about 5 mm wide, less than the 6 mm ball, and the relief
  // is 3 mm deep.
  const std::string definition =
      R"({"version":1,"pattern":"heightmap","width":80.0,"height":80.0,"depth":3.0,"scale":30.0,)"
      R"("distortion":0.0,"direction":0.0,"seed":1,"border":0.0,"resolution":0.5,"strategy":"parallel",)"
      R"("cross_finish":false,"parameters":{},"heightmap":{"png":")" +
      encoded +
      R"(","name":"line","columns":16,"rows":16,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,)"
      R"("lock_aspect":false}})";
  const auto reach = value_of<ReliefReach>(call(kReach, reach_arguments(definition, six_mm_ball())));
  expect_sound_reach(reach, value_of<ReliefPreview>(call(kPreview, wire::encode_to_bytes(definition))), six_mm_ball());
  // Here the spacing equals the definition's own resolution, finer than the 0.9375 of the texture
  // defaults with the same ball.
  EXPECT_EQ(reach.sampleSpacing, 0.5);
  EXPECT_GT(reach.maximumStockLeft, 1) << "the line is too narrow for the ball";
}

TEST(ReliefFunctions, ReachSentences) {
  EXPECT_EQ(error_of(call(kReach, reach_arguments("{}", six_mm_ball()))),
            "Invalid relief: missing field `version` at line 1 column 2");
  Tool flat = six_mm_ball();
  flat.toolType = ToolType::flat;
  EXPECT_EQ(error_of(call(kReach, reach_arguments(*relief_default_definition("rope"), flat))),
            "Select a Ball Nose or Tapered Ball Nose finishing cutter in the project.");
}

// A 150 mm scallop, 3 mm deep, finished with a 6 mm ball at 0.5 mm passes; a
// 6 mm flat roughs it.
std::string scallop_with_finishing() {
  std::string definition = *relief_default_definition("scallop");
  // Inserted just before the closing brace; the leading comma continues the object, so the default
  // text must end in that brace with nothing after it.
  definition.insert(definition.size() - 1,
                    R"(,"finishing":{"diameter":6.0,"taper_angle":0.0,"tip_radius":0.0,"flute_length":20.0,)"
                    R"("feed_rate":1500.0,"plunge_rate":500.0,"spindle_speed":18000.0,"spindle_delay":0.0,)"
                    R"("stepover":0.5,"pass_depth":0.5,"angle":0.0,"allowance":0.0})");
  return definition;
}

GeneratorSettings six_mm_flat_settings() {
  GeneratorSettings s = testing_support::six_mm_cutter_settings(ToolType::flat, "6 mm flat");
  s.maxDepthPerPass = 5;
  s.pocketStepover = 1;
  return s;
}

// The three arguments are written in the order definition, settings, quality. Taking the bytes
// uses up the writer, hence the move.
std::vector<std::uint8_t> recommend_arguments(const std::string& definition, const GeneratorSettings& settings,
                                              const std::string& quality) {
  wire::WireWriter w;
  wire::encode(w, definition);
  wire::encode(w, settings);
  wire::encode(w, quality);
  return std::move(w).take();
}

TEST(ReliefFunctions, RecommendationOfASixMillimetreBallFinisher) {
  const auto r = value_of<ReliefRecommendation>(
      call(kRecommend, recommend_arguments(scallop_with_finishing(), six_mm_flat_settings(), "balanced")));
  // The chord of a 3 mm radius at a 0.02 mm cusp: 2 * sqrt(2 * 3 * 0.02 - 0.02 * 0.02) is about
  // 0.6917, within the tolerance.
  EXPECT_NEAR(r.finishingStepover, 0.6916, 1e-4);
  EXPECT_NEAR(r.scallopEstimate, 0.02, 1e-12);
  EXPECT_EQ(r.roughingStepover, std::min(0.375 * 6, 10.0));
  // The settings allow 5 mm a pass, but 3 is expected, the full depth of this relief.
  EXPECT_EQ(r.roughingPassDepth, 3);
  EXPECT_EQ(r.finishingPassDepth, 0.5);
  // The smallest of 0.6, 0.3, 3 and 0.5 is 0.3. It is written as the product because 0.1 * 3
  // differs from the literal 0.3 in its last bit and the comparison is exact.
  EXPECT_EQ(r.finishingAllowance, std::min({0.2 * 3, 0.1 * 3, 3.0, 0.5}));
}

// The definition is read and checked first, then the recommendation's own
// checks run in their order.
TEST(ReliefFunctions, RecommendationSentencesInTheirOrder) {
  std::string shallow = scallop_with_finishing();
  shallow.replace(shallow.find("\"depth\":3.0"), 11, "\"depth\":0.05");
  GeneratorSettings vbit = six_mm_flat_settings();
  vbit.tool.toolType = ToolType::vBit;
  // The first four rows each carry a second fault that a later check would report, so a changed
  // order shows as a different sentence. Quality names are case sensitive: "Balanced" is refused
  // where "balanced" is accepted. The last row leaves the V-bit as its only fault.
  const struct {
    const char* name;
    std::string definition;
    GeneratorSettings settings;
    const char* quality;
    const char* message;
  } cases[] = {
      {"unreadable before the quality", "{}", six_mm_flat_settings(), "Balanced",
       "Invalid relief: missing field `version` at line 1 column 2"},
      {"out of range before the quality", shallow, six_mm_flat_settings(), "Balanced",
       "Relief depth must be between 0.1 and 50"},
      {"quality", scallop_with_finishing(), six_mm_flat_settings(), "Balanced",
       "Choose Fast, Balanced, or Fine quality."},
      {"no finishing tool", *relief_default_definition("scallop"), vbit, "fine",
       "Enable a separate finishing tool and enter both cutters first."},
      {"V-bit rougher", scallop_with_finishing(), vbit, "fast",
       "Recommendations require a ball nose or flat endmill roughing cutter."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(call(kRecommend, recommend_arguments(c.definition, c.settings, c.quality))), c.message);
  }
}

}  // namespace
}  // namespace carvolane::api
