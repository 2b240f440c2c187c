/*
 * Turns wheel, pinch, drag and tap input into camera moves and callbacks, decides how the camera
 * follows the tool, and derives the state that cached pictures are compared by. Zoom input from
 * the wheel and from pinches meets in zoomBy, while region selection, when active, blocks zooming,
 * taps and scale drags and gives the primary pointer to the region callbacks. FollowTool splits
 * its work: update decides a step from two frame states, and apply carries it out on the camera
 * later.
 */
#include "domain/render_engine/render_view_logic.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::render {

// The exponential makes steps multiply, so equal scrolls up and down cancel out: 40 pixels down
// give about 0.82, 40 up about 1.22.
double scrollZoomFactor(double deltaYPixels) { return std::exp(-deltaYPixels / 200); }

double scrollDeltaPixels(double angleDeltaY, double pixelDeltaY) {
  // Qt's deltas are positive away from the user (scrolling up).
  if (pixelDeltaY != 0) return -pixelDeltaY;
  return -angleDeltaY / 120 * kWheelNotchPixels;
}

// Returns false when nothing was done, which scroll and pointerScale pass on as "not claimed". A
// factor of exactly 1, as from a zero scroll delta, is among the refused ones. A wheel step falls
// back to onZoom when onWheelZoom is not set.
bool RenderViewGestures::zoomBy(Vec2 position, double factor, bool wheel) {
  if (!camera_ || !std::isfinite(factor) || factor <= 0 || factor == 1) return false;
  camera_->zoomAt(position, factor);
  if (wheel && callbacks_.onWheelZoom) {
    callbacks_.onWheelZoom(factor);
  } else if (callbacks_.onZoom) {
    callbacks_.onZoom(factor);
  }
  return true;
}

bool RenderViewGestures::scroll(Vec2 position, double deltaYPixels) {
  if (regionActive_) return false;
  return zoomBy(position, scrollZoomFactor(deltaYPixels), true);
}

bool RenderViewGestures::pointerScale(Vec2 position, double scale) {
  if (regionActive_) return false;
  return zoomBy(position, scale);
}

void RenderViewGestures::scaleStart(Vec2 focal) {
  lastScale_ = 1;
  lastFocal_ = focal;
}

void RenderViewGestures::scaleUpdate(double scale, Vec2 focal, int pointerCount) {
  if (regionActive_ || !camera_) return;
  const double ratio = lastScale_ > 0 ? scale / lastScale_ : 1;
  if (std::fabs(ratio - 1) > 0.001) {
    zoomBy(focal, ratio);
  } else {
    const Vec2 delta{focal.x - lastFocal_.x, focal.y - lastFocal_.y};
    if (delta.x != 0 || delta.y != 0) {
      if (!is3D_) {
        if (callbacks_.onCameraInteraction) callbacks_.onCameraInteraction();
        camera_->pan(delta.x, delta.y);
      } else if (pointerCount < 2) {
        // One pointer orbits in 3D, 100 pixels turning by 0.7 radians; two or more pan.
        camera_->orbit(-kOrbitRadiansPerPixel * delta.x, -kOrbitRadiansPerPixel * delta.y);
      } else {
        camera_->pan(delta.x, delta.y);
      }
    }
  }
  // Recorded whichever branch ran, so focal movement during a zoom step is dropped and does not
  // show up as a jump in the next drag.
  lastScale_ = scale;
  lastFocal_ = focal;
}

// The first pointer with the primary button owns the region until its pointerUp or pointerCancel;
// further pointers cannot start another meanwhile.
void RenderViewGestures::pointerDown(int pointer, Vec2 position, int buttons) {
  if (!regionActive_ || !(buttons & kPrimaryButton) || regionPointer_) return;
  regionPointer_ = pointer;
  regionLast_ = position;
  if (callbacks_.onRegionStart) callbacks_.onRegionStart(world(position));
}

