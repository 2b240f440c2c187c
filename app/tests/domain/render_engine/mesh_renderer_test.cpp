/*
 * Line segments are turned into triangle meshes with soft edges, and drawing calls and queued
 * commands are passed to a canvas or backend. The mesh tests compare exact vertices, colours and
 * batch sizes. The renderer tests bind a recording canvas with begin, since drawing outside begin
 * and end is dropped. Commands follow another path: they wait in a buffer until a flush looks up
 * their resources, and the fake backend counts the draws in its log.
 */
#include <gtest/gtest.h>

#include "domain/render_engine/line_mesh.hpp"
#include "domain/render_engine/renderer.hpp"
#include "domain/render_engine/scene.hpp"
#include "render_fakes.hpp"

namespace carvolane::render {
namespace {

using testing::BackendLog;
using testing::CanvasCall;
using testing::FakeBackend;
using testing::RecordingCanvas;

std::vector<float> horizontal(int n, float length = 10) {
  std::vector<float> s;
  // Segments are four floats each, stacked one unit apart, and none has zero length, since those
  // would be left out of the batch count.
  for (int i = 0; i < n; ++i) s.insert(s.end(), {0, float(i), length, float(i)});
  return s;
}

TEST(LineMeshBuilder, VerticesAtPixelRatioTwoWidthTwo) {
  LineMeshBuilder b(2);
  b.add(std::vector<float>{0, 0, 10, 0}, 0xFF112233, 2);
  const auto meshes = b.finish();
  ASSERT_EQ(meshes.size(), 1u);
  // At ratio 2 a device pixel is 0.5 units, and the edge fades over half of that on each side.
  // With a half width of 1 the core reaches 0.75 and the fringe 1.25, and the ends move in and out
  // by 0.25 likewise.
  const std::vector<float> expected = {0.25f,  0.75f, 9.75f,  0.75f, 9.75f,  -0.75f, 0.25f,  -0.75f,
                                       -0.25f, 1.25f, 10.25f, 1.25f, 10.25f, -1.25f, -0.25f, -1.25f};
  EXPECT_EQ(meshes[0].positions, expected);
  // Vertices 0 to 3 are the core and 4 to 7 the fringe. The fringe keeps the red, green and blue
  // and drops only alpha, so the edge fades without darkening.
  const std::vector<Argb> colors = {0xFF112233, 0xFF112233, 0xFF112233, 0xFF112233,
                                    0x00112233, 0x00112233, 0x00112233, 0x00112233};
  EXPECT_EQ(meshes[0].colors, colors);
  EXPECT_EQ(meshes[0].indices().size(), 30u);
}

TEST(LineMeshBuilder, HairlineCoreCollapsesOntoSegment) {
  LineMeshBuilder b(1);
  b.add(std::vector<float>{0, 0, 10, 0}, 0xFFFFFFFF, 1);
  const auto m = b.finish();
  const auto& p = m[0].positions;
  // At width 1 and ratio 1 the half width of 0.5 is used up by the 0.5 inset, so both sides of the
  // core meet on the segment. The vertices stay, as the index pattern expects 8 per segment.
  EXPECT_EQ(p[0], p[6]);  // vertex 0 and 3
  EXPECT_EQ(p[1], p[7]);
  EXPECT_EQ(p[2], p[4]);  // vertex 1 and 2
  EXPECT_EQ(p[3], p[5]);
}

// Below one pixel the core's alpha falls with length: 0.5 px gives 170, two thirds of 255. From 1
// px up it is full.
struct FadeCase {
  const char* name;
  float length;
  std::uint32_t alpha;
};
class ShortSegmentFade : public ::testing::TestWithParam<FadeCase> {};
TEST_P(ShortSegmentFade, AlphaFollowsLength) {
  LineMeshBuilder b(1);
  b.add(std::vector<float>{0, 0, GetParam().length, 0}, 0xFF00FF00, 3);
  const auto m = b.finish();
  EXPECT_EQ(alphaOf(m[0].colors[0]), GetParam().alpha);
  EXPECT_EQ(alphaOf(m[0].colors[4]), 0u);
}
INSTANTIATE_TEST_SUITE_P(Rows, ShortSegmentFade,
                         ::testing::Values(FadeCase{"half", 0.5f, 170}, FadeCase{"one", 1.0f, 255},
                                           FadeCase{"long", 7.0f, 255}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(LineMeshBuilder, VeryShortSegmentHasZeroLengthCore) {
  LineMeshBuilder b(1);
  b.add(std::vector<float>{0, 0, 0.2f, 0}, 0xFF000000, 2);
  const auto meshes = b.finish();
  const auto& p = meshes[0].positions;
  // A length of 0.2 is shorter than the two insets of 0.5, so both core ends stop at the middle,
  // 0.1, instead of crossing over.
  EXPECT_FLOAT_EQ(p[0], 0.1f);  // vertex 0 x
  EXPECT_FLOAT_EQ(p[2], 0.1f);  // vertex 1 x
}

TEST(LineMeshBuilder, BatchesOf8192Segments) {
  LineMeshBuilder full(1);
  full.add(horizontal(8192), 0xFF000000, 1);
  const auto one = full.finish();
  EXPECT_EQ(one.size(), 1u);

  LineMeshBuilder over(1);
  over.add(horizontal(8193), 0xFF000000, 1);
  const auto two = over.finish();
  ASSERT_EQ(two.size(), 2u);
  // 8192 segments of 8 vertices fill the 65536 values of a 16-bit index exactly, so segment 8193
  // starts a new mesh with its numbering back at 0.
  EXPECT_EQ(two[0].vertexCount(), 65536u);
  EXPECT_EQ(two[1].vertexCount(), 8u);
  EXPECT_EQ(two[1].indices().size(), 30u);
}

TEST(LineMeshBuilder, IndexPatternAndZeroLengthSlots) {
  const auto& idx = *LineMeshBuilder::sharedIndices();
  // One index list, 8192 x 30 long, serves meshes of any size. Slot s adds 8 * s to the pattern,
  // so the last slot starts at 65528 and its 8 vertices end at 65535.
  ASSERT_EQ(idx.size(), 245760u);
  for (std::size_t j = 0; j < 30; ++j) {
    EXPECT_EQ(idx[j], LineMeshBuilder::kPattern[j]);
    EXPECT_EQ(idx[std::size_t{30} * 8191 + j], 8 * 8191 + LineMeshBuilder::kPattern[j]);
  }
  LineMeshBuilder b(1);
  b.add(std::vector<float>{0, 0, 10, 0, 5, 5, 5, 5, 0, 3, 10, 3}, 0xFF000000, 1);
  const auto m = b.finish();
  ASSERT_EQ(m[0].vertexCount(), 16u);             // the zero-length segment left no gap
  // A slot holds 8 vertices of two floats, so 16 + 1 is the y of slot 1's first vertex; the
  // hairline core lies on the segment itself, at y = 3.
  EXPECT_FLOAT_EQ(m[0].positions[16 + 1], 3.0f);  // slot 1 is the third segment
  EXPECT_TRUE(LineMeshBuilder(1).finish().empty());
}

TEST(TriangleMesh, CopiesItsArrays) {
  std::vector<float> p = {1, 2};
  std::vector<Argb> c = {3};
  std::vector<std::uint16_t> i = {0, 0, 0};
  TriangleMesh mesh(p, c, i);
  // Changing the source array afterwards must not reach the mesh, so a caller may reuse its
  // buffers.
  p[0] = 9;
  EXPECT_EQ(mesh.positions[0], 1);
}

class RendererTest : public ::testing::Test {
 protected:
  BackendLog log;
  // Member order matters: the backend is given the address of log and the renderer that of the
  // backend, so each is built after, and destroyed before, what it points to.
  FakeBackend backend{StockAtlasLayout{}, &log};
  AppRenderer renderer{&backend};
  RecordingCanvas canvas;
};

TEST_F(RendererTest, CircleFillsBeforeStrokeAndNothingWithoutPaints) {
  renderer.begin(&canvas);
  renderer.drawCircle({1, 1}, 2, std::nullopt);
  EXPECT_TRUE(canvas.calls.empty());
  renderer.drawCircle({1, 1}, 2, 0xFF0000FF, 0xFFFF0000, 3);
  ASSERT_EQ(canvas.calls.size(), 2u);
  EXPECT_EQ(canvas.calls[0].paint.style, Paint::Style::fill);
  EXPECT_EQ(canvas.calls[0].paint.color, 0xFF0000FFu);
  EXPECT_EQ(canvas.calls[1].paint.style, Paint::Style::stroke);
  EXPECT_EQ(canvas.calls[1].paint.strokeWidth, 3);
}

TEST_F(RendererTest, QuadOutlineIsAlwaysOnePixel) {
  renderer.begin(&canvas);
  // The wide line comes first to show that its width of 7 does not carry over to the quad's
  // outline.
  renderer.drawLine({0, 0}, {1, 1}, 0xFF000000, 7);
  renderer.drawQuad({0, 0}, {1, 0}, {1, 1}, {0, 1}, 0xFF111111, 0xFF222222);
  ASSERT_EQ(canvas.calls.size(), 3u);
  EXPECT_EQ(canvas.calls[1].paint.style, Paint::Style::fill);
  EXPECT_EQ(canvas.calls[2].paint.strokeWidth, 1);
  EXPECT_EQ(canvas.calls[2].path.size(), 5u);
  EXPECT_EQ(canvas.calls[2].path.back().verb, CanvasPath::Verb::close);
}

TEST_F(RendererTest, DrawLinesAndUnboundCanvas) {
  renderer.drawLine({0, 0}, {1, 1}, 0xFF000000, 1);  // no canvas yet
  renderer.begin(&canvas);
  EXPECT_EQ(backend.boundCanvas(), &canvas);
  renderer.drawLines(std::vector<float>{}, 0xFF000000, 1);
  renderer.drawLines(std::vector<float>{0, 0, 1, 1}, 0xFF000000, 1);
  renderer.drawLines(std::vector<float>{0, 0, 1, 1, 5, 5, 6, 6}, 0xFF000000, 1);
  renderer.end();
  EXPECT_EQ(backend.boundCanvas(), nullptr);
  renderer.drawLine({0, 0}, {1, 1}, 0xFF000000, 1);
  // Only two calls arrive: the lines before begin and after end are dropped, and the empty list is
  // not passed on.
  ASSERT_EQ(canvas.calls.size(), 2u);
  EXPECT_EQ(canvas.calls[0].points.size() / 4, 1u);
  EXPECT_EQ(canvas.calls[1].points.size() / 4, 2u);
}

TEST_F(RendererTest, CommandsDrawOnlyRegisteredResources) {
  renderer.begin(&canvas);
  renderer.submitCommand(std::make_unique<DrawHeightfieldCommand>(kStockResource));
  renderer.submitCommand(std::make_unique<DrawHeightfieldCommand>(kStockResource));
  renderer.flushCommandBuffer(RenderContext{}, ResourceMap{});
  // Nothing is registered under the id yet, so both commands are skipped without an error.
  EXPECT_EQ(log.drawCalls, 0);
  ResourceMap map;
  map[kStockResource] = std::make_shared<StockRenderRepresentation>();
  renderer.flushCommandBuffer(RenderContext{}, map);
  // The same two commands draw now without being submitted again: a flush leaves the buffer as it
  // was.
  EXPECT_EQ(log.drawCalls, 2);
  EXPECT_EQ(ResourceId{1}, kStockResource);
  EXPECT_EQ(ResourceId{1}.text(), "ResourceId(1)");
}

TEST(RenderGraph, MaterialPassDrawsTheStockOnce) {
  BackendLog log;
  auto scene = Scene::create([&] {
    SceneParts parts;
    parts.backend = std::make_unique<FakeBackend>(StockAtlasLayout{}, &log);
    parts.resources[kStockResource] = std::make_shared<StockRenderRepresentation>();
    return parts;
  }());
  // The scene owns the backend and the renderer only borrows it, so the scene has to outlive the
  // renderer.
  AppRenderer renderer(&scene->backend());
  RecordingCanvas canvas;
  RenderGraph graph;
  graph.passes.push_back(std::make_unique<MaterialPass>());
  renderer.begin(&canvas);
  graph.execute(renderer, *scene, RenderContext{});
  graph.execute(renderer, *scene, RenderContext{});  // the buffer is emptied each time
  EXPECT_EQ(log.drawCalls, 2);
  // The buffer is emptied when execute starts, not after its flush, so the last run's command is
  // still there. Without that, the second run would draw two and the total would be 3.
  EXPECT_EQ(renderer.commandBuffer().commands().size(), 1u);
}

TEST(RenderResourceManager, DisposesEveryResource) {
  struct Res : GpuResource {
    int* n;
    explicit Res(int* c) : n(c) {}
    void dispose() override { ++*n; }
  };
  int disposed = 0;
  RenderResourceManager m;
  m.resources[ResourceId{1}] = std::make_shared<Res>(&disposed);
  m.resources[ResourceId{2}] = std::make_shared<Res>(&disposed);
  m.dispose();
  // Each resource is disposed once and the map is then cleared, so a second dispose would find
  // nothing to release.
  EXPECT_EQ(disposed, 2);
  EXPECT_TRUE(m.resources.empty());
}

}  // namespace
}  // namespace carvolane::render
