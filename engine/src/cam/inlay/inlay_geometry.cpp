#include "cam/inlay/inlay_geometry.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "geometry/polygon_ops.hpp"

namespace carvolane {
namespace {

Result<Rings> offset_unless_zero(const Rings& rings, double distance) {
  if (distance == 0.0) return rings;
  return offset_closed_paths(rings, distance);
}

double shoelace_area(const Ring& ring) {
  if (ring.size() < 3) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point2D& a = ring[i];
    const Point2D& b = ring[(i + 1) % ring.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

// Where, how wide and how large the plug's overlap with the pocket is.
Failure describe_collision(const Rings& overlap, const Rings& core, double r) {
  double lo = 0.01;
  double hi = r;
  for (int step = 0; step < 16; ++step) {
    const double mid = (lo + hi) / 2;
    auto shrunk = offset_closed_paths(overlap, -mid);
    if (shrunk && !shrunk->empty()) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  double area = 0;
  for (const Ring& ring : overlap) area += shoelace_area(ring);
  area = std::fabs(area);
  double sx = 0;
  double sy = 0;
  std::size_t count = 0;
  for (const Ring& ring : core) {
    for (const Point2D& p : ring) {
      sx += p.x;
      sy += p.y;
      ++count;
    }
  }
  const double x = count > 0 ? sx / static_cast<double>(count) : 0;
  const double y = count > 0 ? sy / static_cast<double>(count) : 0;
  return fail("Inlay plug would not seat: a " + text::fixed(2 * r, 3) + " mm tool cannot cut a gap in the plug, leaving " +
              text::fixed(area, 2) + " mm² of material up to " + text::fixed(2 * lo, 2) +
              " mm wide that overlaps the pocket near (" + text::fixed(x, 1) + ", " + text::fixed(y, 1) +
              "). Use a smaller tool, more clearance, or widen narrow features.");
}

}  // namespace

Result<Rings> offset_twice(const Rings& rings, double first, double second) {
  auto once = offset_unless_zero(rings, first);
  if (!once) return once;
  return offset_unless_zero(*once, second);
}

Result<InlayGeometry> inlay_regions(const PreparedGeometry& prepared, const GeneratorSettings& settings) {
  const double r = std::fabs(settings.tool.diameter) * 0.5;
  const double c = std::fabs(settings.inlayClearance);
  if (!std::isfinite(c) || r <= 1e-6 || !std::isfinite(r)) {
    return fail("Inlays need a finite, positive tool diameter and finite clearance");
  }
  Rings design;
  for (const Region& region : prepared.regions) {
    design.push_back(region.outer);
    design.insert(design.end(), region.holes.begin(), region.holes.end());
  }
  const double k = std::max(r - c, 0.0);
  auto closed = offset_twice(design, k, -k);
  if (!closed) return closed.failure();
  auto pocket = offset_twice(*closed, -r, r);
  if (!pocket) return pocket.failure();
  auto plug = offset_closed_paths(*pocket, -c);
  if (!plug) return plug.failure();
  if (pocket->empty() || plug->empty()) {
    return fail("The inlay is too small for a " + text::fixed(2 * r, 3) + " mm tool with " + text::fixed(c, 3) +
                " mm clearance");
  }

  auto cut_plug = offset_twice(*plug, r, -r);
  if (!cut_plug) return cut_plug.failure();
  auto overlap = difference_paths(*cut_plug, *pocket);
  if (!overlap) return overlap.failure();
  // Slivers thinner than 0.02 mm are below what the cut can hold.
  auto core = offset_closed_paths(*overlap, -0.01);
  if (!core) return core.failure();
  if (core->empty()) return InlayGeometry{std::move(*pocket), std::move(*plug), r};
  return describe_collision(*overlap, *core, r);
}

}  // namespace carvolane
