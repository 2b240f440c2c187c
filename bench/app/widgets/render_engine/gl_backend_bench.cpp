// The OpenGL backend on whatever display is set (llvmpipe under xvfb-run -a):
// atlas uploads and draws of the render view, against a 16.7 ms frame.
// cpu_ms is the CPU time of every thread of the process per iteration (a
// software rasteriser's own threads included): steadier than wall time on a
// loaded machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <sys/resource.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QTest>

#include "support/application_bench_main.hpp"
#include "support/gl_format.hpp"
#include "widgets/render_gl/canvas_backend.hpp"
#include "widgets/render_gl/gl_shared.hpp"
#include "widgets/render_gl/preview_widget.hpp"

namespace carvolane::render::gl {
namespace {

// The shown widget every GL benchmark of the run draws into: made by the first
// of them, deleted by main while the application still exists.
std::unique_ptr<PreviewGlWidget> sharedWidget;

PreviewGlWidget* glWidget() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    // main makes the application only when there is a display.
    if (QCoreApplication::instance() == nullptr) return nullptr;
    sharedWidget = std::make_unique<PreviewGlWidget>();
    sharedWidget->resize(800, 600);
    sharedWidget->show();
    if (!QTest::qWaitForWindowExposed(sharedWidget.get()) || !sharedWidget->hasCoreContext()) sharedWidget.reset();
  }
  return sharedWidget.get();
}

// CPU time of every thread of the process (the rasteriser's own threads
// included), in ms: on a loaded machine a steadier figure than wall time.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void finishGl() {
  QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(QOpenGLContext::currentContext())->glFinish();
}

// A round pocket 2 mm deep in a 10 mm stock of 120 x 90 mm, 8 x 8 tiles of 128.
std::uint16_t pocketHeight(double x, double y) {
  const double r = std::hypot(x - 60, y - 45);
  const double z = r < 30 ? -2.0 : 0.0;
  return static_cast<std::uint16_t>(std::lround((z + 10) / 10 * 65535));
}

StockTextureUpdate pocketTiles(std::uint32_t count) {
  StockTextureUpdate update;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t index = count == 64 ? i : 27 + i % 2 + 8 * (i / 2);  // middle tiles
    auto heights = std::make_shared<std::vector<std::uint16_t>>(128 * 128);
    for (std::uint32_t r = 0; r < 128; ++r) {
      for (std::uint32_t c = 0; c < 128; ++c) {
        // NOLINTNEXTLINE(bugprone-integer-division): the tile's row is the whole quotient
        const double x = ((index % 8) * 128 + c + 0.5) * 120.0 / 1024, y = ((index / 8) * 128 + r + 0.5) * 90.0 / 1024;
        (*heights)[r * 128 + c] = pocketHeight(x, y);
      }
    }
    update.tiles.push_back({index, 128, 128, heights});
  }
  return update;
}

// The share group's programs built from nothing, as on the first draw after
// start-up: the line mesh alone (arg 0: what a start on a 2D view needs) or
// every program with the wood fallbacks (arg 1: the render view's first draw).
void BM_GlBuildPrograms(benchmark::State& state) {
  PreviewGlWidget* widget = glWidget();
  if (!widget) {
    state.SkipWithError("no OpenGL 3.3 core context on this display");
    return;
  }
  const GlPrograms need = state.range(0) == 0 ? GlPrograms::lineMesh : GlPrograms::all;
  widget->makeCurrent();
  double cpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reloadSharedGlForTesting(nullptr);
    finishGl();
    state.ResumeTiming();
    const double before = processCpuMs();
    if (!sharedGl(need)) state.SkipWithError("a program did not build");
    finishGl();
    cpuMs += processCpuMs() - before;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
  reloadSharedGlForTesting(nullptr);
  widget->doneCurrent();
}
BENCHMARK(BM_GlBuildPrograms)->ArgName("all")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GlUpload(benchmark::State& state) {
  PreviewGlWidget* widget = glWidget();
  if (!widget) return state.SkipWithError("no OpenGL 3.3 display: run under xvfb-run -a");
  CanvasBackend backend({8, 8, 128}, widget);
  backend.initialize(120, 90, 10);
  const StockTextureUpdate all = pocketTiles(64);
  const StockTextureUpdate update = pocketTiles(std::uint32_t(state.range(0)));
  widget->makeCurrent();
  if (!backend.uploadNow(all).ok()) return state.SkipWithError("upload failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(backend.uploadNow(update).ok());
    finishGl();
  }
  state.SetLabel(backend.lastUploadPath());
}
BENCHMARK(BM_GlUpload)->Arg(64)->Arg(4)->Unit(benchmark::kMillisecond);

