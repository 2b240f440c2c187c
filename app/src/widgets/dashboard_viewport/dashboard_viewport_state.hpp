#pragma once

// The dashboard viewport's state, kept for the viewport's whole life: the
// camera, one render scene per view mode with the inputs they were built
// from, the view-mode switch with its render-readiness wait, the stream of
// simulation frames into the render scene with its detail patches, and the
// reactions to taps, zooms, located curves and region selection. The widget
// hands new inputs in, asks for a build on every `changed()` and composes
// what the build says; nothing here paints.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "controllers/document_controller.hpp"
#include "domain/models/view_mode.hpp"
#include "domain/render_engine/camera.hpp"
#include "domain/render_engine/frame_upload.hpp"
#include "domain/render_engine/scene.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "ground/bindings/engine_result.hpp"
#include "types/diagnostics.hpp"
#include "types/program.hpp"
#include "types/relief.hpp"
#include "widgets/preview/viewport_tool_state.hpp"

namespace carvolane::app {

class DashboardCoordinator;
class FirstRunGuideController;
class GenerationController;
class PreviewController;
class SelectionController;
class SimulationController;

// What the viewport uses of the simulation, so its frame and detail rules can
// be driven without an engine.
class ViewportSimulation {
 public:
  virtual ~ViewportSimulation() = default;
  virtual bool hasSession() const = 0;
  virtual bool isPlaying() const = 0;
  virtual std::shared_ptr<const SimulationUpdate> currentUpdate() const = 0;
  virtual render::StockAtlasLayout atlasLayout() const = 0;
  virtual QCoro::Task<EngineStatus> ensureSimFrame() = 0;
  virtual QCoro::Task<EngineStatus> refreshSimulationFrame() = 0;
  virtual QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(render::DetailRegion region) = 0;
  virtual void reportGpuUploadTime(double ms) = 0;
  virtual double avgGpuUploadTimeMs() const = 0;
  virtual double maxGpuUploadTimeMs() const = 0;
  virtual double frameBudgetUsed() const = 0;
  // How far a long jump's cut got (0 to below 1) while it reports; none otherwise.
  virtual std::optional<double> jumpProgress() const = 0;
};

// The real controller behind the viewport's view of it; the controller
// outlives what this returns.
std::unique_ptr<ViewportSimulation> viewportSimulation(SimulationController& controller);

// The shader side's process-wide readiness, waited for by the switch into
// the rendered view. The render view supplies the real one.
class RenderReadiness {
 public:
  virtual ~RenderReadiness() = default;
  virtual bool programsReady() const = 0;
  virtual bool firstShaderDrawDone() const = 0;
  virtual QCoro::Task<Status> prepareForRender() = 0;
  virtual QCoro::Task<void> nextShaderDraw() = 0;
  virtual QCoro::Task<void> waitForRasterIdle() = 0;
};

// Borrowed controllers; each outlives the viewport (its owner made them).
struct ViewportControllers {
  DocumentController& document;
  SelectionController& selection;
  GenerationController& generation;
  PreviewController& preview;
  FirstRunGuideController& firstRunGuide;
  ViewportSimulation& simulation;
  // Empty where the drawing runs over bare controllers (its tests and
  // benchmarks): region selection then goes straight to `selection`, and
  // there is nothing to generate, replace or analyse.
  std::weak_ptr<DashboardCoordinator> coordinator;
};

// Inputs of one viewport build. Lists are compared by identity (the shared
// object), small records by value.
struct DashboardViewportInputs {
  Material material;
  GeometryPtr geometry;
  std::shared_ptr<const ReliefPreview> reliefPreview;
  // Where the cutter may not reach the relief, tinted in the 3D view; null
  // while the tool-reach overlay is off or has no answer.
  std::shared_ptr<const ReliefReach> reliefReach;
  std::shared_ptr<const Toolpath> toolpath;
  std::shared_ptr<const ImportedProgram> importedProgram;
  std::optional<ProgramSetup> programSetup;
  GeneratorSettings settings;
  double simulationProgress = 0;
  std::function<bool(const Point2D&)> onCanvasTap;
  bool markPending = false;
  bool hasStatsBar = false;
};

// The render timings the position readout shows in the rendered view.
struct ViewportRenderDiagnostics {
  double replayCpuAvgMs = 0, replayCpuMaxMs = 0;
  double restoreCpuAvgMs = 0, restoreCpuMaxMs = 0;
  double gpuUploadAvgMs = 0, gpuUploadMaxMs = 0;
  double budgetUsed = 0;
  double dirtyRegionsAvg = 0;
  double volumeRemoved = 0, maxCutDepth = 0;
  bool operator==(const ViewportRenderDiagnostics&) const = default;
};

using ViewPath = std::vector<render::Vec2>;
using ViewPathList = std::vector<ViewPath>;

// What one build asks the widget to show.
struct ViewportBuild {
  std::shared_ptr<render::Scene> scene;
  ViewMode viewMode = ViewMode::view2D;
  render::FrameState frameState;
  ViewportToolState tool;
  std::shared_ptr<const render::LayerList> overlayLayers;  // never null
  std::shared_ptr<const ViewPath> highlightedCurve;        // never null; empty outside 2D
  bool selectionActive = false;                            // the selection's own flag
  bool viewRegionSelection = false;                        // active and in 2D: the view draws and drags it
  std::optional<render::Vec2> regionStart, regionEnd;
  std::shared_ptr<const ViewPathList> regionSelectedPaths;  // never null
  std::size_t selectedPathCount = 0;
  bool overlaysHidden = false;
  bool followTool = false;
  bool preparingRender = false;
  // The whole per cent a long jump of the simulation has cut so far: the
  // stock and the tool wait for its frame meanwhile.
  std::optional<int> jumpPercent;
  // A large design's outlines are still being made off the main thread; the
  // scene shows the stock without them meanwhile.
  bool drawingDesign = false;
  bool showRenderSettings = false;
  bool showReliefBadge = false;
  bool showUndoChip = false;
  bool showLegend = false;
  bool showDiagnosticsPanel = false;
  bool showEmptyHint = false;
  // An opened program that gave nothing to draw: why its reading stopped,
  // shown in the empty state in every view.
  std::optional<std::string> programStop;
  bool showRegionBar = false;
  bool renderUnavailable = false;
  bool canToggleRegionSelection = false;
  std::optional<ViewportRenderDiagnostics> diagnostics;  // rendered view only
  std::vector<double> sortedZLevels;
};

// The text of the card laid over the viewport while what it shows is being
// made, or none: the rendered view's preparation and a long jump's cut (with
// the per cent cut, as the loading card gives a step's), or a large design's
// outlines.
std::optional<std::string> preparingCardText(const ViewportBuild& build);

class DashboardViewportState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDetailPatchDelayMs = 250;
  static constexpr int kFirstShaderDrawCapMs = 15000;
  // Designs of at least this many points get their outlines made on a worker,
  // so that the window keeps answering while millions of points are thinned.
  static constexpr std::size_t kBackgroundOutlinePoints = 100'000;

