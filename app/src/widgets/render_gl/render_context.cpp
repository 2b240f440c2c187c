/*
 * Derives the shader inputs for one paint from a scene and a camera. makeRenderContext gathers
 * them and calls the other two functions: cameraStateFor turns the rotation matrix into view axes
 * and an eye point, and buildToolRenderState turns the current frame and tool into drawable
 * dimensions, filling in sizes the tool leaves out. All three only read their arguments.
 */
#include "widgets/render_gl/render_context.hpp"

#include <algorithm>
#include <cmath>

#include "domain/render_engine/scene.hpp"

namespace carvolane::render::gl {
namespace {

constexpr double kTau = 6.283185307179586;

}  // namespace

std::optional<ToolRenderState> buildToolRenderState(const Scene& scene) {
  const auto& frame = scene.currentFrame();
  if (!frame) return std::nullopt;
  const Tool& tool = scene.tool();
  const double rpm = frame->spindleOn ? frame->spindleSpeed : 0;
  // Turns per minute become an angle within one turn: 12000 rpm at time 0.0025 gives half a turn,
  // about 3.14. A stopped spindle counts as 0 rpm, a non-finite result becomes 0, and a negative
  // one is shifted up by a full turn.
  double spindle = std::fmod(frame->time * rpm / 60 * kTau, kTau);
  if (!std::isfinite(spindle)) spindle = 0;
  if (spindle < 0) spindle += kTau;
  const bool pointed = tool.toolType == ToolType::vBit || tool.toolType == ToolType::chamfer;
  const double angle = tool.angle.value_or(90);
  const double flatRadius = tool.toolType == ToolType::chamfer ? tool.flatDiameter.value_or(0) / 2 : 0;
  double flute;
  if (tool.fluteLength) {
    flute = *tool.fluteLength;
  } else if (pointed) {
    // The height of the cone from its flat to the full diameter. A V-bit of diameter 6 and angle
    // 90 gives 3 / tan(45 degrees) = 3, which already lies within the limits of 2 and 30.
    flute = std::clamp((tool.diameter / 2 - flatRadius) / std::tan(angle / 2 * kTau / 360), 2.0, 30.0);
  } else {
    // Three diameters within 8 to 30: a diameter of 3 gives 9, a diameter of 2 is raised to 8.
    flute = std::clamp(3 * tool.diameter, 8.0, 30.0);
  }
  // An explicit shaft diameter wins. Otherwise a pointed tool wider than 6.35 is given a 6.35
  // shank, and other tools a shank as wide as the cutter.
  const double shank = tool.shaftDiameter                  ? *tool.shaftDiameter
                       : (pointed && tool.diameter > 6.35) ? 6.35
                                                           : tool.diameter;
  ToolRenderState state;
  state.tipPosition = {frame->toolX, frame->toolY, frame->toolZ};
  state.toolTypeIndex = static_cast<int>(tool.toolType);
  state.toolDiameter = tool.diameter;
  state.tipAngleDeg = angle;
  state.tipFlatDiameter = tool.flatDiameter.value_or(0);
  state.tipCornerRadius = tool.cornerRadius.value_or(0.25 * tool.diameter);
  state.shankDiameter = shank;
  state.cutLength = flute;
  state.holderRadius = std::max(1.7 * shank, 10.0);
  state.visibleLength = std::max(2.5 * shank, 12.0) + flute + 8;
  state.spindleAngle = spindle;
  return state;
}

CameraState cameraStateFor(const Camera& camera, double stockWidth, double stockHeight, double thickness) {
  const auto& R = camera.rotationMatrix();
  const double zoom = std::clamp(camera.zoom(), Camera::kMinZoom, Camera::kMaxZoom);
  CameraState cam;
  cam.right = {R[0], R[3], R[6]};
  cam.down = {-R[1], -R[4], -R[7]};
  cam.forward = {-R[2], -R[5], -R[8]};
  // The eye is set back from the target against the view direction by twice the sum of the stock's
  // sizes: a 100 x 50 x 10 stock gives 320. The rays are parallel, so this distance does not
  // change the scale, which comes from the zoom alone.
  const double reach = 2 * (stockWidth + stockHeight + thickness);
  cam.eye = {camera.targetX() + reach * R[2], camera.targetY() + reach * R[5], camera.targetZ() + reach * R[8]};
  cam.worldPerPixel = 1 / zoom;
  return cam;
}

RenderContext makeRenderContext(const Camera& camera, const Scene& scene, double width, double height, bool darkMode) {
  RenderContext c;
  c.viewportState = {width, height};
  c.cameraState = cameraStateFor(camera, scene.maxX(), scene.maxY(), scene.thickness());
  // Scales with the stock: 100 x 50 x 10 puts the light at (20, 7.5, 145).
  c.lightingState.lightPosition = {0.2 * scene.maxX(), 0.15 * scene.maxY(),
                                   std::max(scene.maxX(), scene.maxY()) * 1.15 + 3 * scene.thickness()};
  c.materialState = MaterialState::from(scene.appearance);
  c.darkMode = darkMode;
  c.stepBudget = camera.zoom() > 4 ? 192 : 128;
  c.toolState = buildToolRenderState(scene);
  if (scene.debugView) {
    c.debugState = {scene.debugWireframe, scene.debugNormals, scene.debugHeightmap, scene.debugStepHeatmap,
                    scene.debugDepthMap};
  }
  return c;
}

}  // namespace carvolane::render::gl
