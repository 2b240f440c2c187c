/*
 * Layers are painted onto a recording canvas, and the recorded calls, colours and cached meshes
 * are compared with values worked out by hand. The fixture links a camera, a projector and a
 * renderer: the camera is changed first, the projector is then updated from it, and layers read
 * the projector. Layers that cache meshes count their builds, which shows when a cache was reused.
 * Parameterised tables cover the cases where a threshold or an index decides what is drawn.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "domain/render_engine/diagnostic_layer.hpp"
#include "domain/render_engine/layers.hpp"
#include "domain/render_engine/note_layer.hpp"
#include "domain/render_engine/tool_layer.hpp"
#include "render_fakes.hpp"

namespace carvolane::render {
namespace {

using testing::CanvasCall;
using testing::RecordingCanvas;
using Kind = CanvasCall::Kind;

// A chunk of `n` unit segments along x starting at move `start`.
RenderChunk chunk(std::int64_t start, std::int64_t n, Argb color, Argb done) {
  // Each segment is six floats, two xyz points at depth -1. The last move is start + n - 1, so
  // chunk(11, 9) covers moves 11 to 19 inclusive.
  std::vector<float> w;
  for (std::int64_t i = 0; i < n; ++i) {
    const float x = float(start + i);
    w.insert(w.end(), {x, 0, -1, x + 1, 0, -1});
  }
  return RenderChunk{LineSet::fromWorld(std::move(w)), start, start + n - 1, color, done};
}

ChunkList threeChunks() {
  // Moves 0-9, 11-19 and 20-29; move 10 is a rapid.
  return std::make_shared<std::vector<RenderChunk>>(std::vector<RenderChunk>{chunk(0, 10, 0xFF0000AA, 0xFF0000BB),
                                                                             chunk(11, 9, 0xFF00AA00, 0xFF00BB00),
                                                                             chunk(20, 10, 0xFFAA0000, 0xFFBB0000)});
}

class LayerTest : public ::testing::Test {
 protected:
  // World (15, 0) lands in the middle of the 400 x 300 view, at pixel (200, 150), and 1 mm is 4
  // px. Expected pixels below follow from x = 200 + (X - 15) * 4 and y = 150 - Y * 4. The renderer
  // must have its canvas bound by begin before a layer paints, or nothing is recorded.
  void SetUp() override {
    camera.setViewport(400, 300);
    camera.setZoom(4);
    camera.followPoint(15, 0, 1.0);
    projector.update(camera);
    renderer.begin(&canvas);
  }
  // Draws nothing: it only carries camera changes over to the projector. Without it, a layer
  // painted after a pan or zoom would still see the old view.
  void repaint() { projector.update(camera); }

  Camera camera;
  Projector projector;
  AppRenderer renderer{nullptr};
  RecordingCanvas canvas;
};

// An activeIndex equal to the number of chunks, 3 here, means that no chunk is active.
struct ActiveCase {
  const char* name;
  std::int64_t moveIndex;
  std::size_t activeIndex;
  std::vector<std::pair<std::size_t, Argb>> draws;  // segments and colour of each drawLines
};
class ActiveChunk : public LayerTest, public ::testing::WithParamInterface<ActiveCase> {};
TEST_P(ActiveChunk, Table) {
  const ActiveCase& c = GetParam();
  ChunkList chunks = threeChunks();
  EXPECT_EQ(activeChunkIndex(*chunks, c.moveIndex), c.activeIndex);
  ActiveToolpathLayer layer(chunks, false);
  layer.paint(renderer, projector, FrameState{c.moveIndex});
  ASSERT_EQ(canvas.calls.size(), c.draws.size());
  for (std::size_t i = 0; i < c.draws.size(); ++i) {
    EXPECT_EQ(canvas.calls[i].points.size() / 4, c.draws[i].first);
    EXPECT_EQ(canvas.calls[i].paint.color, c.draws[i].second);
  }
}
// The active chunk is the first whose last move is greater than the current one. Move 9 ends chunk
// 0, so chunk 1 is active with none of its 9 segments done. At move 15, moves 11 to 15 are done, 5
// segments, and 4 remain. Move 29 ends the last chunk, so nothing is drawn.
INSTANTIATE_TEST_SUITE_P(Rows, ActiveChunk,
                         ::testing::Values(ActiveCase{"onTheRapidBeforeChunk", 9, 1, {{9, 0xFF00AA00}}},
                                           ActiveCase{"insideChunk", 15, 1, {{5, 0xFF00BB00}, {4, 0xFF00AA00}}},
                                           ActiveCase{"atLastMove", 29, 3, {}},
                                           ActiveCase{"beyondEverything", 500, 3, {}},
                                           ActiveCase{"firstMove", 0, 0, {{1, 0xFF0000BB}, {9, 0xFF0000AA}}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(LayerTest, ActiveChunkUpcomingPartDimsIn3D) {
  ActiveToolpathLayer layer(threeChunks(), true);
  layer.paint(renderer, projector, FrameState{3});
  ASSERT_EQ(canvas.calls.size(), 2u);
  // The done part is drawn first, then the upcoming part at a quarter of its opacity.
  EXPECT_EQ(canvas.calls[0].paint.strokeWidth, 1.8);
  EXPECT_EQ(canvas.calls[1].paint.color, withAlpha(0xFF0000AA, 0.25));
}

TEST_F(LayerTest, StaticMeshesRebuildOnlyOnChunkCameraOrPixelRatioChange) {
  auto rapids = std::make_shared<std::vector<RenderChunk>>();
  rapids->push_back(chunk(0, 2, 0x8000FFFF, 0x8000FFFF));
  StaticToolpathLayer layer(threeChunks(), rapids);
  // Moves 12 and 18 both lie in chunk 1, so the second paint can reuse the mesh; move 22 makes
  // chunk 2 active, which changes the set of chunks the mesh holds.
  layer.paint(renderer, projector, FrameState{12});
  EXPECT_EQ(layer.meshBuilds(), 1u);
  layer.paint(renderer, projector, FrameState{18});  // same chunk
  EXPECT_EQ(layer.meshBuilds(), 1u);
  layer.paint(renderer, projector, FrameState{22});  // next chunk
  EXPECT_EQ(layer.meshBuilds(), 2u);
  camera.pan(5, 0);
  repaint();
  layer.paint(renderer, projector, FrameState{22});
  EXPECT_EQ(layer.meshBuilds(), 3u);
  // The ratio is set on the projector with the camera left alone, so it has to be part of what the
  // cache compares. The soft edge of a line is one device pixel wide, so the old vertices would no
  // longer fit.
  projector.devicePixelRatio = 2;
  layer.paint(renderer, projector, FrameState{22});
  EXPECT_EQ(layer.meshBuilds(), 4u);
  // Rapids, then the two chunks other than the active one: 2 + 10 + 9 segments.
  std::size_t vertices = 0;
  for (const auto& m : layer.cachedMeshes()) vertices += m.vertexCount();
  // Each segment takes 8 vertices, so 21 segments give 168.
  EXPECT_EQ(vertices, 8u * 21);
  // Five paints draw one mesh each, though only four of them built it.
  EXPECT_EQ(canvas.ofKind(Kind::mesh).size(), 5u);
  layer.dispose();
  EXPECT_TRUE(layer.cachedMeshes().empty());
}

TEST_F(LayerTest, SvgLayerOverEmptySetDrawsNothing) {
  SvgLayer layer(0xFF000000, LineSet::fromWorld({}));
  layer.paint(renderer, projector, FrameState{});
  EXPECT_TRUE(canvas.calls.empty());
  // The empty set returns before a build is counted, while the set below is built once and drawn
  // twice.
  EXPECT_EQ(layer.meshBuilds(), 0u);
  SvgLayer drawn(0xFF000000, LineSet::fromWorld({10, 0, 0, 20, 0, 0}));
  drawn.paint(renderer, projector, FrameState{});
  drawn.paint(renderer, projector, FrameState{});
  EXPECT_EQ(drawn.meshBuilds(), 1u);
  EXPECT_EQ(canvas.ofKind(Kind::mesh).size(), 2u);
}

// A joined run of segments finer than a pixel at this zoom (a 1 um zigzag at
// 4 px/mm) becomes the few quads a pixel can show; segments that do not join
// and corners a pixel can show keep their own.
TEST_F(LayerTest, SvgLayerMeshesHoldWhatAPixelCanShow) {
  // The run is 200000 x 0.0001 mm, about 20 mm or 80 px long, and its height of 0.001 mm is 0.004
  // px. Each segment's end is computed by the same expression as the next one's start, so the two
  // match exactly and count as joined.
  std::vector<float> world;
  for (int i = 0; i < 200000; ++i) {
    const float x0 = 10 + 0.0001f * float(i), x1 = 10 + 0.0001f * float(i + 1);
    world.insert(world.end(), {x0, i % 2 ? 0.001f : 0.0f, 0, x1, i % 2 ? 0.0f : 0.001f, 0});
  }
  // Apart from the run: an L whose corner shows, and a segment that starts
  // where nothing ended.
  world.insert(world.end(), {5, 5, 0, 10, 5, 0, 10, 5, 0, 10, 10, 0, 12, 12, 0, 14, 12, 0});
  SvgLayer layer(0xFF000000, LineSet::fromWorld(std::move(world)));
  layer.paint(renderer, projector, FrameState{});
  std::size_t vertices = 0;
  for (const auto& m : layer.cachedMeshes()) vertices += m.vertexCount();
  EXPECT_LE(vertices, 8u * 20);
  // The lower bound is one quad for the run, two for the L and one for the lone segment, so
  // merging may not swallow any of them.
  EXPECT_GE(vertices, 8u * 4);
  // The limit of 48 bytes per input segment is 9.6 million bytes here, so the layer's memory has
  // to shrink along with its mesh.
  EXPECT_LT(layer.heldBytes(), 200000u * 48);
}

TEST_F(LayerTest, GridMarkerAndStockQuad) {
  GridLayer grid(LineSet::fromWorld({0, 0, 0, 0, 10, 0}), LineSet::fromWorld({}), 15, 0, 0x0A000000, 0x14000000,
                 0x80F44336);
  grid.paint(renderer, projector, FrameState{});
  // Minor lines, the two marker strokes and the ring; the empty major set draws nothing.
  ASSERT_EQ(canvas.calls.size(), 4u);
  EXPECT_EQ(canvas.calls[0].paint.strokeWidth, 0.5);
  // The marker at (15, 0) is at the screen's middle, (200, 150), and its stroke reaches 10 px to
  // each side.
  EXPECT_EQ(canvas.calls[1].points, (std::vector<float>{190, 150, 210, 150}));
  EXPECT_EQ(canvas.calls[3].radius, 3);
  EXPECT_EQ(canvas.calls[3].paint.style, Paint::Style::stroke);
  canvas.calls.clear();
  StockLayer stock(10, 5, kWhite, kBlack);
  stock.paint(renderer, projector, FrameState{});
  ASSERT_EQ(canvas.calls.size(), 2u);
  EXPECT_EQ(canvas.calls[0].path[2].a, 180);  // (10, 5) lies 5 mm left of the target at zoom 4
  // Screen y grows downwards while world y grows upwards: 150 - 5 * 4 = 130.
  EXPECT_EQ(canvas.calls[0].path[2].b, 130);
}

TEST(ToolProfile, LengthsAndShanks) {
  Tool vbit;
  vbit.toolType = ToolType::vBit;
  vbit.diameter = 6;
  vbit.angle = 60;
  // The angle is the full one between the two sides, so the triangle uses half of it: a radius of
  // 3 at 30 degrees gives a cone about 5.196 high.
  EXPECT_NEAR(ToolProfile::of(vbit, 3).fluteLength, 3 / std::tan(M_PI / 6), 1e-9);
  Tool ball;
  ball.toolType = ToolType::ballNose;
  ball.fluteLength = 4;
  // A flute length of 4 leaves the ball only 2 high, less than the radius of 3 passed in.
  EXPECT_EQ(ToolProfile::of(ball, 3).ballHeight, 2);
  Tool flat;
  // The shank follows the cutter's width only up to 6.35: radius 4 would give 8 and is held at
  // 6.35, while radius 3 gives 6.
  EXPECT_EQ(ToolProfile::of(flat, 4).shankRadius * 2, 6.35);
  EXPECT_EQ(ToolProfile::of(flat, 3).shankRadius * 2, 6);
  EXPECT_EQ(ToolProfile::of(flat, 3).fluteLength, 18);
}

// Two moves, ending at (10, 0, -1) and (20, 0, -2), so valid move indices are 0 and 1.
Positions positions() { return std::make_shared<const std::vector<float>>(std::vector<float>{10, 0, -1, 20, 0, -2}); }

// The disc radius in pixels is diameter x zoom / 2, but at least 3. So 0.6 at zoom 1 is 0.3 px and
// is raised to 3, while 6 at zoom 3 gives 9 and at zoom 4 gives 12. Extra rings have appeared by 9
// px and the spindle arrow by 12 px.
struct GlyphCase {
  const char* name;
  double zoom;
  double diameter;
  std::size_t circles;
  bool arrow;
  double discRadius;
};
class ToolGlyph : public LayerTest, public ::testing::WithParamInterface<GlyphCase> {};
TEST_P(ToolGlyph, Thresholds) {
  const GlyphCase& c = GetParam();
  camera.setZoom(c.zoom);
  repaint();
  Tool tool;
  tool.diameter = c.diameter;
  ToolLayer layer(positions(), 0x332E7D32, 0xFF2E7D32, tool, false, false);
  layer.paint(renderer, projector, FrameState{0});
  const auto circles = canvas.ofKind(Kind::circle);
  EXPECT_EQ(circles.size(), c.circles);
  // The disc is drawn before the rings, so it is the first circle.
  EXPECT_NEAR(circles[0].radius, c.discRadius, 1e-9);
  bool arc = false;
  for (const auto& p : canvas.ofKind(Kind::path)) {
    // The arrow is recognised by an arc in one of the paths.
    for (const auto& e : p.path) arc |= e.verb == CanvasPath::Verb::arc;
  }
  EXPECT_EQ(arc, c.arrow);
}
INSTANTIATE_TEST_SUITE_P(Rows, ToolGlyph,
                         ::testing::Values(GlyphCase{"tinyAtThreePx", 1, 0.6, 3, false, 3},
                                           GlyphCase{"innerRings", 3, 6, 6, false, 9},
                                           GlyphCase{"spindleArrow", 4, 6, 6, true, 12}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(LayerTest, ToolPositionClampsAndPartialOverride) {
  Tool tool;
  tool.diameter = 2;
  ToolLayer layer(positions(), 0, 0xFF000000, tool, false, false);
  auto centre = [&](FrameState f) {
    // Clearing first makes circle 0 the disc of this paint and not of an earlier one.
    canvas.calls.clear();
    layer.paint(renderer, projector, f);
    return canvas.ofKind(Kind::circle)[0].centre;
  };
  // Move 99 is held to the last position and -4 to the first. The camera looks straight down here,
  // so the height passed to projectPoint makes no difference and 0 will do.
  EXPECT_EQ(centre(FrameState{99}), projector.projectPoint(20, 0, 0));
  EXPECT_EQ(centre(FrameState{-4}), projector.projectPoint(10, 0, 0));
  FrameState onlyZ{1};
  onlyZ.toolZ = 3;
  // Overriding the height alone must leave x and y at the move's own position, (20, 0).
  EXPECT_EQ(centre(onlyZ), projector.projectPoint(20, 0, 0));
}

TEST_F(LayerTest, ReversedSpindleArrowTurnsBack) {
  Tool tool;
  // At zoom 4 a diameter of 6 gives a 12 px disc, large enough for the arrow to appear.
  tool.diameter = 6;
  tool.spindleReverse = true;
  ToolLayer layer(positions(), 0, 0xFF000000, tool, false, false);
  layer.paint(renderer, projector, FrameState{0});
  bool found = false;
  for (const auto& p : canvas.ofKind(Kind::path)) {
    for (const auto& e : p.path) {
      if (e.verb != CanvasPath::Verb::arc) continue;
      EXPECT_EQ(e.d, -0.2);
      EXPECT_EQ(e.e, -1);
      found = true;
    }
  }
  // Without this check the test would pass when no arc was drawn at all.
  EXPECT_TRUE(found);
}

TEST_F(LayerTest, ThreeDLayerDrawsBodyOnlyWhenTilted) {
  Tool tool;
  tool.diameter = 6;
  ToolLayer layer(positions(), 0, 0xFF000000, tool, true, true);
  layer.paint(renderer, projector, FrameState{0});
  // A layer made for 3D still shows the flat glyph while the camera looks straight down; the body
  // appears once the view is tilted.
  const std::size_t topViewPaths = canvas.ofKind(Kind::path).size();
  EXPECT_LT(topViewPaths, 5u);  // the flat glyph
  canvas.calls.clear();
  camera.set3DDefaultOrientation();
  repaint();
  layer.paint(renderer, projector, FrameState{0});
  // Flutes and five holder sections of 12 faces and 2 rings, plus the helices.
  EXPECT_GE(canvas.ofKind(Kind::path).size(), 6u * 14);
}

// The contours have three and four points, which traversal walks as two and three open segments,
// and they lie at y = 0 and y = 1 so that a drawn segment tells which one it came from. The region
// has an outline of only two points but a hole of three.
GeometryDiagnostics diagnostics() {
  GeometryDiagnostics d;
  d.operationContours = {Contour{{{0, 0}, {1, 0}, {2, 0}}}, Contour{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}}};
  d.regions = {DiagnosticRegion{{{0, 0}, {5, 0}}, {Contour{{{1, 1}, {2, 1}, {2, 2}}}}}};
  d.skeletonEdges = {DiagnosticEdge{{0, 0}, {1, 1}}};
  d.nodes = {DiagnosticNode{{1, 1}, "junction", 1, 4, 0, "tool"}, DiagnosticNode{{2, 2}, "leaf", 1, 1, 2, ""}};
  return d;
}

TEST_F(LayerTest, TraversalStepRevealsSegmentsInOrder) {
  DiagnosticSwitches s;
  s.showTraversal = true;
  // Step 4 shows four segments: both of the first contour, then two of the second. The -1 means
  // that no node is selected.
  DiagnosticLayer(diagnostics(), s, 4, -1, false).paint(renderer, projector, FrameState{});
  ASSERT_EQ(canvas.calls.size(), 4u);
  // Element 1 is the y of a segment's start, which differs between the two contours.
  EXPECT_EQ(canvas.calls[2].points[1], canvas.calls[3].points[1]);  // both on the second contour
  EXPECT_NE(canvas.calls[1].points[1], canvas.calls[2].points[1]);
  canvas.calls.clear();
  DiagnosticLayer(diagnostics(), s, 0, -1, false).paint(renderer, projector, FrameState{});
  EXPECT_TRUE(canvas.calls.empty());
}

TEST_F(LayerTest, TwoPointOutlineSkippedHolesDrawn) {
  DiagnosticSwitches s;
  s.showRegions = true;
  DiagnosticLayer(diagnostics(), s, 0, -1, true).paint(renderer, projector, FrameState{});
  // The two-point outline encloses nothing and adds no call, but its hole is still drawn.
  ASSERT_EQ(canvas.calls.size(), 3u);
  EXPECT_EQ(canvas.calls[0].paint.color, withAlpha(0xFFFF5252, 0.6));
}

TEST_F(LayerTest, HeatmapAloneColoursNodesWithoutEdges) {
  DiagnosticSwitches s;
  s.showHeatmap = true;
  DiagnosticLayer(diagnostics(), s, 0, 1, true).paint(renderer, projector, FrameState{});
  EXPECT_TRUE(canvas.ofKind(Kind::lines).empty());
  const auto circles = canvas.ofKind(Kind::circle);
  ASSERT_EQ(circles.size(), 3u);  // node 0, then node 1 with its selection ring
  // Node 0 was built with the values 4 and 0, the same pair given to heatColor below, so both must
  // give hue 135.
  EXPECT_EQ(circles[0].paint.color, hslColor(135, 0.85, 0.6));
  EXPECT_EQ(heatColor(4, 0, true), hslColor(135, 0.85, 0.6));
  EXPECT_EQ(circles[1].radius, 8);
  EXPECT_EQ(circles[2].paint.color, 0xFFFFD740u);
}

ReliefPreview flat(std::uint32_t c, std::uint32_t r) {
  // The count is widened before the multiplication, so it cannot wrap in 32 bits.
  return ReliefPreview{c, r, std::vector<double>(std::size_t{c} * r, 0.0)};
}

TEST_F(LayerTest, FlatReliefShadesUniformly) {
  ReliefDesignLayer dark(flat(3, 3), 100, 100, true, false, std::nullopt);
  dark.paint(renderer, projector, FrameState{});
  ASSERT_TRUE(dark.cachedMesh());
  // With no slope anywhere every vertex gets the same shade, so one colour can be compared with
  // the whole array.
  for (Argb c : dark.cachedMesh()->colors) EXPECT_EQ(c, argb(255, 167, 157, 145));
  // A 3 x 3 grid has 4 cells, each of two triangles or 6 indices.
  EXPECT_EQ(dark.cachedMesh()->indices().size(), 4u * 6);
  ReliefDesignLayer light(flat(2, 2), 100, 100, false, false, std::nullopt);
  light.paint(renderer, projector, FrameState{});
  EXPECT_EQ(light.cachedMesh()->colors[0], argb(255, 195, 185, 173));
}

TEST_F(LayerTest, ReliefTooLargeOrWrappingIsNotDrawn) {
  // 300 x 300 is 90000 samples, more than the 65536 vertices a 16-bit index can reach.
  ReliefDesignLayer big(flat(300, 300), 100, 100, true, false, std::nullopt);
  big.paint(renderer, projector, FrameState{});
  EXPECT_FALSE(big.cachedMesh());
  // 65536 x 65536 wraps to 0 in 32 bits; no heights are given, so a
  // wrapped check would go on to loop over four billion samples.
  ReliefDesignLayer wrapping(ReliefPreview{65536, 65536, {}}, 100, 100, true, true, std::nullopt);
  EXPECT_FALSE(wrapping.drawable());
  wrapping.paint(renderer, projector, FrameState{});
  EXPECT_FALSE(wrapping.cachedMesh());
  EXPECT_TRUE(canvas.calls.empty());
}

TEST_F(LayerTest, ReachTintOnlyOnMatchingGrid) {
  ReliefReach reach;
  reach.columns = 2;
  reach.rows = 2;
  // Only sample 1 is over the threshold of 0.5, so it is blended 0.8 of the way to red and sample
  // 0 keeps the plain relief colour.
  reach.stockLeft = {0, 5, 0, 0};
  reach.stockLeftThreshold = 0.5;
  ReliefDesignLayer tinted(flat(2, 2), 100, 100, true, false, reach);
  tinted.paint(renderer, projector, FrameState{});
  EXPECT_EQ(tinted.cachedMesh()->colors[0], argb(255, 167, 157, 145));
  EXPECT_EQ(tinted.cachedMesh()->colors[1], lerpColor(argb(255, 167, 157, 145), 0xFFE53935, 0.8));
  // Three reach columns against two relief columns would pair values with the wrong samples, so
  // the tint is dropped and the relief is still drawn.
  reach.columns = 3;
  ReliefDesignLayer mismatch(flat(2, 2), 100, 100, true, false, reach);
  mismatch.paint(renderer, projector, FrameState{});
  EXPECT_EQ(mismatch.cachedMesh()->colors[1], argb(255, 167, 157, 145));
}

TEST_F(LayerTest, ReliefMeshRebuildsOnCameraChangeAndSortsIn3D) {
  // Heights fall by 1 per column and are the same in each row, so once tilted the triangles lie at
  // different depths.
  ReliefPreview slope{3, 3, {0, -1, -2, 0, -1, -2, 0, -1, -2}};
  ReliefDesignLayer layer(slope, 100, 100, false, true, std::nullopt);
  layer.paint(renderer, projector, FrameState{});
  layer.paint(renderer, projector, FrameState{});
  EXPECT_EQ(layer.meshBuilds(), 1u);
  camera.set3DDefaultOrientation();
  repaint();
  layer.paint(renderer, projector, FrameState{});
  EXPECT_EQ(layer.meshBuilds(), 2u);
  const auto idx = layer.cachedMesh()->indices();
  auto depthOf = [&](std::size_t t) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
      const std::size_t n = idx[3 * t + k];
      // NOLINTNEXTLINE(bugprone-integer-division): the vertex's row is the whole quotient
      sum += projector.depthOf(50.0 * (n % 3), 50.0 * (n / 3), slope.heights[n]);
    }
    return sum;
  };
  // Triangles must come in rising depth, since a 2D canvas has no depth test and later ones cover
  // earlier ones. Comparing sums of three corners orders them as averages would, and the tolerance
  // lets equal depths differ by rounding.
  for (std::size_t t = 1; t < idx.size() / 3; ++t) EXPECT_LE(depthOf(t - 1), depthOf(t) + 1e-9);
  layer.dispose();
  EXPECT_FALSE(layer.cachedMesh());
}

// ---- Job notes ----

// A note as the engine gives it, in toolpath coordinates.
JobNote noteAt(double minX, double minY, double maxX, double maxY) {
  return JobNote{"A note.", minX, minY, maxX, maxY};
}

struct NoteBoxCase {
  const char* name;
  JobNote note;
  bool originCenter;
  std::optional<Rect> expected;  // stock mm
};

class NoteBoxes : public ::testing::TestWithParam<NoteBoxCase> {};

TEST_P(NoteBoxes, LieOnTheStockWhereTheToolpathIsDrawn) {
  const NoteBoxCase& c = GetParam();
  GeneratorSettings settings;
  settings.material = Material{"MDF", 300, 200, 18, 5};
  settings.originCenter = c.originCenter;
  const auto boxes = NoteLayer::stockBoxes({c.note}, settings);
  // A note without a place still gets an entry, an empty one, so that box i always belongs to note
  // i.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], c.expected);
}

// The stock is 300 x 200, so its centre is (150, 100) and the corner (-10, -5) moves to (140, 95).
// Four zeros mean the whole job, while a single non-zero bound, as in the last row, is enough to
// make a place.
INSTANTIATE_TEST_SUITE_P(
    Notes, NoteBoxes,
    ::testing::Values(NoteBoxCase{"CornerOrigin", noteAt(100, 100, 100.8, 100.7), false, Rect{100, 100, 100.8, 100.7}},
                      // Toolpath coordinates about the stock's centre are moved to the
                      // stock as the toolpath's lines are.
                      NoteBoxCase{"CentreOrigin", noteAt(-10, -5, 10, 5), true, Rect{140, 95, 160, 105}},
                      // About the whole job: nowhere to mark.
                      NoteBoxCase{"WholeJob", JobNote{"The program is large.", 0, 0, 0, 0}, false, std::nullopt},
                      NoteBoxCase{"NotFinite", noteAt(NAN, 0, 1, 1), false, std::nullopt},
                      NoteBoxCase{"Inverted", noteAt(5, 5, 4, 6), false, std::nullopt},
                      // A point on the origin is still a place.
                      NoteBoxCase{"PointAtTheOrigin", noteAt(0, 0, 0, 0.5), false, Rect{0, 0, 0, 0.5}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LayerTest, ANoteSmallerThanAPixelIsMarkedAtTheMinimumSizeAroundItsPlace) {
  // The stock fitted into the view: 300 mm across 400 px, so a 0.8 mm box
  // is about a pixel.
  camera.fitBounds(0, 0, 300, 200, false, 24);
  repaint();
  NoteLayer layer({Rect{100, 100, 100.8, 100.7}, std::nullopt, Rect{20, 20, 120, 60}}, std::nullopt, false);
  const auto markers = layer.markers(projector);
  ASSERT_EQ(markers.size(), 2u) << "the note about the whole job has no marker";

  const NoteMarker& small = markers[0];
  // A marker holds the index of its note, not its own position in the list: the empty middle box
  // is skipped, so the second marker refers to note 2.
  EXPECT_EQ(small.note, 0u);
  // The middle of the box is (100.4, 100.35). The marker must grow evenly around it, or the
  // enlarged mark would point beside the place.
  const Vec2 centre = camera.worldToScreen({100.4, 100.35});
  EXPECT_NEAR((small.screen.minX + small.screen.maxX) / 2, centre.x, 1e-6);
  EXPECT_NEAR((small.screen.minY + small.screen.maxY) / 2, centre.y, 1e-6);
  EXPECT_NEAR(small.screen.maxX - small.screen.minX, NoteLayer::kMinSidePx, 1e-9);
  EXPECT_NEAR(small.screen.maxY - small.screen.minY, NoteLayer::kMinSidePx, 1e-9);

  // A large box keeps its size on the screen, with room round it.
  const NoteMarker& large = markers[1];
  EXPECT_EQ(large.note, 2u);
  // World y is flipped on the screen, so the top left corner comes from the smallest x with the
  // largest y, (20, 60).
  const Vec2 a = camera.worldToScreen({20, 60}), b = camera.worldToScreen({120, 20});
  EXPECT_NEAR(large.screen.minX, a.x - NoteLayer::kMarginPx, 1e-6);
  EXPECT_NEAR(large.screen.minY, a.y - NoteLayer::kMarginPx, 1e-6);
  EXPECT_NEAR(large.screen.maxX, b.x + NoteLayer::kMarginPx, 1e-6);
  EXPECT_NEAR(large.screen.maxY, b.y + NoteLayer::kMarginPx, 1e-6);

  // Zoomed in, the small box outgrows the minimum.
  camera.setZoom(200);
  repaint();
  const auto near = layer.markers(projector);
  // At 200 px per mm the 0.8 mm box is 160 px wide, with the margin added on both sides.
  EXPECT_NEAR(near[0].screen.maxX - near[0].screen.minX, 0.8 * 200 + 2 * NoteLayer::kMarginPx, 1e-6);
}

TEST_F(LayerTest, TheHighlightedNoteIsDrawnLastAndStronger) {
  NoteLayer layer({Rect{10, 0, 11, 1}, Rect{12, 0, 13, 1}, Rect{14, 0, 15, 1}}, 0, false);
  const auto markers = layer.markers(projector);
  ASSERT_EQ(markers.size(), 3u);
  // Note 0 would come first by its index; it is moved to the end so that its mark is painted over
  // its neighbours.
  EXPECT_EQ(markers.back().note, 0u);
  EXPECT_TRUE(markers.back().highlighted);
  EXPECT_FALSE(markers[0].highlighted);

  layer.paint(renderer, projector, FrameState{});
  std::vector<double> strokes;
  for (const CanvasCall& call : canvas.calls) {
    // Counting only stroked paths leaves one outline per marker, in paint order, so the last width
    // is the highlighted one's.
    if (call.kind == Kind::path && call.paint.style == Paint::Style::stroke) {
      EXPECT_EQ(call.paint.color, NoteLayer::color(false));
      strokes.push_back(call.paint.strokeWidth);
    }
  }
  ASSERT_EQ(strokes.size(), 3u);
  EXPECT_GT(strokes.back(), strokes.front());
}

}  // namespace
}  // namespace carvolane::render
