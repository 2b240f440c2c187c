// What the application adds over the engine's records: copies, text forms
// and hashes that agree with ==.
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "bindings/value_ops.hpp"

namespace carvolane::app {
namespace {

TEST(MoveText, ShowsEveryNumberAsARealAndBothFlags) {
  // The whole numbers 1, 2 and 1200 must gain a ".0", and a false flag is still written out.
  EXPECT_EQ(toText(Move::linear(1, 2, -0.5, 1200, false, true)),
            "Move.linear(x: 1.0, y: 2.0, z: -0.5, feed: 1200.0, isTab: false, isLead: true)");
  EXPECT_EQ(toText(Move::rapid(0.25, -3)), "Move.rapid(x: 0.25, y: -3.0)");
}

TEST(EnumText, IsTheTypeNameAPointAndTheValueName) {
  EXPECT_EQ(toText(ToolType::ballNose), "ToolType.ballNose");
  EXPECT_EQ(toText(CoolantType::none), "CoolantType.none");
  EXPECT_EQ(toText(SettingParam::maxCutDiameter), "SettingParam.maxCutDiameter");
  // No enumerator name is expected for 3, so the text falls back to the bare number.
  EXPECT_EQ(toText(static_cast<CoolantType>(3)), "CoolantType.3");
}

TEST(SettingsCopy, ClearingTheSelectionWinsOverAGivenList) {
  GeneratorSettings s;
  s.selectedPocketIndices = std::vector<std::uint32_t>{1, 2};
  // An omitted list means "keep", so emptying the selection needs its own flag. With both given,
  // the result must be empty and not {4}.
  const GeneratorSettings cleared =
      copyWith(s, {.selectedPocketIndices = std::vector<std::uint32_t>{4}, .clearSelectedPocketIndices = true});
  EXPECT_FALSE(cleared.selectedPocketIndices.has_value());
  EXPECT_EQ(copyWith(s, {.selectedPocketIndices = std::vector<std::uint32_t>{4}}).selectedPocketIndices,
            (std::vector<std::uint32_t>{4}));
  // An empty set of changes must give back an equal record, the selection {1, 2} included.
  EXPECT_EQ(copyWith(s, {}), s);
}

TEST(SettingsCopy, KeepsTheTwoFieldsItDoesNotOfferAndChangesOnlyWhatIsGiven) {
  GeneratorSettings s;
  // copyWith takes no value for these two, so they must be carried over from the source; building
  // the copy from defaults plus the given changes could lose them.
  s.pocketStockAllowance = 0.3;
  s.pocketFinishPass = true;
  const GeneratorSettings c = copyWith(s, {.engraveDepth = 4.5, .coolant = CoolantType::mist});
  EXPECT_EQ(c.engraveDepth, 4.5);
  EXPECT_EQ(c.coolant, CoolantType::mist);
  EXPECT_EQ(c.pocketStockAllowance, 0.3);
  EXPECT_TRUE(c.pocketFinishPass);
  // Compared with the source and not with a literal, so a new default does not break the test.
  EXPECT_EQ(c.maxDepthPerPass, s.maxDepthPerPass);
}

TEST(ToolCopy, AnOmittedOptionalKeepsItsValueAndNameAndKindStay) {
  Tool t{"V 60", ToolType::vBit, 6.35, 1, 800, 300, 60.0};
  // The angle is left out here, which must keep the 60.0 and not reset the optional to empty.
  const Tool c = copyWith(t, {.diameter = 3.175});
  EXPECT_EQ(c.angle, 60.0);
  EXPECT_EQ(c.diameter, 3.175);
  EXPECT_EQ(c.name, "V 60");
  EXPECT_EQ(c.toolType, ToolType::vBit);
  EXPECT_EQ(copyWith(t, {.angle = 90.0}).angle, 90.0);
}

TEST(MaterialCopy, ChangesTheGivenExtentsAndKeepsTheName) {
  const Material m = copyWith(Material{"Oak", 300, 200, 18, 5}, {.thickness = 12});
  // Comparing whole records also catches a change to a field that was not given.
  EXPECT_EQ(m, (Material{"Oak", 300, 200, 12, 5}));
}

TEST(ValueHashes, EqualValuesHashAlikeSignedZeroIncluded) {
  GeneratorSettings a;
  a.engraveDepth = 0.0;
  GeneratorSettings b = a;
  // 0.0 and -0.0 compare equal but differ in their bits. A hash over the raw bytes would give
  // equal records different hashes, and unordered containers would then miss them.
  b.engraveDepth = -0.0;
  ASSERT_EQ(a, b);
  EXPECT_EQ(hashValue(a), hashValue(b));
  EXPECT_EQ(hashValue(Move::rapid(-0.0, 1)), hashValue(Move::rapid(0.0, 1)));

  // Distinct values spread; a set of a few hundred keeps them all.
  std::unordered_set<std::size_t> seen;
  // The records differ only in tabCount, and 300 distinct hashes means no collision at all. That
  // is stricter than a hash must be, so a new mixing step may fail here and still be valid.
  for (int i = 0; i < 300; ++i) seen.insert(hashValue(copyWith(a, {.tabCount = static_cast<std::uint32_t>(i)})));
  EXPECT_EQ(seen.size(), 300u);
  EXPECT_NE(hashValue(Move::rapid(1, 2)), hashValue(Move::linear(1, 2, 0, 0)));
  // Hashing an empty optional as plain zero would merge these two.
  EXPECT_NE(hashValue(std::optional<double>{}), hashValue(std::optional<double>{0.0}));
}

TEST(ValueHashes, CoverTheResultRecordsToo) {
  FrameData f;
  f.tiles = {TileUpdate{3, 1, 1, {7}}};
  FrameData g = f;
  EXPECT_EQ(hashValue(f), hashValue(g));
  // Changes one number two vectors deep, so the hash has to descend through the tiles into their
  // heights.
  g.tiles[0].heights[0] = 8;
  EXPECT_NE(hashValue(f), hashValue(g));
  std::unordered_set<GeometryDiagnostics, ValueHash> set{GeometryDiagnostics{}};
  EXPECT_EQ(set.count(GeometryDiagnostics{}), 1u);
}

}  // namespace
}  // namespace carvolane::app
