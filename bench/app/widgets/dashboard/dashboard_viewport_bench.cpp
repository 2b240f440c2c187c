// One playback tick of the dashboard viewport (new inputs, scene key check,
// tool state, active chunk, the pictures' repaint keys) against one scene
// build of the same toolpath, at 10^4, 10^5 and 10^6 moves. The tick must not
// grow with the toolpath; the build does.

#include <benchmark/benchmark.h>

#include <cmath>

#include "controllers/activity_controller.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "domain/render_engine/layers.hpp"
#include "domain/render_engine/null_backend.hpp"
#include "domain/render_engine/render_view_logic.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "support/bare_viewport.hpp"
#include "widgets/dashboard_viewport/dashboard_viewport_state.hpp"

namespace carvolane::app {
namespace {

// Builds exactly the requested number of moves: one opening rapid, then one move for each i from
// 1. Both coordinates stay inside the 300 x 300 material of inputsFor, with x from 1 to below 281
// and y from 1 to 280.72. At i = 1000, x is 1 + fmod(370, 280) = 91, y is back at 1 and the move
// is a rapid.
std::shared_ptr<const Toolpath> zigzag(std::int64_t moves) {
  auto t = std::make_shared<Toolpath>();
  t->moves.reserve(std::size_t(moves));
  t->moves.push_back(Move::rapid(1, 1));
  for (std::int64_t i = 1; i < moves; ++i) {
    const double x = 1 + std::fmod(double(i) * 0.37, 280.0);
    const double y = 1 + double(i % 1000) * 0.28;
    // Cuts cycle through depths of -1, -2 and -3, so none goes below the engraveDepth of 3 that
    // inputsFor sets.
    t->moves.push_back(i % 500 == 0 ? Move::rapid(x, y) : Move::linear(x, y, -1.0 - double(i % 3), 1000));
  }
  return t;
}

DashboardViewportInputs inputsFor(std::shared_ptr<const Toolpath> toolpath) {
  DashboardViewportInputs in;
  in.material = Material{"MDF", 300, 300, 19, 5};
  in.settings.material = in.material;
  in.settings.engraveDepth = 3;
  in.settings.profileType = ProfileType::pocket;
  in.toolpath = std::move(toolpath);
  return in;
}

void BM_PlaybackTick(benchmark::State& st) {
  render::testing::NullBackendLog log;
  testing::BareViewport bare;
  bare.preview.setViewMode(ViewMode::view3D);
  // Declared after the log and the controllers it is given, so it is destroyed before them.
  DashboardViewportState state(bare.controllers(), render::testing::nullBackendFactory(&log), nullptr);
  DashboardViewportInputs in = inputsFor(zigzag(st.range(0)));
  state.setInputs(in);
  // The one scene build happens here, outside the timed loop, so that the ticks only have to find
  // it still valid.
  ViewportBuild b = state.build(false);
  render::Camera& camera = state.camera();
  render::StaticPictureKey lastStatic;
  render::DynamicPictureKey lastDynamic;
  std::int64_t tick = 0, staticRepaints = 0;
  for (auto _ : st) {
    // Runs from 0 to 0.999 and then jumps back to 0, so every thousandth tick also times a
    // backward move.
    in.simulationProgress = double(tick++ % 1000) / 1000.0;
    state.setInputs(in);
    b = state.build(false);
    const std::size_t active = render::activeChunkIndex(b.scene->chunks(), b.frameState.moveIndex);
    const render::StaticPictureKey sk{b.scene.get(), active, &camera, true};
    const render::DynamicPictureKey dk{b.scene.get(),
                                       b.frameState.moveIndex,
                                       b.frameState.toolX,
                                       b.frameState.toolY,
                                       b.frameState.toolZ,
                                       &camera,
                                       true,
                                       false,
                                       render::RenderStateKey::of(*b.scene, 0)};
    // Scene and camera stay the same between ticks, so after the first one only a new active chunk
    // makes this key differ.
    if (!(sk == lastStatic)) ++staticRepaints;
    // The result is not needed, but without this the compiler could drop the comparison from the
    // timing.
    benchmark::DoNotOptimize(dk == lastDynamic);
    lastStatic = sk;
    lastDynamic = dk;
  }
  // The count of 1 is the build before the loop; any more would mix build time into the ticks.
  if (state.scenesBuilt() != 1) st.SkipWithError("a tick rebuilt the scene");
  st.counters["static_repaints"] = double(staticRepaints);
  st.SetLabel(std::to_string(st.range(0)) + " moves");
}
BENCHMARK(BM_PlaybackTick)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_SceneBuild(benchmark::State& st) {
  render::testing::NullBackendLog log;
  const auto toolpath = zigzag(st.range(0));
  const DashboardViewportInputs in = inputsFor(toolpath);
  for (auto _ : st) {
    render::SceneInputs s;
    s.material = in.material;
    s.settings = in.settings;
    // A raw pointer: the shared pointer outside the loop keeps the moves alive, and no iteration
    // copies them.
    s.toolpath = toolpath.get();
    s.viewMode = ViewMode::view3D;
    auto scene = render::SceneBuilder::build(s, render::testing::nullBackendFactory(&log));
    benchmark::DoNotOptimize(scene.get());
    // Inside the loop, so the reported time covers taking the scene down as well as building it.
    scene->dispose();
  }
  st.SetLabel(std::to_string(st.range(0)) + " moves");
}
BENCHMARK(BM_SceneBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace carvolane::app
