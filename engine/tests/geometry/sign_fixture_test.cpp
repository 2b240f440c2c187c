// Real glyph outlines (a 20-letter sign set in DejaVu Sans Bold) through
// region building and the offsets that pocket and profile operations apply.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "geometry/polygon_ops.hpp"
#include "geometry/regions.hpp"
#include "ring_fixtures.hpp"

namespace carvolane {
namespace {

Rings load_sign() { return fixtures::sign_rings(); }

double region_area(const Region& r) {
  double a = signed_area(r.outer);
  for (const Ring& h : r.holes) a += signed_area(h);
  return a;
}

TEST(SignFixture, TwentyLettersWithTheirCounters) {
  const Rings rings = load_sign();
  ASSERT_EQ(rings.size(), 28u);
  auto g = build_prepared_geometry(rings, 0, "", std::chrono::steady_clock::now());
  ASSERT_TRUE(g.ok()) << g.error();
  // C R A F T E D / W O O D / S I G N S / M A D E: eight letters have a counter.
  EXPECT_EQ(g->stats.regionCount, 20u);
  EXPECT_EQ(g->stats.holeCount, 8u);
  double glyph_area = 0;
  for (const Ring& r : rings) glyph_area += std::fabs(signed_area(r));
  double counters = 0;
  for (const Region& r : g->regions) {
    EXPECT_GT(signed_area(r.outer), 0);
    for (const Ring& h : r.holes) counters += -signed_area(h);
  }
  double region_total = 0;
  for (const Region& r : g->regions) region_total += region_area(r);
  // Even-odd: the counters are subtracted once from the outlines' area.
  EXPECT_NEAR(region_total, glyph_area - 2 * counters, 1e-2);
}

TEST(SignFixture, InsetsStayInsideAndShrinkEveryLetter) {
  auto g = build_prepared_geometry(load_sign(), 0, "", std::chrono::steady_clock::now());
  ASSERT_TRUE(g.ok());
  for (std::size_t i = 0; i < g->regions.size(); ++i) {
    SCOPED_TRACE("region " + std::to_string(i));
    const Region& region = g->regions[i];
    Rings rings{region.outer};
    rings.insert(rings.end(), region.holes.begin(), region.holes.end());
    auto inset = offset_closed_paths(rings, -1.0);
    ASSERT_TRUE(inset.ok());
    ASSERT_FALSE(inset->empty());
    double area = 0;
    for (const Ring& r : *inset) {
      area += signed_area(r);
      for (const Point2D& p : r) {
        ASSERT_TRUE(points_in_rings({p}, rings)[0]);
        const double d2 = boundary_distance_squared(*g->bvhs[i], p, std::numeric_limits<double>::infinity());
        EXPECT_NEAR(std::sqrt(d2), 1.0, 0.01);
      }
    }
    EXPECT_LT(area, region_area(region));
  }
}

}  // namespace
}  // namespace carvolane
