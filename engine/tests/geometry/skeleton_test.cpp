// Region centre lines end to end: the invariants every stored skeleton keeps,
// the medial property, and the per-region cells shared between threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "geometry/polygon_ops.hpp"
#include "geometry/skeleton.hpp"
#include "parallel/parallel_map.hpp"
#include "ring_fixtures.hpp"
#include "ring_helpers.hpp"
#include "skeleton_checks.hpp"

namespace carvolane {
namespace {

using testing::at;
using testing::crosses_any;
using testing::distance_to;
using testing::prepare;
using testing::region_boundary;
using testing::same_skeleton;

Ring rectangle(double x0, double y0, double x1, double y1) { return Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

struct ShapeCase {
  const char* name;
  Rings (*rings)();
  // Straight sides and sharp corners only: off the corner branches, touch
  // points face each other. Curves drawn as chords also have short medial
  // branches towards the centre of every rounded corner, which touch the
  // chords of that corner only.
  bool sharp_corners_only;
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.name; }

const ShapeCase kShapes[] = {
    {"Rectangle40x10", [] { return Rings{rectangle(0, 0, 40, 10)}; }, true},
    {"LShape",
     [] {
       return Rings{Ring{{0, 0}, {20, 0}, {20, 6}, {6, 6}, {6, 20}, {0, 20}}};
     },
     true},
    {"SquareWithSquareHole",
     [] {
       return Rings{testing::square(10, 10, 20), testing::square(10, 10, 8, true)};
     },
     true},
    {"Sliver03", [] { return Rings{rectangle(0, 0, 30, 0.3)}; }, true},
    // Two teeth whose tips are 0.3 mm apart: nearer to each other than to
    // their own centre lines, across the gap.
    {"TeethWithANarrowGap",
     [] {
       return Rings{Ring{{0, 0}, {8.3, 0}, {8.3, 8}, {4.3, 8}, {4.3, 2}, {4, 2}, {4, 8}, {0, 8}}};
     },
     true},
    // Round ends from the offsetter: arcs of short chords, no corner at all.
    {"RoundEndedPlus",
     [] {
       auto rings = buffer_open_paths(Rings{Ring{{-10, 0}, {10, 0}}, Ring{{0, -3}, {0, 3}}}, 1.0);
       return rings.ok() ? *rings : Rings{};
     },
     false},
    {"Glyphs", [] { return fixtures::glyph_rings(); }, false},
    {"Sign", [] { return fixtures::sign_rings(); }, false},
};

class SkeletonInvariants : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SkeletonInvariants, HoldForEveryRegion) {
  const auto geometry = prepare(GetParam().rings());
  ASSERT_TRUE(geometry);
  ASSERT_FALSE(geometry->regions.empty());
  for (std::size_t r = 0; r < geometry->regions.size(); ++r) {
    SCOPED_TRACE("region " + std::to_string(r));
    const auto skeleton = region_skeleton(geometry, r, 0.5);
    ASSERT_TRUE(skeleton.ok()) << skeleton.error();
    const std::vector<Segment> boundary = region_boundary(geometry->regions[r]);
    const auto degree = testing::degrees(*skeleton);
    for (const auto& [a, b] : skeleton->edges) {
      ASSERT_LT(a, skeleton->vertices.size());
      ASSERT_LT(b, skeleton->vertices.size());
      EXPECT_FALSE(crosses_any(boundary, at(skeleton->vertices[a]), at(skeleton->vertices[b])))
          << "edge " << a << "-" << b;
      EXPECT_FALSE(testing::leaves_region(boundary, at(skeleton->vertices[a]), at(skeleton->vertices[b])))
          << "edge " << a << "-" << b << " runs outside";
    }
    for (std::size_t v = 0; v < skeleton->vertices.size(); ++v) {
      const SkeletonVertex& p = skeleton->vertices[v];
      EXPECT_NEAR(p.radius, distance_to(boundary, at(p)), 1e-9) << "vertex " << v;
      EXPECT_EQ(p.depth, 0.0);
      if (!p.corner) {
        EXPECT_GT(degree[v], 0u) << "vertex " << v;
      }
    }
  }
}

// Every vertex is a medial point: its inscribed circle touches the boundary
// at two separate places (a vertex left off the axis touches at one). With
// sharp corners only, and away from the corner branches, the two touch points
// face each other; on the bisector of a convex corner of 90 degrees or more
// they are only 180 degrees less the corner angle apart, and such a branch
// reaches about 1.5 radii from its corner. Curves drawn as chords end their
// branches between two neighbouring chords, 10 to 15 degrees apart.
TEST_P(SkeletonInvariants, EveryVertexTouchesTheBoundaryTwice) {
  const auto geometry = prepare(GetParam().rings());
  ASSERT_TRUE(geometry);
  for (std::size_t r = 0; r < geometry->regions.size(); ++r) {
    SCOPED_TRACE("region " + std::to_string(r));
    const auto skeleton = region_skeleton(geometry, r, 0.5);
    ASSERT_TRUE(skeleton.ok()) << skeleton.error();
    const std::vector<Segment> boundary = region_boundary(geometry->regions[r]);
    std::vector<Point2D> corners;
    for (const SkeletonVertex& v : skeleton->vertices) {
      if (v.corner) corners.push_back(at(v));
    }
    for (std::size_t i = 0; i < skeleton->vertices.size(); ++i) {
      const SkeletonVertex& v = skeleton->vertices[i];
      if (v.corner) continue;
      std::vector<Point2D> feet;
      for (const Segment& s : boundary) {
        const Point2D f = testing::foot_on(s, at(v));
        const double d = std::hypot(f.x - v.x, f.y - v.y);
        if (d <= v.radius + 1e-3) feet.push_back(Point2D{(f.x - v.x) / d, (f.y - v.y) / d});
      }
      double widest = 0;  // degrees between the two most different foot directions
      for (std::size_t a = 0; a < feet.size(); ++a) {
        for (std::size_t b = a + 1; b < feet.size(); ++b) {
          const double c = std::clamp(feet[a].x * feet[b].x + feet[a].y * feet[b].y, -1.0, 1.0);
          widest = std::max(widest, std::acos(c) * 180 / 3.141592653589793);
        }
      }
      bool near_corner = false;
      for (const Point2D& c : corners) {
        near_corner = near_corner || std::hypot(c.x - v.x, c.y - v.y) <= 1.0 + 1.5 * v.radius;
      }
      const double needed = near_corner || !GetParam().sharp_corners_only ? 10.0 : 90.0;
      EXPECT_GT(widest, needed) << "vertex " << i << " at " << v.x << ", " << v.y << " radius " << v.radius;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SkeletonInvariants, ::testing::ValuesIn(kShapes),
                         [](const auto& shape) { return std::string(shape.param.name); });

TEST(RegionSkeleton, MiddleOfALongBarLiesOnItsCentreLine) {
  const auto geometry = prepare({rectangle(0, 0, 40, 10)});
  ASSERT_TRUE(geometry);
  const auto skeleton = region_skeleton(geometry, 0, 0.5);
  ASSERT_TRUE(skeleton.ok());
  int middle = 0;
  for (const SkeletonVertex& v : skeleton->vertices) {
    if (v.x < 10 || v.x > 30) continue;
    ++middle;
    EXPECT_NEAR(v.y, 5.0, 1e-4) << "at x " << v.x;
  }
  EXPECT_GT(middle, 10);
}

}  // namespace
}  // namespace carvolane
