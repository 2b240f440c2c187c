// The relief functions through the call interface: arguments decoded, the
// value or the sentence encoded, as the application receives them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "api/call_handler.hpp"
#include "cam/relief/schema.hpp"

namespace carvolane::api {
namespace {

Reply call(std::int32_t id, const std::vector<std::uint8_t>& args) {
  auto* data = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(args.size(), 1)));
  if (!args.empty()) std::memcpy(data, args.data(), args.size());
  const auto size = static_cast<std::int32_t>(args.size());
  return call_sync(find_function(id), id, ArgumentBuffer{data, size, size});
}

template <class T>
T value_of(const Reply& reply) {
  EXPECT_EQ(reply.bytes.at(0), 0) << "not a success reply";
  return wire::decode_exact<T>(reply.bytes.data() + 1, reply.bytes.size() - 1);
}

std::string error_of(const Reply& reply) {
  EXPECT_EQ(reply.bytes.at(0), 1) << "not an error reply";
  return wire::decode_exact<std::string>(reply.bytes.data() + 1, reply.bytes.size() - 1);
}

constexpr std::int32_t kPreview = 43;
constexpr std::int32_t kDefaultDefinition = 45;
constexpr std::int32_t kSchemas = 46;

TEST(ReliefFunctions, SchemasGiveTwentyWithTheirControlCounts) {
  const auto schemas = value_of<std::vector<ReliefTextureSchema>>(call(kSchemas, {}));
  ASSERT_EQ(schemas.size(), 20u);
  const std::map<std::string, std::size_t> counts = {
      {"scallop", 8},  {"seafoam", 8}, {"drape", 8},     {"current", 8},    {"flutes", 6},
      {"waves", 8},    {"rings", 5},   {"dunes", 8},     {"petals", 8},     {"ribbons", 8},
      {"ripples", 9},  {"chladni", 8}, {"dimples", 8},   {"pebbles", 8},    {"undulating", 9},
      {"rope", 8},     {"scales", 8},  {"chevron", 9},   {"guilloche", 9},  {"heightmap", 4}};
  for (const ReliefTextureSchema& s : schemas) EXPECT_EQ(s.controls.size(), counts.at(s.texture)) << s.texture;
  EXPECT_EQ(schemas.front().texture, "scallop");
  EXPECT_EQ(schemas.back().texture, "heightmap");
}

TEST(ReliefFunctions, DefaultDefinitionTextOrSentence) {
  EXPECT_EQ(value_of<std::string>(call(kDefaultDefinition, wire::encode_to_bytes(std::string("scallop")))),
            *relief_default_definition("scallop"));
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
    const double depth = schema.controls.at(2).defaultValue;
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
  definition.replace(definition.find("\"depth\":2.0"), 11, "\"depth\":0.05");
  EXPECT_EQ(error_of(call(kPreview, wire::encode_to_bytes(definition))), "Relief depth must be between 0.1 and 50");
}

}  // namespace
}  // namespace carvolane::api
