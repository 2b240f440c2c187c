// Frame budget: 16.7 ms; interactive rebuilds: about 100 ms.

#include <benchmark/benchmark.h>

#include <cmath>

#include "domain/render_engine/atlas.hpp"
#include "domain/render_engine/imported_scene.hpp"
#include "domain/render_engine/layers.hpp"
#include "domain/render_engine/scene_builder.hpp"

namespace carvolane::render {
namespace {

// Measures, on the CPU, scene building, repainting of the static toolpath layer, merging and
// encoding of heightmap tiles, and the conversion of an imported program. The stub backend does no
// more than hand back its atlas layout, and the stub canvas discards what it is given, so the
// times cover the work that precedes real drawing. Scene benchmarks get the backend through
// nullFactory, while the layer benchmarks cut a zigzag toolpath into chunks and paint them onto
// the canvas. Inputs are built before each timed loop and must outlive it, because scenes and
// layers are created from or painted with them inside.
class NullBackend : public RenderBackend {
 public:
  explicit NullBackend(StockAtlasLayout l) : layout_(l) {}
  const StockAtlasLayout& layout() const override { return layout_; }
  void initialize(double, double, double) override {}
  // A coroutine because the interface returns a task: co_return wraps the status, so callers can
  // await it like that of a real backend.
  QCoro::Task<Status> synchronizeRepresentation(StockTextureUpdate) override { co_return ok_status(); }
  // Reports that no patch was taken, which agrees with detailRegion() being empty at all times.
  QCoro::Task<bool> setDetailPatch(DetailRegion, std::vector<std::uint16_t>) override { co_return false; }
  void clearDetailPatch() override {}
  std::optional<DetailRegion> detailRegion() const override { return std::nullopt; }
  void bindCanvas(RenderCanvas*) override {}
  void drawRepresentation(const RenderContext&) override {}
  void dispose() override {}

