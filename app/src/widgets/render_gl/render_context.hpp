#pragma once

// The shader inputs of one paint of a scene: the camera's view rays, the
// light, the material and the tool of the current frame. The viewport and the
// preview widget paint with the same inputs.

#include <optional>

#include "domain/render_engine/camera.hpp"
#include "domain/render_engine/renderer.hpp"

namespace carvolane::render {
class Scene;
}

namespace carvolane::render::gl {

// The tool the tool program draws for the scene's current frame; none
// without a frame.
std::optional<ToolRenderState> buildToolRenderState(const Scene& scene);
// The parallel view rays of `camera` over a stock of that size.
CameraState cameraStateFor(const Camera& camera, double stockWidth, double stockHeight, double thickness);
// The shader inputs of one paint of `scene` seen through `camera`.
RenderContext makeRenderContext(const Camera& camera, const Scene& scene, double width, double height, bool darkMode);

}  // namespace carvolane::render::gl
