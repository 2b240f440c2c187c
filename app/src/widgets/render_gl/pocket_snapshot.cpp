/*
 * Produces a finished pocket simulation from SVG text and turns it into a drawable scene.
 * simulatePocket runs the chain in a fixed order: parse, route, open a session, read the tile
 * layout, then advance to the end, each step feeding the next. The SimulatedPocket it fills
 * carries geometry, settings, toolpath, layout and last frame together, so pocketScene can build a
 * scene for a view from that one value.
 */
#include "widgets/render_gl/pocket_snapshot.hpp"

#include "domain/render_engine/scene.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/simulation_backend.hpp"
#include "widgets/render_gl/canvas_backend.hpp"

namespace carvolane::render::gl {

GeneratorSettings pocketSettings(double width, double height) {
  GeneratorSettings s = generator_settings_default();
  s.tool.diameter = 3;
  s.tool.stepover = 1.2;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.material = Material{"MDF", width, height, 10, 5};
  s.engraveDepth = 2;
  s.maxDepthPerPass = 1;
  s.profileType = ProfileType::pocket;
  s.pocketStepover = 1.2;
  return s;
}

// Both parameters are taken by value because the coroutine suspends: the copies live in its frame,
// so the caller's arguments may be gone by the time it resumes. The first failing step ends the
// chain and its failure is returned in place of a pocket.
QCoro::Task<app::EngineResult<SimulatedPocket>> simulatePocket(std::string svg, GeneratorSettings settings) {
  using Out = app::EngineResult<SimulatedPocket>;
  SimulatedPocket pocket;
  pocket.settings = settings;
  auto geometry = app::parseSvg(svg, 0.1);
  if (!geometry.ok()) co_return Out(geometry.failure());
  pocket.geometry = std::move(geometry).value();
  auto routed = app::generateRoutedToolpath(pocket.geometry, settings, path_routing_default());
  if (!routed.ok()) co_return Out(routed.failure());
  pocket.toolpath = std::move(routed).value().toolpath;

  // The temporary backend lives until the end of this full expression, so it outlasts the awaited
  // call that uses it.
  auto session = co_await app::EngineSimulationBackend{}.createSession(settings, 128, pocket.toolpath);
  if (!session.ok()) co_return Out(session.failure());
  auto details = co_await session.value()->getSceneDetails();
  if (!details.ok()) co_return Out(details.failure());
  pocket.layout = {details->tilesAcross, details->tilesDown, details->tileResolution};
  auto total = co_await session.value()->getTotalDuration();
  if (!total.ok()) co_return Out(total.failure());
  auto end = co_await session.value()->advanceToTime(*total);
  if (!end.ok()) co_return Out(end.failure());
  pocket.finalFrame = std::move(end).value().frame;
  co_return Out(std::move(pocket));
}

// The inputs hold the addresses of the pocket's geometry and toolpath, so the pocket has to stay
// alive at least while the scene is built.
std::shared_ptr<Scene> pocketScene(const SimulatedPocket& pocket, app::ViewMode mode, QOpenGLWidget* widget) {
  SceneInputs in;
  in.layout = pocket.layout;
  in.geometry = &pocket.geometry;
  in.material = pocket.settings.material;
  in.settings = pocket.settings;
  in.toolpath = &pocket.toolpath;
  in.viewMode = mode;
  return SceneBuilder::build(in, canvasBackendFactory(widget));
}

}  // namespace carvolane::render::gl
