/*
 * Turns a height grid into a shaded triangle mesh and projects it to the screen for a given yaw,
 * pitch and zoom. The constructor does the work that does not depend on the view: it thins the
 * grid, colours the vertices and lists the triangles. project() then moves the vertices, has
 * sortTriangles() order the triangles from far to near when the angles changed, and keeps the
 * result for repeated calls. There is no depth buffer here, so the drawing order alone decides
 * what hides what.
 */
#include "widgets/studio/relief_preview_mesh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace carvolane::app {
namespace {

// round(total * index / parts) with halves up, in integers: the exact
// sample of a decimated vertex, free of binary rounding at the halves.
std::uint32_t sampleAt(std::uint64_t total, std::uint64_t index, std::uint64_t parts) {
  // Adding `parts` before dividing by twice `parts` is the rounding: total 9, index 1, parts 2
  // gives 20 / 4 = 5 for 4.5. `parts` must not be zero.
  return static_cast<std::uint32_t>((2 * total * index + parts) / (2 * parts));
}

}  // namespace

bool ReliefPreviewMesh::accepts(const ReliefPreview& preview, int resolution, double width, double height) {
  if (preview.columns < 2 || preview.rows < 2) return false;
  // Multiplied in 64 bits, so a huge grid cannot wrap round to a matching size.
  if (std::uint64_t(preview.columns) * preview.rows != preview.heights.size()) return false;
  // Written as !(x > 0) so that NaN is refused as well.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return false;
  if (resolution <= 0) return false;
  return std::all_of(preview.heights.begin(), preview.heights.end(), [](double h) { return std::isfinite(h); });
}

// Lambert shading: the surface normal against a fixed light, 1.52 being about the length of (0.7,
// 0.9, 1). Flat ground gives 1 / 1.52, about 0.66; slopes facing away are clamped to 0. Slopes so
// steep that they overflow can give NaN, which counts as dark.
double ReliefPreviewMesh::shade(double dzdx, double dzdy) {
  const double t = (1 - 0.7 * dzdx - 0.9 * dzdy) / (1.52 * std::sqrt(dzdx * dzdx + dzdy * dzdy + 1));
  if (std::isnan(t)) return 0;
  return std::clamp(t, 0.0, 1.0);
}

render::Argb ReliefPreviewMesh::woodColor(double t) {
  // No face darker than 15 % of the way to the light wood.
  return render::lerpColor(kDarkWood, kLightWood, 0.15 + 0.85 * t);
}

// Maps a float to an integer with the same order. Negative values have all bits flipped, as their
// bit patterns grow with magnitude; others get the top bit set. So -2, -1 and 1 become 0x3FFFFFFF,
// 0x407FFFFF and 0xBF800000.
std::uint32_t ReliefPreviewMesh::depthKey(float depth) {
  const auto bits = std::bit_cast<std::uint32_t>(depth);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Sorts triangle numbers by ascending depth, one byte per pass from the lowest. Each pass keeps
// the order of equal bytes, which the next relies on. Keys stay in place and only the numbers
// move, so every span except `counts` needs room for all depths.
void radixSortByDepth(std::span<const float> depths, std::span<std::uint32_t> keys, std::span<std::uint32_t> order,
                      std::span<std::uint32_t> scratch, std::array<std::uint32_t, 256>& counts) {
  const std::size_t n = depths.size();
  for (std::size_t i = 0; i < n; ++i) {
    keys[i] = ReliefPreviewMesh::depthKey(depths[i]);
    order[i] = static_cast<std::uint32_t>(i);
  }
  std::uint32_t* from = order.data();
  std::uint32_t* to = scratch.data();
  for (int pass = 0; pass < 4; ++pass) {
    const int shift = 8 * pass;
    counts.fill(0);
    for (std::size_t i = 0; i < n; ++i) ++counts[(keys[from[i]] >> shift) & 0xFFu];
    std::uint32_t start = 0;
    // Turns counts into start positions: 3, 0, 2 becomes 0, 3, 3.
    for (std::uint32_t& c : counts) start += std::exchange(c, start);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t triangle = from[i];
      to[counts[(keys[triangle] >> shift) & 0xFFu]++] = triangle;
    }
    std::swap(from, to);
  }
  // Four passes: the result is back in `order`.
}

