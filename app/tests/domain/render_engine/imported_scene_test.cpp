/*
 * Imported programs are turned into scenes here, and the resulting chunks, positions, bounds and
 * layers are checked. Motions are gathered into a program whose extents are computed from them,
 * then passed with a stock setup to the scene builder. A fake backend factory stands in for the
 * GPU side. The Z level and line highlight functions take the program directly and need no scene.
 */
#include <gtest/gtest.h>

#include "domain/render_engine/imported_scene.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "render_fakes.hpp"

namespace carvolane::render {
namespace {

using app::ViewMode;
using K = ProgramMotionKind;

ProgramMotion motion(K kind, ProgramPoint from, ProgramPoint to, std::uint32_t line = 1) {
  ProgramMotion m;
  m.kind = kind;
  m.from = from;
  m.to = to;
  m.line = line;
  return m;
}

ImportedProgram program(std::vector<ProgramMotion> motions) {
  ImportedProgram p;
  p.motions = std::move(motions);
  // The box starts from the first motion's start point, not from zero, so a program away from the
  // origin gets a tight box. One feed from (10, 20, 0) to (10, 20, -1) gives just those two
  // corners; no motions leave a point at zero.
  p.minExtent = p.maxExtent = p.motions.empty() ? ProgramPoint{} : p.motions[0].from;
  for (const auto& m : p.motions) {
    for (const auto& q : {m.from, m.to}) {
      p.minExtent = {std::min(p.minExtent.x, q.x), std::min(p.minExtent.y, q.y), std::min(p.minExtent.z, q.z)};
      p.maxExtent = {std::max(p.maxExtent.x, q.x), std::max(p.maxExtent.y, q.y), std::max(p.maxExtent.z, q.z)};
    }
  }
  return p;
}

ProgramSetup setup(ProgramPoint origin = {}) {
  ProgramSetup s;
  s.stockWidth = 100;
  s.stockHeight = 50;
  s.stockThickness = 10;
  s.stockOrigin = origin;
  s.tool.diameter = 3;
  return s;
}

class ImportedScene : public ::testing::Test {
 protected:
  // The factory receives the address of log, so log is a fixture member and outlives the scenes
  // held in a test body.
  std::shared_ptr<Scene> build(const ImportedProgram& p, const ProgramSetup& s, ViewMode mode) {
    return buildImportedProgramScene(p, s, mode, false, StockAtlasLayout{}, testing::fakeFactory(&log));
  }
  testing::BackendLog log;
};

TEST_F(ImportedScene, RapidThenThreeFeedsIsOneChunk) {
  auto p = program({motion(K::rapid, {0, 0, 5}, {1, 1, 5}), motion(K::feed, {1, 1, 5}, {1, 1, -1}),
                    motion(K::feed, {1, 1, -1}, {5, 1, -1}), motion(K::feed, {5, 1, -1}, {5, 5, -1})});
  auto scene = build(p, setup(), ViewMode::view2D);
  ASSERT_EQ(scene->chunks().size(), 1u);
  // Chunk ends are motion indices, both inclusive. The rapid takes index 0 without being in the
  // chunk.
  EXPECT_EQ(scene->chunks()[0].startMove, 1);
  EXPECT_EQ(scene->chunks()[0].endMove, 3);
  // Each motion adds three floats, the rapid included: 4 x 3 = 12.
  EXPECT_EQ(scene->positions().size(), 12u);
}

TEST_F(ImportedScene, DwellSplitsAndDrawsNothing) {
  auto p = program({motion(K::feed, {0, 0, -1}, {1, 0, -1}), motion(K::dwell, {1, 0, -1}, {1, 0, -1}),
                    motion(K::feed, {1, 0, -1}, {2, 0, -1})});
  auto scene = build(p, setup(), ViewMode::view2D);
  ASSERT_EQ(scene->chunks().size(), 2u);
  // The dwell keeps index 1 although no chunk covers it, so move numbers still match the program.
  EXPECT_EQ(scene->chunks()[0].endMove, 0);
  EXPECT_EQ(scene->chunks()[1].startMove, 2);
}

TEST_F(ImportedScene, StockOriginShiftsMotionsAndMarker) {
  auto p = program({motion(K::feed, {10, 20, 0}, {10, 20, -1})});
  auto scene = build(p, setup({10, 20, 0}), ViewMode::view2D);
  const auto& pos = scene->positions();
  // A position is the motion's end point less the stock origin: 10 - 10, 20 - 20, -1 - 0.
  EXPECT_EQ(pos[0], 0);
  EXPECT_EQ(pos[1], 0);
  EXPECT_EQ(pos[2], -1);
  GridLayer* grid = nullptr;
  for (const auto& l : scene->staticLayers()) {
    if (auto* g = dynamic_cast<GridLayer*>(l.get())) grid = g;
  }
  // The cast finds the grid whatever its place in the list, and leaves null if there is none.
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->originX, -10);
  EXPECT_EQ(grid->originY, -20);
}

TEST_F(ImportedScene, ProgramOffTheStockWidensBoundsOutsideRenderView) {
  auto p = program({motion(K::feed, {0, 0, -1}, {-5, 10, -1})});
  EXPECT_EQ(build(p, setup(), ViewMode::view2D)->minX(), -5);
  auto render = build(p, setup(), ViewMode::view3DRender);
  EXPECT_EQ(render->minX(), 0);
  EXPECT_EQ(render->maxX(), 100);
  EXPECT_EQ(render->staticLayers().size(), 1u);
  EXPECT_TRUE(render->dynamicLayers().empty());
}

TEST_F(ImportedScene, LevelHuesIn3D) {
  auto p = program({motion(K::feed, {0, 0, 0}, {1, 0, -0.5}), motion(K::feed, {1, 0, -0.5}, {2, 0, -1.5}),
                    motion(K::feed, {2, 0, -1.5}, {3, 0, 1})});
  auto scene = build(p, setup(), ViewMode::view3D);
  ASSERT_EQ(scene->chunks().size(), 3u);
  // Depths -0.5 and -1.5 are the two levels, at hues 0 and 270. The last feed ends above zero and
  // gets a fixed colour.
  EXPECT_EQ(scene->chunks()[0].color, hslColor(0, 0.85, 0.45));
  EXPECT_EQ(scene->chunks()[1].color, hslColor(270, 0.85, 0.45));
  EXPECT_EQ(scene->chunks()[2].color, 0xFFEF6C00u);
}

TEST(ImportedZLevels, RoundsToThousandths) {
  auto p = program({motion(K::feed, {0, 0, 0}, {0, 0, -1.0004}), motion(K::feed, {0, 0, 0}, {0, 0, -0.9996}),
                    motion(K::rapid, {0, 0, 0}, {0, 0, -7}), motion(K::feed, {0, 0, 0}, {0, 0, 2})});
  // Both -1.0004 and -0.9996 round to -1. The rapid to -7 and the feed ending at 2 add no level.
  EXPECT_EQ(extractImportedZLevels(p, {}), std::vector<double>{-1.0});
  // With the origin at -5, a depth of -1 becomes 4, above zero, so no level is left.
  EXPECT_EQ(extractImportedZLevels(p, {0, 0, -5}), (std::vector<double>{}));
}

TEST(ImportedHighlight, AllMotionsOfTheLine) {
  auto p = program({motion(K::feed, {0, 0, 0}, {1, 0, 0}, 4), motion(K::feed, {1, 0, 0}, {2, 0, 0}, 5),
                    motion(K::feed, {2, 0, 0}, {3, 0, 0}, 4)});
  auto layer = importedLineHighlight(p, {}, 4);
  EXPECT_EQ(layer->wholeSet().segmentCount(), 2u);
  EXPECT_EQ(layer->color(), 0xFFFF4081u);
  // An unknown line still gives a layer, with an empty set.
  EXPECT_TRUE(importedLineHighlight(p, {}, 99)->wholeSet().isEmpty());
}

TEST_F(ImportedScene, EmptyProgramHasOnlyStockAndGrid) {
  auto scene = build(program({}), setup(), ViewMode::view2D);
  EXPECT_EQ(scene->staticLayers().size(), 2u);
  EXPECT_TRUE(scene->chunks().empty());
  EXPECT_TRUE(scene->positions().empty());
}

}  // namespace
}  // namespace carvolane::render