  DashboardViewportState(ViewportControllers controllers, render::BackendFactory backends, RenderReadiness* readiness,
                         QObject* parent = nullptr);
  ~DashboardViewportState() override;

  // ---- Lifecycle and inputs ----
  // The drawing side, when it is made after the state.
  void setRenderSide(render::BackendFactory backends, RenderReadiness* readiness) {
    backends_ = std::move(backends);
    readiness_ = readiness;
  }
  void setInputs(DashboardViewportInputs inputs);
  const DashboardViewportInputs& inputs() const { return inputs_; }
  // The viewport's size or pixel ratio changed: refit after the frame.
  void onMetricsChanged(double width, double height);
  void setDevicePixelRatio(double ratio) { devicePixelRatio_ = ratio > 0 ? ratio : 1; }
  void dispose();
  bool isDisposed() const { return disposed_; }

  // ---- Build ----
  ViewportBuild build(bool dark);
  std::shared_ptr<render::Scene> getOrBuildScene(ViewMode mode, bool dark);
  void syncRenderDebugFlags(render::Scene& scene) const;
  void updateSortedZLevels();

  // ---- View modes ----
  bool isRenderSceneReady() const;
  void syncViewMode();
  QCoro::Task<> switchToViewMode(ViewMode mode);

  // ---- Frames and detail patches ----
  void updateSimulationFrame();
  void scheduleDetailPatch();
  QCoro::Task<> requestDetailPatch();

