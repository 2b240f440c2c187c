/*
 * Paints two kinds of overlay through the projector. Diagnostic shapes are projected at z 0 on
 * every paint, in a fixed order in which later shapes cover earlier ones, with the nodes on top.
 * The relief grid is costlier, so its shaded mesh is kept in screen coordinates and rebuilt only
 * when the projector's revision changes or the mesh has been disposed of. The size checks in
 * `drawable` must pass before a mesh is built, because the build indexes and divides without
 * checking again.
 */
#include "domain/render_engine/diagnostic_layer.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace carvolane::render {

namespace {

std::vector<float> edgeSegments(const Projector& p, const std::vector<DiagnosticEdge>& edges) {
  std::vector<float> out;
  out.reserve(edges.size() * 4);
  for (const auto& e : edges) {
    const Vec2 a = p.projectPoint(e.from.x, e.from.y, 0), b = p.projectPoint(e.to.x, e.to.y, 0);
    out.insert(out.end(),
               {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x), static_cast<float>(b.y)});
  }
  return out;
}

}  // namespace

Argb heatColor(double plungeDepth, double depthScale, bool darkTheme) {
  // A scale that is zero, negative or NaN falls back to 8, so a depth of 2 then gives t 0.25 and
  // hue 67.5.
  const double scale = depthScale > 0 ? depthScale : 8;
  double t = plungeDepth / scale;
  if (std::isnan(t)) t = 0;
  return hslColor(270 * std::clamp(t, 0.0, 1.0), 0.85, darkTheme ? 0.6 : 0.45);
}

void DiagnosticLayer::drawPolygon(AppRenderer& r, const Projector& p, const std::vector<Point2D>& points, Argb c) {
  if (points.size() < 3) return;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point2D& a = points[i];
    // The modulo joins the last point to the first, so outlines need not repeat their start.
    const Point2D& b = points[(i + 1) % points.size()];
    r.drawLine(p.projectPoint(a.x, a.y, 0), p.projectPoint(b.x, b.y, 0), c, 1.2);
  }
}

void DiagnosticLayer::paint(AppRenderer& r, const Projector& p, const FrameState&) {
  const GeometryDiagnostics& d = diagnostics_;
  const DiagnosticSwitches& s = switches_;
  auto pick = [this](Argb dark, Argb light) { return dark_ ? dark : light; };
  if (s.showCleanGeometry) {
    const Argb c = pick(withAlpha(kWhite, 0.5), withAlpha(kBlack, 0.4));
    for (const auto& contour : d.cleanContours) drawPolygon(r, p, contour.points, c);
  }
  // Boxes, triangulation and offset loops are optional in the diagnostics; a switch without its
  // data draws nothing.
  if (s.showBoundingBoxes && d.boundingBoxes) {
    const Argb c = withAlpha(pick(0xFFE040FB, 0xFF9C27B0), 0.4);
    for (const auto& box : *d.boundingBoxes) drawPolygon(r, p, box.outline, c);
  }
  if (s.showTriangulation && d.triangulationEdges) {
    r.drawLines(edgeSegments(p, *d.triangulationEdges), pick(withAlpha(0xFF448AFF, 0.25), withAlpha(0xFF00BCD4, 0.2)),
                0.8);
  }
  if (s.showOffsetLoops && d.offsetLoops) {
    const Argb c = pick(withAlpha(0xFFE040FB, 0.6), withAlpha(0xFFE91E63, 0.5));
    for (const auto& loop : *d.offsetLoops) drawPolygon(r, p, loop.points, c);
  }
  if (s.showRegions) {
    const Argb outline = pick(withAlpha(0xFF448AFF, 0.7), withAlpha(0xFF2196F3, 0.6));
    const Argb hole = pick(withAlpha(0xFFFF5252, 0.6), withAlpha(0xFFF44336, 0.5));
    for (const auto& region : d.regions) {
      drawPolygon(r, p, region.outline, outline);
      for (const auto& h : region.holes) drawPolygon(r, p, h.points, hole);
    }
  }
  if (s.showSkeleton) {
    r.drawLines(edgeSegments(p, d.skeletonEdges), pick(withAlpha(0xFF4CAF50, 0.6), withAlpha(0xFF388E3C, 0.5)), 1.5);
  }
  if (s.showTraversal && traversalStep_ > 0) {
    const Argb c = pick(0xFFFFFF00, 0xFFFF9800);
    // The count runs across contours, which are not closed here. With contours of 4 and 3 points,
    // step 4 draws the three segments of the first and one of the second.
    std::int64_t drawn = 0;
    for (const auto& contour : d.operationContours) {
      for (std::size_t k = 0; k + 1 < contour.points.size() && drawn < traversalStep_; ++k) {
        const Point2D& a = contour.points[k];
        const Point2D& b = contour.points[k + 1];
        r.drawLine(p.projectPoint(a.x, a.y, 0), p.projectPoint(b.x, b.y, 0), c, 2.5);
        ++drawn;
      }
      if (drawn >= traversalStep_) break;
    }
  }
  if (s.showSkeleton || s.showHeatmap) {
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
      const DiagnosticNode& node = d.nodes[i];
      Argb color;
      double radius;
      // The heatmap takes precedence when both switches are on, so node kinds then lose their own
      // colours and sizes.
      if (s.showHeatmap) {
        color = heatColor(node.depth, node.depthCap, dark_);
        radius = 4;
      } else if (node.kind == "corner") {
        color = 0xFFE040FB;
        radius = 4;
      } else if (node.kind == "junction") {
        color = 0xFF18FFFF;
        radius = 5;
      } else if (node.kind == "leaf") {
        color = 0xFFFF5252;
        radius = 4;
      } else {
        color = 0xFF69F0AE;
        radius = 2;
      }
      const Vec2 c = p.projectPoint(node.position.x, node.position.y, 0);
      // The signed comparison lets a negative selection match no node. A selected node gets a ring
      // 4 px wider than its dot, and its fill loses the heat or kind colour.
      if (static_cast<std::int64_t>(i) == selectedNode_) {
        r.drawCircle(c, radius + 4, std::nullopt, 0xFFFFD740, 2);
        color = 0xFFFFD740;
      }
      r.drawCircle(c, radius, color);
    }
  }
}

