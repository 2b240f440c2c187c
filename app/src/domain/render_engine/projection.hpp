#pragma once

// The orthographic world-to-screen map of one viewport, and line sets: 3D
// segments in world millimetres with their bounds and a cache of their
// projected screen coordinates.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "domain/render_engine/camera.hpp"

namespace carvolane::render {

class LineSet {
 public:
  // Six floats per segment: x0, y0, z0, x1, y1, z1. Trailing floats that do
  // not make a whole segment are kept but never projected.
  static LineSet fromWorld(std::vector<float> world);
  // A line set over floats [offset, offset + count) of shared storage.
  static LineSet overShared(std::shared_ptr<const std::vector<float>> storage, std::size_t offset, std::size_t count);
  // The same for its bounds alone: it keeps no screen copy, so projecting it
  // writes none (the whole of a layer drawn by its batches).
  static LineSet boundsOver(std::shared_ptr<const std::vector<float>> storage, std::size_t offset, std::size_t count);

  std::span<const float> world() const { return {storage_->data() + offset_, count_}; }
  // Four floats per segment: sx0, sy0, sx1, sy1, as of the last projection.
  std::span<const float> screen() const { return screen_; }
  std::span<float> screenStorage() { return screen_; }
  // The first n segments / segment n onwards; n is clamped to the segment count.
  std::span<const float> screenPrefix(std::size_t n) const;
  std::span<const float> screenSuffix(std::size_t n) const;
  std::size_t segmentCount() const { return count_ / 6; }
  bool isEmpty() const { return count_ == 0; }

  double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
  std::int64_t projectedRevision = -1;
  bool visible = true;

 private:
  LineSet(std::shared_ptr<const std::vector<float>> storage, std::size_t offset, std::size_t count,
          bool withScreen = true);

  std::shared_ptr<const std::vector<float>> storage_;
  std::size_t offset_ = 0;
  std::size_t count_ = 0;
  std::vector<float> screen_;
};

class Projector {
 public:
  double m00 = 1, m01 = 0, m02 = 0, m03 = 0;
  double m10 = 0, m11 = -1, m12 = 0, m13 = 0;
  double depthX = 0, depthY = 0, depthZ = 1;
  std::int64_t revision = -1;
  double viewportWidth = 0, viewportHeight = 0;
  // Set by the viewport from the display; not part of the revision.
  double devicePixelRatio = 1;

  // Recomputes the map only when the camera's revision moved.
  void update(const Camera& camera);
  Vec2 projectPoint(double x, double y, double z) const;
  double depthOf(double x, double y, double z) const { return depthX * x + depthY * y + depthZ * z; }
  // The line set's projected bounding box meets the viewport grown by 4 px.
  bool isVisible(const LineSet& lines) const;
  // Projects once per revision; false (screen untouched) when out of view.
  bool projectLineSet(LineSet& lines) const;
};

}  // namespace carvolane::render