 private:
  // Held by value, so the reference that layout() returns stays valid for the life of the backend,
  // even after the factory's argument is gone.
  StockAtlasLayout layout_;
};

// The lambda captures nothing and makes a new backend on each call, with whatever layout the
// caller passes in.
BackendFactory nullFactory() {
  return [](const StockAtlasLayout& l) { return std::make_unique<NullBackend>(l); };
}

class NullCanvas : public RenderCanvas {
 public:
  void drawLine(Vec2, Vec2, const Paint&) override {}
  void drawLines(std::span<const float>, const Paint&) override {}
  void drawCircle(Vec2, double, const Paint&) override {}
  void drawPath(const CanvasPath&, const Paint&) override {}
  // Reading the id makes the mesh count as used. The vertices are not touched, so drawing adds
  // next to nothing to the measured time.
  void drawMesh(const TriangleMesh& m, const Paint&) override { benchmark::DoNotOptimize(m.id()); }
};

// The 400 x 300 stock encloses the zigzag, whose x runs from 10 to 389 and y from 10 to 289. The
// engrave depth of -6 equals the deepest level of the zigzag, -1 - 5.
GeneratorSettings benchSettings() {
  GeneratorSettings s;
  s.material = Material{"Oak", 400, 300, 18, 5};
  s.engraveDepth = -6;
  s.tool.diameter = 6;
  return s;
}

// A pocket-like zigzag: one depth per pass of 20,000 moves, a rapid every 200.
Toolpath zigzag(std::size_t count) {
  Toolpath tp;
  tp.moves.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Integer division turns the index into a column and a row. Move 45,678 has column 78 and row
    // 120, so it goes to x = 88, y = 130, and its depth step 45,678 / 20,000 = 2 gives z = -3.
    // Rows start over after 380 * 280 = 106,400 moves and depths after 120,000.
    const double x = 10 + static_cast<double>(i % 380);
    const double y = 10 + static_cast<double>((i / 380) % 280);
    // Index 0 satisfies this too, so a non-empty path opens with a rapid before the first cut.
    if (i % 200 == 0) {
      tp.moves.push_back(Move::rapid(x, y));
    } else {
      tp.moves.push_back(Move::linear(x, y, -1.0 - static_cast<double>((i / 20'000) % 6), 1200));
    }
  }
  return tp;
}

void BM_SceneBuild(benchmark::State& state) {
  const Toolpath tp = zigzag(static_cast<std::size_t>(state.range(0)));
  SceneInputs in;
  in.settings = benchSettings();
  in.material = in.settings.material;
  // A raw pointer: tp has to stay alive and unchanged as long as the inputs are used, hence its
  // declaration ahead of them.
  in.toolpath = &tp;
  in.viewMode = state.range(1) ? app::ViewMode::view3D : app::ViewMode::view2D;
  for (auto _ : state) {
    // The scene is destroyed at the end of each iteration, so its teardown is part of the measured
    // time.
    auto scene = SceneBuilder::build(in, nullFactory());
    benchmark::DoNotOptimize(scene->chunks().size());
  }
  // Counts moves rather than scenes, which lets the three path lengths be compared as moves per
  // second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Six runs: three move counts, each with 0 for the 2D view and 1 for the 3D view.
BENCHMARK(BM_SceneBuild)->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}})->Unit(benchmark::kMillisecond);

// A camera change: every visible chunk is projected and meshed again.
void BM_StaticLayerRebuild(benchmark::State& state) {
  const Toolpath tp = zigzag(1'000'000);
  const auto chunks = SceneBuilder::buildToolpathChunks(tp, benchSettings(), false, false);
  StaticToolpathLayer layer(chunks.cuts, chunks.rapids);
  Camera camera;
  camera.setViewport(1600, 1000);
  camera.fitBounds(0, 0, 400, 300);
  Projector projector;
  projector.devicePixelRatio = static_cast<double>(state.range(0));
  NullCanvas canvas;
  AppRenderer renderer(nullptr);
  renderer.begin(&canvas);
  for (auto _ : state) {
    // The small pan makes the camera differ from the one of the previous paint. Without it the
    // loop would measure cached painting, as BM_StaticLayerCachedPaint does.
    camera.pan(0.5, 0);
    // Must follow the pan and precede the paint, since the layer sees the camera through the
    // projector.
    projector.update(camera);
    layer.paint(renderer, projector, FrameState{500'000});
  }
  state.counters["meshes"] = static_cast<double>(layer.cachedMeshes().size());
}
BENCHMARK(BM_StaticLayerRebuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Unchanged camera and chunk: the cached meshes are drawn as they are.
void BM_StaticLayerCachedPaint(benchmark::State& state) {
  const Toolpath tp = zigzag(1'000'000);
  const auto chunks = SceneBuilder::buildToolpathChunks(tp, benchSettings(), false, false);
  StaticToolpathLayer layer(chunks.cuts, chunks.rapids);
  Camera camera;
  camera.setViewport(1600, 1000);
  camera.fitBounds(0, 0, 400, 300);
  Projector projector;
  projector.update(camera);
  NullCanvas canvas;
  AppRenderer renderer(nullptr);
  renderer.begin(&canvas);
  layer.paint(renderer, projector, FrameState{500'000});  // builds the cache
  for (auto _ : state) layer.paint(renderer, projector, FrameState{500'000});
}
BENCHMARK(BM_StaticLayerCachedPaint)->Unit(benchmark::kMicrosecond);

// Builds `count` full tiles of one constant height, starting at `first`. Indices wrap at the end
// of the atlas: with 256 tiles, first = 254 and count = 4 give 254, 255, 0 and 1.
FrameData tileFrame(const StockAtlasLayout& layout, std::uint32_t first, std::uint32_t count, std::uint16_t value) {
  FrameData f;
  for (std::uint32_t i = 0; i < count; ++i) {
    f.tiles.push_back({(first + i) % static_cast<std::uint32_t>(layout.tileCount()), layout.tileResolution,
                       layout.tileResolution,
                       std::vector<std::uint16_t>(std::size_t{layout.tileResolution} * layout.tileResolution, value)});
  }
  return f;
}

// Two frames merged, then the mirror update and bounds encoding of a commit.
void BM_MergeAndEncode(benchmark::State& state) {
  const StockAtlasLayout layout;
  const auto tiles = static_cast<std::uint32_t>(state.range(0));
  HeightmapEncoding mirror(static_cast<std::uint32_t>(layout.atlasWidth()),
                           static_cast<std::uint32_t>(layout.atlasHeight()));
  SimulationFrameBuffer buffer;
  // The frames overlap by half, so the merge meets both repeated and new tiles. For 64 tiles, a
  // starts at 0 and b at 32; for 4 tiles, b starts at 2. The two heights differ, so the frames
  // disagree on the shared tiles.
  const FrameData a = tileFrame(layout, 0, tiles, 40000), b = tileFrame(layout, tiles / 2, tiles, 30000);
  for (auto _ : state) {
    buffer.add(a);
    buffer.add(b);
    // Taking the merged frame in every iteration lets the next one begin with two fresh adds. The
    // dereference relies on those adds having left a frame to take.
    const FrameData merged = *buffer.take();
    for (const auto& t : merged.tiles) {
      // Turns the tile index into the texel position of its corner. With 8 tiles across and 64
      // texels per tile, index 19 is column 3, row 2, hence (192, 128).
      const auto ox = (t.tileIndex % layout.tilesAcross) * layout.tileResolution;
      const auto oy = (t.tileIndex / layout.tilesAcross) * layout.tileResolution;
      benchmark::DoNotOptimize(mirror.update(ox, oy, t.width, t.height, t.heights).ok());
    }
    auto bytes = mirror.encodeBounds();
    benchmark::DoNotOptimize(bytes.ok());
  }
}
BENCHMARK(BM_MergeAndEncode)->Arg(64)->Arg(4)->Unit(benchmark::kMicrosecond);

// One million alternating rapids across two kilometres.
void BM_HostileRapidProgram(benchmark::State& state) {
  ImportedProgram program;
  program.motions.resize(1'000'000);
  for (std::size_t i = 0; i < program.motions.size(); ++i) {
    ProgramMotion& m = program.motions[i];
    m.kind = ProgramMotionKind::rapid;
    // Even motions run from 1e6 to -1e6 and odd ones back, so each starts where the one before it
    // ended and the path has no gaps.
    m.from = {i % 2 ? -1e6 : 1e6, 0, 5};
    m.to = {i % 2 ? 1e6 : -1e6, 0, 5};
  }
  // The motions are written directly into the program, so the extents are filled in by hand and
  // must enclose them.
  program.minExtent = {-1e6, 0, 5};
  program.maxExtent = {1e6, 0, 5};
  ProgramSetup setup;
  setup.stockWidth = 300;
  setup.stockHeight = 200;
  setup.stockThickness = 10;
  for (auto _ : state) {
    auto scene =
        buildImportedProgramScene(program, setup, app::ViewMode::view2D, false, StockAtlasLayout{}, nullFactory());
    benchmark::DoNotOptimize(scene->moveCount());
  }
}
BENCHMARK(BM_HostileRapidProgram)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane::render
