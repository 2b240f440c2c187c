#pragma once

// A relief's preview height grid as a shaded, wood-coloured triangle mesh,
// projected and depth-sorted on the processor for each view: painter's order,
// no depth buffer, so any canvas that draws coloured triangles shows it.
//
// The grid is decimated once at construction (at most `kMaxResolution` cells
// a side, so every vertex index fits 16 bits); every per-vertex and
// per-triangle array is allocated then and reused by each projection. The
// triangle order is sorted again only when the viewing angle changes.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "domain/render_engine/color.hpp"
#include "domain/render_engine/line_mesh.hpp"
#include "types/relief.hpp"

namespace carvolane::app {

class ReliefPreviewMesh {
 public:
  static constexpr int kMaxResolution = 240;
  static constexpr render::Argb kDarkWood = 0xFF49301Fu;
  static constexpr render::Argb kLightWood = 0xFFDEB98Au;

  // Whether a mesh can be made: at least 2 x 2 samples, columns x rows
  // heights, all of them finite, a panel size above 0 and a resolution above 0.
  static bool accepts(const ReliefPreview& preview, int resolution, double width, double height);

  // An empty mesh (no vertices, nothing drawn) when accepts() says no.
  ReliefPreviewMesh(const ReliefPreview& preview, int resolution, double width, double height);
  ~ReliefPreviewMesh();
  ReliefPreviewMesh(const ReliefPreviewMesh&) = delete;
  ReliefPreviewMesh& operator=(const ReliefPreviewMesh&) = delete;

  // The triangles as seen for an area of `areaWidth` x `areaHeight` pixels
  // at yaw and pitch (radians) and zoom; farthest first. An unchanged view
  // returns the previous set; null for an empty mesh or an empty area.
  std::shared_ptr<const render::TriangleMesh> project(double areaWidth, double areaHeight, double yaw, double pitch,
                                                      double zoom);
  // Releases the drawable set; the next projection makes a new one.
  void dispose();

  // ---- The rules, for the mesh and its tests ----
  // Lambert term with the light from (0.7, 0.9, 1), clamped to 0..1.
  static double shade(double dzdx, double dzdy);
  // Dark wood to light wood at 0.15 + 0.85 * shade.
  static render::Argb woodColor(double shade);
  // Unsigned keys in the order of the depths, negative first, -0 before +0.
  static std::uint32_t depthKey(float depth);

  // ---- Reading ----
  bool empty() const { return colors_.empty(); }
  int cellsAcross() const { return cellsAcross_; }
  int cellsDown() const { return cellsDown_; }
  std::size_t vertexCount() const { return colors_.size(); }
  std::size_t triangleCount() const { return base_.size() / 3; }
  // The grid column and row each vertex column and row samples.
  const std::vector<std::uint32_t>& sampledColumns() const { return sampledColumns_; }
  const std::vector<std::uint32_t>& sampledRows() const { return sampledRows_; }
  std::span<const double> positions() const { return xyz_; }  // x, y, z per vertex
  std::span<const float> screen() const { return screen_; }   // x, y per vertex
  std::span<const render::Argb> colors() const { return colors_; }
  std::span<const std::uint16_t> baseIndices() const { return base_; }
  std::span<const std::uint16_t> indices() const { return indices_; }  // drawing order
  std::span<const float> depths() const { return depths_; }
  std::span<const std::uint32_t> order() const { return order_; }
  // How many times the triangles were sorted, for tests of when it happens.
  std::uint64_t sortCount() const { return sortCount_; }
  std::uint64_t projectionCount() const { return projectionCount_; }

 private:
  void sortTriangles(double yaw, double pitch);

  int cellsAcross_ = 0, cellsDown_ = 0;
  double diagonal_ = 0;
  std::vector<std::uint32_t> sampledColumns_, sampledRows_;
  std::vector<double> xyz_;
  std::vector<float> screen_;
  std::vector<render::Argb> colors_;
  std::vector<std::uint16_t> base_;
  std::vector<std::uint16_t> indices_;
  std::vector<double> centers_;
  std::vector<float> depths_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> scratch_;
  std::array<std::uint32_t, 256> counts_{};

  struct View {
    double width = 0, height = 0, yaw = 0, pitch = 0, zoom = 0;
  };
  View last_;
  bool sorted_ = false;
  std::shared_ptr<const render::TriangleMesh> drawn_;
  std::uint64_t sortCount_ = 0;
  std::uint64_t projectionCount_ = 0;
};

// Stable least-significant-digit radix sort of triangle numbers by depth, in
// four byte passes over depthKey(); `order`, `keys` and `scratch` are as long
// as `depths`. The result is in `order`: equal depths keep their number order.
void radixSortByDepth(std::span<const float> depths, std::span<std::uint32_t> keys, std::span<std::uint32_t> order,
                      std::span<std::uint32_t> scratch, std::array<std::uint32_t, 256>& counts);

}  // namespace carvolane::app
