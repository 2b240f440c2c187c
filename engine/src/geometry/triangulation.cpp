#include "geometry/triangulation.hpp"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "common/cancellation.hpp"
#include "geometry/total_order.hpp"

namespace carvolane {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<std::uint64_t, Kernel>;
using FaceBase = CGAL::Triangulation_face_base_with_info_2<std::uint64_t, Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel, Tds>;

// The library keeps the info of the last inserted copy of a repeated point, and
// its insertion order is a spatial sort, so repeated samples are removed here
// first: each distinct position enters once, with its first index.
std::vector<std::pair<Kernel::Point_2, std::uint64_t>> distinct_samples(const std::vector<Point2D>& samples) {
  std::vector<std::uint64_t> order(samples.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto position_less = [&samples](std::uint64_t a, std::uint64_t b) {
    const Point2D& p = samples[a];
    const Point2D& q = samples[b];
    if (p.x != q.x) return total_order_less(p.x, q.x);
    return total_order_less(p.y, q.y);
  };
  std::stable_sort(order.begin(), order.end(), position_less);
  check_cancelled();

  std::vector<bool> keep(samples.size(), false);
  for (std::size_t k = 0; k < order.size(); ++k) {
    check_cancelled();
    const bool repeat = k > 0 && samples[order[k]] == samples[order[k - 1]];
    if (!repeat) keep[order[k]] = true;
  }
  std::vector<std::pair<Kernel::Point_2, std::uint64_t>> points;
  points.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    check_cancelled();
    if (keep[i]) points.emplace_back(Kernel::Point_2(samples[i].x, samples[i].y), i);
  }
  return points;
}

}  // namespace

Triangulation delaunay_triangulate(const std::vector<Point2D>& samples) {
  Triangulation out;
  for (const Point2D& p : samples) {
    // The filtered predicates have no answer for infinities and NaN.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return out;
  }
  const auto points = distinct_samples(samples);
  if (points.size() < 3) return out;

  // The library's range insertion, point by point: the same spatial sort
  // (its shuffle is seeded the same way on every call) and the same hints
  // give the same triangulation, and a cancel is heard between points
  // instead of after the last of hundreds of thousands.
  std::vector<Kernel::Point_2> positions;
  positions.reserve(points.size());
  for (const auto& entry : points) positions.push_back(entry.first);
  std::vector<std::size_t> order(points.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  using SortTraits = CGAL::Spatial_sort_traits_adapter_2<Kernel, CGAL::Pointer_property_map<Kernel::Point_2>::type>;
  CGAL::spatial_sort(order.begin(), order.end(), SortTraits(CGAL::make_property_map(positions), Kernel()));
  check_cancelled();
  Delaunay dt;
  Delaunay::Face_handle hint;
  for (const std::size_t i : order) {
    check_cancelled();
    const Delaunay::Vertex_handle v = dt.insert(positions[i], hint);
    if (v != Delaunay::Vertex_handle()) {
      v->info() = points[i].second;
      hint = v->face();
    }
  }
  if (dt.dimension() < 2) return out;

  std::uint64_t face_count = 0;
  for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f) f->info() = face_count++;
  out.triangles.reserve(3 * face_count);
  out.halfedges.reserve(3 * face_count);

  // Entry k of a face is its vertex k; the half-edge from vertex k to vertex
  // k + 1 is the library's edge opposite vertex k + 2.
  for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f) {
    check_cancelled();
    for (int k = 0; k < 3; ++k) out.triangles.push_back(f->vertex(k)->info());
    for (int k = 0; k < 3; ++k) {
      const auto neighbour = f->neighbor((k + 2) % 3);
      if (dt.is_infinite(neighbour)) {
        out.halfedges.push_back(kNoHalfedge);
        continue;
      }
      const int across = neighbour->index(f);
      out.halfedges.push_back(3 * neighbour->info() + static_cast<std::uint64_t>((across + 1) % 3));
    }
  }
  return out;
}

}  // namespace carvolane