  // ---- Taps, zoom, selection ----
  bool handleTapWorld(const Point2D& point);
  void syncLocatedCurve(const std::vector<Point2D>& points);
  void toggleRegionSelection();
  void cancelRegionSelection();
  void handleZoom(double factor);
  void setOverlaysHidden(bool hidden);
  std::shared_ptr<const render::LayerList> getDiagnosticLayers(bool dark);
  // `below` with the marks of the current result's notes on top, in the
  // line views of the toolpath they are about; `below` itself otherwise.
  std::shared_ptr<const render::LayerList> withNoteLayer(std::shared_ptr<const render::LayerList> below, bool dark);
  std::optional<ViewportRenderDiagnostics> buildDiagnostics() const;
  void setFollowTool(bool on);
  void cameraInteraction();
  // Turns the camera to the default 3D angle with the whole stock in sight.
  void fitStockAngled(bool notify);
  void setShowRenderSettings(bool open);
  void useRegionSelection();
  void undoRegionReplacement();
  void generate();

  // ---- Readers ----
  render::Camera& camera() { return camera_; }
  ViewMode viewMode() const { return viewMode_; }
  bool overlaysHidden() const { return overlaysHidden_; }
  double zoomSinceToggle() const { return zoomSinceToggle_; }
  bool followTool() const { return followTool_; }
  bool preparingRender() const { return preparingRender_; }
  bool showRenderSettings() const { return showRenderSettings_; }
  const std::vector<double>& sortedZLevels() const { return sortedZLevels_; }
  std::shared_ptr<render::Scene> cachedScene(ViewMode mode) const;
  bool awaitingRefresh(const render::Scene* scene) const { return sceneAwaitingRefresh_.get() == scene && scene; }
  int scenesBuilt() const { return scenesBuilt_; }
  bool drawingDesign() const { return outlineBuild_ && outlineBuild_->pending; }
  // Outline builds begun on a worker, and those whose layers reached a scene.
  int outlineBuildsStarted() const { return outlineBuildsStarted_; }
  int outlineBuildsUsed() const { return outlineBuildsUsed_; }
  int detailRequests() const { return detailRequests_; }
  bool detailPatchInFlight() const { return detailPatchInFlight_; }
  bool detailTimerActive() const { return detailPatchTimer_.isActive(); }

  // ---- For tests ----
  void setFirstShaderDrawCapMs(int ms) { firstDrawCapMs_ = ms; }
  void setDetailPatchDelayMs(int ms) { detailPatchTimer_.setInterval(ms); }
  void setBackgroundOutlinePoints(std::size_t points) { backgroundOutlinePoints_ = points; }

 signals:
  // Redraw: the widget builds again.
  void changed();

 private:
  struct SceneKey {
    Material material;
    GeometryPtr geometry;
    std::shared_ptr<const ReliefPreview> reliefPreview;
    std::shared_ptr<const ReliefReach> reliefReach;
    std::shared_ptr<const Toolpath> toolpath;
    std::shared_ptr<const ImportedProgram> program;
    std::optional<ProgramSetup> setup;
    GeneratorSettings settings;
    bool dark = false;
    bool markPending = false;
    render::StockAtlasLayout atlas;
  };
  struct DiagnosticKey {
    std::shared_ptr<const GeometryDiagnostics> diagnostics;
    bool switches[8] = {};
    std::int64_t traversalStep = 0;
    std::int64_t selectedNode = -1;
    bool dark = false;
    bool operator==(const DiagnosticKey& o) const;
  };

  struct NoteKey {
    std::shared_ptr<const render::LayerList> below;
    std::vector<JobNote> notes;
    bool originCenter = false;
    double width = 0, height = 0;
    std::optional<std::size_t> highlighted;
    bool dark = false;
    bool operator==(const NoteKey&) const = default;
  };

