#pragma once

// Overlays of engine results other than the toolpath: the geometry
// diagnostics of a generated job, and the shaded relief preview grid.

#include <cstdint>
#include <optional>

#include "domain/render_engine/line_mesh.hpp"
#include "domain/render_engine/scene.hpp"
#include "types/diagnostics.hpp"
#include "types/relief.hpp"

namespace carvolane::render {

struct DiagnosticSwitches {
  bool showCleanGeometry = false, showRegions = false, showSkeleton = false, showHeatmap = false, showTraversal = false,
       showBoundingBoxes = false, showTriangulation = false, showOffsetLoops = false;
};

class DiagnosticLayer : public SceneLayer {
 public:
  DiagnosticLayer(GeometryDiagnostics diagnostics, DiagnosticSwitches switches, std::int64_t traversalStep,
                  std::int64_t selectedNode, bool darkTheme)
      : diagnostics_(std::move(diagnostics)),
        switches_(switches),
        traversalStep_(traversalStep),
        selectedNode_(selectedNode),
        dark_(darkTheme) {}
  void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) override;

 private:
  void drawPolygon(AppRenderer& r, const Projector& p, const std::vector<Point2D>& points, Argb c);

  GeometryDiagnostics diagnostics_;
  DiagnosticSwitches switches_;
  std::int64_t traversalStep_;
  std::int64_t selectedNode_;
  bool dark_;
};

// Heat colour of a node's plunge depth: hue 0 (shallow) to 270 (at its scale).
Argb heatColor(double plungeDepth, double depthScale, bool darkTheme);

class ReliefDesignLayer : public DisposableSceneLayer {
 public:
  static constexpr std::uint64_t kMaxSamples = 65535;  // 16-bit mesh indices

  ReliefDesignLayer(ReliefPreview preview, double width, double height, bool darkTheme, bool is3D,
                    std::optional<ReliefReach> reach)
      : preview_(std::move(preview)),
        width_(width),
        height_(height),
        dark_(darkTheme),
        is3D_(is3D),
        reach_(std::move(reach)) {}
  void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) override;
  void dispose() override { mesh_.reset(); }

  // Whether the preview is drawn at all (size, sample count and stock checks).
  bool drawable() const;
  const std::optional<TriangleMesh>& cachedMesh() const { return mesh_; }
  std::size_t meshBuilds() const { return meshBuilds_; }

 private:
  void buildMesh(const Projector& projector);

  ReliefPreview preview_;
  double width_, height_;
  bool dark_, is3D_;
  std::optional<ReliefReach> reach_;
  std::optional<TriangleMesh> mesh_;
  std::int64_t cachedRevision_ = -1;
  std::size_t meshBuilds_ = 0;
};

}  // namespace carvolane::render
