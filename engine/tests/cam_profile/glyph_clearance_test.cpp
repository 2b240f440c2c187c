#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cam/profile/profile_contours.hpp"
#include "contour_helpers.hpp"
#include "geometry/segment_bvh.hpp"

namespace carvolane {
namespace {

// Points every 0.05 mm along a closed contour.
std::vector<Point2D> samples_of(const std::vector<Point2D>& ring) {
  std::vector<Point2D> out;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const Point2D a = ring[i], b = ring[i + 1];
    const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.05)));
    for (int k = 0; k < n; ++k) out.push_back({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
  }
  return out;
}

// Every glyph region of the fixture on its own, so each profile is checked
// against the boundary index of the part it was cut around.
TEST(GlyphProfiles, ToolCentreKeepsItsClearanceFromThePart) {
  const PreparedGeometry all = testing::prepare(testing::load_glyph_rings());
  ASSERT_GE(all.regions.size(), 6u);
  struct Case {
    std::string name;
    ProfileType kind;
    double diameter;
    double allowance;
    double slack;  // mm the tool centre may come short of its clearance
  };
  const std::vector<Case> cases{
      // Round joins of the offset are flattened to chords that come about
      // 0.004 x radius short at convex corners: beyond the usual 0.01 mm at
      // a 3 mm radius.
      {"outside, 6 mm", ProfileType::outside, 6, 0, 0.013},
      {"outside, 3 mm, with allowance", ProfileType::outside, 3, 0.3, 0.01},
      {"inside, 3 mm", ProfileType::inside, 3, 0, 0.01},
      {"inside, 1 mm, with allowance", ProfileType::inside, 1, 0.2, 0.01},
  };
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < all.regions.size(); ++k) {
      SCOPED_TRACE(c.name + ", region " + std::to_string(k));
      Rings rings{all.regions[k].outer};
      rings.insert(rings.end(), all.regions[k].holes.begin(), all.regions[k].holes.end());
      const PreparedGeometry part = testing::prepare(rings);
      ASSERT_EQ(part.regions.size(), 1u);
      const BvhNode& boundary = *part.bvhs.front();
      GeneratorSettings s;
      s.profileType = c.kind;
      s.tool.diameter = c.diameter;
      s.engraveDepth = 3;
      s.finishPass = c.allowance > 0;
      s.finishStockAllowance = c.allowance;
      auto out = profile_contours(part, {}, s);
      ASSERT_TRUE(out.ok()) << out.error();
      if (c.kind == ProfileType::outside) {
        ASSERT_FALSE(out->empty());
      }
      for (const CutContour& contour : *out) {
        const double r = c.diameter / 2 + (contour.finish_pass ? 0 : c.allowance);
        if (c.kind == ProfileType::inside) {
          EXPECT_TRUE(path_keeps_clearance(boundary, contour.points, r));
          continue;
        }
        const double need = (r - c.slack) * (r - c.slack);
        for (const Point2D& p : samples_of(contour.points)) {
          ASSERT_EQ(count_ray_crossings(p, boundary) % 2, 0u) << p.x << ", " << p.y;
          ASSERT_GE(boundary_distance_squared(boundary, p, 1e300), need) << p.x << ", " << p.y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace carvolane
