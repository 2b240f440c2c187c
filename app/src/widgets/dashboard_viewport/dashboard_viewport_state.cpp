/*
 * Turns the inputs, the controllers and its own view state into one ViewportBuild per `build()`
 * call, with scenes cached per view mode under a single shared key. Camera moves, finished uploads
 * and finished background work end in `redraw()`, which emits `changed()` a turn later, and the
 * next `build()` picks up what they left behind. The rendered 3D view needs more: a new scene
 * takes no simulation frame until its first refresh has succeeded, and a mode switch may run as a
 * coroutine behind a preparing card. Code that resumes after a wait must first check that this
 * object and the scene it worked for are still there.
 */
#include "widgets/dashboard_viewport/dashboard_viewport_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include "controllers/activity_controller.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "controllers/simulation_controller.hpp"
#include "domain/render_engine/chunking.hpp"
#include "domain/render_engine/diagnostic_layer.hpp"
#include "domain/render_engine/imported_scene.hpp"
#include "domain/render_engine/note_layer.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "ground/bindings/reply_memory.hpp"
#include "services/gcode_import.hpp"

namespace carvolane::app {

namespace {

// `moves()` returns a reference, so the case without a toolpath needs an empty list that outlives
// the call.
const std::vector<Move> kNoMoves;
// What a scene draws of a large design until its outlines are made.
const render::SvgOutlineLayers kNoOutlines;

Q_LOGGING_CATEGORY(lcViewport, "carvolane.viewport")

using OutlineResult = std::shared_ptr<const render::SvgOutlineLayers>;

// One turn of the event loop: what "after the frame" means on this toolkit.
QCoro::Task<> nextTurn() {
  // A zero-interval timer fires when control is back in the event loop, so slots and posted events
  // get a chance to run before the awaiting coroutine goes on.
  QTimer turn;
  turn.setSingleShot(true);
  turn.start(0);
  co_await turn;
}

// Fires once, from whichever comes first.
class Latch : public QObject {
  Q_OBJECT
 public:
  // Remembers a `fire()` that came before anyone awaited `done()`. `waitAtMost` tests it first:
  // the signal is emitted once, so a coroutine that began to wait after it would never resume.
  bool fired = false;
  void fire() {
    if (fired) return;
    fired = true;
    emit done();
  }
 signals:
  void done();
};

// The latch is held by value in the coroutine frame, so it is still there when a task finishes
// long after its waiter gave up.
QCoro::Task<> signalWhenDone(QCoro::Task<void> task, std::shared_ptr<Latch> latch) {
  co_await std::move(task);
  latch->fire();
}

// Waits for `task` at most `ms`; the task goes on running after a timeout.
QCoro::Task<> waitAtMost(QCoro::Task<void> task, int ms) {
  auto latch = std::make_shared<Latch>();
  // The returned task is dropped on purpose: a QCoro task starts at once and keeps its own frame
  // until it ends, so it runs on detached from this wait.
  signalWhenDone(std::move(task), latch);
  // The timer's lambda shares the latch too. With a cap of 500 ms and a task done after 200 ms,
  // the task's `fire()` resumes the waiter and the timer's call at 500 ms returns early.
  QTimer::singleShot(ms, latch.get(), [latch] { latch->fire(); });
  if (!latch->fired) co_await qCoro(latch.get(), &Latch::done);
}

// Lets the viewport state work against the ViewportSimulation interface instead of the controller
// itself. It keeps a plain reference and owns nothing, so the controller has to outlive the
// adapter that `viewportSimulation()` hands out.
class ControllerSimulation final : public ViewportSimulation {
 public:
  explicit ControllerSimulation(SimulationController& c) : c_(c) {}
  bool hasSession() const override { return c_.session() != nullptr; }
  bool isPlaying() const override { return c_.isPlaying(); }
  std::shared_ptr<const SimulationUpdate> currentUpdate() const override { return c_.currentUpdate(); }
  render::StockAtlasLayout atlasLayout() const override { return c_.atlasLayout(); }
  QCoro::Task<EngineStatus> ensureSimFrame() override { return c_.ensureSimFrame(); }
  QCoro::Task<EngineStatus> refreshSimulationFrame() override { return c_.refreshSimulationFrame(); }
  QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(render::DetailRegion region) override {
    return c_.renderDetail(region);
  }
  void reportGpuUploadTime(double ms) override { c_.reportGpuUploadTime(ms); }
  double avgGpuUploadTimeMs() const override { return c_.avgGpuUploadTimeMs(); }
  double maxGpuUploadTimeMs() const override { return c_.maxGpuUploadTimeMs(); }
  double frameBudgetUsed() const override { return c_.frameBudgetUsed(); }
  std::optional<double> jumpProgress() const override { return c_.jumpProgress(); }

 private:
  SimulationController& c_;
};

bool finite(double v) { return std::isfinite(v); }

}  // namespace

std::unique_ptr<ViewportSimulation> viewportSimulation(SimulationController& controller) {
  return std::make_unique<ControllerSimulation>(controller);
}

// Preparing the render or a running jump wins over drawing the design, so one text at most is
// shown and nullopt means no card. The percentage is added whenever it is present, zero included:
// a jumpPercent of 42 gives "Preparing 3D Material Simulation... 42 %".
std::optional<std::string> preparingCardText(const ViewportBuild& build) {
  if (build.preparingRender || build.jumpPercent) {
    std::string text = "Preparing 3D Material Simulation...";
    if (build.jumpPercent) text.append(" ").append(std::to_string(*build.jumpPercent)).append(" %");
    return text;
  }
  if (build.drawingDesign) return std::string("Drawing the design...");
  return std::nullopt;
}

// The diagnostics compare by pointer, which is cheap enough for each build and makes a new
// generation result count as a change even when its contents are equal.
bool DashboardViewportState::DiagnosticKey::operator==(const DiagnosticKey& o) const {
  return diagnostics == o.diagnostics && std::equal(std::begin(switches), std::end(switches), o.switches) &&
         traversalStep == o.traversalStep && selectedNode == o.selectedNode && dark == o.dark;
}

// The layer list, the curve and the selected paths start as empty objects rather than null, so the
// first build can compare against them and hand them out without a null check.
DashboardViewportState::DashboardViewportState(ViewportControllers controllers, render::BackendFactory backends,
                                               RenderReadiness* readiness, QObject* parent)
    : QObject(parent),
      controllers_(std::move(controllers)),
      backends_(std::move(backends)),
      readiness_(readiness),
      diagnosticLayers_(std::make_shared<const render::LayerList>()),
      curve_(std::make_shared<const ViewPath>()),
      selectedPaths_(std::make_shared<const ViewPathList>()) {
  cameraListener_ = camera_.addListener([this] { onCameraChanged(); });
  // Starting a running QTimer restarts it, so a row of camera steps asks for one detail patch,
  // kDetailPatchDelayMs after the last step, and not one for each.
  detailPatchTimer_.setSingleShot(true);
  detailPatchTimer_.setInterval(kDetailPatchDelayMs);
  connect(&detailPatchTimer_, &QTimer::timeout, this, [this] { requestDetailPatch(); });
}

DashboardViewportState::~DashboardViewportState() { dispose(); }

// May run twice, by hand and again from the destructor; the flag makes the second call a no-op. It
// is set first because queued lambdas and resumed coroutines test it before they touch scenes or
// the camera.
void DashboardViewportState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  detailPatchTimer_.stop();
  cancelOutlineBuild();
  outlineBuild_.reset();
  disposeScenes();
  camera_.removeListener(cameraListener_);
}

