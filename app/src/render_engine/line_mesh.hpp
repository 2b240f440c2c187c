#pragma once

// Thick antialiased lines as triangle meshes: each screen segment becomes a
// solid core quad inside a one-physical-pixel ring that fades to transparent.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "render_engine/color.hpp"

namespace carvolane::render {

// A triangle list with per-vertex colours, in logical screen pixels. Creating
// one copies its arrays, since builders reuse their scratch storage; `id` lets
// a GPU canvas key its uploaded buffers.
struct TriangleMesh {
  std::vector<float> positions;      // x, y per vertex
  std::vector<Argb> colors;          // one per vertex
  std::vector<std::uint16_t> indices;  // three per triangle
  std::uint64_t id = 0;

  TriangleMesh(std::span<const float> positions, std::span<const Argb> colors,
               std::span<const std::uint16_t> indices);
  std::size_t vertexCount() const { return colors.size(); }
};

class LineMeshBuilder {
 public:
  static constexpr std::size_t kBatchSegments = 8192;
  static constexpr std::array<std::uint16_t, 30> kPattern = {
      0, 1, 2, 0, 2, 3, 0, 4, 5, 0, 5, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};

  explicit LineMeshBuilder(double devicePixelRatio);

  // Four floats per segment (x0, y0, x1, y1); width is the full line width in
  // logical pixels. Zero-length segments leave no vertices.
  void add(std::span<const float> segments, Argb color, double width);
  std::vector<TriangleMesh> finish();

  double devicePixelRatio() const { return devicePixelRatio_; }
  // The index list shared by every builder: 30 per segment slot.
  static std::span<const std::uint16_t> sharedIndices();

 private:
  void flush();

  double devicePixelRatio_;
  std::vector<float> positions_;
  std::vector<Argb> colors_;
  std::vector<TriangleMesh> meshes_;
  std::size_t count_ = 0;
};

}  // namespace carvolane::render
