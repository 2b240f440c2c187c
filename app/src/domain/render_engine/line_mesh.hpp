#pragma once

// Thick antialiased lines as triangle meshes: each screen segment becomes a
// solid core quad inside a one-physical-pixel ring that fades to transparent.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "domain/render_engine/color.hpp"

namespace carvolane::render {

// A triangle list with per-vertex colours, in logical screen pixels. A mesh
// owns its positions and colours; its indices may be shared with other meshes
// (every line mesh uses a prefix of one immutable list). `id` lets a GPU
// canvas key its uploaded buffers.
struct TriangleMesh {
  std::vector<float> positions;  // x, y per vertex
  std::vector<Argb> colors;      // one per vertex

  // Copies the three arrays.
  TriangleMesh(std::span<const float> positions, std::span<const Argb> colors, std::span<const std::uint16_t> indices);
  // Takes the arrays over; the first `indexCount` entries of `indexStorage`.
  TriangleMesh(std::vector<float> positions, std::vector<Argb> colors,
               std::shared_ptr<const std::vector<std::uint16_t>> indexStorage, std::size_t indexCount);

  std::span<const std::uint16_t> indices() const { return {indexStorage_->data(), indexCount_}; }
  std::size_t vertexCount() const { return colors.size(); }
  std::uint64_t id() const { return id_; }

 private:
  std::shared_ptr<const std::vector<std::uint16_t>> indexStorage_;
  std::size_t indexCount_;
  std::uint64_t id_;
};

class LineMeshBuilder {
 public:
  static constexpr std::size_t kBatchSegments = 8192;
  static constexpr std::array<std::uint16_t, 30> kPattern = {0, 1, 2, 0, 2, 3, 0, 4, 5, 0, 5, 1, 1, 5, 6,
                                                             1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};

  explicit LineMeshBuilder(double devicePixelRatio);

  // Four floats per segment (x0, y0, x1, y1); width is the full line width in
  // logical pixels. Zero-length segments leave no vertices.
  void add(std::span<const float> segments, Argb color, double width);
  std::vector<TriangleMesh> finish();
  // Hands over meshes about to be dropped so that their arrays become the
  // scratch of later batches: a cache rebuild then touches no fresh memory.
  void recycle(std::vector<TriangleMesh>&& old);

  double devicePixelRatio() const { return devicePixelRatio_; }
  // The index list shared by every builder and its meshes: 30 per segment slot.
  static const std::shared_ptr<const std::vector<std::uint16_t>>& sharedIndices();

 private:
  void flush();

  double devicePixelRatio_;
  std::vector<float> positions_;
  std::vector<Argb> colors_;
  std::vector<TriangleMesh> meshes_;
  std::vector<std::vector<float>> sparePositions_;
  std::vector<std::vector<Argb>> spareColors_;
  std::size_t count_ = 0;
};

}  // namespace carvolane::render