void DashboardViewportState::redraw() {
  if (disposed_ || redrawQueued_) return;
  redrawQueued_ = true;
  // Coalesced: many camera steps or uploads in one turn give one build.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the signal goes out, so a `redraw()` asked for by the build that `changed()`
    // sets off queues another turn instead of being swallowed.
    redrawQueued_ = false;
    if (!disposed_) emit changed();
  });
}

// ---- Inputs ----

const std::vector<Move>& DashboardViewportState::moves() const {
  return inputs_.toolpath ? inputs_.toolpath->moves : kNoMoves;
}

// A program in the inputs wins over the one the document holds. The result is borrowed from either
// owner, and it is null when neither has a program.
const ImportedProgram* DashboardViewportState::program() const {
  if (inputs_.importedProgram) return inputs_.importedProgram.get();
  if (controllers_.document.importedProgram()) {
    return &*controllers_.document.importedProgram();
  }
  return nullptr;
}

std::optional<ProgramSetup> DashboardViewportState::setup() const {
  if (inputs_.programSetup) return inputs_.programSetup;
  return controllers_.document.programSetup();
}

render::StockAtlasLayout DashboardViewportState::renderAtlas() const { return controllers_.simulation.atlasLayout(); }

// Nothing is emitted and no scene is dropped here: the next build notices the new inputs through
// `keyMatches`. The simulation frame is offered on each call, even with equal inputs, while the
// comparison below saves just the work of listing the Z levels again, which is why it leaves out
// the geometry.
void DashboardViewportState::setInputs(DashboardViewportInputs next) {
  const bool had = hasInputs_;
  const DashboardViewportInputs old = std::exchange(inputs_, std::move(next));
  hasInputs_ = true;
  if (viewMode_ == ViewMode::view3DRender) updateSimulationFrame();
  if (had && old.toolpath == inputs_.toolpath && old.importedProgram == inputs_.importedProgram &&
      old.programSetup == inputs_.programSetup && old.settings == inputs_.settings &&
      old.material == inputs_.material) {
    return;
  }
  updateSortedZLevels();
}

// The work waits a turn, so camera listeners do not run inside the caller's resize. The material
// is read when that turn comes, so inputs set in between are the ones fitted.
void DashboardViewportState::onMetricsChanged(double width, double height) {
  QTimer::singleShot(0, this, [this, width, height] {
    if (disposed_) return;
    const Material& m = inputs_.material;
    if (!finite(m.width) || !finite(m.height) || !finite(width) || !finite(height)) return;
    camera_.setViewport(width, height);
    // The angled views keep their angle: a new size only refits the block.
    camera_.fitStock(0, 0, m.width, m.height, m.thickness, isThreeD(viewMode_));
  });
}

void DashboardViewportState::fitStockAngled(bool notify) {
  // The top view's fit shows a turned block larger than the viewport; the
  // angled view is fitted as it is seen.
  const Material& m = inputs_.material;
  if (!finite(m.width) || !finite(m.height)) {
    camera_.set3DDefaultOrientation(notify);
    return;
  }
  // An unchanged revision is taken to mean that the fit did not take hold. The orientation is then
  // set by itself, since the view would otherwise keep the flat angle it is coming from.
  const std::int64_t before = camera_.revision();
  camera_.fitStock(0, 0, m.width, m.height, m.thickness, true, notify);
  if (camera_.revision() == before) camera_.set3DDefaultOrientation(notify);
}

// ---- Scenes ----

std::shared_ptr<render::Scene> DashboardViewportState::cachedScene(ViewMode mode) const {
  const auto it = scenes_.find(mode);
  return it == scenes_.end() ? nullptr : it->second;
}

// One key covers the scenes of every mode, so a single differing field makes all of them stale.
// `isRenderSceneReady` passes false for compareDark because it has no theme at hand and asks only
// whether the contents still fit.
bool DashboardViewportState::keyMatches(bool compareDark, bool dark) const {
  if (!key_) return false;
  const SceneKey& k = *key_;
  const ImportedProgram* p = program();
  // A program from the inputs compares by its shared pointer. One held by the document compares by
  // address, and no program on either side counts as the same.
  const bool programSame =
      inputs_.importedProgram ? k.program == inputs_.importedProgram : (k.program.get() == p || (!k.program && !p));
  return k.material == inputs_.material && k.geometry == inputs_.geometry && k.reliefPreview == inputs_.reliefPreview &&
         k.reliefReach == inputs_.reliefReach && k.toolpath == inputs_.toolpath && programSame && k.setup == setup() &&
         render::SceneBuilder::sameRenderSettings(inputs_.settings, k.settings) && (!compareDark || k.dark == dark) &&
         k.atlas == renderAtlas() && k.markPending == inputs_.markPending;
}

// Asks the worker to stop but does not wait for it. The flag carries no data, so relaxed ordering
// is enough, and a result that still arrives is turned away by its token once a newer build has
// taken the place.
void DashboardViewportState::cancelOutlineBuild() {
  if (outlineBuild_ && outlineBuild_->stop) outlineBuild_->stop->store(true, std::memory_order_relaxed);
}

