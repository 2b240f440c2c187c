// Scenes of real inputs: a pocket the engine routes from a potrace drawing, and
// a program written by another CAM program, interpreted by the engine.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "design/svg/svg_import.hpp"
#include "domain/render_engine/imported_scene.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "gcode_import/interpreter.hpp"
#include "render_fakes.hpp"
#include "routing/dispatch.hpp"
#include "support/test_data.hpp"

namespace carvolane::render {
namespace {

using app::testing::readData;

// Every move for which `isCut` holds lies in exactly one chunk, in order, each
// chunk holds consecutive cut moves only (so none spans a rapid), and segment k
// of a chunk ends where move startMove + k ends.
template <class IsCut>
void expectChunksCoverCuts(const Scene& scene, std::size_t moveCount, IsCut isCut) {
  // Positions hold three floats per move, the point where it ends. A failing ASSERT leaves only
  // this helper, so the calling test goes on with its next statement.
  ASSERT_EQ(scene.positions().size(), 3 * moveCount);
  std::set<std::int64_t> covered;
  std::int64_t previousEnd = -1;
  for (const RenderChunk& chunk : scene.chunks()) {
    // Starting from -1 lets the first chunk begin at move 0. A chunk that shares a move with the
    // one before it, or comes out of order, fails here.
    ASSERT_GT(chunk.startMove, previousEnd);
    // Both ends are inclusive and each cut is one segment, so a chunk of moves 0 to 999 has 999 -
    // 0 + 1 = 1000 segments, the most allowed.
    ASSERT_EQ(chunk.endMove - chunk.startMove + 1, static_cast<std::int64_t>(chunk.segmentCount()));
    ASSERT_LE(chunk.segmentCount(), 1000u);
    const auto w = chunk.lines.world();
    for (std::int64_t m = chunk.startMove; m <= chunk.endMove; ++m) {
      ASSERT_TRUE(isCut(static_cast<std::size_t>(m))) << "move " << m << " is not a cut";
      ASSERT_TRUE(covered.insert(m).second);
      const std::size_t k = static_cast<std::size_t>(m - chunk.startMove);
      for (int a = 0; a < 3; ++a) {
        // A segment is six floats, start then end, so its end begins at offset 3: for k = 2 that
        // is w[15] to w[17]. The comparison is exact, with no rounding allowed between the two
        // arrays.
        ASSERT_EQ(w[6 * k + 3 + a], scene.positions()[3 * static_cast<std::size_t>(m) + a]);
      }
    }
    previousEnd = chunk.endMove;
  }
  // Each covered move was seen to be a cut and entered once, so equal totals mean that no cut was
  // left out. The last check keeps an input without cuts from passing.
  std::size_t cuts = 0;
  for (std::size_t m = 0; m < moveCount; ++m) cuts += isCut(m);
  EXPECT_EQ(covered.size(), cuts);
  EXPECT_GT(cuts, 0u);
}

TEST(RealData, EngineRoutedPocketOfARealDrawing) {
  auto geometry = parse_svg(readData("jsdc.svg"), 0.1);
  ASSERT_TRUE(geometry.ok()) << geometry.error();
  GeneratorSettings s = generator_settings_default();
  s.tool.diameter = 3;
  s.tool.stepover = 1.2;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.material = Material{"MDF", 120, 90, 10, 5};
  s.engraveDepth = 2;
  s.maxDepthPerPass = 1;
  s.profileType = ProfileType::pocket;
  s.pocketStepover = 1.2;
  auto routed = generate_routed_toolpath(*geometry, s, path_routing_default());
  ASSERT_TRUE(routed.ok()) << routed.error();
  const auto& moves = routed->toolpath.moves;
  ASSERT_GT(moves.size(), 100u);

  testing::BackendLog log;
  for (app::ViewMode mode : {app::ViewMode::view2D, app::ViewMode::view3D}) {
    SceneInputs in;
    in.settings = s;
    in.material = s.material;
    // The inputs hold pointers, so the geometry and the routed toolpath must stay alive during the
    // build; both view modes read the same pair.
    in.geometry = &*geometry;
    in.toolpath = &routed->toolpath;
    in.viewMode = mode;
    auto scene = SceneBuilder::build(in, testing::fakeFactory(&log));
    expectChunksCoverCuts(*scene, moves.size(), [&](std::size_t m) { return !moves[m].is_rapid(); });
    EXPECT_EQ(scene->appearance.name, "MDF");
  }
}

TEST(RealData, ProgramOfAnotherCamProgram) {
  const ImportedProgram program = interpret_gcode(readData("jsdc.gcode"), std::nullopt);
  ASSERT_GT(program.motions.size(), 100u);
  ProgramSetup setup;
  setup.stockWidth = 120;
  setup.stockHeight = 90;
  setup.stockThickness = 10;
  setup.tool.diameter = 3;
  testing::BackendLog log;
  for (app::ViewMode mode : {app::ViewMode::view2D, app::ViewMode::view3D}) {
    auto scene = buildImportedProgramScene(program, setup, mode, true, StockAtlasLayout{}, testing::fakeFactory(&log));
    // Only feed motions count as cuts, so a motion of another kind has to end the current chunk
    // just as a rapid does.
    expectChunksCoverCuts(*scene, program.motions.size(),
                          [&](std::size_t m) { return program.motions[m].kind == ProgramMotionKind::feed; });
  }
}

}  // namespace
}  // namespace carvolane::render
