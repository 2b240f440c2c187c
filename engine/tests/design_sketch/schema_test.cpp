/*
 * Walks the schema table for ordering, bounds and size, then feeds single components to
 * resolve_component_parameters and compares either the resolved values or the exact error text.
 * The table test proves that defaults alone resolve for each kind, so the rows of Resolution need
 * to give only the parameters they are about. Nothing is shared between tests, since each builds
 * its own component.
 */
#include "design/sketch_design/schema.hpp"

#include <gtest/gtest.h>

namespace carvolane::sketch {
namespace {

TEST(SketchSchema, ThirteenKindsOfOneHundredTwentyEntriesWithValidDefaults) {
  std::size_t entries = 0;
  for (const KindSchema& k : component_schema()) {
    entries += k.parameters.size();
    for (std::size_t i = 0; i < k.parameters.size(); ++i) {
      const ParameterSpec& p = k.parameters[i];
      // Strictly less, so a duplicate key within one kind fails as well as a misplaced one.
      if (i > 0) {
        EXPECT_LT(k.parameters[i - 1].key, p.key) << k.kind;
      }
      EXPECT_LE(p.minimum, p.fallback) << k.kind << " " << p.key;
      EXPECT_LE(p.fallback, p.maximum) << k.kind << " " << p.key;
    }
    // Every kind resolves with its defaults alone.
    const Component c{"a", "L", std::string(k.kind), {}, {}};
    EXPECT_TRUE(resolve_component_parameters(c)) << k.kind;
  }
  // Both totals are pinned, so adding or removing a kind or a parameter has to be matched here.
  EXPECT_EQ(component_schema().size(), 13u);
  EXPECT_EQ(entries, 120u);
}

struct ResolutionRow {
  const char* name;
  std::string kind;
  std::map<std::string, double> given;
  std::string error;  // empty: resolves
};

class Resolution : public ::testing::TestWithParam<ResolutionRow> {};

TEST_P(Resolution, ChecksKeysInByteOrder) {
  const ResolutionRow& row = GetParam();
  // The label "Rosette" is what the expected texts quote, as in "Invalid Rosette: count.", while
  // the id "a" does not appear in them.
  const Result<ResolvedParameters> r = resolve_component_parameters({"a", "Rosette", row.kind, row.given, {}});
  if (row.error.empty()) {
    ASSERT_TRUE(r) << r.error();
    // Only the given keys are compared; defaults filled in for the others are not looked at here.
    for (const auto& [key, value] : row.given) EXPECT_EQ(sketch_parameter(*r, key), value);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), row.error);
  }
}

// With count 2 and the unknown key x both at fault, the error names count, because "count" sorts
// before "x". The rotation rows show that both ends, -180 and 180, are allowed and 180.5 is not.
INSTANTIATE_TEST_SUITE_P(
    SketchSchema, Resolution,
    ::testing::Values(ResolutionRow{"capital_kind", "Radial", {}, "Unsupported pattern family."},
                      ResolutionRow{"unknown_key", "radial", {{"petals", 12}}, "Unknown pattern parameter."},
                      ResolutionRow{"key_of_another_kind", "radial", {{"points", 5}}, "Unknown pattern parameter."},
                      ResolutionRow{"count_12_5", "radial", {{"count", 12.5}}, "Invalid Rosette: count."},
                      ResolutionRow{"count_12", "radial", {{"count", 12.0}}, ""},
                      ResolutionRow{
                          "count_first_in_byte_order", "radial", {{"count", 2}, {"x", 5}}, "Invalid Rosette: count."},
                      ResolutionRow{"mirror_half", "star", {{"mirror", 0.5}}, "Invalid Rosette: mirror."},
                      ResolutionRow{"mirror_one", "star", {{"mirror", 1}}, ""},
                      ResolutionRow{"rotation_bounds", "star", {{"rotation", -180}, {"scale", 2}}, ""},
                      ResolutionRow{"rotation_180", "star", {{"rotation", 180}}, ""},
                      ResolutionRow{"rotation_180_5", "star", {{"rotation", 180.5}}, "Invalid Rosette: rotation."},
                      ResolutionRow{"spread_30", "palmette", {{"spread", 30}}, "Invalid Rosette: spread."},
                      ResolutionRow{"radius_0", "border", {{"radius", 0}}, ""},
                      ResolutionRow{"size_0_004", "border", {{"size", 0.004}}, "Invalid Rosette: size."},
                      ResolutionRow{"style_2", "kumiko", {{"style", 2}}, ""},
                      ResolutionRow{"style_3", "kumiko", {{"style", 3}}, "Invalid Rosette: style."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SketchSchema, AccentDefaultsArePlacementOnly) {
  const Result<ResolvedParameters> r = resolve_component_parameters({"a", "A", "accent", {}, {}});
  ASSERT_TRUE(r);
  // The whole map is compared, so a sixth parameter on accent would fail this too.
  EXPECT_EQ(*r, (ResolvedParameters{{"mirror", 0}, {"rotation", 0}, {"scale", 1}, {"x", 0.5}, {"y", 0.5}}));
}

}  // namespace
}  // namespace carvolane::sketch
