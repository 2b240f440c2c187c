#pragma once

// The decisions of the interactive render view that need no OpenGL: how a
// wheel step, a drag, a pinch, a tap or a pointer maps onto the camera and
// the view's callbacks; when follow-tool moves the camera; the camera fit of
// the first paint; and the keys that decide whether a cached picture is
// painted again. The widget only feeds events in and paints.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "domain/render_engine/appearance.hpp"
#include "domain/render_engine/camera.hpp"
#include "domain/render_engine/scene.hpp"

namespace carvolane::render {

// Logical pixels of one wheel notch (an angle delta of 120): a notch zooms
// by about a fifth, so two of them do not leap past the part.
inline constexpr double kWheelNotchPixels = 40;
// Radians of orbit per logical pixel of drag.
inline constexpr double kOrbitRadiansPerPixel = 0.007;

// e^(-dy / 200): scrolling down (positive dy) zooms out.
double scrollZoomFactor(double deltaYPixels);
// The vertical scroll in logical pixels, positive downwards: a pixel delta as
// given (trackpads), else kWheelNotchPixels per notch of the angle delta.
double scrollDeltaPixels(double angleDeltaY, double pixelDeltaY);

struct RenderViewCallbacks {
  std::function<void()> onCameraInteraction;
  std::function<bool(Vec2)> onTapWorld;  // true: the tap was used
  std::function<void()> onTapBackground;
  std::function<void(double)> onZoom;
  // A mouse wheel's step, when set, is told here instead of to onZoom: a
  // wheel is used with the controls in sight, a pinch hides them.
  std::function<void(double)> onWheelZoom;
  std::function<void(Vec2)> onRegionStart, onRegionUpdate, onRegionEnd;
};

enum PointerButton : int { kPrimaryButton = 1, kSecondaryButton = 2, kMiddleButton = 4 };

// One gesture layer over one camera. Positions are the view's logical pixels.
class RenderViewGestures {
 public:
  void setCamera(Camera* camera) { camera_ = camera; }
  void setCallbacks(RenderViewCallbacks callbacks) { callbacks_ = std::move(callbacks); }
  void setThreeD(bool is3D) { is3D_ = is3D; }
  void setRegionSelectionActive(bool active) { regionActive_ = active; }
  void setStock(Rect stock, double thickness = 0) {
    stock_ = stock;
    stockThickness_ = thickness;
  }
  bool regionSelectionActive() const { return regionActive_; }
  bool doubleTapEnabled() const { return !regionActive_; }

  // A wheel or trackpad step; true when the view claims it.
  bool scroll(Vec2 position, double deltaYPixels);
  // A pinch reported as a scale; true when claimed.
  bool pointerScale(Vec2 position, double scale);

  void scaleStart(Vec2 focal);
  void scaleUpdate(double scale, Vec2 focal, int pointerCount);

  void pointerDown(int pointer, Vec2 position, int buttons);
  void pointerMove(int pointer, Vec2 position, Vec2 delta, int buttons);
  void pointerUp(int pointer, Vec2 position);
  void pointerCancel(int pointer);

  void tap(Vec2 position);
  void doubleTap();
  // The stock maximum the camera was last fitted to by a double tap.
  double fittedMaxX() const { return fittedMaxX_; }
  double fittedMaxY() const { return fittedMaxY_; }

  std::optional<int> regionPointer() const { return regionPointer_; }

 private:
  bool zoomBy(Vec2 position, double factor, bool wheel = false);
  Vec2 world(Vec2 screen) const { return camera_ ? camera_->screenToWorld(screen) : Vec2{}; }

  Camera* camera_ = nullptr;
  RenderViewCallbacks callbacks_;
  bool is3D_ = false;
  bool regionActive_ = false;
  Rect stock_;
  double stockThickness_ = 0;
  double lastScale_ = 1;
  Vec2 lastFocal_;
  std::optional<int> regionPointer_;
  std::optional<Vec2> regionLast_;
  double fittedMaxX_ = 0, fittedMaxY_ = 0;
};

// Fits an unfitted camera to the stock during a paint, without notifying.
void prepareCamera(Camera& camera, const Scene& scene, double width, double height, bool is3D);

// What follow-tool asks of the camera after the current frame.
struct FollowStep {
  enum class Kind { none, follow, jump, focus };
  Kind kind = Kind::none;
  double x = 0, y = 0;
  double focusZoom = 0;  // for a jump: below it the camera focuses instead
  bool operator==(const FollowStep&) const = default;
};

class FollowTool {
 public:
  // One rebuild of the view; `previous` is the frame state of the last one.
  FollowStep update(bool followTool, const FrameState& previous, const FrameState& next, const Camera& camera,
                    const std::vector<float>& positions, std::size_t moveCount);
  // Applies a step decided earlier.
  static void apply(const FollowStep& step, Camera& camera);
  void restart() { started_ = false; }
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// ---- Repaint keys of the cached pictures ----

struct RenderStateKey {
  MaterialAppearance appearance;
  bool materialRender = false;
  bool debugView = false, wireframe = false, normals = false, heightmap = false, stepHeatmap = false, depthMap = false,
       dirtyTiles = false;
  std::int64_t resourceRevision = 0;
  static RenderStateKey of(const Scene& scene, std::int64_t resourceRevision);
  bool operator==(const RenderStateKey&) const = default;
};

struct StaticPictureKey {
  const Scene* scene = nullptr;
  std::size_t activeChunk = 0;
  const Camera* camera = nullptr;
  bool is3D = false;
  bool operator==(const StaticPictureKey&) const = default;
};

struct DynamicPictureKey {
  const Scene* scene = nullptr;
  std::int64_t moveIndex = 0;
  std::optional<double> toolX, toolY, toolZ;
  const Camera* camera = nullptr;
  bool is3D = false;
  bool dark = false;
  RenderStateKey state;
  bool operator==(const DynamicPictureKey&) const = default;
};

struct OverlayPictureKey {
  const Scene* scene = nullptr;
  const Camera* camera = nullptr;
  bool is3D = false;
  const void* layers = nullptr;  // the list object
  bool operator==(const OverlayPictureKey&) const = default;
};

struct RegionPictureKey {
  std::optional<Vec2> start, end;
  const void* selectedPaths = nullptr;  // the list objects
  const void* locatedCurve = nullptr;
  bool dark = false;
  bool operator==(const RegionPictureKey&) const = default;
};

// The frame state a scene's pictures follow: the line views draw the
// toolpath and the tool at the played move; the rendered view draws the stock
// and the cutter of the simulation frame its scene holds, whatever the move,
// so a new move alone changes nothing of its pictures.
FrameState pictureFrameState(const Scene& scene, const FrameState& frame);

// The move index the static picture is painted with: everything before the
// active chunk is complete.
std::int64_t staticPictureMoveIndex(const Scene& scene, std::size_t activeChunk);

// Screen corners of the atlas tiles uploaded with the last frame, as closed
// quadrilaterals (four points each), projected at z = 0.
std::vector<std::array<Vec2, 4>> dirtyTileQuads(const Scene& scene, const Camera& camera, double width, double height);

}  // namespace carvolane::render