void RenderViewGestures::pointerMove(int pointer, Vec2 position, Vec2 delta, int buttons) {
  if (regionActive_ && regionPointer_ == pointer) {
    regionLast_ = position;
    if (callbacks_.onRegionUpdate) callbacks_.onRegionUpdate(world(position));
    return;
  }
  // Reached during region selection too, by a pointer that does not own the region, so the
  // secondary or middle button can still pan.
  if ((buttons & (kSecondaryButton | kMiddleButton)) && camera_) {
    if (callbacks_.onCameraInteraction) callbacks_.onCameraInteraction();
    camera_->pan(delta.x, delta.y);
  }
}

// Does not ask whether selection is still active, so a region begun before it was switched off
// still gets its end. The pointer is released before the callback, which therefore sees no region
// in progress.
void RenderViewGestures::pointerUp(int pointer, Vec2 position) {
  if (regionPointer_ != pointer) return;
  regionPointer_.reset();
  regionLast_.reset();
  if (callbacks_.onRegionEnd) callbacks_.onRegionEnd(world(position));
}

void RenderViewGestures::pointerCancel(int pointer) {
  if (regionPointer_ != pointer) return;
  // A cancel brings no position, so the region ends at the last one seen; it is copied before the
  // reset below clears it.
  const std::optional<Vec2> last = regionLast_;
  regionPointer_.reset();
  regionLast_.reset();
  if (last && callbacks_.onRegionEnd) callbacks_.onRegionEnd(world(*last));
}

void RenderViewGestures::tap(Vec2 position) {
  if (regionActive_) return;
  // In 2D a tap that onTapWorld does not use falls through to the background; in 3D it goes there
  // directly.
  if (!is3D_ && callbacks_.onTapWorld && callbacks_.onTapWorld(world(position))) return;
  if (callbacks_.onTapBackground) callbacks_.onTapBackground();
}

void RenderViewGestures::doubleTap() {
  if (regionActive_ || !camera_) return;
  // Stored before the callback and the fit, so code that runs from either reads the new maximum.
  fittedMaxX_ = stock_.maxX;
  fittedMaxY_ = stock_.maxY;
  if (callbacks_.onCameraInteraction) callbacks_.onCameraInteraction();
  camera_->fitStock(stock_.minX, stock_.minY, stock_.maxX, stock_.maxY, stockThickness_, is3D_);
}

void prepareCamera(Camera& camera, const Scene& scene, double width, double height, bool is3D) {
  camera.setViewport(width, height);
  // A camera that is already fitted gets the new viewport size but no new fit, so repainting does
  // not undo a zoom or pan.
  if (camera.isFitted()) return;
  camera.fitStock(scene.minX(), scene.minY(), scene.maxX(), scene.maxY(), scene.thickness(), is3D, false);
}

// The first step after following is switched on is a jump, later ones follow. Switching it on does
// not move the camera by itself: the jump waits for a frame whose move index or tool x or y
// differs from the previous one. Switching it off clears started_, so the next time begins with a
// jump again.
FollowStep FollowTool::update(bool followTool, const FrameState& previous, const FrameState& next, const Camera& camera,
                              const std::vector<float>& positions, std::size_t moveCount) {
  if (!followTool) {
    started_ = false;
    return {};
  }
  // A tool position that appears or disappears also counts as a move; a change of z alone does
  // not.
  const bool overrideMoved = next.toolX != previous.toolX || next.toolY != previous.toolY;
  const std::size_t count = std::min(moveCount, positions.size() / 3);
  if (!camera.isFitted() || count == 0) return {};
  if (next.moveIndex == previous.moveIndex && !overrideMoved) return {};
  // An index past the end stays on the last point: with 10 moves, 10 becomes 9.
  const auto i =
      static_cast<std::size_t>(std::clamp<std::int64_t>(next.moveIndex, 0, static_cast<std::int64_t>(count) - 1));
  FollowStep step;
  step.x = next.toolX ? *next.toolX : positions[3 * i];
  step.y = next.toolY ? *next.toolY : positions[3 * i + 1];
  if (started_) {
    step.kind = FollowStep::Kind::follow;
    return step;
  }
  started_ = true;
  step.kind = FollowStep::Kind::jump;
  // Zoom is pixels per millimetre, so at this value the viewport's shorter side spans 60 mm: 600
  // pixels give 10.
  step.focusZoom = std::min(camera.viewportWidth(), camera.viewportHeight()) / 60;
  return step;
}