// Null tells the scene builder that no prepared outlines are given, either because the mode has
// none or because the design is small enough to do in the same turn. The shared empty record
// stands for outlines still being made. Any other pointer is borrowed from `outlineBuild_` and
// holds only until that build is replaced, so it is used within the same scene build.
const render::SvgOutlineLayers* DashboardViewportState::outlinesFor(ViewMode mode, bool dark) {
  if (mode == ViewMode::view3DRender) return nullptr;  // the rendered view draws no outlines
  const GeometryPtr& geometry = inputs_.geometry;
  std::size_t points = 0;
  if (geometry) {
    for (const SvgPath& path : geometry->paths) points += path.points.size();
  }
  if (points < backgroundOutlinePoints_) {
    // Small designs are drawn in the same turn, as they always were.
    cancelOutlineBuild();
    outlineBuild_.reset();
    return nullptr;
  }
  const bool is2D = mode == ViewMode::view2D;
  // Scenes are also made again for reasons the outline does not depend on, such as a new toolpath.
  // Finished outlines are then used again, and a build still running is left to finish instead of
  // being started a second time.
  if (outlineBuild_ && outlineBuild_->geometry == geometry && outlineBuild_->is2D == is2D &&
      outlineBuild_->dark == dark && outlineBuild_->material == inputs_.material &&
      render::SceneBuilder::sameRenderSettings(outlineBuild_->settings, inputs_.settings)) {
    if (outlineBuild_->pending) return &kNoOutlines;
    ++outlineBuildsUsed_;
    return outlineBuild_->layers.get();
  }
  // A tap that only moves the design's paths from one colour to another
  // redraws the outline already made: building it again took the design's
  // outline off the screen for as long, and as much memory again.
  if (outlineBuild_ && !outlineBuild_->pending && outlineBuild_->layers && outlineBuild_->geometry == geometry &&
      outlineBuild_->is2D == is2D && outlineBuild_->dark == dark && outlineBuild_->material == inputs_.material) {
    // An empty answer falls through to a full build. On success the new settings are stored with
    // the layers, so the next call already passes the exact match above.
    if (auto recoloured = render::SceneBuilder::recolouredSvgLayers(
            *outlineBuild_->layers, *geometry, outlineBuild_->settings, inputs_.settings, dark, is2D)) {
      outlineBuild_->layers = std::make_shared<const render::SvgOutlineLayers>(std::move(*recoloured));
      outlineBuild_->settings = inputs_.settings;
      ++outlineBuildsUsed_;
      return outlineBuild_->layers.get();
    }
  }
  cancelOutlineBuild();
  OutlineBuild next;
  next.geometry = geometry;
  next.settings = inputs_.settings;
  next.material = inputs_.material;
  next.dark = dark;
  next.is2D = is2D;
  // Tells the builds apart. If build 4 is running when a new design starts build 5, the result of
  // 4 finds token 5 in place and is dropped.
  next.token = ++outlineToken_;
  next.stop = std::make_shared<std::atomic<bool>>(false);
  outlineBuild_ = next;
  ++outlineBuildsStarted_;

  auto* watcher = new QFutureWatcher<OutlineResult>(this);
  // Connected before `setFuture`, so a worker that finishes at once cannot get its signal out
  // ahead of the handler.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token = next.token] {
    // Comes before the early return so that watchers of superseded builds are released too. It is
    // deferred because this handler runs inside the watcher's own signal.
    watcher->deleteLater();
    // A newer design, mode or setting took the build's place: its layers go.
    if (disposed_ || !outlineBuild_ || outlineBuild_->token != token) return;
    outlineBuild_->layers = watcher->result();
    outlineBuild_->pending = false;
    outlineBuild_->stop.reset();
    key_.reset();  // the scenes are made again, now with the outlines
    redraw();
  });
  // The worker reads only what it was given: the shared, unchanging geometry
  // and copies of the settings. The layers it makes are plain records that
  // no one else sees until the main thread takes them.
  watcher->setFuture(QtConcurrent::run(
      [geometry, settings = next.settings, material = next.material, dark, is2D, stop = next.stop]() -> OutlineResult {
        // An exception leaving the worker would be thrown again by `watcher->result()` on the main
        // thread, inside the handler above. A failure therefore becomes an empty record, which is
        // never null and counts as finished, so the same design is not tried again in a loop.
        try {
          auto layers = std::make_shared<const render::SvgOutlineLayers>(
              render::SceneBuilder::buildSvgLayers(*geometry, settings, material, dark, is2D, stop.get()));
          // The thinning's working arrays of a design this large were freed on
          // this worker, after the import returned what it had freed: give them
          // back too, here rather than on the main thread.
          releaseFreedMemory();
          return layers;
        } catch (const std::exception& e) {
          qCWarning(lcViewport) << "The design's outlines could not be made:" << e.what();
        } catch (...) {
          qCWarning(lcViewport) << "The design's outlines could not be made.";
        }
        return std::make_shared<const render::SvgOutlineLayers>();
      }));
  return &kNoOutlines;
}

// Each scene is disposed explicitly because an earlier ViewportBuild may still share the pointer,
// and clearing the map alone would then not end it. The two refresh fields describe a scene that
// is now gone, so they are cleared with it.
void DashboardViewportState::disposeScenes() {
  for (auto& [mode, scene] : scenes_) scene->dispose();
  scenes_.clear();
  sceneAwaitingRefresh_.reset();
  refreshFailedAt_.reset();
}

// There are three outcomes: a matching key with a cached scene returns that scene, a matching key
// without one adds this mode beside the others, and a differing key throws every mode's scene away
// first.
std::shared_ptr<render::Scene> DashboardViewportState::getOrBuildScene(ViewMode mode, bool dark) {
  const bool valid = keyMatches(true, dark);
  if (valid) {
    if (auto scene = cachedScene(mode)) {
      if (mode == ViewMode::view3DRender) {
        // The appearance and debug switches are not part of the key, so flipping one does not make
        // the scene again; they are copied onto the cached scene here instead.
        syncRenderDebugFlags(*scene);
        updateSimulationFrame();
      }
      return scene;
    }
  } else {
    disposeScenes();
    // The remembered update went to a scene that no longer exists. Kept, it would make
    // `updateSimulationFrame` take the new scene for up to date and skip it.
    lastPushedUpdate_.reset();
  }
  const ImportedProgram* p = program();
  const std::optional<ProgramSetup> s = setup();
  SceneKey k;
  k.material = inputs_.material;
  k.geometry = inputs_.geometry;
  k.reliefPreview = inputs_.reliefPreview;
  k.reliefReach = inputs_.reliefReach;
  k.toolpath = inputs_.toolpath;
  // A program the document holds has no shared owner: the key keeps its
  // address, which the document changes only by replacing the program.
  k.program = inputs_.importedProgram
                  ? inputs_.importedProgram
                  : std::shared_ptr<const ImportedProgram>(std::shared_ptr<const ImportedProgram>{}, p);
  k.setup = s;
  k.settings = inputs_.settings;
  k.dark = dark;
  k.markPending = inputs_.markPending;
  k.atlas = renderAtlas();
  key_ = std::move(k);
  // Done here as well as in `setInputs`, because the document can replace its program or setup
  // without new inputs arriving.
  updateSortedZLevels();

  std::shared_ptr<render::Scene> scene;
  // An imported program is drawn only together with its setup; with one of the two absent, the
  // design and toolpath from the inputs are drawn. The raw pointers below are borrowed from
  // `inputs_` for the length of this build.
  if (!p || !s) {
    render::SceneInputs in;
    in.layout = key_->atlas;
    in.geometry = inputs_.geometry.get();
    in.darkTheme = dark;
    in.material = inputs_.material;
    in.reliefPreview = inputs_.reliefPreview.get();
    in.reach = inputs_.reliefReach.get();
    in.settings = inputs_.settings;
    in.pendingChanges = inputs_.markPending;
    in.toolpath = inputs_.toolpath.get();
    in.viewMode = mode;
    in.outlines = outlinesFor(mode, dark);
    scene = render::SceneBuilder::build(in, backends_);
  } else {
    scene = render::buildImportedProgramScene(*p, *s, mode, dark, key_->atlas, backends_);
  }
  ++scenesBuilt_;
  scenes_[mode] = scene;
  if (mode == ViewMode::view3DRender) {
    // Marks the scene as not yet refreshed: `updateSimulationFrame` pushes nothing to it and
    // `isRenderSceneReady` says no until `firstRefresh` clears the mark.
    sceneAwaitingRefresh_ = scene;
    refreshFailedAt_.reset();
    // The listener is stored in the scene itself, so a shared pointer in its capture would be a
    // cycle that keeps the scene alive for good.
    std::weak_ptr<render::Scene> weak = scene;
    scene->frameRevision().addListener([this, weak] {
      auto live = weak.lock();
      if (disposed_ || !live) return;
      controllers_.simulation.reportGpuUploadTime(live->lastUploadMs());
      scheduleDetailPatch();
      redraw();
    });
    syncRenderDebugFlags(*scene);
    startFirstRefresh(scene);
  }
  return scene;
}

