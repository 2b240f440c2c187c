/*
 * Clears six letter-shaped regions once for each row of a strategy table and checks the resulting
 * contours. A row is turned into settings, and the same settings both prepare the geometry and
 * drive the clearing. The contours made with one worker serve twice: they must equal those made
 * with eight, and each is then measured against the region walls. Finally the contours are tallied
 * by region, so a run that leaves a letter uncut fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cam/pocket/pocket.hpp"
#include "pocket_fixtures.hpp"

namespace carvolane {
namespace {

struct GlyphCase {
  const char* name;
  PocketStrategy strategy;
  double tool;
  double previous_tool;
  PocketDirection direction;
};

const GlyphCase kCases[] = {
    {"concentric", PocketStrategy::concentric, 3, 0, PocketDirection::outsideIn},
    {"concentric inside out", PocketStrategy::concentric, 3, 0, PocketDirection::insideOut},
    {"spiral", PocketStrategy::spiral, 3, 0, PocketDirection::outsideIn},
    {"morph", PocketStrategy::morph, 3, 0, PocketDirection::outsideIn},
    {"raster", PocketStrategy::raster, 3, 0, PocketDirection::outsideIn},
    {"rest concentric after 10 mm", PocketStrategy::concentric, 3, 10, PocketDirection::outsideIn},
    {"rest raster after 10 mm", PocketStrategy::raster, 3, 10, PocketDirection::outsideIn},
    {"rest morph after 10 mm", PocketStrategy::morph, 3, 10, PocketDirection::outsideIn},
    {"adaptive", PocketStrategy::adaptive, 3, 0, PocketDirection::outsideIn},
    {"rest adaptive after 10 mm", PocketStrategy::adaptive, 3, 10, PocketDirection::outsideIn},
};

GeneratorSettings glyph_settings(const GlyphCase& c) {
  GeneratorSettings s = pocket_testing::pocket_settings(c.tool, 0.4 * c.tool);
  s.pocketStrategy = c.strategy;
  s.pocketPreviousToolDiameter = c.previous_tool;
  s.pocketDirection = c.direction;
  // The angle is set for each strategy, although only the raster rows select raster clearing.
  s.pocketRasterAngle = 30;
  // The clearance check in the test repeats this 0.3 as a literal, so the two must change
  // together.
  s.pocketStockAllowance = 0.3;
  s.pocketFloorAllowance = 0.2;
  s.pocketFinishPass = true;
  s.pocketClimbMilling = false;
  return s;
}

// Order counts and points are compared exactly, without a tolerance. The size assertion protects
// the indexing below; when it fails it leaves only this helper, and the calling test carries on.
void expect_same(const std::vector<CutContour>& a, const std::vector<CutContour>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].points, b[i].points) << i;
    EXPECT_EQ(a[i].source, b[i].source) << i;
    EXPECT_EQ(a[i].depth, b[i].depth) << i;
    EXPECT_EQ(a[i].closed, b[i].closed) << i;
    EXPECT_EQ(a[i].finish_pass, b[i].finish_pass) << i;
  }
}

class GlyphRegionsTest : public ::testing::TestWithParam<GlyphCase> {
 protected:
  // Emptying the cache on both sides of a case keeps one row from starting with geometry prepared
  // for another.
  void SetUp() override { clear_prepared_geometry_cache(); }
  void TearDown() override { clear_prepared_geometry_cache(); }
};

TEST_P(GlyphRegionsTest, ToolCentreStaysInTheAllowedAreaAndWorkersDoNotMatter) {
  const GlyphCase& c = GetParam();
  const GeneratorSettings s = glyph_settings(c);
  // B R A V O D: counters, a split (A's legs) and plain strokes.
  const SvgGeometry design =
      pocket_testing::sign_glyphs(std::string(CARVOLANE_TEST_DATA_DIR) + "/sign_glyph_rings.txt", 0, 6);
  auto geometry = pocket_testing::prepare(design, s);
  ASSERT_TRUE(geometry);
  ASSERT_EQ(geometry->regions.size(), 6u);

  auto one = pocket_regions_on_workers(*geometry, s, 1);
  ASSERT_TRUE(one.ok()) << one.error();
  auto eight = pocket_regions_on_workers(*geometry, s, 8);
  ASSERT_TRUE(eight.ok()) << eight.error();
  expect_same(*one, *eight);

  const double r = c.tool / 2;
  std::size_t clearing = 0;
  std::vector<bool> region_cut(geometry->regions.size(), false);
  for (const CutContour& contour : *one) {
    ASSERT_TRUE(contour.source);
    // The assertion above must come first, since the source is dereferenced here and used as an
    // index into the regions.
    region_cut[*contour.source] = true;
    // Finishing rings may touch the wall at the tool radius; everything else
    // keeps the stock allowance as well.
    const bool wall_ring = contour.finish_pass && contour.closed;
    // With the 3 mm tool a closed finishing ring needs 1.5 mm, and any other contour, open
    // finishing ones included, needs 1.8 mm.
    const double clearance = wall_ring ? r : r + 0.3;
    if (!wall_ring) ++clearing;
    EXPECT_TRUE(pocket_testing::keeps_clearance(*geometry, contour, clearance))
        << "contour of region " << *contour.source << " with " << contour.points.size() << " points";
  }
  EXPECT_GT(clearing, 6u);
  // The total above could come from a few regions alone, so each region is checked by itself.
  for (std::size_t k = 0; k < region_cut.size(); ++k) EXPECT_TRUE(region_cut[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(Strategies, GlyphRegionsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GlyphCase>& param_info) {
                           std::string name = param_info.param.name;
                           for (char& ch : name) {
                             // Test names may hold only letters, digits and underscores: "rest
                             // raster after 10 mm" becomes "rest_raster_after_10_mm". Rows must
                             // still differ after this replacement.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace carvolane
