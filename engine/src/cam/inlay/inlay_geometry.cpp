#include "cam/inlay/inlay_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "common/number_text.hpp"
#include "geometry/polygon_ops.hpp"

namespace carvolane {
namespace {

// Widest a spike may be and still count as none: two steps of the offsets'
// integer grid, far below their chord tolerance.
constexpr double kSpikeWidth = 0.002;

// Distance from p to the line through a and b (to a when they coincide).
double line_distance(const Point2D& p, const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  if (length == 0.0) return std::hypot(p.x - a.x, p.y - a.y);
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length;
}

// Whether the ring runs out to b and straight back: b lies beyond a or c on
// their common line, so the point turns about and the feature has no width.
bool is_spike(const Point2D& a, const Point2D& b, const Point2D& c) {
  const double in_x = b.x - a.x, in_y = b.y - a.y;
  const double out_x = c.x - b.x, out_y = c.y - b.y;
  if (in_x * out_x + in_y * out_y >= 0.0) return false;
  // The point between the other two is the one the spike's width is measured at.
  const double ab = std::hypot(in_x, in_y);
  const double bc = std::hypot(out_x, out_y);
  return ab < bc ? line_distance(a, b, c) <= kSpikeWidth : line_distance(c, a, b) <= kSpikeWidth;
}

// The clipping library can leave a ring that runs out and straight back along
// itself where rounded coordinates meet. Offsetting such a spike inwards turns
// it into a wedge a tool radius long, which is no part of the shape, so spikes
// go before a result is offset again. Rings without spikes pass unchanged.
Rings without_spikes(Rings rings) {
  for (Ring& ring : rings) {
    std::vector<Point2D> cycle(ring.begin(), ring.end());
    const bool closed = cycle.size() > 1 && cycle.front().x == cycle.back().x && cycle.front().y == cycle.back().y;
    if (closed) cycle.pop_back();
    bool changed = false;
    for (bool again = true; again && cycle.size() > 3;) {
      again = false;
      for (std::size_t i = 0; i < cycle.size() && cycle.size() > 3; ++i) {
        const std::size_t n = cycle.size();
        const Point2D& a = cycle[(i + n - 1) % n];
        const Point2D& c = cycle[(i + 1) % n];
        if (!is_spike(a, cycle[i], c)) continue;
        cycle.erase(cycle.begin() + static_cast<std::ptrdiff_t>(i));
        again = changed = true;
        if (i > 0) --i;
      }
    }
    if (!changed) continue;
    if (closed && !cycle.empty()) cycle.push_back(cycle.front());
    ring = std::move(cycle);
  }
  return rings;
}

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

// Where, how wide and how large the plug's overlap with the pocket is; the
// place mirrored about x = axis when one is given.
Failure describe_collision(const Rings& overlap, const Rings& core, double r, std::optional<double> axis) {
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
  double x = count > 0 ? sx / static_cast<double>(count) : 0;
  if (axis) x = *axis - x;
  const double y = count > 0 ? sy / static_cast<double>(count) : 0;
  return fail("Inlay plug would not seat: a " + text::fixed(2 * r, 3) +
              " mm tool cannot cut a gap in the plug, leaving " + text::fixed(area, 2) + " mm² of material up to " +
              text::fixed(2 * lo, 2) + " mm wide that overlaps the pocket near (" + text::fixed(x, 1) + ", " +
              text::fixed(y, 1) + "). Use a smaller tool, more clearance, or widen narrow features.");
}

}  // namespace

Result<Rings> offset_twice(const Rings& rings, double first, double second) {
  auto once = offset_unless_zero(rings, first);
  if (!once) return once;
  return offset_unless_zero(without_spikes(std::move(*once)), second);
}

namespace {

Rings mirrored(Rings rings, double axis) {
  for (Ring& ring : rings) {
    for (Point2D& p : ring) p.x = axis - p.x;
    std::reverse(ring.begin(), ring.end());  // a mirror turns every ring the other way round
  }
  return rings;
}

Result<InlayGeometry> inlay_outlines(const PreparedGeometry& prepared, const GeneratorSettings& settings,
                                     std::optional<double> axis) {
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
  auto plug = offset_closed_paths(without_spikes(*pocket), -c);
  if (!plug) return plug.failure();
  if (pocket->empty() || plug->empty()) {
    return fail("The inlay is too small for a " + text::fixed(2 * r, 3) + " mm tool with " + text::fixed(c, 3) +
                " mm clearance");
  }

  auto cut_plug = offset_twice(without_spikes(*plug), r, -r);
  if (!cut_plug) return cut_plug.failure();
  auto overlap = difference_paths(*cut_plug, *pocket);
  if (!overlap) return overlap.failure();
  // Slivers thinner than 0.02 mm are below what the cut can hold.
  auto core = offset_closed_paths(without_spikes(*overlap), -0.01);
  if (!core) return core.failure();
  if (!core->empty()) return describe_collision(*overlap, *core, r, axis);
  if (!axis) return InlayGeometry{std::move(*pocket), std::move(*plug), r};
  return InlayGeometry{mirrored(std::move(*pocket), *axis), mirrored(std::move(*plug), *axis), r};
}

}  // namespace

Result<InlayGeometry> inlay_regions(const PreparedGeometry& prepared, const GeneratorSettings& settings) {
  return inlay_outlines(prepared, settings, std::nullopt);
}

Result<InlayGeometry> inlay_plug_regions(const PreparedGeometry& pocket_placed, const GeneratorSettings& settings,
                                         double axis) {
  return inlay_outlines(pocket_placed, settings, axis);
}

}  // namespace carvolane
