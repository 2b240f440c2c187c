#pragma once

// Evens out the small zigzags a sampled centre line has, without moving it
// more than 0.15 mm, and drops points that lie in line.

#include <vector>

namespace carvolane {

struct CarvePoint {
  double x = 0;
  double y = 0;
  double z = 0;
  bool operator==(const CarvePoint&) const = default;
};

// Ends, corner points and their neighbours stay where they are.
std::vector<CarvePoint> smooth_centerline(const std::vector<CarvePoint>& points, const std::vector<bool>& corners);

}  // namespace carvolane
