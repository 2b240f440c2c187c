/*
 * Checks what the scene builder makes of settings, geometry and toolpaths: how moves become
 * coloured chunks and dashes, how outlines are placed, thinned and batched, and which layers a
 * scene gets in which order. Most tests start from one small stock, change the fields that matter
 * and compare world floats, colours or layer types with values worked out by hand. Others feed
 * very large or non-finite input and check that segments, drawn length or heap bytes stay bounded.
 * Scenes are built with the fake backend, so no GPU is needed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "domain/design/svg_fit_calculator.hpp"
#include "domain/render_engine/chunking.hpp"
#include "domain/render_engine/diagnostic_layer.hpp"
#include "domain/render_engine/layers.hpp"
#include "domain/render_engine/polyline_thinning.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "domain/render_engine/tool_layer.hpp"
#include "render_fakes.hpp"
#include "support/heap_watch.hpp"

namespace carvolane::render {
namespace {

using app::ViewMode;
using testing::BackendLog;
using testing::RecordingCanvas;

// The shared starting point: a stock 12 thick with safe height 5, and a negative engrave depth,
// since cuts go below the surface at 0. Tests change fields on the returned copy.
GeneratorSettings settings(double width = 100, double height = 80) {
  GeneratorSettings s;
  s.material = Material{"Oak board", width, height, 12, 5};
  s.engraveDepth = -3;
  s.tool.diameter = 6;
  return s;
}

// Hue of an opaque colour in degrees.
double hueOf(Argb c) {
  const double r = redOf(c) / 255.0, g = greenOf(c) / 255.0, b = blueOf(c) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  // A grey has equal channels and no hue; returning here also avoids a division by zero below.
  if (d == 0) return 0;
  // The largest channel picks the 120 degree sector: pure green gives (0 - 0) / 1 + 2 = 2, times
  // 60 is 120. When red leads and blue exceeds green the result is negative, so -30 is returned as
  // 330.
  double h = mx == r ? std::fmod((g - b) / d, 6) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
  h *= 60;
  return h < 0 ? h + 360 : h;
}

// With the origin at the centre of a 100 by 80 stock, program zero lies at (50, 40). The first
// segment has no earlier move to start from, so it starts there at safe height 5 and ends at (50 +
// 1, 40 + 2).
TEST(ToolpathChunks, FirstMoveStartsAtOriginAtSafeHeight) {
  GeneratorSettings s = settings();
  s.originCenter = true;
  Toolpath tp{{Move::linear(1, 2, -1, 100)}};
  const auto chunks = SceneBuilder::buildToolpathChunks(tp, s, false, false);
  ASSERT_EQ(chunks.cuts->size(), 1u);
  const auto w = (*chunks.cuts)[0].lines.world();
  EXPECT_EQ(w[0], 50);
  EXPECT_EQ(w[1], 40);
  EXPECT_EQ(w[2], 5);
  EXPECT_EQ(w[3], 51);
  EXPECT_EQ(w[4], 42);
  EXPECT_EQ(w[5], -1);
  EXPECT_EQ((*chunks.positions)[0], 51);
}

// One colour and no rapid, so only the size limit can split the run: 2500 cuts give 1000, 1000 and
// 500.
TEST(ToolpathChunks, LongRunSplitsEveryThousandSegments) {
  Toolpath tp;
  for (int i = 0; i < 2500; ++i) tp.moves.push_back(Move::linear(i * 0.01, 0, -1, 100));
  const auto chunks = SceneBuilder::buildToolpathChunks(tp, settings(), false, false);
  ASSERT_EQ(chunks.cuts->size(), 3u);
  const std::int64_t starts[] = {0, 1000, 2000}, ends[] = {999, 1999, 2499};
  const std::size_t sizes[] = {1000, 1000, 500};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((*chunks.cuts)[i].startMove, starts[i]);
    EXPECT_EQ((*chunks.cuts)[i].endMove, ends[i]);
    EXPECT_EQ((*chunks.cuts)[i].segmentCount(), sizes[i]);
  }
}

// The cuts share one colour, so only the rapid at index 2 can separate them. It belongs to neither
// chunk, which leaves moves 0 to 1 and move 3, but it still has an entry in the positions.
TEST(ToolpathChunks, RapidSplitsARunOfOneColour) {
  Toolpath tp{
      {Move::linear(1, 0, -1, 100), Move::linear(2, 0, -1, 100), Move::rapid(10, 0), Move::linear(11, 0, -1, 100)}};
  const auto chunks = SceneBuilder::buildToolpathChunks(tp, settings(), false, false);
  ASSERT_EQ(chunks.cuts->size(), 2u);
  EXPECT_EQ((*chunks.cuts)[0].endMove, 1);
  EXPECT_EQ((*chunks.cuts)[1].startMove, 3);
  EXPECT_EQ((*chunks.positions)[3 * 2 + 2], 5);  // the rapid ends at safe Z
}

// Each pair holds the start and end x of one expected dash; an empty list means that no chunk may
// be made.
struct DashCase {
  const char* name;
  double length;
  std::vector<std::pair<float, float>> dashes;
};
class RapidDashes : public ::testing::TestWithParam<DashCase> {};
// Dashes start every 3 mm and are 1.5 mm long, the last one cut at the end of the rapid. Over 4 mm
// that gives 0 to 1.5 and then 3 to 4, not 4.5.
TEST_P(RapidDashes, DashesOfOneAndAHalfMillimetres) {
  ChunkAssembler a(0xFF000000);
  a.addRapid(0, 0, 5, GetParam().length, 0, 5);
  a.finish(-1);
  const auto& expected = GetParam().dashes;
  if (expected.empty()) {
    // A rapid of no length must leave no chunk at all, rather than a chunk without segments.
    EXPECT_TRUE(a.rapids->empty());
    return;
  }
  ASSERT_EQ(a.rapids->size(), 1u);
  const auto w = (*a.rapids)[0].lines.world();
  ASSERT_EQ(w.size(), 6 * expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_FLOAT_EQ(w[6 * i], expected[i].first);
    EXPECT_FLOAT_EQ(w[6 * i + 3], expected[i].second);
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, RapidDashes,
                         ::testing::Values(DashCase{"fourMm", 4, {{0, 1.5f}, {3, 4}}}, DashCase{"oneMm", 1, {{0, 1}}},
                                           DashCase{"zero", 0, {}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(RapidDashes, LongRapidsAndTheSceneBudgetAreBounded) {
  ChunkAssembler a(0xFF000000);
  a.addRapid(-1e6, 0, 5, 1e6, 0, 5);  // would be 666,667 dashes at the 3 mm period
  EXPECT_EQ(a.dashSegments(), ChunkAssembler::kMaxDashesPerRapid);
  while (a.dashSegments() < ChunkAssembler::kSceneDashBudget) a.addRapid(-1e6, 0, 5, 1e6, 0, 5);
  // The loop adds many dashes per call and may end above the budget, so the count actually reached
  // is the base for the next checks.
  const std::size_t atBudget = a.dashSegments();
  a.addRapid(0, 0, 5, 1000, 0, 5);
  EXPECT_EQ(a.dashSegments(), atBudget + 1);  // one plain segment
  // A rapid with a non-finite end adds nothing, not even the plain segment that a finite one still
  // gets past the budget.
  a.addRapid(0, 0, 5, INFINITY, 0, 5);
  a.addRapid(0, 0, 5, NAN, 0, 5);
  EXPECT_EQ(a.dashSegments(), atBudget + 1);
  a.finish(-1);
  for (const auto& chunk : *a.rapids) EXPECT_LE(chunk.segmentCount(), 2000u);
}

TEST(SceneBuilder, HostileRapidProgramBuildsInBoundedMemory) {
  Toolpath tp;
  tp.moves.reserve(1'000'000);
  // The targets alternate between the two far ends, so after the first move each rapid is
  // 2,000,000 mm long and would ask for the full dash count of a long rapid.
  for (int i = 0; i < 1'000'000; ++i) tp.moves.push_back(Move::rapid(i % 2 ? 1e6 : -1e6, 0));
  const auto chunks = SceneBuilder::buildToolpathChunks(tp, settings(), false, false);
  std::size_t dashes = 0;
  for (const auto& c : *chunks.rapids) dashes += c.segmentCount();
  // 1M dashes under budget, then one segment per rapid: under 2M segments,
  // about 48 MB of floats instead of 6.7e11 dashes.
  EXPECT_LE(dashes, ChunkAssembler::kSceneDashBudget + tp.moves.size());
  EXPECT_TRUE(chunks.cuts->empty());
}

// Hues are spread over 270 degrees by level, so three levels get 0, 135 and 270. The move at Z 0
// is not a level and must not shift that spread. The rapid separates the last cut, which makes
// five chunks.
TEST(ZColours, LevelsGetSpreadHues) {
  Toolpath tp{{Move::linear(0, 0, -1, 1), Move::linear(1, 0, -2, 1), Move::linear(2, 0, -3, 1),
               Move::linear(3, 0, 0, 1), Move::rapid(0, 0), Move::linear(1, 1, -1, 1)}};
  const auto chunks = SceneBuilder::buildToolpathChunks(tp, settings(), false, true);
  ASSERT_EQ(chunks.cuts->size(), 5u);
  EXPECT_NEAR(hueOf((*chunks.cuts)[0].color), 0, 1);
  EXPECT_NEAR(hueOf((*chunks.cuts)[1].color), 135, 1);
  EXPECT_NEAR(hueOf((*chunks.cuts)[2].color), 270, 1);
  EXPECT_EQ((*chunks.cuts)[3].color, 0xFFEF6C00u);  // at the surface: the fallback
  // When colouring by Z, a cut looks the same before and after it is done.
  EXPECT_EQ((*chunks.cuts)[0].color, (*chunks.cuts)[0].completedColor);

  Toolpath single{{Move::linear(0, 0, -2, 1)}};
  // With a single level there is nothing to spread, and it gets hue 0.
  EXPECT_NEAR(hueOf((*SceneBuilder::buildToolpathChunks(single, settings(), true, true).cuts)[0].color), 0, 1);
}

// A V-carve is coloured by depth and not by level: -2 is half of -4 and must give hue 150, where a
// single level in the other profiles gives 0.
TEST(ZColours, VCarveByShareOfEngraveDepth) {
  GeneratorSettings s = settings();
  s.profileType = ProfileType::vCarve;
  s.engraveDepth = -4;
  Toolpath tp{{Move::linear(0, 0, -2, 1)}};
  const auto chunks = SceneBuilder::buildToolpathChunks(tp, s, false, true);
  EXPECT_NEAR(hueOf((*chunks.cuts)[0].color), 150, 1);
}

TEST(PlanColours, DepthRampTabsAndLeads) {
  EXPECT_EQ(getDepthColor(false, false, 0, -3), 0xFFFFB74Du);
  EXPECT_EQ(getDepthColor(false, true, -3, -3), 0xFFE65100u);
  EXPECT_EQ(getDepthColor(true, true, -9, -3), 0xFFC62828u);
  EXPECT_EQ(getDepthColor(true, false, -3, -3), 0xFF3E2723u);
  // A zero engrave depth ramps over 1 mm.
  EXPECT_EQ(quantizedDepthColor(false, false, -1, 0), 0xFFE65100u);
  GeneratorSettings s = settings();
  Toolpath tp{{Move::linear(0, 0, -1, 1, true), Move::linear(1, 0, -1, 1, false, true), Move::linear(2, 0, -1.5, 1)}};
  const auto c = SceneBuilder::buildToolpathChunks(tp, s, false, false);
  // No rapid lies between these cuts, yet they make three chunks: a chunk has one colour, so a
  // change of colour ends it as well.
  ASSERT_EQ(c.cuts->size(), 3u);
  EXPECT_EQ((*c.cuts)[0].completedColor, 0xFF1B5E20u);
  EXPECT_EQ((*c.cuts)[1].color, 0xFFFF9800u);
  // The unflagged cut takes the depth ramp, here at 1.5 of 3, half the engrave depth.
  EXPECT_EQ((*c.cuts)[2].color, quantizedDepthColor(false, false, -1.5, -3));
}

// Three closed 10 mm squares at x 0, 20 and 40. Closing adds the fourth side, so each counts 4
// segments and all three count 12.
SvgGeometry threeSquares() {
  SvgGeometry g;
  for (int i = 0; i < 3; ++i) {
    const double x = i * 20;
    g.paths.push_back({{{x, 0}, {x + 10, 0}, {x + 10, 10}, {x, 10}}, true});
  }
  return g;
}

// With pocket 0 selected, its 4 segments form the active layer in front and the other 8 the dim
// layer behind.
TEST(DesignLayers, SelectionIsActiveOthersDim) {
  GeneratorSettings s = settings();
  s.profileType = ProfileType::pocket;
  s.selectedPocketIndices = std::vector<std::uint32_t>{0};
  const SvgGeometry g = threeSquares();
  auto in2D = SceneBuilder::buildSvgLayers(g, s, s.material, false, true);
  ASSERT_EQ(in2D.background.size(), 1u);
  ASSERT_EQ(in2D.foreground.size(), 1u);
  auto* active = dynamic_cast<SvgLayer*>(in2D.foreground[0].get());
  auto* dim = dynamic_cast<SvgLayer*>(in2D.background[0].get());
  EXPECT_EQ(active->color(), withAlpha(0xFF2196F3, 0.8));
  EXPECT_EQ(active->wholeSet().segmentCount(), 4u);
  EXPECT_EQ(dim->color(), withAlpha(kBlack, 0.25));
  EXPECT_EQ(dim->wholeSet().segmentCount(), 8u);
  // In 3D the selection no longer divides the outline: all 12 segments go into the first
  // background layer and nothing is put in front.
  auto in3D = SceneBuilder::buildSvgLayers(g, s, s.material, false, false);
  EXPECT_TRUE(in3D.foreground.empty());
  EXPECT_EQ(dynamic_cast<SvgLayer*>(in3D.background[0].get())->wholeSet().segmentCount(), 12u);
}

TEST(DesignLayers, AStoppedBuildEndsWithNoLayers) {
  GeneratorSettings s = settings();
  s.profileType = ProfileType::pocket;
  const SvgGeometry g = threeSquares();
  // The same build runs with both flags. The run that is not stopped yields a layer, which shows
  // that the empty result comes from the flag and not from the input.
  const std::atomic<bool> running{false}, stopped{true};
  EXPECT_EQ(SceneBuilder::buildSvgLayers(g, s, s.material, false, true, &running).foreground.size(), 1u);
  const auto none = SceneBuilder::buildSvgLayers(g, s, s.material, false, true, &stopped);
  EXPECT_TRUE(none.foreground.empty());
  EXPECT_TRUE(none.background.empty());
}

// The 10 by 20 design is centred on the 100 by 80 stock, so it covers x 45 to 55 and y 30 to 50.
// Stock y grows upwards: design y 0 lands on 50 and design y 20 on 30.
TEST(DesignLayers, PlacementCentresAndFlips) {
  GeneratorSettings s = settings(100, 80);
  SvgGeometry g{{{{{0, 0}, {10, 20}}, false}}};
  s.profileType = ProfileType::onPath;
  auto layers = SceneBuilder::buildSvgLayers(g, s, s.material, false, true);
  const auto w = dynamic_cast<SvgLayer*>(layers.foreground[0].get())->wholeSet().world();
  EXPECT_EQ(w[0], 45);  // (100 - 10) / 2
  EXPECT_EQ(w[1], 50);  // flipped: design y 0 is the top
  EXPECT_EQ(w[4], 30);
  s.profileType = ProfileType::inlayPlug;
  g.paths[0].closed = true;
  layers = SceneBuilder::buildSvgLayers(g, s, s.material, false, true);
  // A plug is mirrored left to right, so design x 0 now lands on the right edge, 45 + 10 = 55.
  EXPECT_EQ(dynamic_cast<SvgLayer*>(layers.foreground[0].get())->wholeSet().world()[0], 55);
}

// Segments spread over a 160 mm stock, each cell of the 16 x 16 grid met
// several times in no cell order.
std::vector<float> scatteredSegments(int count) {
  // Steps of 37 modulo 160 visit all 160 values of x before one repeats, and y moves on by 53
  // after each such round: segment 1 starts at x 37, segment 160 at (0, 53). At half a millimetre
  // long, a segment stays within its own 10 mm cell.
  std::vector<float> segments;
  for (int i = 0; i < count; ++i) {
    const float x = float((i * 37) % 160), y = float((i / 160 * 53) % 160);
    segments.insert(segments.end(), {x, y, 0, x + 0.5f, y, 0});
  }
  return segments;
}

TEST(DesignLayers, LargeOutlinesSplitIntoSpatialBatchesInTheirFirstOrder) {
  Material m{"", 160, 160, 10, 5};
  const std::vector<float> segments = scatteredSegments(9000);
  // The cells in the order their first segment comes, each in input order.
  std::vector<int> order;
  // A 16 by 16 grid numbered by row, row * 16 + column.
  std::vector<std::vector<float>> cells(256);
  for (std::size_t k = 0; 6 * k < segments.size(); ++k) {
    const float* s = segments.data() + 6 * k;
    // The midpoint decides the cell. Segment 1 has its middle at x 37.25, y 0, so column 3 of row
    // 0 is cell 3; segment 160 lies at y 53, so row 5, column 0 is cell 80. The limit of 15 keeps
    // a point on the far edge inside the grid.
    const int cell = std::min(15, int((s[1] + s[4]) / 2 / 10)) * 16 + std::min(15, int((s[0] + s[3]) / 2 / 10));
    if (cells[cell].empty()) order.push_back(cell);
    cells[cell].insert(cells[cell].end(), s, s + 6);
  }
  const auto layer = SceneBuilder::svgLayer(segments, m, 0xFF000000);
  ASSERT_EQ(layer->batches().size(), order.size());
  EXPECT_GT(order.size(), 1u);
  std::vector<float> whole;
  for (std::size_t b = 0; b < order.size(); ++b) {
    const auto world = layer->batches()[b].world();
    // Compared in sequence, so both the order of the batches and the order of segments within one
    // are part of the contract.
    EXPECT_EQ(std::vector<float>(world.begin(), world.end()), cells[order[b]]) << "batch " << b;
    whole.insert(whole.end(), cells[order[b]].begin(), cells[order[b]].end());
  }
  // The whole set is the batches laid end to end, not the segments in their input order.
  const auto all = layer->wholeSet().world();
  EXPECT_EQ(std::vector<float>(all.begin(), all.end()), whole);
  // A small outline is one set, its segments as given.
  const std::vector<float> few(segments.begin(), segments.begin() + 6 * 100);
  const auto small = SceneBuilder::svgLayer(few, m, 0xFF000000);
  ASSERT_EQ(small->batches().size(), 1u);
  EXPECT_EQ(std::vector<float>(small->wholeSet().world().begin(), small->wholeSet().world().end()), few);
}

#if !defined(__SANITIZE_ADDRESS__)
// An outline at its budget is tens of megabytes: its cells are laid out in
// one buffer of its size, beside the segments it was given, and the layer
// keeps that buffer and one screen copy of it (per-cell arrays that grew and
// were then joined held it once more, the whole set a second screen copy).
TEST(DesignLayers, ALargeOutlineIsLaidOutInOneBufferOfItsSize) {
  Material m{"", 160, 160, 10, 5};
  std::vector<float> segments = scatteredSegments(400'000);
  const auto bytes = static_cast<std::int64_t>(segments.size() * sizeof(float));
  // Taken once the input already exists, so the difference from the peak is what building the
  // layer adds to it.
  const std::int64_t before = app::testing::heapLive();
  app::testing::resetHeapPeak();
  // Moved in, because a copy of the argument would raise the peak by the full size of the
  // segments.
  const auto layer = SceneBuilder::svgLayer(std::move(segments), m, 0xFF000000);
  const std::int64_t needed = app::testing::heapPeak() - before;
  EXPECT_EQ(layer->wholeSet().segmentCount(), 400'000u);
  const auto held = static_cast<std::int64_t>(layer->heldBytes());
  // A world point is three floats and a screen point two, so the screen copy adds two thirds.
  // 400,000 segments of 24 bytes are 9.6 MB; with 6.4 MB for the screen and one percent of slack
  // the limit is about 16.1 MB.
  EXPECT_LE(held, bytes + bytes * 2 / 3 + bytes / 100) << "the segments are " << bytes << " bytes";
  // Building may add no more than the layer keeps plus a tenth of the input, 0.96 MB here, which
  // leaves no room for a second temporary buffer of the segments.
  EXPECT_LE(needed, held + bytes / 10) << "the segments are " << bytes << " bytes";
}
#endif

// A dense path whose detail no zoom can show: one path of a million points
// zigzagging a twentieth of a micrometre across a 290 mm line, the shape of a
// plotter export of a scanned stroke. Its outline is kept by the vertices its
// shape needs, and the bytes the layer holds (world floats, screen copies,
// meshes) stay a small fraction of the 16 the design itself holds per point.
TEST(DesignLayers, ADensePathIsHeldByTheVerticesItsShapeNeeds) {
  GeneratorSettings s = settings(300, 300);
  s.profileType = ProfileType::onPath;
  constexpr std::size_t kPoints = 1'000'000;
  SvgGeometry g;
  g.paths.push_back({});
  g.paths[0].points.reserve(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) {
    // Neighbouring points are 0.00029 mm apart in x and alternate by 0.00005 mm in y.
    g.paths[0].points.push_back({static_cast<double>(i) * 290.0 / kPoints, i % 2 == 0 ? 10.0 : 10.00005});
  }
  auto layers = SceneBuilder::buildSvgLayers(g, s, s.material, false, true);
  ASSERT_EQ(layers.foreground.size(), 1u);
  auto* layer = dynamic_cast<SvgLayer*>(layers.foreground[0].get());
  ASSERT_NE(layer, nullptr);
  Camera camera;
  camera.setViewport(800, 600);
  camera.setZoom(2.5);
  camera.followPoint(150, 150, 1.0);
  Projector projector;
  projector.update(camera);
  RecordingCanvas canvas;
  AppRenderer renderer{nullptr};
  renderer.begin(&canvas);
  // Painted before the measurement, so that what the layer builds for a frame is part of
  // heldBytes().
  layer->paint(renderer, projector, FrameState{});
  // At most 500,000 bytes for a million points. Kept whole, the world floats alone would take 24
  // bytes for each segment.
  EXPECT_LT(static_cast<double>(layer->heldBytes()) / kPoints, 0.5);
  // The line still spans the design from end to end.
  EXPECT_NEAR(layer->wholeSet().minX, 5, 1e-3);
  EXPECT_NEAR(layer->wholeSet().maxX, 295, 1e-3);
}

// A path far wider than tall, fitted to a 300 mm stock with a 4 mm margin,
// must be drawn inside the margin: a design 300,000 units wide fits at a
// scale below a thousandth.
TEST(DesignLayers, AFittedDesignFarWiderThanTallIsDrawnInsideTheMargin) {
  GeneratorSettings s = settings(300, 300);
  s.profileType = ProfileType::onPath;
  constexpr int kSteps = 300'000;
  SvgGeometry g;
  g.paths.push_back({});
  g.paths[0].points.reserve(kSteps + 1);
  // A walk like the user's: x one unit a step, y up and down within 0 .. 3.
  constexpr int kRise[] = {2, -1, 0, 1, -2, 3, -3, 1, 1, -1};
  int y = 0;
  for (int i = 0; i <= kSteps; ++i) {
    g.paths[0].points.push_back({static_cast<double>(i), static_cast<double>(y)});
    // A step that would leave 0 to 3 is skipped and y stays as it was: from 1, a rise of 3 would
    // give 4, so y remains 1.
    const int next = y + kRise[i % 10];
    y = next < 0 || next > 3 ? y : next;
  }
  // The fit leaves 300 - 2 * 4 = 292 mm for 300,000 units, a scale of about 0.00097. At that scale
  // the height of 3 units is about 0.003 mm, which is why y is checked so close to 150.
  const app::SvgFitResult fit = app::SvgFitCalculator::calculate(app::SvgFitMode::both, &g, true, 1, 4, 300, 300);
  s.scaleFactor = fit.scale;
  const auto layers = SceneBuilder::buildSvgLayers(g, s, s.material, false, true);
  ASSERT_EQ(layers.foreground.size(), 1u);
  const auto world = dynamic_cast<SvgLayer&>(*layers.foreground[0]).wholeSet().world();
  ASSERT_FALSE(world.empty());
  // The drawn line reaches both margins and stays between them, on the
  // stock's middle line.
  float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  // The floats are x, y, z per point, so a step of 3 visits both ends of each segment.
  for (std::size_t k = 0; k + 2 < world.size(); k += 3) {
    minX = std::min(minX, world[k]);
    maxX = std::max(maxX, world[k]);
    minY = std::min(minY, world[k + 1]);
    maxY = std::max(maxY, world[k + 1]);
  }
  EXPECT_NEAR(minX, 4, 1e-3);
  EXPECT_NEAR(maxX, 296, 1e-3);
  EXPECT_GE(minY, 150 - 0.01);
  EXPECT_LE(maxY, 150 + 0.01);
}

// What a frame of an outline costs is the length it draws. Each case is one
// open path on a 300 mm stock: its outline's drawn length stays within the
// budget, and a design within it keeps every segment.
struct OutlineLengthCase {
  const char* name;
  SvgGeometry geometry;
  double scale;
  std::size_t fewestSegments;  // at least this many are drawn
  std::size_t mostSegments;    // and at most this many
};

// Adds up length in the XY plane over both layer lists, so moving an outline between foreground
// and background cannot hide any of it. The segment count is reset first and returned through the
// reference.
double drawnLength(const SceneBuilder::SvgLayers& layers, std::size_t& segments) {
  double length = 0;
  segments = 0;
  for (const auto* kind : {&layers.foreground, &layers.background}) {
    for (const auto& layer : *kind) {
      const auto w = dynamic_cast<SvgLayer&>(*layer).wholeSet().world();
      for (std::size_t k = 0; k + 5 < w.size(); k += 6) {
        length += std::hypot(static_cast<double>(w[k + 3]) - w[k], static_cast<double>(w[k + 4]) - w[k + 1]);
        ++segments;
      }
    }
  }
  return length;
}

// 200,000 random points in a 10 mm box drawn at 30 times: every segment
// crosses the whole design, some 600 km of line; the window froze drawing it.
SvgGeometry randomPoints() {
  SvgGeometry g;
  g.paths.push_back({});
  // A fixed seed gives the same points on each run. The top 53 bits divided by 2^53 give a value
  // from 0 up to but not including 1, which a double holds exactly before the scaling to 10.
  std::uint64_t state = 7;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0 * 10;
  };
  for (int i = 0; i < 200'000; ++i) g.paths[0].points.push_back({next(), next()});
  return g;
}

// A hatch of 2,000 lines 0.1 mm apart across a 200 mm square: 400 m of line
// as a photo engraving draws it, which must be drawn whole.
SvgGeometry hatch() {
  SvgGeometry g;
  g.paths.push_back({});
  for (int i = 0; i < 2000; ++i) {
    const double y = i * 0.1;
    // Lines run in alternating directions, so the link to the next one is 0.1 mm along the edge
    // and not a return across the design. 2,000 lines of two points make 4,000 points and 3,999
    // segments.
    g.paths[0].points.push_back({i % 2 == 0 ? 0.0 : 200.0, y});
    g.paths[0].points.push_back({i % 2 == 0 ? 200.0 : 0.0, y});
  }
  return g;
}

class OutlineLength : public ::testing::TestWithParam<OutlineLengthCase> {};
TEST_P(OutlineLength, StaysWithinTheBudget) {
  const OutlineLengthCase& c = GetParam();
  GeneratorSettings s = settings(300, 300);
  s.profileType = ProfileType::onPath;
  s.scaleFactor = c.scale;
  const auto layers = SceneBuilder::buildSvgLayers(c.geometry, s, s.material, false, true);
  std::size_t segments = 0;
  const double length = drawnLength(layers, segments);
  // The budget counts stock diagonals, so the permitted length grows with the stock; for 300 by
  // 300 one diagonal is about 424 mm.
  EXPECT_LE(length, SceneBuilder::kOutlineLengthBudget * std::hypot(300.0, 300.0));
  EXPECT_GE(segments, c.fewestSegments);
  EXPECT_LE(segments, c.mostSegments);
}
// The random path has 199,999 segments and must be reduced to between 2,000 and 30,000, which also
// rules out dropping it altogether. For the hatch both limits are 3,999, so not one segment may be
// lost.
INSTANTIATE_TEST_SUITE_P(Table, OutlineLength,
                         ::testing::Values(OutlineLengthCase{"randomPoints", randomPoints(), 30, 2'000, 30'000},
                                           OutlineLengthCase{"hatch", hatch(), 1, 3999, 3999}),
                         [](const auto& row) { return std::string(row.param.name); });

// Thinning keeps every vertex that a zoom could show and drops the rest;
// `points` are the kept x, y pairs.
struct ThinCase {
  const char* name;
  std::vector<Point2D> input;
  std::vector<double> kept;
};
class Thinning : public ::testing::TestWithParam<ThinCase> {};
TEST_P(Thinning, Table) {
  const ThinCase& c = GetParam();
  // With a tolerance of 0.01, a bump of 0.005 may vanish and one of 0.05 must stay. The first
  // vertex goes to start(), the others to add(), and the points are read after finish().
  PolylineThinner thinner(0.01);
  thinner.start(c.input.front().x, c.input.front().y);
  for (std::size_t i = 1; i < c.input.size(); ++i) thinner.add(c.input[i].x, c.input[i].y);
  thinner.finish();
  ASSERT_EQ(thinner.points().size(), c.kept.size());
  for (std::size_t i = 0; i < c.kept.size(); ++i) {
    // NaN compares unequal even to itself, so the equality check below would reject a vertex that
    // was kept correctly.
    if (std::isnan(c.kept[i])) {
      EXPECT_TRUE(std::isnan(thinner.points()[i])) << i;
    } else {
      EXPECT_DOUBLE_EQ(thinner.points()[i], c.kept[i]) << i;
    }
  }
}
// The first and last vertex survive in each row, even when they coincide: the tiny loop becomes
// two equal points and not one. A NaN vertex breaks the run, so the finite vertices on both sides
// of it are kept too.
INSTANTIATE_TEST_SUITE_P(
    Rows, Thinning,
    ::testing::Values(ThinCase{"collinearRun", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {0, 0, 3, 0}},
                      ThinCase{"zigzagBelowTolerance", {{0, 0}, {1, 0.005}, {2, 0}, {3, 0.005}, {4, 0}}, {0, 0, 4, 0}},
                      ThinCase{"zigzagAboveTolerance", {{0, 0}, {1, 0.05}, {2, 0}}, {0, 0, 1, 0.05, 2, 0}},
                      ThinCase{
                          "squareCorners", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}},
                      // Out and back along one line: the chord to the return point would
                      // hide the spike's tip.
                      ThinCase{"spikeOutAndBack", {{0, 0}, {5, 0}, {2, 0}}, {0, 0, 5, 0, 2, 0}},
                      ThinCase{"singlePoint", {{3, 4}}, {3, 4}},
                      ThinCase{"tinyClosedLoop", {{0, 0}, {0.001, 0}, {0, 0}}, {0, 0, 0, 0}},
                      ThinCase{"notANumberIsKept", {{0, 0}, {1, 0}, {NAN, 0}, {3, 0}}, {0, 0, 1, 0, NAN, 0, 3, 0}}),
    [](const auto& i) { return std::string(i.param.name); });

// Every vertex of a random walk lies within the tolerance (up to the corner
// allowance of the chord's end) of the polyline that is kept.
TEST(Thinning, EveryDroppedVertexStaysBesideTheKeptLine) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits give a value from -0.5 up to 0.5. The walk therefore drifts forward by 0.004
    // a step on average but sometimes turns back, since x changes by -0.001 to 0.009.
    return static_cast<double>(seed >> 8) / double(1u << 24) - 0.5;
  };
  std::vector<Point2D> walk{{0, 0}};
  for (int i = 0; i < 20000; ++i)
    walk.push_back({walk.back().x + 0.004 + 0.01 * next(), walk.back().y + 0.01 * next()});
  const double tolerance = 0.01;
  PolylineThinner thinner(tolerance);
  thinner.start(walk[0].x, walk[0].y);
  for (std::size_t i = 1; i < walk.size(); ++i) thinner.add(walk[i].x, walk[i].y);
  thinner.finish();
  const std::vector<double>& kept = thinner.points();
  // Points are stored as x, y pairs, so half the size is the vertex count. More than half of the
  // 20,001 vertices must go, or the distance check below would prove little.
  ASSERT_LT(kept.size() / 2, walk.size() / 2);
  auto distanceToSegment = [](Point2D p, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    // Clamping measures to the segment and not to the endless line through it. Two kept vertices
    // at the same place have no direction, so t is 0 and the distance is taken to that point.
    const double t = len2 == 0 ? 0 : std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.x - (ax + t * dx), p.y - (ay + t * dy));
  };
  // Walk both in order: each vertex belongs to the current or a later chord.
  std::size_t chord = 0;
  for (const Point2D& p : walk) {
    double best = INFINITY;
    std::size_t at = chord;
    // Chords start at even indices, so this tries the current chord and the next two. Searching
    // all of them would let a vertex match a distant part of the walk that happens to pass nearby.
    for (std::size_t k = chord; k + 3 < kept.size() && k <= chord + 4; k += 2) {
      const double d = distanceToSegment(p, kept[k], kept[k + 1], kept[k + 2], kept[k + 3]);
      if (d < best) {
        best = d;
        at = k;
      }
    }
    // The allowance is 0.01 times the square root of 2, about 0.0141; the tiny extra term only
    // absorbs rounding.
    EXPECT_LE(best, tolerance * std::sqrt(2.0) + 1e-12);
    chord = at;
  }
}

std::vector<float> verticalXs(const LineSet& s) {
  std::vector<float> xs;
  const auto w = s.world();
  for (std::size_t i = 0; i + 5 < w.size(); i += 6) {
    // A grid line is vertical when its two ends share x and differ in y. The exact comparison
    // relies on both ends being given the same x.
    if (w[i] == w[i + 3] && w[i + 1] != w[i + 4]) xs.push_back(w[i]);
  }
  return xs;
}

TEST(Grid, MajorsAtMultiplesOfFifty) {
  for (double width : {95.0, 100.0}) {
    auto layer = SceneBuilder::buildGridLayer(Material{"", width, 30, 5, 5}, settings(), false);
    auto* grid = dynamic_cast<GridLayer*>(layer.get());
    const auto majors = verticalXs(grid->major);
    const auto minors = verticalXs(grid->minor);
    // Lines lie 10 mm apart starting at 0. A width of 95 has 0 to 90, ten lines with majors at 0
    // and 50; a width of 100 also has the line at 100, which is a major.
    EXPECT_EQ(majors, width == 100 ? std::vector<float>({0, 50, 100}) : std::vector<float>({0, 50}));
    EXPECT_EQ(minors.size() + majors.size(), width == 100 ? 11u : 10u);
    EXPECT_EQ(grid->originX, 0);
  }
}

TEST(Grid, AbsurdStockCoarsensInsteadOfExhaustingMemory) {
  auto lines = buildGridLines(1e9, 1e9);
  // Allows 4,097 lines in each of two directions at six floats a line, where a spacing of 10 mm
  // would ask for 100 million lines each way. An infinite width gives no major lines.
  EXPECT_LE(lines.minor.size() + lines.major.size(), 2u * 6 * 4097);
  EXPECT_TRUE(buildGridLines(INFINITY, 10).major.empty());
}

TEST(SameRenderSettings, OnlyDrawingFieldsCount) {
  GeneratorSettings a = settings(), b = settings();
  b.tool.feedRate = 999;  // inside the tool record: it is compared as a value
  EXPECT_FALSE(SceneBuilder::sameRenderSettings(a, b));
  b = a;
  // These three fields differ, yet the settings still count as the same, so changing them alone is
  // no reason to draw again.
  b.tabCount = 7;
  b.finishFeedRate = 999;
  b.maxDepthPerPass = 0.3;
  EXPECT_TRUE(SceneBuilder::sameRenderSettings(a, b));
  b.engraveDepth = -2;
  EXPECT_FALSE(SceneBuilder::sameRenderSettings(a, b));
  b = a;
  // A selection that is present but empty differs from no selection at all.
  b.selectedPocketIndices = std::vector<std::uint32_t>{};
  EXPECT_FALSE(SceneBuilder::sameRenderSettings(a, b));
  a.engraveDepth = NAN;
  // NaN never equals itself, so comparing values alone would call these settings different. The
  // same object must still match itself, while a copy holding the NaN does not.
  EXPECT_TRUE(SceneBuilder::sameRenderSettings(a, a));
  GeneratorSettings c = a;
  EXPECT_FALSE(SceneBuilder::sameRenderSettings(a, c));
}

// Gives the position of the first layer of type T, or the list size when there is none; callers
// compare with the size to tell whether it was found.
template <class T>
std::size_t indexOfType(const LayerList& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (dynamic_cast<T*>(list[i].get())) return i;
  }
  return list.size();
}

TEST(SceneBuilder, PendingChangesPutActiveOutlineAboveToolpath) {
  BackendLog log;
  const SvgGeometry g = threeSquares();
  Toolpath tp{{Move::linear(1, 1, -1, 1)}};
  SceneInputs in;
  in.settings = settings();
  in.settings.profileType = ProfileType::pocket;
  in.material = in.settings.material;
  in.geometry = &g;
  in.toolpath = &tp;
  for (bool pending : {false, true}) {
    in.pendingChanges = pending;
    auto scene = SceneBuilder::build(in, testing::fakeFactory(&log));
    const auto& layers = scene->staticLayers();
    const std::size_t toolpath = indexOfType<StaticToolpathLayer>(layers);
    std::size_t outline = layers.size();
    for (std::size_t i = 0; i < layers.size(); ++i) {
      auto* svg = dynamic_cast<SvgLayer*>(layers[i].get());
      // Active and dim outlines have the same layer type, so the colour tells them apart.
      if (svg && svg->color() == withAlpha(0xFF2196F3, 0.8)) outline = i;
    }
    ASSERT_LT(toolpath, layers.size());
    ASSERT_LT(outline, layers.size());
    // One check for both rounds: with changes pending the outline must come after the toolpath and
    // so be drawn over it, otherwise before it. Stock and grid stay at the bottom either way.
    EXPECT_EQ(outline > toolpath, pending);
    EXPECT_EQ(indexOfType<StockLayer>(layers), 0u);
    EXPECT_EQ(indexOfType<GridLayer>(layers), 1u);
    EXPECT_EQ(scene->appearance.name, "Oak");
    scene->dispose();
  }
}

TEST(SceneBuilder, RenderViewKeepsChunksButNoLineLayers) {
  BackendLog log;
  Toolpath tp{{Move::linear(1, 1, -1, 1), Move::rapid(5, 5), Move::linear(6, 6, -1, 1)}};
  SceneInputs in;
  in.settings = settings();
  in.material = in.settings.material;
  in.toolpath = &tp;
  in.viewMode = ViewMode::view3DRender;
  auto scene = SceneBuilder::build(in, testing::fakeFactory(&log));
  EXPECT_TRUE(scene->isRenderView());
  EXPECT_EQ(scene->staticLayers().size(), 1u);
  EXPECT_TRUE(scene->dynamicLayers().empty());
  // The rapid parts the two cuts into two chunks, and three moves give nine position floats. The
  // render view leaves out the line layers, but this data must still be there.
  EXPECT_EQ(scene->chunks().size(), 2u);
  EXPECT_EQ(scene->positions().size(), 9u);
  EXPECT_EQ(scene->moveCount(), 3u);
  EXPECT_EQ(log.initializeCalls, 1);
  EXPECT_EQ(scene->maxX(), 100);

  in.viewMode = ViewMode::view3D;
  auto lines = SceneBuilder::build(in, testing::fakeFactory(&log));
  ASSERT_EQ(lines->dynamicLayers().size(), 2u);
  // Index 1 is the last dynamic layer, so the tool is painted over the other one.
  auto* tool = dynamic_cast<ToolLayer*>(lines->dynamicLayers()[1].get());
  ASSERT_TRUE(tool);
  EXPECT_TRUE(tool->is3D());
  EXPECT_EQ(tool->strokeColor(), 0xFF2E7D32u);
  EXPECT_EQ(tool->fillColor(), withAlpha(0xFF2E7D32, 0.15));
}

TEST(SceneBuilder, ReliefLayerRules) {
  BackendLog log;
  // A relief of 2 by 2 samples, all zero; only the presence of the layer is tested, not its shape.
  ReliefPreview preview{2, 2, {0, 0, 0, 0}};
  ReliefReach reach;
  Toolpath tp{{Move::linear(1, 1, -1, 1)}};
  SceneInputs in;
  in.settings = settings();
  in.material = in.settings.material;
  in.reliefPreview = &preview;
  struct Row {
    ViewMode mode;
    bool withToolpath;
    bool withReach;
    bool expected;
  };
  // The 2D view shows the relief even with a toolpath. In 3D a toolpath hides it unless reach data
  // is given, and the render view leaves it out even when there is no toolpath.
  const Row rows[] = {{ViewMode::view2D, true, false, true},
                      {ViewMode::view3D, true, false, false},
                      {ViewMode::view3D, false, false, true},
                      {ViewMode::view3D, true, true, true},
                      {ViewMode::view3DRender, false, false, false}};
  for (const Row& r : rows) {
    in.viewMode = r.mode;
    // A null pointer means that the scene has no such input.
    in.toolpath = r.withToolpath ? &tp : nullptr;
    in.reach = r.withReach ? &reach : nullptr;
    auto scene = SceneBuilder::build(in, testing::fakeFactory(&log));
    const bool has = indexOfType<ReliefDesignLayer>(scene->staticLayers()) < scene->staticLayers().size();
    EXPECT_EQ(has, r.expected) << app::viewModeText(r.mode) << r.withToolpath << r.withReach;
  }
}

}  // namespace
}  // namespace carvolane::render