void DashboardViewportState::syncRenderDebugFlags(render::Scene& scene) const {
  scene.appearance = render::MaterialAppearance::forMaterial(controllers_.document.renderMaterialType());
  const PreviewController& p = controllers_.preview;
  scene.debugView = p.showRenderDiagnostics();
  scene.debugNormals = p.showRenderNormals();
  scene.debugHeightmap = p.showRenderHeightmap();
  scene.debugStepHeatmap = p.showRenderStepHeatmap();
  scene.debugDepthMap = p.showRenderDepthMap();
  scene.debugWireframe = p.showRenderWireframe();
  scene.debugDirtyTiles = p.showRenderDirtyTiles();
}

// Fills the list for the plain 3D view and leaves it empty in the other modes. The levels come
// from the imported program if it has a setup, else from the toolpath, where they run from the
// shallowest down.
void DashboardViewportState::updateSortedZLevels() {
  sortedZLevels_.clear();
  if (viewMode_ != ViewMode::view3D) return;
  const ImportedProgram* p = program();
  const std::optional<ProgramSetup> s = setup();
  if (p && s) {
    sortedZLevels_ = render::extractImportedZLevels(*p, s->stockOrigin);
    return;
  }
  if (!inputs_.toolpath) return;
  if (inputs_.settings.profileType == ProfileType::vCarve) {
    // A V-carve varies its depth all along, so ten even steps stand in for its levels. An
    // engraveDepth of 3 or of -3 gives 0 for i = 0, -1 for i = 3 and -3 for i = 9.
    const double d = std::fabs(inputs_.settings.engraveDepth);
    for (int i = 0; i <= 9; ++i) sortedZLevels_.push_back(-i * d / 9);
    return;
  }
  std::set<double> levels;
  double z = inputs_.material.safeZ;
  for (const Move& m : inputs_.toolpath->moves) {
    // A rapid counts at safe Z whatever its own z says. Rounding merges levels that differ by
    // noise, so -1.0001 and -0.9999 both become -1, and the reversed set puts the highest level
    // first.
    z = m.is_rapid() ? inputs_.material.safeZ : m.z;
    if (z < 0) levels.insert(render::roundToThousandth(z));
  }
  sortedZLevels_.assign(levels.rbegin(), levels.rend());
}

// ---- Build ----

std::shared_ptr<const ViewPath> DashboardViewportState::locatedCurve(const std::vector<Point2D>& points) {
  // While the locate revision, the geometry and the point count stay the same, the same shared
  // curve is handed out and nothing is copied. The count catches points that appear or vanish
  // without a new revision.
  const std::int64_t revision = controllers_.selection.locateRevision();
  if (revision == curveRevision_ && curveGeometry_ == inputs_.geometry && curve_->size() == points.size()) {
    return curve_;
  }
  curveRevision_ = revision;
  curveGeometry_ = inputs_.geometry;
  auto out = std::make_shared<ViewPath>();
  out->reserve(points.size());
  for (const Point2D& p : points) out->push_back({p.x, p.y});
  curve_ = std::move(out);
  return curve_;
}

// The world points are fetched again only when the chosen indices or the geometry change. Each
// index adds one entry, even if its path has no points, because `build()` takes the size of this
// list as the number of selected paths.
std::shared_ptr<const ViewPathList> DashboardViewportState::selectedPaths() {
  SelectionController& sel = controllers_.selection;
  std::vector<std::uint32_t> indices = sel.regionSelectedPathIndices();
  if (indices == selectedIndices_ && selectedGeometry_ == inputs_.geometry) return selectedPaths_;
  auto out = std::make_shared<ViewPathList>();
  out->reserve(indices.size());
  for (const std::uint32_t i : indices) {
    ViewPath path;
    for (const Point2D& p : sel.worldPointsForPath(i)) path.push_back({p.x, p.y});
    out->push_back(std::move(path));
  }
  selectedIndices_ = std::move(indices);
  selectedGeometry_ = inputs_.geometry;
  selectedPaths_ = std::move(out);
  return selectedPaths_;
}

ViewportBuild DashboardViewportState::build(bool dark) {
  ViewportBuild b;
  // Comes first because it may change `viewMode_`, on which the scene, the tool position and most
  // of the flags below depend.
  syncViewMode();
  SelectionController& sel = controllers_.selection;
  std::vector<Point2D> located;
  if (sel.locatedCurveIndex()) located = sel.worldPointsForPath(*sel.locatedCurveIndex());
  syncLocatedCurve(located);

  const ImportedProgram* p = program();
  const std::optional<ProgramSetup> s = setup();
  b.scene = getOrBuildScene(viewMode_, dark);
  b.viewMode = viewMode_;

  const FrameData* frame = nullptr;
  // Declared outside the branch because `frame` points into it and is still read when the tool
  // state is resolved. The rendered view takes the scene's own frame instead, so the tool is
  // placed to match the stock on screen rather than a newer update not yet uploaded.
  std::shared_ptr<const SimulationUpdate> update;
  if (viewMode_ == ViewMode::view3DRender) {
    frame = b.scene->currentFrame().get();
  } else {
    update = controllers_.simulation.currentUpdate();
    if (update) frame = &update->frame;
  }
  b.tool = ViewportToolState::resolve(frame, p, s ? &*s : nullptr, inputs_.material, moves(), inputs_.settings,
                                      inputs_.simulationProgress);

  const PreviewController& preview = controllers_.preview;
  // Designs get the diagnostic and note layers, imported programs get the selected line's
  // highlight. The line number is capped before the cast, as 4294967296 would otherwise wrap to 0.
  // With nothing to show the list is empty, not null.
  if (!p || !s) {
    b.overlayLayers = withNoteLayer(getDiagnosticLayers(dark), dark);
  } else if (viewMode_ != ViewMode::view3DRender && preview.selectedGcodeLine() && *preview.selectedGcodeLine() > 0) {
    auto layers = std::make_shared<render::LayerList>();
    layers->push_back(render::importedLineHighlight(
        *p, s->stockOrigin,
        static_cast<std::uint32_t>(std::min<std::int64_t>(*preview.selectedGcodeLine(), UINT32_MAX))));
    b.overlayLayers = std::move(layers);
  } else {
    b.overlayLayers = std::make_shared<const render::LayerList>();
  }

  b.selectionActive = sel.regionSelectionActive();
  b.viewRegionSelection = b.selectionActive && viewMode_ == ViewMode::view2D;
  if (sel.regionStart()) b.regionStart = render::Vec2{sel.regionStart()->x, sel.regionStart()->y};
  if (sel.regionEnd()) b.regionEnd = render::Vec2{sel.regionEnd()->x, sel.regionEnd()->y};
  b.regionSelectedPaths = selectedPaths();
  b.selectedPathCount = b.regionSelectedPaths->size();

  b.frameState.moveIndex = b.tool.moveIndex;
  b.frameState.toolX = b.tool.overrideX;
  b.frameState.toolY = b.tool.overrideY;
  b.frameState.toolZ = b.tool.overrideZ;

  auto curve = locatedCurve(located);
  b.highlightedCurve = viewMode_ == ViewMode::view2D ? curve : std::make_shared<const ViewPath>();

  const bool hasMoves = !moves().empty();
  b.overlaysHidden = overlaysHidden_;
  b.followTool = followTool_;
  b.preparingRender = preparingRender_;
  if (const std::optional<double> jump = controllers_.simulation.jumpProgress()) {
    // Held at 0.99 so that a jump still running does not claim to be complete: 0.427 shows as 42
    // and 1.0 as 99.
    b.jumpPercent = static_cast<int>(std::clamp(*jump, 0.0, 0.99) * 100);
  }
  b.drawingDesign = viewMode_ != ViewMode::view3DRender && (!p || !s) && drawingDesign();
  b.showRenderSettings = viewMode_ == ViewMode::view3DRender && showRenderSettings_;
  b.showReliefBadge =
      (inputs_.reliefPreview && viewMode_ == ViewMode::view2D) || (viewMode_ == ViewMode::view3D && !hasMoves);
  b.showUndoChip = !b.selectionActive && controllers_.document.replacedGeometry();
  b.showLegend = viewMode_ != ViewMode::view3DRender && !b.selectionActive;
  b.showDiagnosticsPanel = viewMode_ != ViewMode::view3DRender && !preview.disableDiagnostics() && !b.selectionActive;
  b.showEmptyHint = viewMode_ == ViewMode::view3DRender && !preparingRender_ && !hasMoves && !p &&
                    (inputs_.geometry || inputs_.reliefPreview);
  // A feed cuts something, but a rapid straight up or down (the lift to safe
  // Z that opens most programs) leaves nothing to see in any view.
  if (p && std::none_of(p->motions.begin(), p->motions.end(), [](const ProgramMotion& m) {
        return m.kind == ProgramMotionKind::feed ||
               (m.kind == ProgramMotionKind::rapid && std::hypot(m.to.x - m.from.x, m.to.y - m.from.y) > 1e-6);
      })) {
    // Replaces the value worked out above, and unlike it applies in every view mode: a program
    // that shows nothing explains itself in 2D as well, provided there is a text for it.
    b.programStop = programStopText(*p);
    b.showEmptyHint = b.programStop.has_value() && !preparingRender_;
  }
  b.showRegionBar = b.selectionActive && b.regionStart && b.regionEnd;
  b.renderUnavailable = p && !controllers_.simulation.hasSession();
  b.canToggleRegionSelection = inputs_.geometry != nullptr;
  if (viewMode_ == ViewMode::view3DRender) b.diagnostics = buildDiagnostics();
  b.sortedZLevels = sortedZLevels_;
  return b;
}

