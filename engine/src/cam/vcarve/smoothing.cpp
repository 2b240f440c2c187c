/*
 * Smoothing runs in two stages: inner points are averaged with their neighbours over four passes,
 * then a single walk drops the points that add no bend. Both stages read the same corner flags,
 * which must be at least as many as the points.
 */
#include "cam/vcarve/smoothing.hpp"

#include <cmath>

namespace carvolane {

std::vector<CarvePoint> smooth_centerline(const std::vector<CarvePoint>& q, const std::vector<bool>& f) {
  const std::size_t n = q.size();
  if (n <= 2) return q;
  // Looks one place either side, so k must be an inner index.
  auto is_free = [&](std::size_t k) { return !f[k - 1] && !f[k] && !f[k + 1]; };
  constexpr double kReach = 0.15;

  std::vector<CarvePoint> r = q;
  for (int pass = 0; pass < 4; ++pass) {
    // Averaging from a snapshot keeps the result independent of the direction of the walk.
    const std::vector<CarvePoint> snap = r;
    for (std::size_t k = 1; k + 1 < n; ++k) {
      if (!is_free(k)) continue;
      const double mx = (snap[k - 1].x + snap[k].x + snap[k + 1].x) / 3;
      const double my = (snap[k - 1].y + snap[k].y + snap[k + 1].y) / 3;
      // Measured from the input point, not the last pass, so the passes cannot add up their drift:
      // a mean 0.3 mm away is pulled back to 0.15 mm.
      const double d = std::hypot(mx - q[k].x, my - q[k].y);
      if (d > kReach) {
        r[k].x = q[k].x + (mx - q[k].x) / d * kReach;
        r[k].y = q[k].y + (my - q[k].y) / d * kReach;
      } else {
        r[k].x = mx;
        r[k].y = my;
      }
    }
  }
  for (std::size_t k = 1; k + 1 < n; ++k) {
    if (is_free(k)) r[k].z = (q[k - 1].z + q[k].z + q[k + 1].z) / 3;
  }

  std::vector<CarvePoint> kept{r[0]};
  std::size_t v = 0;
  for (std::size_t w = 1; w + 1 < n; ++w) {
    bool keep = true;
    if (!f[w]) {
      const double ax = r[w].x - r[v].x, ay = r[w].y - r[v].y, az = r[w].z - r[v].z;
      const double bx = r[w + 1].x - r[w].x, by = r[w + 1].y - r[w].y, bz = r[w + 1].z - r[w].z;
      const double la = std::sqrt(ax * ax + ay * ay + az * az);
      const double lb = std::sqrt(bx * bx + by * by + bz * bz);
      if (la < 1e-6 || lb < 1e-6) {
        keep = false;
      } else {
        const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
        // The cross product over both lengths is the sine of the turn.
        keep = std::sqrt(cx * cx + cy * cy + cz * cz) / (la * lb) >= 1e-4;
      }
    }
    if (keep) {
      kept.push_back(r[w]);
      v = w;
    }
  }
  kept.push_back(r[n - 1]);
  return kept;
}

}  // namespace carvolane
