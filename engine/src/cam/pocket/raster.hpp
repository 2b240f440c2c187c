#pragma once

// Parallel-line clearing of an area, and turning rings into contours that keep
// only what lies inside an area.

#include <optional>
#include <vector>

#include "common/result.hpp"
#include "geometry/cut_contour.hpp"
#include "geometry/topology.hpp"
#include "types/settings.hpp"

namespace carvolane {

// A polyline cut into equal short steps, with the length walked to each point.
struct ResampledPolyline {
  std::vector<Point2D> points;
  std::vector<double> distances;  // 0 at the first point
};

// Two-point open contours across the area at the settings' raster angle, one
// stepover apart, alternating when bidirectional, reversed for inside-out.
// Refuses a stepover that needs more than kMaxRasterLines lines.
Result<std::vector<CutContour>> raster_scanlines(const Rings& area, double stepover, const GeneratorSettings& settings);

// Without an area, every ring as a closed contour. With one, the stretches of
// each ring (sampled every `spacing`) inside the area grown by 0.05 mm: a ring
// wholly inside stays one closed contour, others become open runs.
Result<std::vector<CutContour>> clip_rings_to_area(const Rings& rings, const std::optional<Rings>& area,
                                                   double spacing);

// Each segment of the open polyline split into ceil(length / spacing) equal steps.
Result<ResampledPolyline> resample_polyline(const std::vector<Point2D>& points, double spacing);

// Even-odd containment of many points in one ring set (rings of fewer than 3
// points ignored), answering exactly as points_in_rings but with the edges
// indexed by height, so each point meets only the edges level with it.
class RingParityIndex {
 public:
  explicit RingParityIndex(const Rings& rings);
  bool contains(const Point2D& p) const;

 private:
  struct Edge {
    Point2D current;
    Point2D previous;
  };
  std::vector<Edge> edges_;
  std::vector<std::vector<std::uint32_t>> bands_;  // edge indices per horizontal band
  double min_y_ = 0.0;
  double band_height_ = 1.0;
};

}  // namespace carvolane