// ---- View modes ----

bool DashboardViewportState::isRenderSceneReady() const {
  // Ready means that the next build can show the rendered view with no wait: shaders made and
  // drawn once, a scene that fits the inputs in either theme, its first refresh done and, with a
  // session, a frame to show. Without a readiness object the answer is no, and the switch takes
  // the slow path.
  const auto scene = cachedScene(ViewMode::view3DRender);
  const bool matches = scene && keyMatches(false, false);
  if (!readiness_ || !readiness_->programsReady() || !readiness_->firstShaderDrawDone() || !matches ||
      sceneAwaitingRefresh_) {
    return false;
  }
  if (!controllers_.simulation.hasSession()) return true;
  return controllers_.simulation.currentUpdate() != nullptr;
}

// Runs inside `build()`, so it must not emit. A switch that needs no waiting is made in place with
// silent camera calls; one that does is put off a turn, as `switchToViewMode` emits `changed()`.
// While the render is being prepared the current mode stays, whatever the controller says.
void DashboardViewportState::syncViewMode() {
  const ViewMode target = controllers_.preview.viewMode();
  if (target == viewMode_ || preparingRender_) return;
  if (target == ViewMode::view3DRender && !isRenderSceneReady()) {
    if (switchScheduled_) return;
    switchScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      switchScheduled_ = false;
      if (disposed_) return;
      // Read again because the user may have picked another mode since the turn was queued. If the
      // controller is back at the mode on screen, nothing is switched.
      const ViewMode now = controllers_.preview.viewMode();
      if (now != viewMode_) switchToViewMode(now);
    });
    return;
  }
  if (!isThreeD(target)) {
    camera_.resetOrientation(false);
  } else if (!isThreeD(viewMode_)) {
    fitStockAngled(false);
  }
  viewMode_ = target;
  sortedZLevels_.clear();
  showRenderSettings_ = false;
  updateSortedZLevels();
}

void DashboardViewportState::endSlowPath(bool superseded, const std::optional<std::string>& failure) {
  // Cleared before `changed()` goes out, because `syncViewMode` does nothing while it is set.
  // After a superseded switch, the build that follows can then take up the mode the user chose
  // instead.
  preparingRender_ = false;
  if (failure) {
    // The previous mode stays; putting the preview controller back keeps the
    // next build from starting the same switch again.
    std::fprintf(stderr, "Failed to prepare the render view: %s\n", failure->c_str());
    controllers_.preview.setViewMode(viewMode_);
  }
  (void)superseded;
  emit changed();
}

QCoro::Task<> DashboardViewportState::switchToViewMode(ViewMode mode) {
  QPointer<DashboardViewportState> self(this);
  // Watched across the waits below, which a closing window may outlast.
  QPointer<PreviewController> preview = &controllers_.preview;
  const ViewMode before = preview->viewMode();
  if (mode == viewMode_ && mode == before) co_return;

  if (viewMode_ != ViewMode::view3DRender && mode == ViewMode::view3DRender && !isRenderSceneReady()) {
    // Compares with the mode the controller had at the start, so any later choice ends the
    // preparation. A controller that has been destroyed counts the same way.
    auto superseded = [&] { return !preview || preview->viewMode() != before; };
    preparingRender_ = true;
    // The signal and the turn after it let the preparing card be built before the heavier steps
    // begin.
    emit changed();
    co_await nextTurn();
    // The coroutine frame can outlive this object, so `self` is tested after each wait before a
    // member is read; `disposed_` is itself a member and comes second.
    if (!self || disposed_) co_return;
    if (superseded()) co_return endSlowPath(true, std::nullopt);

    if (readiness_) {
      const Status prepared = co_await readiness_->prepareForRender();
      if (!self || disposed_) co_return;
      if (!prepared) co_return endSlowPath(false, prepared.error());
    }
    if (superseded()) co_return endSlowPath(true, std::nullopt);

    // Done while the old mode is still on screen, so a failure leaves the user where they were.
    const EngineStatus refreshed = co_await controllers_.simulation.refreshSimulationFrame();
    if (!self || disposed_) co_return;
    if (!refreshed.ok()) co_return endSlowPath(false, refreshed.text());
    if (superseded()) co_return endSlowPath(true, std::nullopt);

    // Only a switch from the flat view refits; coming from the plain 3D view, the angle the user
    // chose is kept.
    if (!isThreeD(viewMode_)) fitStockAngled(true);
    const bool awaitFirstDraw = readiness_ && !readiness_->firstShaderDrawDone();
    std::optional<QCoro::Task<void>> firstDraw;
    // The wait is set up before the mode changes, since the draw it listens for may be set off by
    // the `changed()` below and would be missed afterwards.
    if (awaitFirstDraw) firstDraw.emplace(readiness_->nextShaderDraw());
    // `preparingRender_` is still set here, so a build started by `changed()` does not let
    // `syncViewMode` undo this before the controller has been given the new mode.
    viewMode_ = ViewMode::view3DRender;
    sortedZLevels_.clear();
    showRenderSettings_ = false;
    emit changed();
    if (preview) preview->setViewMode(ViewMode::view3DRender);

    if (firstDraw) {
      // A viewport that is not being painted, for instance a hidden one, may not draw at all; the
      // cap keeps the switch from waiting on it forever.
      co_await waitAtMost(std::move(*firstDraw), firstDrawCapMs_);
      if (!self || disposed_) co_return;
    }
    co_await nextTurn();
    if (!self || disposed_) co_return;
    if (readiness_) {
      co_await readiness_->waitForRasterIdle();
      if (!self || disposed_) co_return;
    }
    preparingRender_ = false;
    emit changed();
    controllers_.firstRunGuide.selectedRender();
    co_return;
  }

  // The camera steps compare with the mode being left, so they must come before `viewMode_` is
  // assigned.
  if (!isThreeD(mode)) {
    camera_.resetOrientation();
  } else if (!isThreeD(viewMode_)) {
    fitStockAngled(true);
  }
  viewMode_ = mode;
  sortedZLevels_.clear();
  showRenderSettings_ = false;
  emit changed();
  updateSortedZLevels();
  if (preview) preview->setViewMode(mode);
  if (mode == ViewMode::view3D) controllers_.firstRunGuide.selected3d();
  if (mode == ViewMode::view3DRender) controllers_.firstRunGuide.selectedRender();
}

