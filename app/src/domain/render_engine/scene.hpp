#pragma once

// Everything a preview viewport draws for one view mode: layer lists, toolpath
// chunks, move end positions, the stock and its shader backend fed with
// simulation frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "domain/render_engine/appearance.hpp"
#include "domain/render_engine/atlas.hpp"
#include "domain/render_engine/observable.hpp"
#include "domain/render_engine/projection.hpp"
#include "domain/render_engine/renderer.hpp"
#include "types/settings.hpp"
#include "types/simulation.hpp"

namespace carvolane::render {

class FrameUploadState;
// The shared outcome of one drain loop; every frame queued while it runs gets
// the same one.
using FrameUpload = std::shared_ptr<FrameUploadState>;

struct FrameState {
  std::int64_t moveIndex = 0;
  std::optional<double> toolX, toolY, toolZ;
};

// A run of toolpath segments of one colour. In a cut chunk move startMove + k
// is segment k; rapid dash chunks have start and end 0.
struct RenderChunk {
  LineSet lines;
  std::int64_t startMove = 0;
  std::int64_t endMove = 0;
  Argb color = 0;
  Argb completedColor = 0;
  std::size_t segmentCount() const { return lines.segmentCount(); }
};
using ChunkList = std::shared_ptr<std::vector<RenderChunk>>;
using Positions = std::shared_ptr<const std::vector<float>>;

class SceneLayer {
 public:
  virtual ~SceneLayer() = default;
  virtual void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) = 0;
};

class DisposableSceneLayer : public SceneLayer {
 public:
  virtual void dispose() = 0;
};

using LayerList = std::vector<std::shared_ptr<SceneLayer>>;

struct Rect {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool operator==(const Rect&) const = default;
};

// What a scene builder hands to the scene.
struct SceneParts {
  std::unique_ptr<RenderBackend> backend;
  ChunkList chunks;
  LayerList dynamicLayers;
  std::size_t moveCount = 0;
  Positions positions;
  double maxX = 0, maxY = 0, minX = 0, minY = 0;
  double thickness = 0;
  ResourceMap resources;
  bool isRenderView = false;
  LayerList staticLayers;
  Tool tool;
  MaterialAppearance appearance = MaterialAppearance::sceneDefault();
};

class Scene : public std::enable_shared_from_this<Scene> {
 public:
  // Initialises the backend with the stock size. Scenes live in shared
  // ownership so that a running upload keeps its scene alive.
  static std::shared_ptr<Scene> create(SceneParts parts);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const LayerList& staticLayers() const { return staticLayers_; }
  const LayerList& dynamicLayers() const { return dynamicLayers_; }
  const std::vector<RenderChunk>& chunks() const { return *chunks_; }
  const ChunkList& chunkList() const { return chunks_; }
  double minX() const { return minX_; }
  double minY() const { return minY_; }
  double maxX() const { return maxX_; }
  double maxY() const { return maxY_; }
  double thickness() const { return thickness_; }
  const std::vector<float>& positions() const { return *positions_; }
  std::size_t moveCount() const { return moveCount_; }
  bool isRenderView() const { return isRenderView_; }
  const Tool& tool() const { return tool_; }
  const ResourceMap& resources() const { return resources_; }
  RenderBackend& backend() { return *backend_; }

  // Written by the viewport from the user's settings.
  bool debugView = false;
  bool debugWireframe = false, debugNormals = false, debugHeightmap = false, debugStepHeatmap = false,
       debugDepthMap = false, debugDirtyTiles = false;
  MaterialAppearance appearance;

  void paintLayers(const LayerList& layers, AppRenderer& renderer, Projector& projector, const Camera& camera,
                   const FrameState& frame);

  // Queues a frame; frames queued in one synchronous run merge into one upload.
  FrameUpload updateFrame(FrameData frame);
  const std::shared_ptr<const FrameData>& currentFrame() const { return currentFrame_; }
  bool hasPendingFrame() const { return frameBuffer_.hasPending(); }
  ObservableCounter& frameRevision() { return frameRevision_; }
  ObservableCounter& detailRevision() { return detailRevision_; }
  double lastUploadMs() const { return lastUploadMs_; }
  std::vector<std::uint32_t> lastDirtyRegionIds() const { return lastDirtyRegionIds_; }

  void clearDetailPatch();
  // Installs heights rendered for `frame`; false when that frame is no longer
  // the current one (before or after the build) or the backend refused.
  QCoro::Task<bool> applyDetailPatch(DetailRegion region, std::vector<std::uint16_t> heights,
                                     std::shared_ptr<const FrameData> frame);
  std::optional<DetailRegion> detailRegion() const { return backend_->detailRegion(); }

  std::optional<Rect> regionBounds(std::int64_t tileIndex) const;

  void dispose();
  bool isDisposed() const { return disposed_; }

 private:
  explicit Scene(SceneParts parts);
  QCoro::Task<void> drainFrames(FrameUpload state);
  QCoro::Task<Status> uploadFrame(std::shared_ptr<FrameData> frame);

  std::unique_ptr<RenderBackend> backend_;
  ChunkList chunks_;
  LayerList dynamicLayers_;
  std::size_t moveCount_;
  Positions positions_;
  double maxX_, maxY_, minX_, minY_, thickness_;
  ResourceMap resources_;
  bool isRenderView_;
  LayerList staticLayers_;
  Tool tool_;

  std::shared_ptr<const FrameData> currentFrame_;
  SimulationFrameBuffer frameBuffer_;
  FrameUpload drainTask_;
  bool disposed_ = false;
  ObservableCounter frameRevision_;
  ObservableCounter detailRevision_;
  double lastUploadMs_ = 0;
  std::vector<std::uint32_t> lastDirtyRegionIds_;
};

}  // namespace carvolane::render
