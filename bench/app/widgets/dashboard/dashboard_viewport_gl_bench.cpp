// The viewport's OpenGL side on whatever display is set (llvmpipe under
// xvfb-run -a, with QT_QPA_PLATFORM=xcb): one playback repaint over a large
// toolpath, one frame of every atlas tile
// uploaded through the render view's own backend at tile resolutions 64 to
// 512, and choosing the rendered view until its first shader frame is on
// screen (the first choice of the process; later ones take the fast path).

#include <benchmark/benchmark.h>

#include <chrono>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>

#include "controllers/activity_controller.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "domain/render_engine/frame_upload.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "support/bare_viewport.hpp"
#include "support/gl_format.hpp"
#include "widgets/dashboard_viewport/dashboard_viewport.hpp"
#include "widgets/render_gl/render_engine_view.hpp"

namespace carvolane::app {
namespace {

// Before any application object exists: shared contexts and a 3.3 core format.
const bool kGlFormat = [] {
  bench::useSharedCoreContexts();
  return true;
}();

bool haveDisplay(benchmark::State& st) {
  if (QGuiApplication::platformName() != "xcb") {
    st.SkipWithError("needs QT_QPA_PLATFORM=xcb and a display (xvfb-run -a)");
    return false;
  }
  return true;
}

bool spinUntil(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return true;
}

void BM_ViewportFrameUpload(benchmark::State& st) {
  if (!haveDisplay(st)) return;
  const auto resolution = static_cast<std::uint32_t>(st.range(0));
  render::Camera camera;
  render::RenderEngineView view(&camera);
  view.resize(800, 600);
  view.show();
  if (!QTest::qWaitForWindowExposed(&view)) {
    st.SkipWithError("the window was never shown");
    return;
  }
  render::SceneInputs in;
  in.layout = {8, 8, resolution};
  in.material = Material{"MDF", 300, 300, 19, 5};
  in.settings.material = in.material;
  in.viewMode = ViewMode::view3DRender;
  auto scene = render::SceneBuilder::build(in, view.backendFactory());
  render::RenderEngineViewInputs vin;
  vin.scene = scene;
  vin.viewMode = ViewMode::view3DRender;
  view.setInputs(vin);
  QTest::qWait(50);
  FrameData frame;
  for (std::uint32_t i = 0; i < 64; ++i) {
    frame.tiles.push_back(
        {i, resolution, resolution, std::vector<std::uint16_t>(std::size_t(resolution) * resolution)});
  }
  std::uint16_t level = 60000;
  for (auto _ : st) {
    for (auto& t : frame.tiles) std::fill(t.heights.begin(), t.heights.end(), level);
    level -= 7;
    auto upload = scene->updateFrame(frame);
    if (!spinUntil([&] { return upload->isFinished(); })) {
      st.SkipWithError("the upload never finished");
      break;
    }
    if (!upload->outcome().ok()) {
      st.SkipWithError(upload->outcome().error().c_str());
      break;
    }
    st.SetIterationTime(scene->lastUploadMs() / 1000.0);
  }
  st.SetLabel(std::to_string(resolution) + " texels per tile, 64 tiles");
  view.hide();
  scene->dispose();
}
BENCHMARK(BM_ViewportFrameUpload)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One playback repaint of the 2D view over a toolpath of range(0) moves: the
// tool moves within one chunk, so the static picture (every completed chunk,
// the design, the stock) and the overlays stay as they were and only the
// tool and the active chunk are drawn again. Timed from the new inputs through
// the event loop's paint to the end of the GPU's work.
void BM_ViewportPlaybackRepaint(benchmark::State& st) {
  if (!haveDisplay(st)) return;
  const auto moves = static_cast<int>(st.range(0));
  render::Camera camera;
  render::RenderEngineView view(&camera);
  view.resize(800, 600);
  view.show();
  if (!QTest::qWaitForWindowExposed(&view)) {
    st.SkipWithError("the window was never shown");
    return;
  }
  Toolpath toolpath;
  toolpath.moves.push_back(Move::rapid(0, 0));
  for (int i = 0; i < moves; ++i) {
    const double x = 10 + (i % 280), y = 10 + (i / 280) % 280;
    toolpath.moves.push_back(Move::linear(x, y, -2, 800));
  }
  const SvgGeometry geometry{{SvgPath{{{20, 20}, {280, 20}, {280, 280}, {20, 280}}, true}}, 300, 300};
  render::SceneInputs in;
  in.layout = {8, 8, 64};
  in.material = Material{"MDF", 300, 300, 19, 5};
  in.settings.material = in.material;
  in.settings.engraveDepth = 4;
  in.geometry = &geometry;
  in.toolpath = &toolpath;
  in.viewMode = ViewMode::view2D;
  auto scene = render::SceneBuilder::build(in, view.backendFactory());
  render::RenderEngineViewInputs vin;
  vin.scene = scene;
  vin.viewMode = ViewMode::view2D;
  vin.frameState.moveIndex = moves - 2;
  view.setInputs(vin);
  QTest::qWait(50);
  const int paintsBefore = view.paints();
  std::int64_t step = 0;
  for (auto _ : st) {
    // Back and forth over the last two moves: always the same chunk.
    vin.frameState.moveIndex = moves - 2 + (step++ % 2);
    vin.frameState.toolX = 10.0 + static_cast<double>(step % 2);
    vin.frameState.toolY = 10.0;
    vin.frameState.toolZ = -1.0;
    const auto start = std::chrono::steady_clock::now();
    const int paints = view.paints();
    view.setInputs(vin);
    view.update();
    if (!spinUntil([&] { return view.paints() > paints; }, 5000)) {
      st.SkipWithError("the view was never painted");
      break;
    }
    view.makeCurrent();
    view.context()->functions()->glFinish();
    view.doneCurrent();
    st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  st.counters["static_paints"] = view.staticPaints();
  st.counters["paints_per_iteration"] =
      static_cast<double>(view.paints() - paintsBefore) / static_cast<double>(std::max<std::int64_t>(1, step));
  st.SetLabel(std::to_string(moves) + " moves, 800 x 600");
  view.hide();
  scene->dispose();
}
BENCHMARK(BM_ViewportPlaybackRepaint)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChooseRenderToFirstShaderFrame(benchmark::State& st) {
  if (!haveDisplay(st)) return;
  for (auto _ : st) {
    testing::BareViewport bare;
    DashboardViewport viewport(bare.controllers());
    viewport.resize(800, 600);
    viewport.show();
    if (!QTest::qWaitForWindowExposed(&viewport)) {
      st.SkipWithError("the window was never shown");
      break;
    }
    DashboardViewportInputs in;
    in.material = Material{"MDF", 300, 300, 19, 5};
    in.settings.material = in.material;
    in.geometry = std::make_shared<const SvgGeometry>(
        SvgGeometry{{SvgPath{{{20, 20}, {200, 20}, {200, 200}, {20, 200}}, true}}, 300, 300});
    viewport.setInputs(in);
    QTest::qWait(50);
    const auto start = std::chrono::steady_clock::now();
    viewport.state().switchToViewMode(ViewMode::view3DRender);
    const bool done = spinUntil([&] {
      return viewport.state().viewMode() == ViewMode::view3DRender && !viewport.state().preparingRender() &&
             render::RenderEngineView::firstShaderDrawDone();
    });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) {
      st.SkipWithError("the rendered view never became ready");
      break;
    }
    st.SetIterationTime(s);
  }
}
BENCHMARK(BM_ChooseRenderToFirstShaderFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane::app