// ---- Frames and detail patches ----

void DashboardViewportState::updateSimulationFrame() {
  ViewportSimulation* sim = &controllers_.simulation;
  const auto scene = cachedScene(ViewMode::view3DRender);
  if (!sim->hasSession() || !scene) return;
  if (scene == sceneAwaitingRefresh_) {
    // A first refresh that failed is tried once more when a newer frame
    // arrives, never in a loop of its own.
    if (refreshFailedAt_ && !refreshInFlight_ && sim->currentUpdate() != *refreshFailedAt_) {
      refreshFailedAt_.reset();
      startFirstRefresh(scene);
    }
    return;
  }
  const auto update = sim->currentUpdate();
  if (!update) {
    // The task is not awaited. Once it has produced an update, a later call of this method finds
    // it and pushes it.
    sim->ensureSimFrame();
    return;
  }
  // Each update is pushed once, by identity. `firstRefresh` and a failed upload clear the memory
  // to have the current one pushed again.
  if (update == lastPushedUpdate_) return;
  lastPushedUpdate_ = update;
  render::FrameUpload upload = scene->updateFrame(update->frame);
  if (upload != frameUpload_) {
    frameUpload_ = upload;
    watchUpload(upload, scene);
  }
}

QCoro::Task<> DashboardViewportState::watchUpload(render::FrameUpload upload, std::weak_ptr<render::Scene> scene) {
  QPointer<DashboardViewportState> self(this);
  const Status outcome = co_await render::awaitUpload(upload);
  if (outcome.ok() || !self) co_return;
  // Forgetting the update lets the next `updateSimulationFrame` push it again. That is done only
  // while the failed scene is still the cached one, since a newer scene has pushes of its own to
  // keep track of.
  if (!disposed_ && cachedScene(ViewMode::view3DRender) == scene.lock()) lastPushedUpdate_.reset();
  std::fprintf(stderr, "Failed to upload simulation frame: %s\n", outcome.error().c_str());
}

// Put off a turn because the scene is being made inside `build()`. The weak pointer lets a scene
// that is replaced in the meantime go.
void DashboardViewportState::startFirstRefresh(const std::shared_ptr<render::Scene>& scene) {
  std::weak_ptr<render::Scene> weak = scene;
  QTimer::singleShot(0, this, [this, weak] { firstRefresh(weak); });
}

QCoro::Task<> DashboardViewportState::firstRefresh(std::weak_ptr<render::Scene> weak) {
  QPointer<DashboardViewportState> self(this);
  const auto scene = weak.lock();
  if (disposed_ || !scene || cachedScene(ViewMode::view3DRender) != scene) co_return;
  refreshInFlight_ = true;
  const EngineStatus refreshed = co_await controllers_.simulation.refreshSimulationFrame();
  if (!self) co_return;
  // Cleared even if the scene was replaced during the wait; left set, it would block the retry in
  // `updateSimulationFrame` for the new scene.
  refreshInFlight_ = false;
  if (disposed_ || cachedScene(ViewMode::view3DRender) != scene) co_return;
  if (!refreshed.ok()) {
    std::fprintf(stderr, "Failed to refresh simulation scene: %s\n", refreshed.text().c_str());
    // Keeps the update that was current at the failure, which may be null; a set but null value is
    // not the same as no failure. The retry waits for a different update, so a steady failure does
    // not repeat itself.
    refreshFailedAt_ = controllers_.simulation.currentUpdate();
    co_return;
  }
  // The mark has to go first, as `updateSimulationFrame` returns early for a waiting scene.
  // Clearing the last pushed update then makes it push the current one.
  sceneAwaitingRefresh_.reset();
  lastPushedUpdate_.reset();
  updateSimulationFrame();
  redraw();
}

void DashboardViewportState::onCameraChanged() {
  scheduleDetailPatch();
  redraw();
}

void DashboardViewportState::scheduleDetailPatch() {
  if (disposed_ || viewMode_ != ViewMode::view3DRender) return;
  detailPatchTimer_.start();
}

bool DashboardViewportState::sceneCaughtUp(const render::Scene& scene) const {
  // The scene keeps a merged copy of the frames it uploaded, so "caught up"
  // is: the last frame handed over is the controller's current one and its
  // upload has finished without error.
  return scene.currentFrame() && lastPushedUpdate_ && lastPushedUpdate_ == controllers_.simulation.currentUpdate() &&
         frameUpload_ && frameUpload_->isFinished() && frameUpload_->outcome().ok() && !scene.hasPendingFrame();
}