class NoCanvas : public RenderCanvas {
 public:
  void drawLine(Vec2, Vec2, const Paint&) override {}
  void drawLines(std::span<const float>, const Paint&) override {}
  void drawCircle(Vec2, double, const Paint&) override {}
  void drawPath(const CanvasPath&, const Paint&) override {}
  void drawMesh(const TriangleMesh&, const Paint&) override {}
};

void BM_GlDrawRenderView(benchmark::State& state) {
  PreviewGlWidget* widget = glWidget();
  if (!widget) return state.SkipWithError("no OpenGL 3.3 display: run under xvfb-run -a");
  CanvasBackend backend({8, 8, 128}, widget);
  backend.initialize(120, 90, 10);
  widget->makeCurrent();
  if (!backend.uploadNow(pocketTiles(64)).ok()) return state.SkipWithError("upload failed");
  if (state.range(0)) {
    // A patch over the pocket's edge at four times the atlas resolution.
    const DetailRegion region{20, 15, 120.0 / 4096, 1024, 1024};
    std::vector<std::uint16_t> heights(std::size_t{1024} * 1024);
    for (std::uint32_t r = 0; r < 1024; ++r) {
      for (std::uint32_t c = 0; c < 1024; ++c) {
        heights[std::size_t{r} * 1024 + c] =
            pocketHeight(20 + (c + 0.5) * region.texelSize, 15 + (r + 0.5) * region.texelSize);
      }
    }
    if (!QCoro::waitFor(backend.setDetailPatch(region, heights))) return state.SkipWithError("no detail patch");
    widget->makeCurrent();
  }
  Camera camera;
  camera.setViewport(800, 600);
  camera.fitBounds(0, 0, 120, 90, false);
  camera.set3DDefaultOrientation(false);
  RenderContext context;
  context.viewportState = {800, 600};
  context.cameraState = cameraStateFor(camera, 120, 90, 10);
  context.lightingState.lightPosition = {24, 13.5, 168};
  context.materialState = MaterialState::from(MaterialAppearance::fromMaterialName("MDF"));
  context.stepBudget = 128;
  NoCanvas canvas;
  backend.bindCanvas(&canvas);
  backend.drawRepresentation(context);  // loads the programs
  finishGl();
  const double cpuBefore = processCpuMs();
  // Every draw sees the camera turned a little (an orbit): the whole stock.
  double yaw = 0.002;
  for (auto _ : state) {
    camera.orbit(yaw, 0);
    yaw = -yaw;
    context.cameraState = cameraStateFor(camera, 120, 90, 10);
    backend.drawRepresentation(context);
    finishGl();
  }
  state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
  backend.bindCanvas(nullptr);
}
BENCHMARK(BM_GlDrawRenderView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One playback frame of the sample project in the render view of a
// 1280 x 800 window (its 640 x 630 viewport; also the whole 1280 x 800): the
// sample's 300 x 300 x 19 stock with a profile groove being cut, the cutter
// moved on by 1.5 mm and the four tiles around it uploaded, as a frame of
// the simulation brings them; then the draw.
void BM_GlPlaybackFrame(benchmark::State& state) {
  PreviewGlWidget* widget = glWidget();
  if (!widget) return state.SkipWithError("no OpenGL 3.3 display: run under xvfb-run -a");
  const int w = int(state.range(0)), h = int(state.range(1));
  widget->resize(w, h);
  QTest::qWait(20);
  const double side = 300, thickness = 19;
  CanvasBackend backend({8, 8, 128}, widget);
  backend.initialize(side, side, thickness);
  // A groove 3.2 mm wide and 4 mm deep around a rounded frame, as the
  // sample's outline cuts it, up to x = reach along its lower edge.
  auto groove = [&](double x, double y, double reach) {
    const double dx = std::max({18.0 - x, 0.0, x - 282.0}), dy = std::max({62.0 - y, 0.0, y - 238.0});
    const double inside = std::min({x - 18.0, 282.0 - x, y - 62.0, 238.0 - y});
    const double d = (dx > 0 || dy > 0) ? std::hypot(dx, dy) : -inside;
    const bool cut = std::abs(d) < 1.6 && x < reach;
    return static_cast<std::uint16_t>(std::lround((cut ? thickness - 4 : thickness) / thickness * 65535));
  };
  auto tiles = [&](const std::vector<std::uint32_t>& indices, double reach) {
    StockTextureUpdate update;
    for (std::uint32_t index : indices) {
      auto heights = std::make_shared<std::vector<std::uint16_t>>(128 * 128);
      const std::uint32_t column = index % 8, row = index / 8;
      for (std::uint32_t r = 0; r < 128; ++r) {
        for (std::uint32_t c = 0; c < 128; ++c) {
          (*heights)[r * 128 + c] =
              groove((column * 128 + c + 0.5) * side / 1024, (row * 128 + r + 0.5) * side / 1024, reach);
        }
      }
      update.tiles.push_back({index, 128, 128, heights});
    }
    return update;
  };
  std::vector<std::uint32_t> all(64);
  for (std::uint32_t i = 0; i < 64; ++i) all[i] = i;
  widget->makeCurrent();
  if (!backend.uploadNow(tiles(all, 150)).ok()) return state.SkipWithError("upload failed");
  Camera camera;
  camera.setViewport(w, h);
  camera.fitBounds(0, 0, side, side, false);
  camera.set3DDefaultOrientation(false);
  RenderContext context;
  context.viewportState = {double(w), double(h)};
  context.cameraState = cameraStateFor(camera, side, side, thickness);
  context.lightingState.lightPosition = {0.2 * side, 0.15 * side, side * 1.15 + 3 * thickness};
  context.materialState = MaterialState::from(MaterialAppearance::fromMaterialName("Pine"));
  context.stepBudget = 128;
  ToolRenderState tool;
  tool.toolDiameter = 3.175;
  tool.tipAngleDeg = 90;
  tool.shankDiameter = 3.175;
  tool.cutLength = 9.525;
  tool.holderRadius = 10;
  tool.visibleLength = 29.525;
  NoCanvas canvas;
  backend.bindCanvas(&canvas);
  context.toolState = tool;
  backend.drawRepresentation(context);
  finishGl();
  // Along the frame's lower edge (y = 62, tile rows 0 and 1) from x = 150 on.
  double x = 150;
  std::uint64_t stockPixels = 0;
  const double cpuBefore = processCpuMs();
  for (auto _ : state) {
    x = x > 270 ? 150 : x + 1.5;
    const std::uint32_t column = std::uint32_t(x / (side / 8)), next = std::min(column + 1, 7u);
    if (!backend.uploadNow(tiles({column, next, 8 + column, 8 + next}, x)).ok()) {
      return state.SkipWithError("upload failed");
    }
    tool.tipPosition = {x, 62, -4};
    context.toolState = tool;
    backend.drawRepresentation(context);
    finishGl();
    stockPixels += backend.lastStockPixels();
  }
  state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
  // Device pixels the stock program ran over, per frame.
  state.counters["stock_px"] = double(stockPixels) / double(state.iterations());
  backend.bindCanvas(nullptr);
  widget->resize(800, 600);
  QTest::qWait(20);
}
BENCHMARK(BM_GlPlaybackFrame)->Args({640, 630})->Args({1280, 800})->Unit(benchmark::kMillisecond);

// One orbit frame of the sample in the render view (the window's 640 x 630
// viewport, also a whole 1280 x 800): the camera turned a little, so the
// whole stock is drawn again; range(2) says whether the frame is one of a
// motion under way (a drag's, drawn at the coarser grain) or a single change.
void BM_GlOrbitFrame(benchmark::State& state) {
  PreviewGlWidget* widget = glWidget();
  if (!widget) return state.SkipWithError("no OpenGL 3.3 display: run under xvfb-run -a");
  const int w = int(state.range(0)), h = int(state.range(1));
  widget->resize(w, h);
  QTest::qWait(20);
  const double side = 300, thickness = 19;
  CanvasBackend backend({8, 8, 128}, widget);
  backend.initialize(side, side, thickness);
  // The sample's frame groove, cut all round.
  StockTextureUpdate update;
  for (std::uint32_t index = 0; index < 64; ++index) {
    auto heights = std::make_shared<std::vector<std::uint16_t>>(128 * 128);
    for (std::uint32_t r = 0; r < 128; ++r) {
      for (std::uint32_t c = 0; c < 128; ++c) {
        // NOLINTNEXTLINE(bugprone-integer-division): the tile's row is the whole quotient
        const double x = ((index % 8) * 128 + c + 0.5) * side / 1024, y = ((index / 8) * 128 + r + 0.5) * side / 1024;
        const double dx = std::max({18.0 - x, 0.0, x - 282.0}), dy = std::max({62.0 - y, 0.0, y - 238.0});
        const double inside = std::min({x - 18.0, 282.0 - x, y - 62.0, 238.0 - y});
        const double d = (dx > 0 || dy > 0) ? std::hypot(dx, dy) : -inside;
        (*heights)[r * 128 + c] = static_cast<std::uint16_t>(
            std::lround((std::abs(d) < 1.6 ? thickness - 4 : thickness) / thickness * 65535));
      }
    }
    update.tiles.push_back({index, 128, 128, heights});
  }
  widget->makeCurrent();
  if (!backend.uploadNow(update).ok()) return state.SkipWithError("upload failed");
  Camera camera;
  camera.setViewport(w, h);
  camera.fitBounds(0, 0, side, side, false);
  camera.set3DDefaultOrientation(false);
  RenderContext context;
  context.viewportState = {double(w), double(h)};
  context.cameraState = cameraStateFor(camera, side, side, thickness);
  context.lightingState.lightPosition = {0.2 * side, 0.15 * side, side * 1.15 + 3 * thickness};
  context.materialState = MaterialState::from(MaterialAppearance::fromMaterialName("Pine"));
  context.stepBudget = 128;
  NoCanvas canvas;
  backend.bindCanvas(&canvas);
  backend.drawRepresentation(context);
  finishGl();
  context.inMotion = state.range(2) != 0;
  double yaw = 0.004;
  std::uint64_t stockPixels = 0;
  const double cpuBefore = processCpuMs();
  for (auto _ : state) {
    camera.orbit(yaw, 0);
    yaw = -yaw;
    context.cameraState = cameraStateFor(camera, side, side, thickness);
    backend.drawRepresentation(context);
    finishGl();
    stockPixels += backend.lastStockPixels();
  }
  state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
  // Picture texels the stock program ran over, per frame.
  state.counters["stock_px"] = double(stockPixels) / double(state.iterations());
  state.SetLabel(context.inMotion ? "in motion" : "single change");
  backend.bindCanvas(nullptr);
  widget->resize(800, 600);
  QTest::qWait(20);
}
BENCHMARK(BM_GlOrbitFrame)
    ->Args({640, 630, 0})
    ->Args({640, 630, 1})
    ->Args({1280, 800, 0})
    ->Args({1280, 800, 1})
    ->Unit(benchmark::kMillisecond);

// The GL benchmarks draw on xcb whatever platform is set; without a display
// they skip and the others need no application.
int runOnDisplay(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return bench::runBenchmarks(argc, argv);
  qputenv("QT_QPA_PLATFORM", "xcb");
  bench::useSharedCoreContexts();
  QApplication application(argc, argv);
  const int status = bench::runBenchmarks(argc, argv);
  sharedWidget.reset();
  return status;
}

}  // namespace
}  // namespace carvolane::render::gl

int main(int argc, char** argv) { return carvolane::render::gl::runOnDisplay(argc, argv); }