bool ReliefDesignLayer::drawable() const {
  // Columns and rows arrive as u32: multiply in 64 bits, or 65536 x 65536
  // would wrap to 0 and pass the sample limit.
  const std::uint64_t c = preview_.columns, rows = preview_.rows;
  // At least two columns and rows keep the step divisions in `buildMesh` away from zero, and the
  // exact height count keeps its indexing in range. A 255 x 257 grid (65535 samples) passes; 256 x
  // 256 does not. NaN sizes fail the comparisons with 0.
  return c > 1 && rows > 1 && c * rows <= kMaxSamples && preview_.heights.size() == c * rows && width_ > 0 &&
         height_ > 0;
}

void ReliefDesignLayer::buildMesh(const Projector& proj) {
  const std::size_t C = preview_.columns, R = preview_.rows;
  const std::vector<double>& h = preview_.heights;
  // The small floor avoids dividing by zero when the relief is entirely flat.
  double deepest = 0.001;
  for (double v : h) deepest = std::max(deepest, -v);
  const double xStep = width_ / static_cast<double>(C - 1);
  const double yStep = height_ / static_cast<double>(R - 1);
  // The reach grid is read with the same index as the heights, so one of another shape is ignored
  // and the relief stays untinted.
  const bool tint = reach_ && reach_->columns == C && reach_->rows == R && reach_->stockLeft.size() == C * R;
  const Argb base = dark_ ? argb(255, 205, 193, 178) : argb(255, 240, 228, 213);

  std::vector<float> positions(2 * C * R);
  std::vector<Argb> colors(C * R);
  std::vector<double> depth(is3D_ ? C * R : 0);
  for (std::size_t i = 0; i < R; ++i) {
    for (std::size_t j = 0; j < C; ++j) {
      const std::size_t n = C * i + j;
      const double x = xStep * static_cast<double>(j), y = yStep * static_cast<double>(i);
      // The flat view places all samples at z 0 but still shades them from their heights.
      const double z = is3D_ ? h[n] : 0.0;
      const Vec2 s = proj.projectPoint(x, y, z);
      positions[2 * n] = static_cast<float>(s.x);
      positions[2 * n + 1] = static_cast<float>(s.y);
      if (is3D_) depth[n] = proj.depthOf(x, y, z);
      // Slopes use both neighbours inside the grid and one at its border. The index difference is
      // then 2 or 1, never 0, because each axis has at least two samples.
      const std::size_t jm = j > 0 ? j - 1 : 0, jp = std::min(j + 1, C - 1);
      const std::size_t im = i > 0 ? i - 1 : 0, ip = std::min(i + 1, R - 1);
      const double gx = (h[C * i + jp] - h[C * i + jm]) / (xStep * static_cast<double>(jp - jm));
      const double gy = (h[C * ip + j] - h[C * im + j]) / (yStep * static_cast<double>(ip - im));
      // Cosine between the surface normal (-gx, -gy, 1) and the light direction (-0.5, -0.6, 1),
      // whose squared length is 1.61. Level ground gives about 0.79.
      const double light = std::clamp((0.5 * gx + 0.6 * gy + 1) / std::sqrt((gx * gx + gy * gy + 1) * 1.61), 0.0, 1.0);
      // Depth darkens the shade further: level ground has brightness 0.81 at height 0 and 0.49 at
      // the deepest sample.
      const double b = std::clamp(0.65 * light + 0.3 + 0.32 * h[n] / deepest, 0.0, 1.0);
      auto ch = [b](std::uint32_t v) { return static_cast<std::uint32_t>(std::clamp(std::round(v * b), 0.0, 255.0)); };
      Argb color = argb(255, ch(redOf(base)), ch(greenOf(base)), ch(blueOf(base)));
      if (tint && reach_->stockLeft[n] > reach_->stockLeftThreshold) {
        // The tint moves from the first colour to the second over one unit above the threshold.
        // Mixing it in at 0.8 leaves a fifth of the shaded colour, so the relief remains readable.
        const double t = std::clamp(reach_->stockLeft[n] - reach_->stockLeftThreshold, 0.0, 1.0);
        color = lerpColor(color, lerpColor(0xFFFFB300, 0xFFE53935, t), 0.8);
      }
      colors[n] = color;
    }
  }
  const std::size_t cells = (R - 1) * (C - 1);
  std::vector<std::uint16_t> indices;
  indices.reserve(cells * 6);
  for (std::size_t k = 0; k + 1 < R; ++k) {
    for (std::size_t l = 0; l + 1 < C; ++l) {
      const auto v = static_cast<std::uint16_t>(l + C * k);
      const auto c1 = static_cast<std::uint16_t>(C);
      // Two triangles share the cell's diagonal: with 4 columns, the cell at column 1, row 2 has v
      // = 9 and yields 9, 10, 14 and 9, 14, 13.
      indices.insert(indices.end(), {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + c1 + 1), v,
                                     static_cast<std::uint16_t>(v + c1 + 1), static_cast<std::uint16_t>(v + c1)});
    }
  }
  if (is3D_) {
    // Far triangles first, so nearer ones paint over them.
    const std::size_t triangles = indices.size() / 3;
    std::vector<double> key(triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
      // The sum orders triangles just as their mean depth would, without a division.
      key[t] = depth[indices[3 * t]] + depth[indices[3 * t + 1]] + depth[indices[3 * t + 2]];
    }
    std::vector<std::size_t> order(triangles);
    std::iota(order.begin(), order.end(), 0);
    // Smaller keys are farther away. The stable sort keeps grid order among equal depths, so ties
    // do not change the result.
    std::stable_sort(order.begin(), order.end(), [&key](std::size_t a, std::size_t b) { return key[a] < key[b]; });
    std::vector<std::uint16_t> sorted;
    sorted.reserve(indices.size());
    for (std::size_t t : order) sorted.insert(sorted.end(), &indices[3 * t], &indices[3 * t] + 3);
    indices.swap(sorted);
  }
  // Read before the call below, whose arguments move `indices` away.
  const std::size_t indexCount = indices.size();
  mesh_.emplace(std::move(positions), std::move(colors),
                std::make_shared<const std::vector<std::uint16_t>>(std::move(indices)), indexCount);
  // The vertices are screen positions, so the mesh is valid only for this revision of the view.
  cachedRevision_ = proj.revision;
  ++meshBuilds_;
}

void ReliefDesignLayer::paint(AppRenderer& renderer, const Projector& projector, const FrameState&) {
  if (!drawable()) return;
  if (!mesh_ || cachedRevision_ != projector.revision) buildMesh(projector);
  renderer.drawLineMesh(*mesh_);
}

}  // namespace carvolane::render