QCoro::Task<> DashboardViewportState::requestDetailPatch() {
  // One request runs at a time. Those that come meanwhile fold into a single flag, and when the
  // first ends the timer starts again, so the follow-up is planned from the camera as it is by
  // then.
  if (detailPatchInFlight_) {
    detailPatchRequeued_ = true;
    co_return;
  }
  QPointer<DashboardViewportState> self(this);
  ViewportSimulation* sim = &controllers_.simulation;
  const auto scene = cachedScene(ViewMode::view3DRender);
  // A patch is rendered only for a still simulation whose frame the scene has already uploaded;
  // otherwise the fine heights could disagree with the coarse stock around them. A finished upload
  // schedules another try through the scene's frame listener.
  if (disposed_ || viewMode_ != ViewMode::view3DRender || !scene || sim->isPlaying() || !sceneCaughtUp(*scene)) {
    co_return;
  }
  const render::StockAtlasLayout atlas = renderAtlas();
  render::DetailPlanInput in;
  in.rotation = camera_.rotationMatrix();
  in.targetX = camera_.targetX();
  in.targetY = camera_.targetY();
  in.targetZ = camera_.targetZ();
  in.zoom = std::clamp(camera_.zoom(), render::Camera::kMinZoom, render::Camera::kMaxZoom);
  in.viewportWidth = camera_.viewportWidth();
  in.viewportHeight = camera_.viewportHeight();
  in.devicePixelRatio = devicePixelRatio_;
  in.stockWidth = scene->maxX();
  in.stockHeight = scene->maxY();
  in.stockThickness = scene->thickness();
  const double across = double(atlas.tilesAcross) * atlas.tileResolution;
  const double down = double(atlas.tilesDown) * atlas.tileResolution;
  // The size of one atlas texel on the stock, taken from the coarser axis. A stock of 300 by 200
  // on 1024 by 512 texels gives 0.293 and 0.391, so 0.391 is used. An axis without tiles counts as
  // 0 instead of dividing by zero.
  in.baseTexel = std::max(across > 0 ? in.stockWidth / across : 0.0, down > 0 ? in.stockHeight / down : 0.0);
  const std::optional<render::DetailRegion> region = render::DetailPatchPlanner::plan(in);
  if (!region) co_return;
  if (const auto have = scene->detailRegion(); have && have->covers(*region)) co_return;

  detailPatchInFlight_ = true;
  ++detailRequests_;
  // Taken before the wait and handed over with the heights, so the scene knows which frame they
  // were rendered for.
  const std::shared_ptr<const FrameData> frame = scene->currentFrame();
  auto patch = co_await sim->renderDetail(*region);
  if (!self) co_return;
  if (!patch.ok()) {
    std::fprintf(stderr, "Failed to render simulation detail patch: %s\n", patch.text().c_str());
  } else if (patch.value() && !disposed_ && cachedScene(ViewMode::view3DRender) == scene) {
    co_await scene->applyDetailPatch(*region, std::move(patch.value()->heights), frame);
    if (!self) co_return;
  }
  detailPatchInFlight_ = false;
  if (detailPatchRequeued_) {
    detailPatchRequeued_ = false;
    scheduleDetailPatch();
  }
}

// ---- Taps, zoom, selection ----

bool DashboardViewportState::handleTapWorld(const Point2D& point) {
  const bool used = inputs_.onCanvasTap ? inputs_.onCanvasTap(point) : false;
  const GenerationController& gen = controllers_.generation;
  const GeometryDiagnostics* diagnostics =
      gen.result() && gen.result()->diagnostics ? gen.result()->diagnostics.get() : nullptr;
  PreviewController& preview = controllers_.preview;
  if (inputs_.settings.profileType != ProfileType::vCarve || !diagnostics) return used;
  std::int64_t found = -1;
  // Nodes must lie closer than 5 to the tap, and the nearest wins: with nodes at 4.2 and 3 the
  // second is taken, while one at 6 leaves `found` at -1, which clears the selection.
  double best = 5;
  for (std::size_t i = 0; i < diagnostics->nodes.size(); ++i) {
    const Point2D& n = diagnostics->nodes[i].position;
    const double d = std::hypot(n.x - point.x, n.y - point.y);
    if (d < best) {
      best = d;
      found = static_cast<std::int64_t>(i);
    }
  }
  // Worked out before the selection changes, because a tap that merely clears a selected node also
  // counts as used.
  const bool answer = used || found >= 0 || preview.selectedNodeIndex() >= 0;
  if (preview.selectedNodeIndex() != found) preview.setSelectedNodeIndex(found);
  return answer;
}

