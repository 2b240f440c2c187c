/*
 * Keeps world bounds for slices of shared float arrays and maps their points to screen pixels
 * through an affine map taken from the camera. Projector::update rebuilds the map when the
 * camera's revision has moved, and projectLineSet stamps that revision on a set to skip work
 * already done. Run update first: both revisions start at -1, so before it a set counts as
 * projected and its screen floats stay zero.
 */
#include "domain/render_engine/projection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace carvolane::render {

// Bounds cover whole points, the screen copy whole segments: 9 floats put three points in the
// bounds but make one segment, so 4 screen floats.
LineSet::LineSet(std::shared_ptr<const std::vector<float>> storage, std::size_t offset, std::size_t count,
                 bool withScreen)
    : storage_(std::move(storage)), offset_(offset), count_(count) {
  const float* w = storage_->data() + offset_;
  const std::size_t points = count_ / 3;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double lo[3] = {inf, inf, inf};
  double hi[3] = {-inf, -inf, -inf};
  for (std::size_t p = 0; p < points; ++p) {
    for (int a = 0; a < 3; ++a) {
      const double v = w[3 * p + a];
      // Comparisons with NaN are false, so NaN never replaces a bound.
      if (v < lo[a]) lo[a] = v;
      if (v > hi[a]) hi[a] = v;
    }
  }
  // An empty set (or an axis of NaN only) has bounds of 0, not infinities.
  auto pick = [&](int a, double& mn, double& mx) {
    if (lo[a] <= hi[a]) {
      mn = lo[a];
      mx = hi[a];
    }
  };
  pick(0, minX, maxX);
  pick(1, minY, maxY);
  pick(2, minZ, maxZ);
  if (withScreen) screen_.assign(4 * (count_ / 6), 0.0f);
}

LineSet LineSet::fromWorld(std::vector<float> world) {
  const std::size_t n = world.size();
  return LineSet(std::make_shared<const std::vector<float>>(std::move(world)), 0, n);
}

LineSet LineSet::overShared(std::shared_ptr<const std::vector<float>> storage, std::size_t offset, std::size_t count) {
  const std::size_t size = storage->size();
  // Clamping the offset first keeps size - offset from wrapping below zero: offset 20 in 12 floats
  // becomes 12 with count 0, an empty set.
  offset = std::min(offset, size);
  count = std::min(count, size - offset);
  return LineSet(std::move(storage), offset, count);
}

LineSet LineSet::boundsOver(std::shared_ptr<const std::vector<float>> storage, std::size_t offset, std::size_t count) {
  const std::size_t size = storage->size();
  offset = std::min(offset, size);
  count = std::min(count, size - offset);
  return LineSet(std::move(storage), offset, count, false);
}

std::span<const float> LineSet::screenPrefix(std::size_t n) const {
  return std::span<const float>(screen_).first(4 * std::min(n, segmentCount()));
}

std::span<const float> LineSet::screenSuffix(std::size_t n) const {
  return std::span<const float>(screen_).subspan(4 * std::min(n, segmentCount()));
}

void Projector::update(const Camera& camera) {
  if (camera.revision() == revision) return;
  revision = camera.revision();
  viewportWidth = camera.viewportWidth();
  viewportHeight = camera.viewportHeight();
  const auto& r = camera.rotationMatrix();
  const double s = camera.zoom();
  const double tx = camera.targetX(), ty = camera.targetY(), tz = camera.targetZ();
  depthX = r[2];
  depthY = r[5];
  depthZ = r[8];
  m00 = r[0] * s;
  m01 = r[3] * s;
  m02 = r[6] * s;
  // The constant term puts the camera target at the viewport's centre. Unrotated, with zoom 2,
  // width 800 and target x 100, it is 400 - 200 = 200, so x = 110 lands on 420.
  m03 = viewportWidth / 2 - (m00 * tx + m01 * ty + m02 * tz);
  // Negated because screen y grows downwards.
  m10 = -r[1] * s;
  m11 = -r[4] * s;
  m12 = -r[7] * s;
  m13 = viewportHeight / 2 - (m10 * tx + m11 * ty + m12 * tz);
}

Vec2 Projector::projectPoint(double x, double y, double z) const {
  return {m00 * x + m01 * y + m02 * z + m03, m10 * x + m11 * y + m12 * z + m13};
}

// Sums the extremes of each term separately. The sign of the coefficient decides which bound gives
// the smaller product: -2 over 10..20 spans -40..-20.
bool Projector::isVisible(const LineSet& s) const {
  auto range = [](double c, double lo, double hi, double& small, double& large) {
    const double a = c * lo, b = c * hi;
    small += std::min(a, b);
    large += std::max(a, b);
  };
  double left = m03, right = m03, top = m13, bottom = m13;
  range(m00, s.minX, s.maxX, left, right);
  range(m01, s.minY, s.maxY, left, right);
  range(m02, s.minZ, s.maxZ, left, right);
  range(m10, s.minX, s.maxX, top, bottom);
  range(m11, s.minY, s.maxY, top, bottom);
  range(m12, s.minZ, s.maxZ, top, bottom);
  return right >= -4 && left <= viewportWidth + 4 && bottom >= -4 && top <= viewportHeight + 4;
}

bool Projector::projectLineSet(LineSet& lines) const {
  if (lines.projectedRevision == revision) return lines.visible;
  // Stamped before the visibility test, so an out-of-view answer is kept for this revision too.
  lines.projectedRevision = revision;
  if (!isVisible(lines)) {
    lines.visible = false;
    return false;
  }
  lines.visible = true;
  const std::span<const float> w = lines.world();
  const std::span<float> out = lines.screenStorage();
  // Counting from the screen copy leaves out trailing floats, and gives no iterations for a
  // boundsOver set.
  const std::size_t points = out.size() / 2;
  for (std::size_t k = 0; k < points; ++k) {
    const double x = w[3 * k], y = w[3 * k + 1], z = w[3 * k + 2];
    out[2 * k] = static_cast<float>(m00 * x + m01 * y + m02 * z + m03);
    out[2 * k + 1] = static_cast<float>(m10 * x + m11 * y + m12 * z + m13);
  }
  return true;
}

}  // namespace carvolane::render
