/*
 * Exercises the data side of stock rendering without a GPU. Heights are written into a mirror,
 * which marks the touched cells dirty, and encoding then turns per-cell bounds into RGBA bytes.
 * Further tests merge pending simulation frames, plan a finer detail patch for the current view,
 * and choose a material look from a type or a free-text name. Most expected numbers follow from
 * 16-sample cells and from a zoom given in pixels per millimetre.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "domain/models/material_type.hpp"
#include "domain/models/view_mode.hpp"
#include "domain/render_engine/appearance.hpp"
#include "domain/render_engine/atlas.hpp"

namespace carvolane::render {
namespace {

// Bounds are stored row by row. The tests call encodeBounds() after a write and before reading
// here, since the write itself only marks cells dirty.
std::uint16_t boundsAt(const HeightmapEncoding& e, std::uint32_t cx, std::uint32_t cy) {
  return e.bounds()[cy * e.boundsWidth() + cx];
}

// The default layout equals 8x8 at 128, and equal layouts must hash alike or a hash container
// would keep both.
TEST(StockAtlasLayout, ValueSemantics) {
  const StockAtlasLayout a, b{8, 8, 128}, c{8, 8, 64};
  EXPECT_EQ(a, b);
  EXPECT_EQ(StockAtlasLayoutHash{}(a), StockAtlasLayoutHash{}(b));
  EXPECT_NE(a, c);
  EXPECT_EQ(a.text(), "StockAtlasLayout(8x8 @ 128)");
  EXPECT_EQ(a.tileCount(), 64u);
  // u32 fields multiplied in 64 bits: this layout must not look empty.
  EXPECT_EQ((StockAtlasLayout{65536, 65536, 1}.tileCount()), 4294967296ull);
}

TEST(HeightPacking, HighByteRedLowByteGreen) {
  std::uint8_t px[4];
  packHeight(0x1234, px);
  EXPECT_EQ(px[0], 0x12);
  EXPECT_EQ(px[1], 0x34);
  EXPECT_EQ(px[2], 0x00);
  EXPECT_EQ(px[3], 0xFF);
}

// A 40x20 mirror needs 3x2 cells of 16 samples, the partial ones rounded up, at 4 bytes each.
// Uncut is 65535, which packs to 255 in both red and green.
TEST(HeightmapEncoding, FreshMirrorEncodesUncutEverywhere) {
  HeightmapEncoding e(40, 20);
  auto bytes = e.encodeBounds();
  ASSERT_TRUE(bytes.ok());
  ASSERT_EQ(bytes->size(), 4u * 3 * 2);
  for (std::size_t i = 0; i < bytes->size(); i += 4) {
    EXPECT_EQ((*bytes)[i], 255);
    EXPECT_EQ((*bytes)[i + 1], 255);
    EXPECT_EQ((*bytes)[i + 2], 0);
    EXPECT_EQ((*bytes)[i + 3], 255);
  }
}

// 1000 / 16 = 62.5 gives 63 cells, so the last one starts at sample 992 and has only 8 columns of
// its own. A bound is the highest height in its window: a single 7 leaves it at 65535, and it
// drops to 5 once the whole window is low.
TEST(HeightmapEncoding, ThousandWideMirrorClampsLastWindow) {
  HeightmapEncoding e(1000, 16);
  EXPECT_EQ(e.boundsWidth(), 63u);
  std::vector<std::uint16_t> one = {7};
  ASSERT_TRUE(e.update(999, 0, 1, 1, one).ok());
  ASSERT_TRUE(e.encodeBounds().ok());
  EXPECT_EQ(boundsAt(e, 62, 0), 65535);  // the rest of its window is uncut
  std::vector<std::uint16_t> low(std::size_t{1000} * 16, 5);
  ASSERT_TRUE(e.update(0, 0, 1000, 16, low).ok());
  ASSERT_TRUE(e.encodeBounds().ok());
  EXPECT_EQ(boundsAt(e, 62, 0), 5);
}

TEST(HeightmapEncoding, ApronSpreadsAWriteToNeighbourCells) {
  HeightmapEncoding e(64, 64);
  std::vector<std::uint16_t> all(std::size_t{64} * 64, 1000);
  ASSERT_TRUE(e.update(0, 0, 64, 64, all).ok());
  // Encoding clears the dirty marks, so the count below comes from the single write alone.
  ASSERT_TRUE(e.encodeBounds().ok());
  std::vector<std::uint16_t> one = {2000};
  // Sample 16 is the first of cell 1, but the window of cell 0 reaches one sample past its edge. A
  // write at (16, 16) therefore touches the two cells on each axis, 2 x 2 = 4, and cell 2,
  // starting at 32, stays out of reach.
  ASSERT_TRUE(e.update(16, 16, 1, 1, one).ok());
  EXPECT_EQ(e.dirtyCellCount(), 4u);
  for (std::uint32_t c : {0u, 1u}) {
    for (std::uint32_t r : {0u, 1u}) EXPECT_TRUE(e.isDirty(c, r));
  }
  ASSERT_TRUE(e.encodeBounds().ok());
  EXPECT_EQ(boundsAt(e, 0, 0), 2000);
  EXPECT_EQ(boundsAt(e, 1, 0), 2000);
  EXPECT_EQ(boundsAt(e, 0, 1), 2000);
  EXPECT_EQ(boundsAt(e, 1, 1), 2000);
  EXPECT_EQ(boundsAt(e, 2, 0), 1000);
  EXPECT_EQ(boundsAt(e, 0, 2), 1000);
}

// The window also reaches backwards: samples 0 to 15 lie in cell 0, yet cell 1 reads sample 15 and
// must be encoded again. The count of 4 also shows that a fresh mirror starts with no dirty cells.
TEST(HeightmapEncoding, BlockEndingOnCellBoundaryDirtiesNextCell) {
  HeightmapEncoding e(64, 64);
  std::vector<std::uint16_t> block(std::size_t{16} * 16, 3);
  ASSERT_TRUE(e.update(0, 0, 16, 16, block).ok());
  EXPECT_EQ(e.dirtyCellCount(), 4u);
  EXPECT_TRUE(e.isDirty(1, 1));
  EXPECT_FALSE(e.isDirty(2, 0));
}

// rowsCopied is the number of whole rows that reach the mirror before the update fails.
struct BadBlock {
  const char* name;
  std::int64_t x, y;
  std::uint32_t w, h;
  std::size_t heights;
  std::size_t rowsCopied;
};
class HeightmapRangeErrors : public ::testing::TestWithParam<BadBlock> {};
// A failed update is not rolled back: rows before the bad one stay in the mirror, but no cell is
// marked. With y = 30 and 4 rows in a 32-high mirror, rows 30 and 31 are copied and row 32 fails,
// leaving 2 x 4 = 8 samples.
TEST_P(HeightmapRangeErrors, FailAtFirstBadRowWithoutMarkingCells) {
  const BadBlock& c = GetParam();
  HeightmapEncoding e(32, 32);
  std::vector<std::uint16_t> src(c.heights, 9);
  const Status s = e.update(c.x, c.y, c.w, c.h, src);
  EXPECT_FALSE(s.ok());
  // The error is read only when there is one, since the check above does not stop the test.
  EXPECT_FALSE(s.ok() ? false : s.error().empty());
  EXPECT_EQ(e.dirtyCellCount(), 0u);
  std::size_t copied = 0;
  // 9 can only come from the source block, as a fresh mirror holds 65535 everywhere.
  for (auto v : e.heights()) copied += v == 9;
  EXPECT_EQ(copied, c.rowsCopied * c.w);
}
INSTANTIATE_TEST_SUITE_P(Rows, HeightmapRangeErrors,
                         ::testing::Values(BadBlock{"pastRightEdge", 20, 0, 16, 2, 32, 0},
                                           BadBlock{"pastBottomAfterTwoRows", 0, 30, 4, 4, 16, 2},
                                           BadBlock{"negativeOrigin", -1, 0, 4, 1, 4, 0},
                                           BadBlock{"shortSource", 0, 0, 4, 4, 10, 2},
                                           // x + width would wrap in 32 bits; checked in 64.
                                           BadBlock{"wrappingWidth", 1, 0, 0xFFFFFFFFu, 1, 0, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// A zero width gives no cells, and both an empty block and an empty encoding count as success.
TEST(HeightmapEncoding, EmptyMirrorEncodesNothing) {
  HeightmapEncoding e(0, 5);
  std::vector<std::uint16_t> none;
  EXPECT_TRUE(e.update(0, 0, 0, 0, none).ok());
  auto bytes = e.encodeBounds();
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(bytes->empty());
}

FrameData frameWith(double time, std::initializer_list<std::uint32_t> tiles, std::uint16_t value) {
  FrameData f;
  f.time = time;
  f.moveIndex = static_cast<std::uint32_t>(time);
  for (auto t : tiles) f.tiles.push_back({t, 2, 2, std::vector<std::uint16_t>(4, value)});
  return f;
}

// Tile 5 is in both frames: it keeps its place from the first and takes its heights from the
// second. The time is the later frame's, and taking the result empties the buffer.
TEST(SimulationFrameBuffer, LaterTilesWinInFirstSeenOrder) {
  SimulationFrameBuffer buffer;
  EXPECT_FALSE(buffer.take());
  buffer.add(frameWith(1, {3, 5}, 100));
  buffer.add(frameWith(2, {5, 7}, 200));
  auto merged = buffer.take();
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->tiles.size(), 3u);
  EXPECT_EQ(merged->tiles[0].tileIndex, 3u);
  EXPECT_EQ(merged->tiles[0].heights[0], 100);
  EXPECT_EQ(merged->tiles[1].tileIndex, 5u);
  EXPECT_EQ(merged->tiles[1].heights[0], 200);
  EXPECT_EQ(merged->tiles[2].tileIndex, 7u);
  EXPECT_EQ(merged->time, 2);
  EXPECT_FALSE(buffer.take());
}

// The region spans 100 x 0.02 = 2 mm. An overhang of 1e-7 mm is rounding and passes, 1e-5 does
// not. The last two requests both lie inside it, so texel size alone decides: 0.02 is fine enough
// for 0.017 but too coarse for 0.015.
TEST(DetailRegion, CoversWithSlackAndCoarseness) {
  const DetailRegion r{0, 0, 0.02, 100, 100};
  EXPECT_TRUE(r.covers(r));
  DetailRegion shifted = r;
  shifted.originX = -1e-7;
  EXPECT_TRUE(r.covers(shifted));
  shifted.originX = -1e-5;
  EXPECT_FALSE(r.covers(shifted));
  EXPECT_TRUE(r.covers({0.5, 0.5, 0.017, 50, 50}));
  EXPECT_FALSE(r.covers({0.5, 0.5, 0.015, 50, 50}));
}

TEST(DetailRegion, Text) {
  EXPECT_EQ((DetailRegion{12.5, 40, 0.025, 800, 600}.text()), "DetailRegion(12.50, 40.00, 800x600 @ 0.0250 mm)");
  EXPECT_EQ((DetailRegion{0, 0, 1, 10, 10}.text()), "DetailRegion(0.00, 0.00, 10x10 @ 1.0000 mm)");
}

DetailPlanInput topView(double zoom) {
  DetailPlanInput in;
  in.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  in.targetX = 100;
  in.targetY = 50;
  in.baseTexel = 0.2;
  in.zoom = zoom;
  in.stockWidth = 200;
  in.stockHeight = 100;
  in.stockThickness = 10;
  in.viewportWidth = 800;
  in.viewportHeight = 600;
  return in;
}

// 800x600 px at 10 px/mm shows 80x60 mm, and the margin makes it 100x75 mm around (100, 50), hence
// the origin (50, 12.5). One texel per pixel is 0.1 mm, giving 1000x750 texels.
TEST(DetailPatchPlanner, TopViewPlansTheFootprintWithMargin) {
  const auto plan = DetailPatchPlanner::plan(topView(10));
  ASSERT_TRUE(plan);
  EXPECT_DOUBLE_EQ(plan->originX, 50);
  EXPECT_DOUBLE_EQ(plan->originY, 12.5);
  EXPECT_DOUBLE_EQ(plan->texelSize, 0.1);
  EXPECT_EQ(plan->columns, 1000u);
  EXPECT_EQ(plan->rows, 750u);
}

// At zoom 5 a pixel covers 0.2 mm, the same as the base texel, so a patch would add no detail. The
// other inputs fail because the surface is seen nearly edge-on, the view misses the stock, or the
// stock has no width.
TEST(DetailPatchPlanner, NoPlanWhenNotWorthIt) {
  EXPECT_FALSE(DetailPatchPlanner::plan(topView(5)));
  DetailPlanInput edgeOn = topView(10);
  edgeOn.rotation[8] = 0.19;
  EXPECT_FALSE(DetailPatchPlanner::plan(edgeOn));
  DetailPlanInput beside = topView(10);
  beside.targetX = 1000;
  EXPECT_FALSE(DetailPatchPlanner::plan(beside));
  DetailPlanInput zeroStock = topView(10);
  zeroStock.stockWidth = 0;
  EXPECT_FALSE(DetailPatchPlanner::plan(zeroStock));
}

// At 1000 px/mm this view spans 10000 mm, so one texel per pixel would take at least ten million
// columns. The planner must return a coarser patch instead of none.
TEST(DetailPatchPlanner, HugeViewStaysWithinTexelLimits) {
  DetailPlanInput in = topView(1000);
  in.stockWidth = 100000;
  in.stockHeight = 100000;
  in.baseTexel = 1000;
  in.viewportWidth = 1e7;
  in.viewportHeight = 1e7;
  const auto plan = DetailPatchPlanner::plan(in);
  ASSERT_TRUE(plan);
  EXPECT_LE(plan->columns, 4096u);
  EXPECT_LE(std::uint64_t{plan->columns} * plan->rows, 4100ull * 4100ull);
}

struct NameCase {
  const char* text;
  const char* preset;
};
class MaterialNames : public ::testing::TestWithParam<NameCase> {};
TEST_P(MaterialNames, FromMaterialName) {
  EXPECT_EQ(MaterialAppearance::fromMaterialName(GetParam().text).name, GetParam().preset);
}
// The rows fix which word wins when a name holds two: pine beats plywood, and metal beats sheet.
// An empty name falls back to Pine.
INSTANTIATE_TEST_SUITE_P(Rows, MaterialNames,
                         ::testing::Values(NameCase{"Baltic Plywood", "Plywood"}, NameCase{"Pine plywood", "Pine"},
                                           NameCase{"Hardwood", "Oak"}, NameCase{"Aluminium 6061", "Aluminum"},
                                           NameCase{"Cast acrylic", "Plastic"}, NameCase{"Birch", "Pine"},
                                           NameCase{"", "Pine"}, NameCase{"HDPE sheet", "Plastic"},
                                           NameCase{"Sheet metal", "Aluminum"}));

// The scene default shares the name Pine with the preset but is not equal to it, so comparing
// names cannot tell them apart.
TEST(MaterialAppearance, PresetsFollowMaterialTypes) {
  EXPECT_EQ(MaterialAppearance::forMaterial(app::MaterialType::mdf).name, "MDF");
  EXPECT_EQ(MaterialAppearance::forMaterial(app::MaterialType::mdf).grain, GrainType::speckle);
  EXPECT_EQ(MaterialAppearance::forMaterial(app::MaterialType::custom).baseColor, 0xFF808080u);
  const auto& def = MaterialAppearance::sceneDefault();
  EXPECT_EQ(def.name, "Pine");
  EXPECT_EQ(def.grainScale, 8.0);
  EXPECT_NE(def, MaterialAppearance::forMaterial(app::MaterialType::pine));
  EXPECT_EQ(grainTypeText(GrainType::speckle), "GrainType.speckle");
}

// Name lookup is case-sensitive, and an unknown name gives an empty result.
TEST(Models, NamesAndTexts) {
  EXPECT_EQ(app::materialTypeText(app::MaterialType::aluminum), "MaterialType.aluminum");
  EXPECT_EQ(app::materialTypeFromName("brass"), app::MaterialType::brass);
  EXPECT_FALSE(app::materialTypeFromName("Brass"));
  EXPECT_EQ(app::viewModeText(app::ViewMode::view3DRender), "ViewMode.view3DRender");
}

}  // namespace
}  // namespace carvolane::render