// Refused input leaves the mesh empty, and project() then returns null.
ReliefPreviewMesh::ReliefPreviewMesh(const ReliefPreview& preview, int resolution, double width, double height) {
  if (!accepts(preview, resolution, width, height)) return;
  const std::uint32_t C = preview.columns, R = preview.rows;
  const int N = std::min(resolution, kMaxResolution);
  // At most one cell per gap between samples: 5 columns give 4 cells even at resolution 100.
  const int n = int(std::min<std::uint64_t>(C - 1, std::uint64_t(N)));
  const int m = int(std::min<std::uint64_t>(R - 1, std::uint64_t(N)));
  cellsAcross_ = n;
  cellsDown_ = m;
  diagonal_ = std::sqrt(width * width + height * height);

  sampledColumns_.resize(std::size_t(n) + 1);
  sampledRows_.resize(std::size_t(m) + 1);
  for (int j = 0; j <= n; ++j) sampledColumns_[j] = sampleAt(C - 1, std::uint64_t(j), std::uint64_t(n));
  for (int i = 0; i <= m; ++i) sampledRows_[i] = sampleAt(R - 1, std::uint64_t(i), std::uint64_t(m));

  const std::size_t vertices = std::size_t(n + 1) * std::size_t(m + 1);
  const std::size_t triangles = 2 * std::size_t(n) * std::size_t(m);
  xyz_.resize(3 * vertices);
  screen_.resize(2 * vertices);
  colors_.resize(vertices);
  base_.resize(3 * triangles);
  centers_.resize(3 * triangles);
  depths_.resize(triangles);
  keys_.resize(triangles);
  order_.resize(triangles);
  scratch_.resize(triangles);

  // Spacing of the full grid, because the sampled row and column numbers refer to it.
  const double cellX = width / double(C - 1);
  const double cellY = height / double(R - 1);
  auto h = [&](std::uint32_t row, std::uint32_t column) { return preview.heights[std::size_t(row) * C + column]; };
  for (int i = 0; i <= m; ++i) {
    const std::uint32_t g = sampledRows_[i];
    // On an edge the sample stands in for its missing neighbour, so the distance is 1 instead of
    // 2; with at least two rows it is never 0.
    const std::uint32_t up = g > 0 ? g - 1 : g, down = g + 1 < R ? g + 1 : g;
    for (int j = 0; j <= n; ++j) {
      const std::uint32_t u = sampledColumns_[j];
      const std::uint32_t left = u > 0 ? u - 1 : u, right = u + 1 < C ? u + 1 : u;
      const std::size_t v = std::size_t(j) + std::size_t(n + 1) * i;
      xyz_[3 * v] = u * cellX - width / 2;
      xyz_[3 * v + 1] = g * cellY - height / 2;
      xyz_[3 * v + 2] = h(g, u);
      // Slopes from the full grid, over the neighbours that exist.
      const double dzdx = (h(g, right) - h(g, left)) / (double(right - left) * cellX);
      const double dzdy = (h(down, u) - h(up, u)) / (double(down - up) * cellY);
      colors_[v] = woodColor(shade(dzdx, dzdy));
    }
  }
  std::size_t t = 0;
  for (int r = 0; r < m; ++r) {
    for (int c = 0; c < n; ++c) {
      // Vertex numbers have 16 bits, so a grid may have at most 65,536 vertices; more than 255
      // cells each way would wrap.
      const auto v = std::uint16_t(c + (n + 1) * r);
      const auto right = std::uint16_t(v + 1), below = std::uint16_t(v + n + 1), diagonal = std::uint16_t(v + n + 2);
      for (std::uint16_t index : {v, right, diagonal, v, diagonal, below}) base_[t++] = index;
    }
  }
  for (std::size_t k = 0; k < triangles; ++k) {
    // Sums, not means: a third of each would not change the order.
    for (int axis = 0; axis < 3; ++axis) {
      centers_[3 * k + axis] =
          xyz_[3 * base_[3 * k] + axis] + xyz_[3 * base_[3 * k + 1] + axis] + xyz_[3 * base_[3 * k + 2] + axis];
    }
  }
  indices_ = base_;
}

ReliefPreviewMesh::~ReliefPreviewMesh() { dispose(); }

// Drops only the finished mesh; a later project() builds it again from the kept arrays.
void ReliefPreviewMesh::dispose() { drawn_.reset(); }

std::shared_ptr<const render::TriangleMesh> ReliefPreviewMesh::project(double W, double H, double yaw, double pitch,
                                                                       double zoom) {
  if (empty() || !(W > 0) || !(H > 0)) return nullptr;
  if (drawn_ && last_.width == W && last_.height == H && last_.yaw == yaw && last_.pitch == pitch &&
      last_.zoom == zoom) {
    return drawn_;
  }
  // At zoom 1 the panel's diagonal spans 75 % of the shorter side: 450 pixels in an 800 by 600
  // view.
  const double k = std::min(W, H) * 0.75 * zoom / diagonal_;
  if (!std::isfinite(k) || !std::isfinite(yaw) || !std::isfinite(pitch)) return nullptr;
  ++projectionCount_;
  const double ca = std::cos(yaw), sa = std::sin(yaw), cb = std::cos(pitch), sb = std::sin(pitch);
  const std::size_t vertices = colors_.size();
  for (std::size_t v = 0; v < vertices; ++v) {
    const double x = xyz_[3 * v], y = xyz_[3 * v + 1], z = xyz_[3 * v + 2];
    screen_[2 * v] = float((ca * x - sa * y) * k + W / 2);
    screen_[2 * v + 1] = float(((sa * x + ca * y) * cb - z * sb) * k + H / 2);
  }
  // Size and zoom do not affect the order. This must come before last_ is overwritten below.
  if (!sorted_ || yaw != last_.yaw || pitch != last_.pitch) sortTriangles(yaw, pitch);
  drawn_.reset();
  drawn_ = std::make_shared<const render::TriangleMesh>(std::span<const float>(screen_),
                                                        std::span<const render::Argb>(colors_),
                                                        std::span<const std::uint16_t>(indices_));
  last_ = {W, H, yaw, pitch, zoom};
  return drawn_;
}

void ReliefPreviewMesh::sortTriangles(double yaw, double pitch) {
  const double ca = std::cos(yaw), sa = std::sin(yaw), cb = std::cos(pitch), sb = std::sin(pitch);
  const std::size_t triangles = depths_.size();
  for (std::size_t t = 0; t < triangles; ++t) {
    // Depth after the same turn as in project(), without the scale.
    const double* c = &centers_[3 * t];
    depths_[t] = float((sa * c[0] + ca * c[1]) * sb + c[2] * cb);
  }
  radixSortByDepth(depths_, keys_, order_, scratch_, counts_);
  // Farthest first: nearer triangles are drawn over them.
  for (std::size_t t = 0; t < triangles; ++t) {
    const std::size_t from = order_[t];
    indices_[3 * t] = base_[3 * from];
    indices_[3 * t + 1] = base_[3 * from + 1];
    indices_[3 * t + 2] = base_[3 * from + 2];
  }
  sorted_ = true;
  ++sortCount_;
}

}  // namespace carvolane::app