void FollowTool::apply(const FollowStep& step, Camera& camera) {
  switch (step.kind) {
    case FollowStep::Kind::none: return;
    case FollowStep::Kind::follow: camera.followPoint(step.x, step.y); return;
    case FollowStep::Kind::jump:
    case FollowStep::Kind::focus:
      // With focusZoom 10, a jump at zoom 12 goes to followPoint and one at zoom 8 to focusOn; a
      // focus step ignores the zoom.
      if (step.kind == FollowStep::Kind::jump && camera.zoom() >= step.focusZoom) {
        camera.followPoint(step.x, step.y, 1.0);
      } else {
        camera.focusOn(step.x, step.y);
      }
      return;
  }
}

// Copies values instead of pointing at the scene, so a stored key still shows the old settings
// after the scene has changed.
RenderStateKey RenderStateKey::of(const Scene& scene, std::int64_t resourceRevision) {
  RenderStateKey k;
  k.appearance = scene.appearance;
  k.materialRender = scene.isRenderView();
  k.debugView = scene.debugView;
  k.wireframe = scene.debugWireframe;
  k.normals = scene.debugNormals;
  k.heightmap = scene.debugHeightmap;
  k.stepHeatmap = scene.debugStepHeatmap;
  k.depthMap = scene.debugDepthMap;
  k.dirtyTiles = scene.debugDirtyTiles;
  k.resourceRevision = resourceRevision;
  return k;
}

FrameState pictureFrameState(const Scene& scene, const FrameState& frame) {
  return scene.isRenderView() ? FrameState{} : frame;
}

std::int64_t staticPictureMoveIndex(const Scene& scene, std::size_t activeChunk) {
  const auto& chunks = scene.chunks();
  // The index depends on the chunk, not the played move, so it holds still while playback stays
  // inside one chunk: an endMove of 500 gives 499. A chunk number past the list gives the full
  // move count.
  if (activeChunk < chunks.size()) return chunks[activeChunk].endMove - 1;
  return static_cast<std::int64_t>(scene.moveCount());
}

std::vector<std::array<Vec2, 4>> dirtyTileQuads(const Scene& scene, const Camera& camera, double width, double height) {
  std::vector<std::array<Vec2, 4>> out;
  const auto tiles = scene.lastDirtyRegionIds();
  if (tiles.empty()) return out;
  const auto& r = camera.rotationMatrix();  // row-major: r[row * 3 + column]
  // The same map as Projector::update, written out relative to the target and with the zoom held
  // to the camera's limits.
  const double k = std::clamp(camera.zoom(), Camera::kMinZoom, Camera::kMaxZoom);
  const double tx = camera.targetX(), ty = camera.targetY(), tz = camera.targetZ();
  auto project = [&](double x, double y) {
    const double dx = x - tx, dy = y - ty, dz = 0 - tz;
    return Vec2{width / 2 + k * (r[0] * dx + r[3] * dy + r[6] * dz),
                height / 2 - k * (r[1] * dx + r[4] * dy + r[7] * dz)};
  };
  out.reserve(tiles.size());
  for (const std::uint32_t index : tiles) {
    const auto rect = scene.regionBounds(index);
    // Tiles without bounds are left out, so the result can be shorter than the id list and its
    // positions need not match.
    if (!rect) continue;
    // The corners go round the rectangle, so joining them in order gives an outline that does not
    // cross itself.
    out.push_back({project(rect->minX, rect->maxY), project(rect->maxX, rect->maxY), project(rect->maxX, rect->minY),
                   project(rect->minX, rect->minY)});
  }
  return out;
}

}  // namespace carvolane::render
