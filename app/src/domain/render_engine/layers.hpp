#pragma once

// The line layers of a scene: the stock rectangle, the grid with the origin
// marker, design outlines and the toolpath split into done, in progress and
// ahead.

#include <cstdint>
#include <vector>

#include "domain/render_engine/line_mesh.hpp"
#include "domain/render_engine/scene.hpp"

namespace carvolane::render {

class StockLayer : public SceneLayer {
 public:
  StockLayer(double width, double height, Argb fill, Argb outline)
      : width(width), height(height), fill(fill), outline(outline) {}
  void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) override;

  double width, height;
  Argb fill, outline;
};

class GridLayer : public SceneLayer {
 public:
  GridLayer(LineSet minor, LineSet major, double originX, double originY, Argb minorColor, Argb majorColor,
            Argb originColor)
      : minor(std::move(minor)),
        major(std::move(major)),
        originX(originX),
        originY(originY),
        minorColor(minorColor),
        majorColor(majorColor),
        originColor(originColor) {}
  void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) override;

  LineSet minor, major;
  double originX, originY;
  Argb minorColor, majorColor, originColor;
};

// Mesh caches keyed by the projector revision and the pixel ratio.
class SvgLayer : public DisposableSceneLayer, public Observable {
 public:
  SvgLayer(Argb color, LineSet lines);
  // Several batches share one copy of their floats; one batch is the set itself.
  static std::shared_ptr<SvgLayer> batched(const std::vector<LineSet>& batches, Argb color);
  // Batches over one shared storage, batch k being floats [ends[k-1], ends[k])
  // (the first from 0); the storage is not copied.
  static std::shared_ptr<SvgLayer> overStorage(std::shared_ptr<const std::vector<float>> storage,
                                               const std::vector<std::size_t>& ends, Argb color);

  // The same lines, their floats shared, in another colour.
  std::shared_ptr<SvgLayer> inColor(Argb color) const;

  void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) override;
  void dispose() override;

  Argb color() const { return color_; }
  const LineSet& wholeSet() const { return batches_.size() == 1 ? batches_[0] : whole_; }
  const std::vector<LineSet>& batches() const { return batches_; }
  const std::vector<TriangleMesh>& cachedMeshes() const { return meshes_; }
  // How often the meshes were built; tests read it to see the cache work.
  std::size_t meshBuilds() const { return meshBuilds_; }
  // The bytes of the arrays the layer keeps: its world floats once, their
  // screen copies and the cached meshes.
  std::size_t heldBytes() const;

 private:
  SvgLayer(Argb color, LineSet whole, std::vector<LineSet> batches);
  void clearMeshes();

  Argb color_;
  LineSet whole_;
  std::vector<LineSet> batches_;
  std::vector<TriangleMesh> meshes_;
  std::int64_t cachedRevision_ = -1;
  double cachedPixelRatio_ = 0;
  std::size_t meshBuilds_ = 0;
};

// Index of the first chunk whose endMove is beyond `moveIndex`; the chunk
// count when the move lies past them all.
std::size_t activeChunkIndex(const std::vector<RenderChunk>& chunks, std::int64_t moveIndex);

class StaticToolpathLayer : public DisposableSceneLayer, public Observable {
 public:
  StaticToolpathLayer(ChunkList cutChunks, ChunkList rapidChunks)
      : cutChunks_(std::move(cutChunks)), rapidChunks_(std::move(rapidChunks)) {}
  void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) override;
  void dispose() override;

  const std::vector<TriangleMesh>& cachedMeshes() const { return meshes_; }
  std::size_t meshBuilds() const { return meshBuilds_; }
  const ChunkList& cutChunks() const { return cutChunks_; }
  const ChunkList& rapidChunks() const { return rapidChunks_; }

 private:
  void paintMeshes(AppRenderer& renderer, const Projector& projector, std::size_t active);
  void clearMeshes();

  ChunkList cutChunks_, rapidChunks_;
  std::vector<TriangleMesh> meshes_;
  std::int64_t cachedRevision_ = -1;
  std::int64_t cachedActive_ = -1;
  double cachedPixelRatio_ = 0;
  std::size_t meshBuilds_ = 0;
};

class ActiveToolpathLayer : public SceneLayer {
 public:
  ActiveToolpathLayer(ChunkList cutChunks, bool is3D) : cutChunks_(std::move(cutChunks)), is3D_(is3D) {}
  void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) override;
  bool is3D() const { return is3D_; }

 private:
  ChunkList cutChunks_;
  bool is3D_;
};

}  // namespace carvolane::render
