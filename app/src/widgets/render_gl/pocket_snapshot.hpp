#pragma once

// A pocket routed from an SVG and simulated to its end through the engine
// library, ready to be drawn in any view: the test scenes and the snapshot
// tool both start here. Needs EngineLib initialised on this thread.

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "domain/models/view_mode.hpp"
#include "domain/render_engine/atlas.hpp"
#include "ground/bindings/engine_result.hpp"
#include "types/types.hpp"

class QOpenGLWidget;

namespace carvolane::render {
class Scene;
}

namespace carvolane::render::gl {

struct SimulatedPocket {
  SvgGeometry geometry;
  GeneratorSettings settings;
  Toolpath toolpath;
  StockAtlasLayout layout;
  FrameData finalFrame;
};

// MDF stock of `width` x `height` x 10 mm, a 3 mm flat end mill, a pocket
// 2 mm deep in 1 mm passes.
GeneratorSettings pocketSettings(double width, double height);

QCoro::Task<app::EngineResult<SimulatedPocket>> simulatePocket(std::string svg, GeneratorSettings settings);

// The scene of one view drawing into `widget`, without a frame yet.
std::shared_ptr<Scene> pocketScene(const SimulatedPocket& pocket, app::ViewMode mode, QOpenGLWidget* widget);

}  // namespace carvolane::render::gl