void DashboardViewportState::syncLocatedCurve(const std::vector<Point2D>& points) {
  const SelectionController& sel = controllers_.selection;
  if (sel.locateRevision() == seenLocateRevision_) return;
  // Stored before the empty check, so each locate request is acted on once and later builds leave
  // the camera alone.
  seenLocateRevision_ = sel.locateRevision();
  if (points.empty()) return;
  const std::optional<std::int64_t> index = sel.locatedCurveIndex();
  double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (const Point2D& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  QTimer::singleShot(0, this, [this, index, minX, minY, maxX, maxY] {
    if (disposed_ || controllers_.selection.locatedCurveIndex() != index) return;
    if (!finite(minX) || !finite(minY) || !finite(maxX) || !finite(maxY)) return;
    // Following ends first, as a view that keeps to the tool would not stay on the curve. The
    // margin of 2 on each side turns 10 to 30 into 8 to 32 and gives a perfectly straight curve a
    // box with some height.
    followTool_ = false;
    emit changed();
    camera_.fitBounds(minX - 2, minY - 2, maxX + 2, maxY + 2, true, 48);
  });
}

void DashboardViewportState::toggleRegionSelection() {
  SelectionController& sel = controllers_.selection;
  const bool active = sel.regionSelectionActive();
  // The coordinator is held weakly and may be gone. Entering and cancelling then fall back to the
  // selection controller, whereas using, undoing and generating do nothing without it.
  if (auto coordinator = controllers_.coordinator.lock()) {
    if (active) {
      coordinator->cancelRegionSelection();
    } else {
      coordinator->enterRegionSelectionMode();
    }
    return;
  }
  if (active) {
    sel.clearRegionSelection();
  } else {
    sel.enterRegionSelectionMode();
  }
}

void DashboardViewportState::cancelRegionSelection() {
  if (auto coordinator = controllers_.coordinator.lock()) {
    coordinator->cancelRegionSelection();
  } else {
    controllers_.selection.clearRegionSelection();
  }
}

void DashboardViewportState::useRegionSelection() {
  if (auto coordinator = controllers_.coordinator.lock()) coordinator->useRegionSelectionAsMainSvg();
}

void DashboardViewportState::undoRegionReplacement() {
  if (auto coordinator = controllers_.coordinator.lock()) coordinator->undoRegionReplacement();
}

void DashboardViewportState::generate() {
  if (auto coordinator = controllers_.coordinator.lock()) coordinator->generateToolpathAndGCode();
}

void DashboardViewportState::handleZoom(double factor) {
  if (!finite(factor) || factor <= 0) return;
  // Small steps add up until one passes the threshold: two of 1.05 make 1.1025 and hide the
  // overlays, and shrinking to 1/1.1, about 0.909, brings them back. A zero or non-finite factor
  // would spoil the product for good, hence the guard above.
  zoomSinceToggle_ *= factor;
  if (zoomSinceToggle_ >= 1.1) {
    setOverlaysHidden(true);
  } else if (zoomSinceToggle_ <= 1 / 1.1) {
    setOverlaysHidden(false);
  }
}

void DashboardViewportState::setOverlaysHidden(bool hidden) {
  // Reset even when the overlays already are as asked. Zooming far in therefore does not pile up a
  // large product, and a modest zoom out is enough to show them again.
  zoomSinceToggle_ = 1;
  if (hidden == overlaysHidden_) return;
  overlaysHidden_ = hidden;
  emit changed();
}

void DashboardViewportState::setFollowTool(bool on) {
  if (on == followTool_) return;
  followTool_ = on;
  emit changed();
}

void DashboardViewportState::cameraInteraction() {
  if (followTool_) setFollowTool(false);
}

void DashboardViewportState::setShowRenderSettings(bool open) {
  if (open == showRenderSettings_) return;
  showRenderSettings_ = open;
  emit changed();
}

std::shared_ptr<const render::LayerList> DashboardViewportState::withNoteLayer(
    std::shared_ptr<const render::LayerList> below, bool dark) {
  const std::optional<GenerationResult>& result = controllers_.generation.result();
  // Only over the toolpath the notes are about, and not over the rendered
  // stock, which shows the cut itself.
  const bool shown = viewMode_ != ViewMode::view3DRender && result && !result->notes.empty() && result->toolpath &&
                     result->toolpath == inputs_.toolpath;
  if (!shown) {
    // Forgetting the highlighted note as well means it is brought into view again once the notes
    // return.
    noteKey_.reset();
    noteLayers_.reset();
    seenHighlightedNote_.reset();
    return below;
  }
  NoteKey key{below,
              result->notes,
              inputs_.settings.originCenter,
              inputs_.settings.material.width,
              inputs_.settings.material.height,
              controllers_.preview.highlightedNote(),
              dark};
  // Guards against an index left over from a longer list: with three notes, index 3 counts as no
  // highlight.
  if (key.highlighted && *key.highlighted >= key.notes.size()) key.highlighted.reset();
  if (key.highlighted != seenHighlightedNote_) {
    seenHighlightedNote_ = key.highlighted;
    if (key.highlighted) bringNoteIntoView(*key.highlighted);
  }
  // The key holds the list below by pointer. This works because `getDiagnosticLayers` returns the
  // same object until something in it changes.
  if (noteKey_ && *noteKey_ == key) return noteLayers_;
  // The list is copied before the note layer is added, because the diagnostic cache goes on
  // handing out the original.
  auto layers = std::make_shared<render::LayerList>(*below);
  layers->push_back(std::make_shared<render::NoteLayer>(render::NoteLayer::stockBoxes(key.notes, inputs_.settings),
                                                        key.highlighted, dark));
  noteKey_ = std::move(key);
  noteLayers_ = std::move(layers);
  return noteLayers_;
}

void DashboardViewportState::bringNoteIntoView(std::size_t index) {
  // A note pointed at whose place is off the screen comes into view at the
  // same zoom: the user keeps the scale they chose, and sees where it lies.
  QTimer::singleShot(0, this, [this, index] {
    // The mode or the highlight may have changed since the turn was queued, and the result may
    // have been replaced, so the index is checked again before use.
    if (disposed_ || viewMode_ != ViewMode::view2D || seenHighlightedNote_ != index) return;
    const std::optional<GenerationResult>& result = controllers_.generation.result();
    if (!result || index >= result->notes.size()) return;
    const std::optional<render::Rect> box =
        render::NoteLayer::stockBoxes({result->notes[index]}, inputs_.settings).front();
    const double w = camera_.viewportWidth(), h = camera_.viewportHeight();
    if (!box || w <= 0 || h <= 0) return;
    const render::Vec2 a = camera_.worldToScreen({box->minX, box->minY});
    const render::Vec2 c = camera_.worldToScreen({box->maxX, box->maxY});
    const double margin = render::NoteLayer::kMinSidePx;
    // The minimum and maximum are taken on screen, so the test holds whichever way an axis runs.
    // The whole box must be inside the margin; one larger than the viewport never is and gets
    // centred.
    const bool inView = std::min(a.x, c.x) >= margin && std::max(a.x, c.x) <= w - margin &&
                        std::min(a.y, c.y) >= margin && std::max(a.y, c.y) <= h - margin;
    if (inView) return;
    const render::Vec2 centre = camera_.worldToScreen({(box->minX + box->maxX) / 2, (box->minY + box->maxY) / 2});
    if (!finite(centre.x) || !finite(centre.y)) return;
    if (followTool_) {
      followTool_ = false;
      emit changed();
    }
    // Moves the note's centre to the middle of the view: in a view 800 wide, a centre at x = 1000
    // gives a shift of -600.
    camera_.pan(w / 2 - centre.x, h / 2 - centre.y);
  });
}

std::shared_ptr<const render::LayerList> DashboardViewportState::getDiagnosticLayers(bool dark) {
  const PreviewController& p = controllers_.preview;
  const GenerationController& gen = controllers_.generation;
  DiagnosticKey key;
  key.diagnostics = gen.result() ? gen.result()->diagnostics : nullptr;
  // In the order of the switch list.
  const bool values[8] = {p.showCleanGeometry(), p.showRegions(),       p.showMedialAxis(),    p.showHeatmap(),
                          p.showTraversal(),     p.showBoundingBoxes(), p.showTriangulation(), p.showOffsetLoops()};
  std::copy(std::begin(values), std::end(values), key.switches);
  key.traversalStep = p.traversalStepIndex();
  key.selectedNode = p.selectedNodeIndex();
  key.dark = dark;
  // Returning the same object while nothing changed also keeps the note layer's cache valid.
  // Without diagnostics an empty list is cached in the same way.
  if (diagnosticKey_ && *diagnosticKey_ == key) return diagnosticLayers_;
  diagnosticKey_ = key;
  auto layers = std::make_shared<render::LayerList>();
  if (key.diagnostics) {
    render::DiagnosticSwitches sw;
    sw.showCleanGeometry = key.switches[0];
    sw.showRegions = key.switches[1];
    sw.showSkeleton = key.switches[2];
    sw.showHeatmap = key.switches[3];
    sw.showTraversal = key.switches[4];
    sw.showBoundingBoxes = key.switches[5];
    sw.showTriangulation = key.switches[6];
    sw.showOffsetLoops = key.switches[7];
    layers->push_back(
        std::make_shared<render::DiagnosticLayer>(*key.diagnostics, sw, key.traversalStep, key.selectedNode, dark));
  }
  diagnosticLayers_ = std::move(layers);
  return diagnosticLayers_;
}

std::optional<ViewportRenderDiagnostics> DashboardViewportState::buildDiagnostics() const {
  const ViewportSimulation& sim = controllers_.simulation;
  const auto update = sim.currentUpdate();
  // Until the simulation has an update there is nothing to measure, and the build then carries no
  // diagnostics. The upload times come from the controller, to which the scene's frame listener
  // reports them.
  if (!update) return std::nullopt;
  ViewportRenderDiagnostics d;
  d.replayCpuAvgMs = update->stats.stepTime.mean;
  d.replayCpuMaxMs = update->stats.stepTime.max;
  d.restoreCpuAvgMs = update->stats.restoreTime.mean;
  d.restoreCpuMaxMs = update->stats.restoreTime.max;
  d.gpuUploadAvgMs = sim.avgGpuUploadTimeMs();
  d.gpuUploadMaxMs = sim.maxGpuUploadTimeMs();
  d.budgetUsed = sim.frameBudgetUsed();
  d.dirtyRegionsAvg = update->stats.tilesPerFrame.mean;
  d.volumeRemoved = update->frame.removedVolume;
  d.maxCutDepth = update->frame.maxCutDepth;
  return d;
}

}  // namespace carvolane::app

// moc output of the file-local Latch
#include "dashboard_viewport_state.moc"
