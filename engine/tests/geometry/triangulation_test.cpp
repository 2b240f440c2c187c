// The Delaunay adapter's lists: the layout every caller indexes by, the
// symmetric opposite relation, the hull markers, and the same answer on every
// thread.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "geometry/triangulation.hpp"

namespace carvolane {
namespace {

// The fixed seed makes each call return the same samples, so the tests that call it separately
// work on equal input. The braces draw x before y, which keeps the pairing of numbers to
// coordinates fixed.
std::vector<Point2D> random_points(std::size_t n) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  std::vector<Point2D> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(Point2D{u(rng), u(rng)});
  return out;
}

// Cocircular: every quadruple is a tie for the empty-circle test.
std::vector<Point2D> sampled_circle(std::size_t n) {
  std::vector<Point2D> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * 3.141592653589793 * static_cast<double>(i) / static_cast<double>(n);
    // The coordinates are rounded, so the samples lie on the circle of radius 10 only to within
    // floating-point error and the ties are near ties.
    out.push_back(Point2D{10 * std::cos(a), 10 * std::sin(a)});
  }
  return out;
}

// A rectangle's boundary at 0.5 mm: long runs of collinear and cocircular samples.
std::vector<Point2D> rectangle_samples() {
  // Each side stops one step short of its far corner, which the next side then starts with: the
  // first ends at (39.5, 0) and the second begins at (40, 0). That gives 200 samples with no
  // repeats, and the vertex count in the list test relies on that.
  std::vector<Point2D> out;
  for (int i = 0; i < 80; ++i) out.push_back(Point2D{i * 0.5, 0});
  for (int i = 0; i < 20; ++i) out.push_back(Point2D{40, i * 0.5});
  for (int i = 0; i < 80; ++i) out.push_back(Point2D{40 - i * 0.5, 10});
  for (int i = 0; i < 20; ++i) out.push_back(Point2D{0, 10 - i * 0.5});
  return out;
}

// Twice the signed area of the triangle o, a, b: positive when b lies left of the line from o to
// a, zero when the three are collinear. For (0,0), (1,0), (0,1) it gives 1.
double cross(const Point2D& o, const Point2D& a, const Point2D& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

struct PointSet {
  const char* name;
  // A function pointer, so the points are built when a test asks for them; the captureless lambdas
  // below convert to it.
  std::vector<Point2D> (*points)();
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PointSet.
void PrintTo(const PointSet& set, std::ostream* out) { *out << set.name; }

const PointSet kSets[] = {
    {"Random", [] { return random_points(2000); }},
    {"Circle", [] { return sampled_circle(256); }},
    {"Rectangle", [] { return rectangle_samples(); }},
};

class TriangulationLists : public ::testing::TestWithParam<PointSet> {};

TEST_P(TriangulationLists, OwnEntriesWithSymmetricOppositesAndHullMarkers) {
  const std::vector<Point2D> points = GetParam().points();
  const Triangulation mesh = delaunay_triangulate(points);
  ASSERT_FALSE(mesh.triangles.empty());
  ASSERT_EQ(mesh.triangles.size() % 3, 0u);
  ASSERT_EQ(mesh.halfedges.size(), mesh.triangles.size());

  std::size_t hull = 0;
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    ASSERT_LT(mesh.triangles[i], points.size());
    const std::size_t t = i / 3;
    const std::uint64_t from = mesh.triangles[i];
    // The next corner wraps within its own triangle: entry 5 belongs to triangle 1 and is followed
    // by entry 3 + 6 % 3 = 3.
    const std::uint64_t to = mesh.triangles[3 * t + (i + 1) % 3];
    const std::uint64_t j = mesh.halfedges[i];
    if (j == kNoHalfedge) {
      ++hull;
      // A hull edge has every sample on one side of it.
      for (const Point2D& p : points) {
        // Samples on the edge's own line give about zero, so the small negative bound leaves room
        // for rounding. The sign also fixes the corner order: the interior lies left of the edge.
        ASSERT_GE(cross(points[from], points[to], p), -1e-9) << "edge " << i << " is not on the hull";
      }
      continue;
    }
    ASSERT_LT(j, mesh.halfedges.size());
    EXPECT_EQ(mesh.halfedges[j], i);
    EXPECT_NE(j / 3, t);
    // The opposite runs the same edge the other way.
    EXPECT_EQ(mesh.triangles[j], to);
    EXPECT_EQ(mesh.triangles[3 * (j / 3) + (j + 1) % 3], from);
  }
  EXPECT_GE(hull, 3u);
  // Euler for a triangulated point set: T = 2n - 2 - h (all points are vertices).
  EXPECT_EQ(mesh.triangles.size() / 3, 2 * points.size() - 2 - hull);
}

TEST_P(TriangulationLists, EightThreadsGetTheSerialListsExactly) {
  const std::vector<Point2D> points = GetParam().points();
  const Triangulation serial = delaunay_triangulate(points);
  // Sized before the threads start, so each thread writes its own element and nothing is
  // reallocated.
  std::vector<Triangulation> results(8);
  {
    // The jthreads join at the end of this block, so the comparison below sees finished results.
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < results.size(); ++k) {
      threads.emplace_back([&, k] { results[k] = delaunay_triangulate(points); });
    }
  }
  for (const Triangulation& r : results) {
    EXPECT_EQ(r.triangles, serial.triangles);
    EXPECT_EQ(r.halfedges, serial.halfedges);
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, TriangulationLists, ::testing::ValuesIn(kSets),
                         [](const auto& set) { return std::string(set.param.name); });

TEST(Triangulation, RepeatedSamplesAreKnownByTheirFirstIndex) {
  // Indices 2 and 6 repeat point 0, the latter because -0.0 equals 0, and index 5 repeats point 3.
  // The four corners left make two triangles, hence six entries.
  const std::vector<Point2D> points{{0, 0}, {4, 0}, {0, 0}, {4, 3}, {0, 3}, {4, 3}, {-0.0, 0}};
  const Triangulation mesh = delaunay_triangulate(points);
  ASSERT_EQ(mesh.triangles.size(), 6u);
  std::map<std::uint64_t, int> uses;
  for (std::uint64_t v : mesh.triangles) ++uses[v];
  EXPECT_EQ(uses.size(), 4u);
  for (std::uint64_t later : {2u, 5u, 6u}) EXPECT_EQ(uses.count(later), 0u) << later;
}

TEST(Triangulation, NoAreaOrNoNumberGivesNoTriangles) {
  // One coordinate that is not finite empties the whole result, although the other three points of
  // those cases would form a triangle.
  const std::vector<std::vector<Point2D>> cases{
      {},
      {{0, 0}, {1, 1}},
      {{0, 0}, {1, 1}, {2, 2}, {3, 3}},  // collinear
      {{1, 1}, {1, 1}, {1, 1}},          // one point thrice
      {{0, 0}, {1, 0}, {0, std::numeric_limits<double>::quiet_NaN()}, {1, 1}},
      {{0, 0}, {1, 0}, {std::numeric_limits<double>::infinity(), 0}, {1, 1}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Triangulation mesh = delaunay_triangulate(cases[i]);
    EXPECT_TRUE(mesh.triangles.empty()) << "case " << i;
    EXPECT_TRUE(mesh.halfedges.empty()) << "case " << i;
  }
}

}  // namespace
}  // namespace carvolane
