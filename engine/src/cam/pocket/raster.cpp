/*
 * Fills an area with parallel cutting lines, and cuts rings down to the parts that lie within an
 * area. raster_scanlines turns the area until the lines are horizontal, sweeps them through its
 * edges, pairs the crossings and turns the spans back. clip_rings_to_area samples each ring with
 * resample_polyline and asks a RingParityIndex, built once per call and only read afterwards,
 * which samples lie inside. Line and sample counts are checked against their limits before the
 * output is generated.
 */
#include "cam/pocket/raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cam/pocket/clearing_limits.hpp"
#include "common/math_constants.hpp"
#include "geometry/polygon_ops.hpp"
#include "geometry/total_order.hpp"

namespace carvolane {
namespace {

// The clip area is grown by this much so that samples lying right on its edge count as inside,
// whatever the rounding.
constexpr double kClipAreaGrowth = 0.05;

bool differs(const Point2D& a, const Point2D& b) { return !(a.x == b.x) || !(a.y == b.y); }

// The loops over edges take neighbouring points in pairs, so without the repeated first point the
// closing edge would be lost.
void close_exactly(Ring& ring) {
  if (!ring.empty() && differs(ring.back(), ring.front())) ring.push_back(ring.front());
}

// ceil(value) as a count: negative or NaN gives 0, huge values saturate.
std::uint64_t count_from(double value) {
  if (!(value > 0)) return 0;
  // Converting a double that does not fit 64 bits is undefined, so the value is stopped a little
  // below 2^64.
  if (value >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

struct RasterEdge {
  Point2D a;
  Point2D b;
  double low = 0.0;   // the line y at and above which the edge may cross
  double high = 0.0;  // the line y from which on it no longer does
};

}  // namespace

Result<std::vector<CutContour>> raster_scanlines(const Rings& area, double stepover,
                                                 const GeneratorSettings& settings) {
  std::vector<CutContour> out;
  if (area.empty()) return out;
  const double a = settings.pocketRasterAngle * kDegreesToRadians;
  const double c = std::cos(a);
  const double s = std::sin(a);

  Rings rotated;
  rotated.reserve(area.size());
  double min_y = std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  for (const Ring& ring : area) {
    Ring r;
    r.reserve(ring.size() + 1);
    // Turns by minus the raster angle; the spans are turned back below with the same sine and
    // cosine.
    for (const Point2D& p : ring) r.push_back({p.x * c + p.y * s, -p.x * s + p.y * c});
    close_exactly(r);
    for (const Point2D& p : r) {
      if (std::isnan(p.y)) continue;
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
    rotated.push_back(std::move(r));
  }
  const double h = max_y - min_y;
  const std::uint64_t n = count_from(std::ceil(h / stepover));
  if (n > kMaxRasterLines)
    return stepover_too_small(stepover, std::ceil(h / stepover), kMaxRasterLines, "raster lines");
  const double spacing = h / static_cast<double>(std::max<std::uint64_t>(n, 1));

  // A sweep over the lines bottom to top: an edge takes part only while the
  // line lies in [low, high). The crossings of a line are sorted afterwards,
  // so the order in which edges are met does not matter.
  std::vector<RasterEdge> edges;
  std::vector<RasterEdge> always;  // edges with a NaN end take part in every line
  for (const Ring& r : rotated) {
    for (std::size_t k = 0; k + 1 < r.size(); ++k) {
      const Point2D& p = r[k];
      const Point2D& q = r[k + 1];
      if (std::isnan(p.y) || std::isnan(q.y)) {
        always.push_back({p, q, 0.0, 0.0});
      } else if (p.y != q.y) {
        edges.push_back({p, q, std::min(p.y, q.y), std::max(p.y, q.y)});
      }
    }
  }
  // next_edge only moves forward, which needs the edges in order of their lower end.
  std::sort(edges.begin(), edges.end(), [](const RasterEdge& l, const RasterEdge& r) { return l.low < r.low; });

  // Holds pointers into `edges`, which must not grow from here on.
  std::vector<const RasterEdge*> active;
  std::size_t next_edge = 0;
  std::vector<double> xs;
  bool flip = false;
  for (std::uint64_t i = 1; i < n; ++i) {
    const double y = min_y + static_cast<double>(i) * spacing;
    while (next_edge < edges.size() && edges[next_edge].low <= y) active.push_back(&edges[next_edge++]);
    // Where one edge ends and the next begins at the height of the line, only one may count. For
    // edges from 0 to 5 and from 5 to 9, the line at 5 drops the first and crosses the second.
    std::erase_if(active, [y](const RasterEdge* e) { return e->high <= y; });
    xs.clear();
    auto cross = [&](const RasterEdge& e) {
      if ((e.a.y > y) != (e.b.y > y)) xs.push_back(e.a.x + (e.b.x - e.a.x) * (y - e.a.y) / (e.b.y - e.a.y));
    };
    for (const RasterEdge* e : active) cross(*e);
    for (const RasterEdge& e : always) cross(e);
    // NaN crossings would break the strict order std::sort requires with a plain less-than.
    std::sort(xs.begin(), xs.end(), total_order_less);
    // Each pair is an entry and an exit, so holes stay uncut: crossings at 0, 4, 6 and 10 give the
    // spans 0 to 4 and 6 to 10.
    for (std::size_t j = 0; j + 1 < xs.size(); j += 2) {
      const double l = xs[j];
      const double m = xs[j + 1];
      if (m - l <= 1e-6) continue;
      Point2D first{l * c - y * s, l * s + y * c};
      Point2D second{m * c - y * s, m * s + y * c};
      if (flip) std::swap(first, second);
      CutContour line;
      line.points = {first, second};
      out.push_back(std::move(line));
      // With bidirectional lines the flip changes after every span; otherwise it stays false and
      // all run the same way.
      flip = flip != settings.pocketRasterBidirectional;
    }
  }
  // Only the order of the lines is reversed; each keeps its direction.
  if (settings.pocketDirection == PocketDirection::insideOut) std::reverse(out.begin(), out.end());
  return out;
}

Result<ResampledPolyline> resample_polyline(const std::vector<Point2D>& points, double spacing) {
  ResampledPolyline out;
  if (points.empty()) return out;
  std::vector<std::uint64_t> steps;
  steps.reserve(points.size());
  // Starts at 1 for the first point, so the sum is the exact number of points reserved below.
  double needed = 1;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const double length = std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
    // A length of 1 at spacing 0.3 gives 4 steps of 0.25. A segment of zero length still gets one
    // step, so repeated points stay in.
    const double k = std::max(std::ceil(length / spacing), 1.0);
    // A NaN count becomes infinity so that the limit refuses it before the conversion to an
    // integer.
    needed += std::isnan(k) ? std::numeric_limits<double>::infinity() : k;
    if (!(needed <= static_cast<double>(kMaxResampledPoints))) return too_many_samples(needed, spacing);
    steps.push_back(static_cast<std::uint64_t>(k));
  }
  out.points.reserve(static_cast<std::size_t>(needed));
  out.distances.reserve(static_cast<std::size_t>(needed));
  out.points.push_back(points.front());
  out.distances.push_back(0.0);
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point2D& a = points[i];
    const Point2D& b = points[i + 1];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const std::uint64_t k = steps[i];
    for (std::uint64_t r = 1; r <= k; ++r) {
      const double t = static_cast<double>(r) / static_cast<double>(k);
      out.points.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
      out.distances.push_back(total + t * length);
    }
    total += length;
  }
  return out;
}

// Sorts the edges into horizontal bands of equal height, each edge into every band it touches, so
// that a query looks at one band instead of all edges.
RingParityIndex::RingParityIndex(const Rings& rings) {
  double min_y = std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  for (const Ring& ring : rings) {
    if (ring.size() < 3) continue;
    const Point2D* previous = &ring.back();
    for (const Point2D& current : ring) {
      // An edge level with no point (equal heights) never toggles the parity.
      if (current.y != previous->y) {
        edges_.push_back({current, *previous});
        min_y = std::min({min_y, current.y, previous->y});
        max_y = std::max({max_y, current.y, previous->y});
      }
      previous = &current;
    }
  }
  if (edges_.empty()) return;
  // About four edges per band: 200 edges give 50 bands.
  const std::size_t band_count = std::clamp<std::size_t>(edges_.size() / 4, 1, 4096);
  min_y_ = min_y;
  band_height_ = (max_y - min_y) / static_cast<double>(band_count);
  // An unusable height falls back to one band of infinite height, which sends every finite point
  // to band 0.
  if (!(band_height_ > 0) || !std::isfinite(band_height_)) {
    bands_.assign(1, {});
    band_height_ = std::numeric_limits<double>::infinity();
  } else {
    bands_.assign(band_count, {});
  }
  const auto band_of = [&](double y) {
    const double b = std::floor((y - min_y_) / band_height_);
    if (!(b > 0)) return std::size_t{0};
    // The topmost height divides to exactly the number of bands, so it is put into the last one.
    return std::min(static_cast<std::size_t>(b), bands_.size() - 1);
  };
  for (std::uint32_t i = 0; i < edges_.size(); ++i) {
    const Edge& e = edges_[i];
    const std::size_t lo = band_of(std::min(e.current.y, e.previous.y));
    const std::size_t hi = band_of(std::max(e.current.y, e.previous.y));
    for (std::size_t b = lo; b <= hi; ++b) bands_[b].push_back(i);
  }
}

// Counts the edges crossed going towards larger x; an odd count means inside. Points below all
// edges or with a NaN height are outside at once, and points above land in the last band, where no
// edge spans their height.
bool RingParityIndex::contains(const Point2D& p) const {
  if (edges_.empty() || !(p.y >= min_y_)) return false;
  const double b = std::floor((p.y - min_y_) / band_height_);
  const std::size_t band = !(b > 0) ? 0 : std::min(static_cast<std::size_t>(b), bands_.size() - 1);
  bool inside = false;
  // The same test, term for term, as the ring containment of the kernel.
  for (const std::uint32_t i : bands_[band]) {
    const Point2D& current = edges_[i].current;
    const Point2D& previous = edges_[i].previous;
    if ((p.y < current.y) != (p.y < previous.y) &&
        p.x < current.x + (p.y - current.y) * (previous.x - current.x) / (previous.y - current.y)) {
      inside = !inside;
    }
  }
  return inside;
}

Result<std::vector<CutContour>> clip_rings_to_area(const Rings& rings, const std::optional<Rings>& area,
                                                   double spacing) {
  std::vector<CutContour> out;
  if (!area) {
    for (const Ring& ring : rings) {
      CutContour contour;
      contour.points = ring;
      contour.closed = true;
      out.push_back(std::move(contour));
    }
    return out;
  }
  auto grown = offset_closed_paths(*area, kClipAreaGrowth);
  if (!grown) return grown.failure();
  const RingParityIndex index(*grown);
  for (const Ring& original : rings) {
    Ring ring = original;
    close_exactly(ring);
    auto sampled = resample_polyline(ring, spacing);
    if (!sampled) return sampled.failure();
    const std::vector<Point2D>& samples = sampled->points;
    std::vector<bool> inside(samples.size());
    std::size_t first_outside = samples.size();
    for (std::size_t i = 0; i < samples.size(); ++i) {
      inside[i] = index.contains(samples[i]);
      if (!inside[i] && first_outside == samples.size()) first_outside = i;
    }
    // A ring wholly inside keeps its original points rather than the denser samples.
    if (first_outside == samples.size()) {
      CutContour contour;
      contour.points = original;
      contour.closed = true;
      out.push_back(std::move(contour));
      continue;
    }
    std::vector<Point2D> run;
    const std::size_t count = samples.size();
    // Starts just after an outside sample and ends on it, so a run across the ring's first point
    // stays in one piece and the last run is always written out. With 8 samples and the first
    // outside at 2, the order is 3 to 7, then 0, 1, 2.
    for (std::size_t j = 1; j <= count; ++j) {
      const std::size_t i = (first_outside + j) % count;
      if (inside[i]) {
        run.push_back(samples[i]);
        continue;
      }
      // A single sample has no length to cut and is dropped.
      if (run.size() >= 2) {
        CutContour contour;
        contour.points = std::move(run);
        out.push_back(std::move(contour));
      }
      // The run may have been moved from; clearing it gives it a known empty state again.
      run.clear();
    }
  }
  return out;
}

}  // namespace carvolane