  void bringNoteIntoView(std::size_t index);

  // One outline build for one design as drawn in one mode. A newer build
  // raises the older one's stop flag and takes its place; the older result,
  // when it still arrives, is dropped.
  struct OutlineBuild {
    GeometryPtr geometry;
    GeneratorSettings settings;
    Material material;
    bool dark = false;
    bool is2D = false;
    std::uint64_t token = 0;
    bool pending = true;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<const render::SvgOutlineLayers> layers;
  };
  const render::SvgOutlineLayers* outlinesFor(ViewMode mode, bool dark);
  void cancelOutlineBuild();
  render::StockAtlasLayout renderAtlas() const;
  const ImportedProgram* program() const;
  std::optional<ProgramSetup> setup() const;
  bool keyMatches(bool compareDark, bool dark) const;
  void redraw();
  void onCameraChanged();
  void disposeScenes();
  void startFirstRefresh(const std::shared_ptr<render::Scene>& scene);
  QCoro::Task<> firstRefresh(std::weak_ptr<render::Scene> scene);
  QCoro::Task<> watchUpload(render::FrameUpload upload, std::weak_ptr<render::Scene> scene);
  bool sceneCaughtUp(const render::Scene& scene) const;
  void endSlowPath(bool superseded, const std::optional<std::string>& failure);
  std::shared_ptr<const ViewPath> locatedCurve(const std::vector<Point2D>& points);
  std::shared_ptr<const ViewPathList> selectedPaths();
  const std::vector<Move>& moves() const;

  ViewportControllers controllers_;
  render::BackendFactory backends_;
  RenderReadiness* readiness_;
  DashboardViewportInputs inputs_;
  bool hasInputs_ = false;
  double devicePixelRatio_ = 1;
  bool disposed_ = false;
  bool redrawQueued_ = false;

  bool overlaysHidden_ = false;
  double zoomSinceToggle_ = 1;
  ViewMode viewMode_ = ViewMode::view2D;
  std::vector<double> sortedZLevels_;
  bool followTool_ = false;
  bool showRenderSettings_ = false;
  bool preparingRender_ = false;
  bool switchScheduled_ = false;
  std::int64_t seenLocateRevision_ = -1;
  render::Camera camera_;
  render::Observable::ListenerId cameraListener_ = 0;
  std::shared_ptr<const SimulationUpdate> lastPushedUpdate_;
  render::FrameUpload frameUpload_;
  std::shared_ptr<render::Scene> sceneAwaitingRefresh_;
  bool refreshInFlight_ = false;
  // A failed first refresh is tried again once, at the next frame after it.
  std::optional<std::shared_ptr<const SimulationUpdate>> refreshFailedAt_;
  QTimer detailPatchTimer_;
  bool detailPatchInFlight_ = false;
  bool detailPatchRequeued_ = false;
  int detailRequests_ = 0;
  int firstDrawCapMs_ = kFirstShaderDrawCapMs;
  std::map<ViewMode, std::shared_ptr<render::Scene>> scenes_;
  std::optional<SceneKey> key_;
  int scenesBuilt_ = 0;
  std::optional<OutlineBuild> outlineBuild_;
  std::uint64_t outlineToken_ = 0;
  std::size_t backgroundOutlinePoints_ = kBackgroundOutlinePoints;
  int outlineBuildsStarted_ = 0;
  int outlineBuildsUsed_ = 0;
  std::optional<DiagnosticKey> diagnosticKey_;
  std::shared_ptr<const render::LayerList> diagnosticLayers_;
  std::optional<NoteKey> noteKey_;
  std::shared_ptr<const render::LayerList> noteLayers_;
  std::optional<std::size_t> seenHighlightedNote_;

  // Identity caches of the lists handed to the view.
  std::int64_t curveRevision_ = -1;
  GeometryPtr curveGeometry_;
  std::shared_ptr<const ViewPath> curve_;
  std::vector<std::uint32_t> selectedIndices_;
  GeometryPtr selectedGeometry_;
  std::shared_ptr<const ViewPathList> selectedPaths_;
};

}  // namespace carvolane::app
