/*
 * Connects the dashboard's state holders: it runs generation, design import, program import and
 * project restore as coroutines, and reacts when the document, the preview or the simulation
 * changes. The long operations take a token and compare it again after their waits, so one that
 * was overtaken ends without publishing. Generation, SVG import and project restore gather their
 * results in locals and commit them inside a batch, which keeps listeners from seeing half a
 * change. The coroutines hold a shared pointer to the coordinator, so an instance has to come from
 * create, which also connects the reactions.
 */
#include "controllers/dashboard_coordinator.hpp"

#include <QFile>

#include <QObject>

#include <algorithm>
#include <cmath>

#include "controllers/pipeline_backend.hpp"
#include "domain/projects/project_mapper.hpp"
#include "ground/bindings/engine_calls.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/bindings/reply_memory.hpp"
#include "ground/utils/svg_serializer.hpp"
#include "services/funnel_analytics.hpp"
#include "services/gcode_import.hpp"

namespace carvolane::app {

namespace {

constexpr const char* kGenerationTitle = "G-Code Generation Engine";
constexpr const char* kSvgTitle = "SVG Vector Processing";
constexpr const char* kDxfTitle = "DXF Vector Processing";

// The entries stand at the indices that runGeneration passes to setStepIndex, 0 to 4, so adding or
// moving a step means changing those calls too.
std::vector<std::string> generationSteps(const GeneratorSettings& settings) {
  return {"Compiling vector contours...", operationStepText(settings),
          "Optimizing transit path ordering (2-opt TSP)...", "Formatting G-code program syntax...",
          "Preparing simulation session..."};
}

// Wants a finite size above zero, finite points throughout and at least one path with two or more
// points. A single NaN coordinate rejects the whole drawing, while a path of one point is
// tolerated beside a longer one.
bool usableStudioGeometry(const SvgGeometry& g) {
  if (!std::isfinite(g.width) || !std::isfinite(g.height) || !(g.width > 0) || !(g.height > 0)) return false;
  bool anyPath = false;
  for (const SvgPath& path : g.paths) {
    for (const Point2D& p : path.points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    anyPath = anyPath || path.points.size() >= 2;
  }
  return anyPath;
}

}  // namespace

// Each case returns by itself, so the break after the inner switch and the last return are reached
// only by a value that no case names. The pocket strategy matters for ProfileType::pocket alone;
// the other pocket kinds have a text of their own.
std::string operationStepText(const GeneratorSettings& settings) {
  switch (settings.profileType) {
    case ProfileType::onPath: return "Calculating profile on path...";
    case ProfileType::outside: return "Offsetting profile outward...";
    case ProfileType::inside: return "Offsetting profile inward...";
    case ProfileType::pocket:
      switch (settings.pocketStrategy) {
        case PocketStrategy::concentric: return "Calculating concentric pocket offsets...";
        case PocketStrategy::spiral: return "Connecting continuous spiral paths...";
        case PocketStrategy::raster: return "Clipping raster clearing sweeps...";
        case PocketStrategy::trochoidal:
        case PocketStrategy::adaptive: return "Generating adaptive clearing paths...";
        case PocketStrategy::morph: return "Generating morphing spiral paths...";
      }
      break;
    case ProfileType::vCarve: return "Calculating variable 3D centerline depths...";
    case ProfileType::inlayPocket: return "Clearing matched inlay pocket...";
    case ProfileType::inlayPlug: return "Fitting and mirroring inlay plug...";
    case ProfileType::prismCarve: return "Calculating raised prism bevel vectors...";
    case ProfileType::trochoidalPocket: return "Generating spiral trochoidal loops...";
  }
  return "Calculating profile on path...";
}

// ---- Creation and lifetime ----

std::shared_ptr<DashboardCoordinator> DashboardCoordinator::create(std::shared_ptr<PipelineBackend> backend,
                                                                   std::shared_ptr<machine::MachineClock> clock,
                                                                   std::shared_ptr<const EngineCamBackend> engine) {
  if (!engine) engine = std::make_shared<EngineCamBackend>();
  // shared_from_this and weak_from_this work only once a shared_ptr owns the object, so ownership
  // is settled before subscribe connects handlers that can start coroutines.
  std::shared_ptr<DashboardCoordinator> coordinator(
      new DashboardCoordinator(std::move(backend), std::move(clock), std::move(engine)));
  coordinator->subscribe();
  return coordinator;
}

// selection_ is built on *document_, and simulation_ on the members backend_ and clock_, since the
// parameters have been moved from by then. The class has to declare those members ahead of the
// ones built from them, because declaration order decides the order of initialization.
DashboardCoordinator::DashboardCoordinator(std::shared_ptr<PipelineBackend> backend,
                                           std::shared_ptr<machine::MachineClock> clock,
                                           std::shared_ptr<const EngineCamBackend> engine)
    : backend_(std::move(backend)),
      engine_(std::move(engine)),
      clock_(std::move(clock)),
      document_(std::make_unique<DocumentController>()),
      selection_(std::make_unique<SelectionController>(*document_)),
      generation_(std::make_unique<GenerationController>()),
      simulation_(std::make_unique<SimulationController>(backend_, clock_)),
      preview_(std::make_unique<PreviewController>()),
      activity_(std::make_unique<DashboardActivityController>()),
      firstRunGuide_(std::make_unique<FirstRunGuideController>()) {}

DashboardCoordinator::~DashboardCoordinator() {
  if (!isDisposed_) dispose();
}

// The lambdas capture a bare this and the connections name no context object, so Qt does not tie
// them to the coordinator's lifetime. The connections are therefore kept and cut one by one in
// dispose.
void DashboardCoordinator::subscribe() {
  subscriptions_.push_back(
      QObject::connect(preview_.get(), &PreviewController::changed, [this] { onPreviewChanged(); }));
  subscriptions_.push_back(
      QObject::connect(document_.get(), &BatchedChangeNotifier::changed, [this] { onDocumentChanged(); }));
  subscriptions_.push_back(
      QObject::connect(simulation_.get(), &BatchedChangeNotifier::changed, [this] { onSimulationChanged(); }));
}

// Ends all activity, and a second call does nothing. The flag is set first, so a coroutine that
// resumes later and a handler that still fires both find it. Raising importToken_ overtakes an
// import in flight, and dropping the timer calls off a waiting relief preview. The connections are
// cut before the holders are disposed, so no reaction runs while they shut down.
void DashboardCoordinator::dispose() {
  if (isDisposed_) return;
  isDisposed_ = true;
  stopRunCalls();
  ++importToken_;
  reliefPreviewTimer_.reset();
  for (const QMetaObject::Connection& c : subscriptions_) QObject::disconnect(c);
  subscriptions_.clear();
  document_->dispose();
  selection_->dispose();
  generation_->dispose();
  simulation_->dispose();
  activity_->dispose();
}

// Loads the sample design at most once, and not at all if the user has already begun an import. A
// sample file that cannot be opened ends the attempt quietly and is not tried again. importSvg
// sets userImportStarted_ itself, so that flag is tested before the call, and afterwards the
// returned status tells whether a later import took over.
QCoro::Task<> DashboardCoordinator::initialize(QString sampleAsset) {
  if (initializeStarted_) co_return;
  initializeStarted_ = true;
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  if (isDisposed_ || userImportStarted_) co_return;
  QFile file(sampleAsset);
  if (!file.open(QIODevice::ReadOnly)) co_return;
  const QByteArray bytes = file.readAll();
  const DesignImportResult imported = co_await importSvg(
      document_->svgFilename(), std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // A user's import meanwhile supersedes the sample; the guide is only for it.
  if (isDisposed_ || imported.status != DesignImportStatus::success) {
    // importSvg has put up its error banner by now, but the user did not ask for this file, so the
    // banner is taken down again.
    if (imported.status == DesignImportStatus::failure && !isDisposed_) activity_->clearError();
    co_return;
  }
  // The sample is not a change of the user's: nothing waits to be
  // regenerated and nothing to be saved until they change something.
  generation_->clearOutput(false);
  sampleRevision_ = document_->documentRevision();
  // The import announced a changed document before it was known as the
  // sample; whatever marked it unsaved then reads it again.
  document_->notifyListeners();
  firstRunGuide_->startForSample();
}

// ---- Small operations ----

void DashboardCoordinator::stopRunCalls() {
  // The engine drops the work it is doing for the run instead of finishing a
  // result nobody will read.
  if (!runCancel_) return;
  runCancel_->cancel();
  runCancel_.reset();
}

// Stops the engine calls and invalidates the request in flight, then announces both holders
// together, so listeners see the ended run and the cleared overlay at once. clearLoading is called
// only for an overlay that belongs to a generation; the overlay of an import stays up.
void DashboardCoordinator::cancelActiveGeneration() {
  stopRunCalls();
  BatchedChangeNotifier::batch({generation_.get(), activity_.get()}, [this] {
    generation_->invalidateInFlight();
    generation_->setIsGenerating(false);
    if (activity_->isGenerating()) activity_->clearLoading();
  });
}

void DashboardCoordinator::cancelGeneration() { cancelActiveGeneration(); }

// Cancels first, so that a run in flight cannot put its result back after the output is cleared.
// False is passed to clearOutput where nothing should be left waiting to be regenerated.
void DashboardCoordinator::clearToolpathAndGCode() {
  cancelActiveGeneration();
  generation_->clearOutput(false);
  simulation_->reset();
}

void DashboardCoordinator::updateSettings(const GeneratorSettings& settings) {
  // What an edit makes stale is answered where every edit is heard
  // (onDocumentChanged), so this and the cards' own writes agree.
  document_->updateSettings(settings);
}

void DashboardCoordinator::setViewMode() { preview_->setViewMode(ViewMode::view2D); }

void DashboardCoordinator::setSimTileRes(int resolution) {
  const std::optional<GenerationResult>& result = generation_->result();
  std::weak_ptr<DashboardCoordinator> weak = weak_from_this();
  // Held weakly: the simulation can keep this callback beyond the present call, and it must
  // neither prolong the coordinator's life nor write to activity_ after disposal.
  auto onError = [weak](const std::string& message) {
    if (auto self = weak.lock(); self && !self->isDisposed_) self->activity_->setError(message);
  };
  // An opened program has no generation result to rebuild from; its session
  // is built again from the program, as on import, so playback and Render
  // stay available instead of being dropped until the file is opened again.
  const std::optional<ImportedProgram>& program = document_->importedProgram();
  const std::optional<ProgramSetup> setup = document_->programSetup();
  if (!result && document_->importedGcode() && program && setup && simulation_->session()) {
    // The program is copied, so an import that replaces the document's own cannot change it under
    // the session being built.
    simulation_->setImportedSimTileRes(resolution, onError, std::make_shared<const ImportedProgram>(*program), *setup);
    return;
  }
  // A generated toolpath goes together with the settings it was made from, because the document's
  // settings may have been edited since. Without a result the document's settings are used and
  // there is no toolpath to pass.
  std::optional<Toolpath> toolpath;
  if (result && result->toolpath) toolpath = *result->toolpath;
  simulation_->setSimTileRes(resolution, onError, result ? result->settings : document_->settings(),
                             std::move(toolpath));
}

bool DashboardCoordinator::locateCurve(std::int64_t pathIndex) {
  // The view changes only after the curve was found, so an index that selects nothing leaves the
  // user where they were.
  if (!selection_->locateCurve(pathIndex)) return false;
  setViewMode();
  return true;
}

void DashboardCoordinator::enterRegionSelectionMode() {
  const GeometryPtr& raw = document_->rawGeometry();
  if (document_->relief().isRelief() || !raw || raw->paths.empty()) return;
  setViewMode();
  selection_->enterRegionSelectionMode();
}

// Makes a new drawing from the chosen paths, with the width and height of the raw one, and
// installs it in place of the loaded design. Nothing is cancelled or cleared until at least one
// path has been picked, so an empty selection leaves the toolpath and simulation alone.
void DashboardCoordinator::useRegionSelectionAsMainSvg() {
  const GeometryPtr raw = document_->rawGeometry();
  if (document_->relief().isRelief() || !raw) return;
  std::vector<std::uint32_t> indices = selection_->regionSelectedPathIndices();
  // Sorting brings the paths back into drawing order, whatever order they were clicked in: 7, 2, 5
  // becomes 2, 5, 7. Indices beyond the raw drawing's paths are passed over below.
  std::sort(indices.begin(), indices.end());
  SvgGeometry picked{{}, raw->width, raw->height};
  for (std::uint32_t index : indices) {
    if (index < raw->paths.size()) picked.paths.push_back(raw->paths[index]);
  }
  if (picked.paths.empty()) return;
  // Serialized before the document call, because picked is moved away there.
  const std::string svg = SvgSerializer::serialize(picked);
  std::string name = document_->svgFilename();
  // Only the last extension is cut: bracket.v2.svg becomes bracket.v2-selection.svg. A dot in
  // first place is kept, so the name does not shrink to nothing.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) name.resize(dot);
  name += "-selection.svg";
  cancelActiveGeneration();
  generation_->clearOutput(true);
  simulation_->reset();
  document_->applyRegionReplacement(name, std::make_shared<const SvgGeometry>(std::move(picked)), svg);
  selection_->clearRegionSelection();
}

void DashboardCoordinator::undoRegionReplacement() {
  // Returning here also keeps the present output, which the calls below would discard for an undo
  // that changes nothing.
  if (!document_->replacedGeometry()) return;
  cancelActiveGeneration();
  generation_->clearOutput(true);
  simulation_->reset();
  document_->undoRegionReplacement();
}

// ---- Reactions ----

void DashboardCoordinator::onPreviewChanged() {
  // This runs on every preview change and not just when the option flips, so the clearing is
  // repeated for as long as diagnostics stay off.
  if (preview_->disableDiagnostics()) generation_->clearGeometryDiagnostics();
}

// Works out from revision counters what an edit touched, since changed() carries no detail. A new
// operation kind drops the old output. For a drawing, edited settings or an outdated result mark
// pending changes, and a new relief size schedules its preview. For an opened program, a new
// generation revision refreshes the simulation. Each counter is stored before the work it
// triggers, so a notification caused by that work does not start it again.
void DashboardCoordinator::onDocumentChanged() {
  if (isDisposed_) return;
  if (document_->operationKindRevision() != lastOperationKindRevision_) {
    // Whichever door the edit came through, the old kind's toolpath goes.
    lastOperationKindRevision_ = document_->operationKindRevision();
    generation_->clearOutput(true);
    simulation_->reset();
  }
  const bool settingsEdited = document_->settingsRevision() != lastSettingsRevision_;
  lastSettingsRevision_ = document_->settingsRevision();
  if (!document_->importedGcode()) {
    // A result made at generation revision 12 is out of date once the document stands at 13,
    // whatever raised the number.
    const std::optional<GenerationResult>& result = generation_->result();
    // An edited setting asks for a run even before the first one.
    if (settingsEdited || (result && result->generationRevision != document_->generationRevision())) {
      generation_->markPendingChanges();
    }
    if (document_->relief().reliefPreviewPending() &&
        document_->relief().reliefSizeRevision() != lastReliefSizeRevision_) {
      scheduleReliefPreview();
    }
    return;
  }
  // While commitImported writes, its caller is about to refresh the simulation under its own
  // token, so a change heard here must not start a second refresh. A revision already handled is
  // skipped as well.
  if (isCommittingImported_ || document_->generationRevision() == lastImportedGenerationRevision_) return;
  lastImportedGenerationRevision_ = document_->generationRevision();
  // The new token overtakes a refresh still under way. A signal handler cannot wait, so the task
  // is dropped; the coroutine keeps the coordinator alive itself and leaves its outcome in
  // document_.
  QCoro::Task<> refresh = refreshImportedSimulation(++importToken_);
  (void)refresh;
}

// Replaces the waiting timer on each new size, so a burst of quick edits ends in one rebuild for
// the last of them. The old output is cleared right away and does not wait for that rebuild.
void DashboardCoordinator::scheduleReliefPreview() {
  const std::int64_t revision = document_->relief().reliefSizeRevision();
  lastReliefSizeRevision_ = revision;
  reliefPreviewTimer_.reset();
  // The old output was cut from the old size.
  cancelActiveGeneration();
  generation_->clearOutput(true);
  simulation_->reset();
  Result<std::optional<ReliefDesign>> design = document_->relief().reliefDesign();
  const std::optional<ReliefMachining>& machining = document_->relief().reliefMachining();
  // A design that cannot be read, no design at all, or missing machining leaves nothing to
  // preview, so no timer is set.
  if (!design || !*design || !machining) return;
  // The coordinator owns the timer and the timer owns the lambda, so a shared pointer in the
  // capture would keep all three alive in a circle.
  std::weak_ptr<DashboardCoordinator> weak = weak_from_this();
  reliefPreviewTimer_ =
      clock_->after(kReliefPreviewDelayMs, [weak, revision, design = **design, machining = *machining]() mutable {
        auto self = weak.lock();
        if (!self || self->isDisposed_) return;
        // The revision test rejects a size that has been replaced since, and the pending test one
        // whose preview was completed in some other way while the timer ran.
        if (self->document_->relief().reliefSizeRevision() != revision ||
            !self->document_->relief().reliefPreviewPending())
          return;
        QCoro::Task<> rebuild = self->rebuildReliefPreview(revision, std::move(design), machining);
        (void)rebuild;
      });
}

// Computes the preview with reliefPreviewFunction_ if one is set, otherwise with the function from
// restoreServices_, and ends quietly when there is neither. Design and machining come in by value,
// so the computation works on the size that was scheduled even if the document moves on during the
// wait.
QCoro::Task<> DashboardCoordinator::rebuildReliefPreview(std::int64_t sizeRevision, ReliefDesign design,
                                                         ReliefMachining machining) {
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  const ReliefPreviewFunction compute =
      reliefPreviewFunction_ ? reliefPreviewFunction_ : restoreServices_.reliefPreview;
  if (!compute) co_return;
  QCoro::Task<EngineResult<ReliefPreview>> computing = compute(std::move(design), machining);
  EngineResult<ReliefPreview> preview = co_await std::move(computing);
  // A newer size has its own rebuild coming; this one's answer, good or bad, is old.
  if (isDisposed_ || document_->relief().reliefSizeRevision() != sizeRevision) co_return;
  static const std::string kPrefix = "Could not update relief preview: ";
  if (!preview) {
    activity_->setError(kPrefix + preview.text());
    co_return;
  }
  document_->relief().completeReliefPreview(sizeRevision, std::move(preview).value());
  // The prefix tells this kind of error from others: a success takes down the message of an
  // earlier failed preview but leaves a banner about anything else standing.
  const std::optional<std::string>& shown = activity_->errorMessage();
  if (shown && shown->starts_with(kPrefix)) activity_->clearError();
}

// Makes the selected program line follow playback: the frame's move index picks a motion, and the
// line of that motion is selected. At time 0 with no line chosen it does nothing, so opening a
// program does not highlight a line by itself.
void DashboardCoordinator::onSimulationChanged() {
  if (isDisposed_ || isSeekingFromLine_) return;
  const std::optional<ImportedProgram>& program = document_->importedProgram();
  const std::shared_ptr<const SimulationUpdate>& update = simulation_->currentUpdate();
  if (!document_->importedGcode() || !program || program->motions.empty() || !update) return;
  if (!(simulation_->simTime() > 0) && !preview_->selectedGcodeLine()) return;
  const std::size_t last = program->motions.size() - 1;
  // The cap keeps the lookup inside the list: with 50 motions, a move index of 50 reads motion 49.
  // The list is known to be non-empty here, so last cannot wrap around.
  const std::size_t index = std::min<std::size_t>(update->frame.moveIndex, last);
  preview_->setSelectedGcodeLine(static_cast<std::int64_t>(program->motions[index].line));
}

// ---- Generation ----

bool DashboardCoordinator::ownsActiveGeneration(std::int64_t token) const {
  return !isDisposed_ && token == generation_->requestToken();
}

// Stricter than ownsActiveGeneration: an edit made during the run leaves its token current but
// makes its result stale.
bool DashboardCoordinator::canPublishGenerationResult(std::int64_t token, std::int64_t revision) const {
  return ownsActiveGeneration(token) && revision == document_->generationRevision();
}

std::optional<std::string> DashboardCoordinator::validateDocumentState() const {
  // The document's own complaint comes first, and only the first problem found is reported.
  if (document_->validationError()) return document_->validationError();
  const int flutes = document_->toolSetup("primary").flutes;
  if (flutes < 1 || flutes > 4) return std::string("Select 1\u20134 flutes.");
  return std::nullopt;
}

// Has the backend check the job before a token is taken or the overlay shown. A false return means
// that a message is already up, either a plain failure or a correction form. The correction
// carries the present generation revision, which lets applyGenerationCorrection recognize a form
// that the document has since outgrown.
bool DashboardCoordinator::preflight(const GeneratorSettings& settings, const std::optional<std::string>& reliefJson) {
  EngineResult<PreflightReport> report = backend_->preflightJob(settings, reliefJson);
  if (!report) {
    activity_->setError("Generation failed: " + report.text());
    return false;
  }
  std::optional<GenerationCorrection> correction =
      GenerationCorrection::fromReport(*report, document_->generationRevision());
  if (!correction) return true;
  auto shared = std::make_shared<const GenerationCorrection>(std::move(*correction));
  activity_->setError(shared->message(), shared);
  return false;
}

// Checks the document, starts a run and cleans up after it. The checks stop at the first problem
// and come before the token is taken, so a refused start does not disturb a run already in
// progress. Settings, geometry and relief text are captured before the first suspension and travel
// with the run; edits made later show up as a different generation revision.
QCoro::Task<> DashboardCoordinator::generateToolpathAndGCode() {
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  if (isDisposed_ || document_->importedGcode()) co_return;
  if (document_->hasPendingToolFields()) {
    activity_->setError("Complete the invalid tool fields before generating.");
    co_return;
  }
  if (document_->relief().hasPendingReliefFinishing()) {
    activity_->setError("Complete the finishing tool inputs before generating.");
    co_return;
  }
  if (std::optional<std::string> problem = validateDocumentState()) {
    activity_->setError(*problem);
    co_return;
  }
  Result<std::optional<ReliefDefinition>> surface = document_->relief().reliefSurface();
  if (!surface) {
    activity_->setError(surface.error());
    co_return;
  }
  std::optional<std::string> reliefJson;
  // Kept apart from the text because it decides in runGeneration whether a relief is asked for as
  // several operations or as one toolpath.
  bool hasFinishing = false;
  if (surface->has_value()) {
    reliefJson = (*surface)->text();
    hasFinishing = (*surface)->machining().finishing.has_value();
  }
  GeometryPtr geometry = document_->geometry();
  // A new project's empty drawing has nothing to cut: ask for a design
  // instead of letting the writer refuse an empty toolpath.
  if (!reliefJson && geometry && geometry->paths.empty()) {
    activity_->setError(kNoDesignToGenerate);
    co_return;
  }
  const GeneratorSettings settings = document_->settings();
  if (!preflight(settings, reliefJson)) co_return;
  if (!geometry) co_return;

  // Nothing has suspended since the settings were read, so this revision names exactly the state
  // the run is made from.
  const std::int64_t revision = document_->generationRevision();
  const std::int64_t token = generation_->nextRequestToken();
  stopRunCalls();  // the run this one overtakes publishes nothing
  generation_->setIsGenerating(true);
  activity_->startLoading(generationSteps(settings), kGenerationTitle, true);
  RunEnd end =
      co_await runGeneration(token, revision, settings, std::move(geometry), std::move(reliefJson), hasFinishing);
  // Showing an error needs both token and revision, ending the overlay just the token. If an edit
  // takes the document from revision 7 to 8 during the run, the message is dropped but the loading
  // state is still cleared. After a newer run has started, neither is touched, because the overlay
  // is that run's.
  if (end.error && canPublishGenerationResult(token, revision)) {
    activity_->setError("Generation failed: " + *end.error);
  }
  if (ownsActiveGeneration(token)) {
    activity_->clearLoading();
    generation_->setIsGenerating(false);
  }
}

// Carries out one run: toolpath, diagnostics, G-code, simulation session, metrics, commit. The
// products stay in locals until the commit, so leaving early keeps the earlier result intact. An
// engine failure comes back as text in RunEnd for the caller to show. An empty RunEnd means that
// the run was either published or overtaken, and neither needs a message.
QCoro::Task<DashboardCoordinator::RunEnd> DashboardCoordinator::runGeneration(std::int64_t token, std::int64_t revision,
                                                                              GeneratorSettings settings,
                                                                              GeometryPtr geometry,
                                                                              std::optional<std::string> reliefJson,
                                                                              bool hasFinishing) {
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  std::shared_ptr<PipelineBackend> backend = backend_;
  auto stale = [&] { return !canPublishGenerationResult(token, revision); };
  // Every engine call of the run stops with it: Cancel, a newer run and
  // dispose set this, and the engine drops the work instead of finishing a
  // result nobody will read.
  std::shared_ptr<calls::CallCancel> cancel = std::make_shared<calls::CallCancel>();
  runCancel_ = cancel;
  struct RunCancelEnd {
    DashboardCoordinator* coordinator;
    std::shared_ptr<calls::CallCancel> cancel;
    ~RunCancelEnd() {
      // A newer run may have stored its own cancel object here by now, and the comparison keeps
      // this run's end from removing it. self is declared before the guard and so destroyed after
      // it, which keeps the raw coordinator pointer valid.
      if (coordinator->runCancel_ == cancel) coordinator->runCancel_.reset();
    }
  } runCancelEnd{this, cancel};
  // A call begins its engine work before its first suspension, so binding
  // around the expression that starts it covers it.
  auto underCancel = [&](auto start) {
    // The binding ends when start returns, before the task is awaited, so other work that runs
    // during the wait is not tied to this run. This is why the tasks below are first stored in a
    // local and awaited in a separate statement.
    calls::CancelBinding bound(cancel);
    return start();
  };

  activity_->setStepIndex(0);
  // The wait gives the event loop a turn, in which the overlay can be painted and the run can also
  // be overtaken; hence the check that follows.
  co_await machine::sleepFor(*clock_, kFirstStepWaitMs);
  if (stale()) co_return RunEnd{};

  // A large relief or V-carve takes seconds to plan and a large job's
  // timeline seconds to build; their reports keep the current step's figure
  // moving. They stop with each call, before this run goes on.
  cancel->onProgress([weak = std::weak_ptr<DashboardCoordinator>(self)](CallProgressReport report) {
    if (const std::shared_ptr<DashboardCoordinator> alive = weak.lock()) {
      if (!alive->isDisposed_) alive->activity_->setStepProgress(report.done, report.total);
    }
  });
  activity_->setStepIndex(1);
  std::vector<ReliefOperation> operations;
  RoutedToolpath routed;
  // There are three sources for the toolpath. A relief with finishing comes as separate
  // operations, whose moves are joined in order: 800 and 1200 moves give one path of 2000. A
  // relief without finishing, or one whose operation list came back empty, is planned as a single
  // toolpath. Everything else is routed from the vector geometry with shortest travel.
  if (reliefJson && hasFinishing) {
    QCoro::Task<EngineResult<std::vector<ReliefOperation>>> opsCall =
        underCancel([&] { return backend->reliefOperations(*reliefJson, settings); });
    EngineResult<std::vector<ReliefOperation>> ops = co_await opsCall;
    if (!ops) co_return RunEnd{ops.text()};
    operations = std::move(ops).value();
  }
  if (!operations.empty()) {
    for (const ReliefOperation& op : operations) {
      routed.toolpath.moves.insert(routed.toolpath.moves.end(), op.toolpath.moves.begin(), op.toolpath.moves.end());
    }
  } else if (reliefJson) {
    QCoro::Task<EngineResult<RoutedToolpath>> reliefCall =
        underCancel([&] { return backend->reliefToolpath(*reliefJson, settings); });
    EngineResult<RoutedToolpath> relief = co_await reliefCall;
    if (!relief) co_return RunEnd{relief.text()};
    routed = std::move(relief).value();
  } else {
    QCoro::Task<EngineResult<RoutedToolpath>> vectorCall = underCancel([&] {
      return backend->generateRoutedToolpath(*geometry, PathRouting{PathOrderMode::shortestTravel, {}, {}}, settings);
    });
    EngineResult<RoutedToolpath> vector = co_await vectorCall;
    if (!vector) co_return RunEnd{vector.text()};
    routed = std::move(vector).value();
  }
  if (stale()) co_return RunEnd{};

  std::shared_ptr<const GeometryDiagnostics> diagnostics;
  if (!reliefJson && !preview_->disableDiagnostics()) {
    QCoro::Task<EngineResult<GeometryDiagnostics>> diagnosticsCall =
        underCancel([&] { return backend->getGeometryDiagnostics(*geometry, settings); });
    EngineResult<GeometryDiagnostics> found = co_await diagnosticsCall;
    if (!found) co_return RunEnd{found.text()};
    diagnostics = std::make_shared<const GeometryDiagnostics>(std::move(found).value());
    if (stale()) co_return RunEnd{};
  }

  activity_->setStepIndex(2);
  co_await machine::sleepFor(*clock_, kThirdStepWaitMs);
  if (stale()) co_return RunEnd{};

  activity_->setStepIndex(3);
  std::string gcode;
  // With separate operations the result carries the first one's program, and generateGcode is not
  // called on the joined moves. The operations themselves go into the result too, with their own
  // settings and moves.
  if (!operations.empty()) {
    gcode = operations.front().gcode;
  } else {
    QCoro::Task<EngineResult<std::string>> gcodeCall =
        underCancel([&] { return backend->generateGcode(settings, routed.toolpath); });
    EngineResult<std::string> written = co_await gcodeCall;
    if (!written) co_return RunEnd{written.text()};
    gcode = std::move(written).value();
  }
  if (stale()) co_return RunEnd{};

  activity_->setStepIndex(4);
  // A cancel stops the session build with the rest of the run.
  QCoro::Task<EngineResult<std::optional<PreparedSimulationSession>>> preparing =
      underCancel([&] { return simulation_->prepareSession(operations, settings, routed.toolpath); });
  EngineResult<std::optional<PreparedSimulationSession>> prepared = co_await preparing;
  if (!prepared) co_return RunEnd{prepared.text()};
  if (stale()) co_return RunEnd{};
  // An empty value is no engine error, but it leaves nothing to commit, so it is reported as one.
  // The stale check above has already let an overtaken run leave without a message.
  if (!prepared->has_value()) co_return RunEnd{"Bad state: Simulation preparation was superseded or unavailable"};
  activity_->setStepIndex(5);

  // Separate operations each bring a spindle delay, and these are added up: 3 and 2 give 5. The
  // sum starts from 0 so that the delay in the job's own settings is not counted on top.
  double spindleDelay = settings.tool.spindleDelay;
  if (!operations.empty()) {
    spindleDelay = 0;
    for (const ReliefOperation& op : operations) spindleDelay += op.settings.tool.spindleDelay;
  }
  // Has to be calculated before the toolpath is moved into the result below.
  const ToolpathMetrics metrics =
      ToolpathMetrics::calculate(routed.toolpath.moves, settings.material.safeZ, spindleDelay);
  // Diagnostics may have been switched off after they were computed. onPreviewChanged could clear
  // only the result published earlier, so this one is emptied before it goes out.
  if (preview_->disableDiagnostics()) diagnostics.reset();
  GenerationResult result;
  result.operations = std::make_shared<const std::vector<ReliefOperation>>(std::move(operations));
  result.generationRevision = revision;
  result.settings = settings;
  result.toolpath = std::make_shared<const Toolpath>(std::move(routed.toolpath));
  result.gcode = std::make_shared<const std::string>(std::move(gcode));
  result.diagnostics = std::move(diagnostics);
  result.metrics = metrics;
  // operations has been moved from, so the result is asked whether there were any. A joined path
  // was not routed as a whole and has no baseline to compare with, hence 0.
  result.baselineRapidLength = result.operationList().empty() ? routed.baselineRapidLength : 0.0;
  result.notes = std::move(routed.notes);
  if (std::optional<JobNote> written = writtenProgramNote(*result.gcode)) result.notes.push_back(std::move(*written));
  if (stale()) co_return RunEnd{};

  bool committed = false;
  // Session and result change together, so listeners do not see new G-code beside the old
  // simulation. If the session is refused, the result is not replaced either.
  BatchedChangeNotifier::batch({simulation_.get(), generation_.get()}, [&] {
    committed = simulation_->commitSession(**prepared);
    if (committed) generation_->setGenerationResult(std::move(result));
  });
  if (!committed) co_return RunEnd{"Bad state: Simulation preparation was superseded"};

  activity_->clearError();
  FunnelAnalytics::simulationGenerated();
  firstRunGuide_->generated();
  // The overlay stays up through this wait, because the caller clears it only after this coroutine
  // returns.
  co_await machine::sleepFor(*clock_, kPublishedWaitMs);
  co_return RunEnd{};
}

// Writes the values of a correction form and generates again. It does nothing when the form is no
// longer the one on show or when no values are given, and it asks for a new run when the document
// has changed since the form was made. The settings values are tried on a copy first, so a failure
// is returned before the document is touched.
QCoro::Task<Status> DashboardCoordinator::applyGenerationCorrection(
    std::shared_ptr<const GenerationCorrection> correction, std::vector<CorrectionValue> values) {
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  if (isDisposed_ || !correction || activity_->correction() != correction) co_return ok_status();
  if (document_->generationRevision() != correction->revision) {
    activity_->setError("Settings changed while this dialog was open. Generate again to check the current values.");
    co_return ok_status();
  }
  const std::vector<ParamChange> changes = correction->allChanges();
  if (values.empty()) co_return ok_status();
  for (const CorrectionValue& value : values) {
    bool accepted = false;
    // A value passes only if its slot and parameter were offered and the field accepts the number.
    // One value that fails this drops the whole set.
    for (const ParamChange& change : changes) {
      if (change.slot == value.slot && change.param == value.param &&
          CorrectionField::fromChange(change).accepts(value.value)) {
        accepted = true;
        break;
      }
    }
    if (!accepted) co_return ok_status();
  }
  // Every value is checked before the first one is written.
  GeneratorSettings checked = document_->settings();
  for (const CorrectionValue& value : values) {
    if (value.slot != CutterSlot::primary) continue;
    Result<GeneratorSettings> written = SetupParamWriter::withSetupParam(checked, value.param, value.value);
    if (!written) co_return written.failure();
    checked = std::move(written).value();
  }
  BatchedChangeNotifier::batch({document_.get()}, [&] {
    // A cutter field goes through the same edit as the tool card's, with the
    // values that follow from it; a stepover or cutting diameter the form
    // names is written after those, as given.
    for (const CorrectionValue& value : values) {
      if (value.slot != CutterSlot::primary) continue;
      if (const std::optional<ToolOperationField> field = toolFieldOf(value.param)) {
        document_->editToolField(*field, value.value);
      }
    }
    // Read again at this point because editToolField has just changed the document's settings;
    // going on from the copy checked earlier would lose the values that follow from those edits.
    GeneratorSettings settings = document_->settings();
    for (const CorrectionValue& value : values) {
      if (value.slot != CutterSlot::primary || toolFieldOf(value.param)) continue;
      if (Result<GeneratorSettings> written = SetupParamWriter::withSetupParam(settings, value.param, value.value)) {
        settings = std::move(written).value();
      }
    }
    document_->updateSettings(settings);
    // A primary resolution is written to the relief's machining in addition to the writes above.
    // Finishing values are written only here, and a parameter without a finishing key is passed
    // over.
    for (const CorrectionValue& value : values) {
      if (value.slot == CutterSlot::primary && value.param == SettingParam::resolution) {
        document_->relief().updateReliefMachining(ReliefMachiningParameter::resolution, value.value);
      } else if (value.slot == CutterSlot::finishing) {
        if (std::optional<std::string_view> key = finishingKeyFor(value.param)) {
          document_->relief().updateReliefFinishing(std::string(*key), value.value);
        }
      }
    }
  });
  // The form is taken down before the new run starts; if preflight still objects, it puts up a new
  // one for the current revision.
  activity_->clearError();
  co_await generateToolpathAndGCode();
  co_return ok_status();
}

// ---- Design import ----

QCoro::Task<DesignImportResult> DashboardCoordinator::importSvg(std::string filename, std::string svg,
                                                                SvgImportOptions options) {
  // Serves SVG files, the sample, generated designs, converted DXF drawings and the second parse
  // after a new closure threshold; a project restore parses on its own. The loaded design stays in
  // place until the new text has been parsed. An overtaken import returns superseded without
  // touching the overlay, which by then belongs to whatever overtook it.
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  std::shared_ptr<PipelineBackend> backend = backend_;
  userImportStarted_ = true;
  // Raising the token overtakes any SVG, DXF or program import, simulation refresh or project
  // restore that is still waiting.
  const std::int64_t token = ++importToken_;
  cancelActiveGeneration();
  activity_->startLoading(
      {"Reading SVG file content...", "Parsing and flattening SVG paths...", "Fitting design to material bounds..."},
      kSvgTitle, false, true);
  activity_->setStepIndex(0);
  co_await machine::sleepFor(*clock_, 0);
  if (!importCurrent(token)) co_return DesignImportResult{DesignImportStatus::superseded, std::nullopt};

  // Ends a failed import: it shows the message, takes down the overlay and returns the same text
  // to the caller. The token is tested first, so the failure of an overtaken import stays silent.
  auto failWith = [&](const std::string& text) {
    if (!importCurrent(token)) return DesignImportResult{DesignImportStatus::superseded, std::nullopt};
    // The engine's own SVG errors already carry the prefix.
    const std::string prefix = "Failed to parse SVG: ";
    // Searching from position 0 tests for a leading prefix: "bad path" becomes "Failed to parse
    // SVG: bad path", while a text that already begins that way is shown unchanged.
    const std::string shown = text.rfind(prefix, 0) == 0 ? text : prefix + text;
    activity_->setError(shown);
    activity_->clearLoading();
    releaseFreedMemory();
    return DesignImportResult{DesignImportStatus::failure, shown};
  };

  activity_->setStepIndex(1);
  // The copies of a large text freed on the way, and the design this one
  // replaces, were made on worker threads: without this their memory would
  // be kept there for reuse that does not come.
  const bool large = svg.size() >= kLargeImportBytes ||
                     (document_->svgContent() && document_->svgContent()->size() >= kLargeImportBytes);
  // An optional, so that the object exists only for large texts. It then lives until this
  // coroutine ends and covers what is freed on the way.
  std::optional<ReleaseAsFreed> releasing;
  if (large) releasing.emplace();
  // One copy of the text serves the engine call and then the document.
  std::shared_ptr<std::string> text = std::make_shared<std::string>(std::move(svg));
  EngineResult<SvgGeometry> parsed = co_await backend->parseSvg(text, document_->closureThreshold());
  if (!importCurrent(token)) co_return DesignImportResult{DesignImportStatus::superseded, std::nullopt};
  if (!parsed) co_return failWith(parsed.text());
  // Only the studio source type is held to this check; a design of another type goes on to
  // commitLoadedGeometry, which can still refuse it.
  if (options.sourceType == std::optional<std::string>("studio") && !usableStudioGeometry(*parsed)) {
    co_return failWith("FormatException: Design must contain finite, non-empty geometry.");
  }
  std::optional<json::Json> hint = options.sourceHint;
  // An actual-size import that brings no hint or type of its own inherits those of the design it
  // replaces, so they are read before the commit overwrites them.
  if (!hint && options.actualSize) hint = document_->sourceHint();
  std::optional<std::string> sourceType = options.sourceType;
  if (!sourceType && options.actualSize) sourceType = document_->sourceType();

  activity_->setStepIndex(2);
  // Copied now and handed to the new design, so the machining already chosen for a relief reaches
  // the one that replaces it.
  const std::optional<ReliefMachining> machining = document_->relief().reliefMachining();
  Status committed = ok_status();
  // The old simulation, output and selection go before the new design is installed, and the
  // holders announce it afterwards, so listeners do not see the new drawing beside the old
  // toolpath.
  BatchedChangeNotifier::batch({document_.get(), selection_.get(), simulation_.get(), generation_.get()}, [&] {
    simulation_->reset();
    preview_->setSelectedGcodeLine(std::nullopt);
    generation_->clearOutput(true);
    selection_->clearRegionSelection();
    // Zero, negative, infinite and NaN sizes are ignored, and the two sides are judged separately:
    // a width of 300 with a height of 0 changes just the width. The size is written before the
    // commit, so the design is installed against the new stock.
    auto valid = [](const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; };
    if (valid(options.materialWidth) || valid(options.materialHeight)) {
      GeneratorSettings s = document_->settings();
      if (valid(options.materialWidth)) s.material.width = *options.materialWidth;
      if (valid(options.materialHeight)) s.material.height = *options.materialHeight;
      document_->updateSettings(s);
    }
    LoadedDesign design;
    design.actualSize = options.actualSize;
    // The engine call's worker may still hold its share: then it is copied.
    design.svgContent = text.use_count() == 1 ? std::move(*text) : *text;
    text.reset();
    design.sourceHint = hint;
    design.sourceType = sourceType;
    design.filename = filename;
    design.geometry = std::make_shared<const SvgGeometry>(std::move(parsed).value());
    design.reliefMachining = machining;
    design.reliefPreview = options.reliefPreview;
    design.resetFitAndSelection = options.resetFitAndSelection;
    committed = document_->commitLoadedGeometry(std::move(design));
    // A relief takes its cutting depth from the design and is set to follow the path without tabs
    // or lead-in. configureRelief comes last, when these settings are already in the document.
    if (committed && document_->relief().isRelief()) {
      Result<std::optional<ReliefDesign>> relief = document_->relief().reliefDesign();
      if (relief && relief->has_value()) {
        GeneratorSettings s = document_->settings();
        s.profileType = ProfileType::onPath;
        s.engraveDepth = (*relief)->depth();
        s.useTabs = false;
        s.useLeadIn = false;
        document_->updateSettings(s);
      }
      document_->relief().configureRelief();
    }
  });
  if (!committed) co_return failWith(committed.error());
  preview_->setSelectedNodeIndex(-1);
  preview_->setSelectedGcodeLine(std::nullopt);
  if (options.showIn2D) setViewMode();
  activity_->setStepIndex(3);
  activity_->clearLoading();
  activity_->clearError();
  FunnelAnalytics::svgImported();
  releaseFreedMemory();
  co_return DesignImportResult{DesignImportStatus::success, std::nullopt};
}

QCoro::Task<DesignImportResult> DashboardCoordinator::loadGeneratedDesign(std::string filename, std::string svg,
                                                                          json::Json sourceHint, std::string sourceType,
                                                                          std::optional<ReliefPreview> reliefPreview,
                                                                          std::optional<double> materialWidth,
                                                                          std::optional<double> materialHeight) {
  // Passes the design's origin along, so importSvg uses the given hint and type and does not
  // inherit those of the design before it. A source type of studio also brings in the geometry
  // check there.
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  SvgImportOptions options;
  options.actualSize = true;
  options.sourceHint = std::move(sourceHint);
  options.sourceType = std::move(sourceType);
  options.reliefPreview = std::move(reliefPreview);
  options.materialWidth = materialWidth;
  options.materialHeight = materialHeight;
  co_return co_await importSvg(std::move(filename), std::move(svg), std::move(options));
}

QCoro::Task<> DashboardCoordinator::importDxf(std::string filename, std::vector<std::uint8_t> dxf,
                                              std::vector<std::string> layers, double unitScale) {
  // Parses the chosen layers, writes the geometry out as SVG text and hands that to importSvg, so
  // a DXF drawing reaches the document in the same form as an SVG file. A drawing that cannot be
  // parsed is reported here and leaves the loaded design alone.
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  std::shared_ptr<PipelineBackend> backend = backend_;
  userImportStarted_ = true;
  const std::int64_t token = ++importToken_;
  cancelActiveGeneration();
  activity_->startLoading({"Reading CAD geometry...", "Converting to millimeters..."}, kDxfTitle, false, true);
  activity_->setStepIndex(0);
  EngineResult<SvgGeometry> parsed = co_await backend->parseDxf(std::move(dxf), std::move(layers), unitScale);
  if (!importCurrent(token)) co_return;
  if (!parsed) {
    std::string text = "Failed to import DXF: " + parsed.text();
    // An empty drawing (or one whose chosen layers hold nothing) lists a
    // layer all the same; say what that means.
    if (parsed.text() == "No supported model-space geometry in selected DXF layers") {
      // Added only when the engine's text equals the literal above exactly; if that wording
      // changes, the message is shown without this explanation.
      text +=
          ". The file holds no lines, arcs, circles, ellipses or polylines in model space on these layers: "
          "there is nothing to cut.";
    }
    activity_->setError(text);
    activity_->clearLoading();
    co_return;
  }
  activity_->setStepIndex(1);
  const std::string svg = SvgSerializer::serialize(*parsed);
  // importSvg takes its own token and reports its own failures.
  DesignImportResult result = co_await importSvg(std::move(filename), svg);
  (void)result;
}

// Stores the new threshold first, because importSvg reads it from the document when it parses
// again. The text is copied, since the import replaces the document's own. The two options keep
// the placement and selection from being reset and the view from switching. A relief or an
// unchanged value is left alone, which saves a needless parse and the loss of the output.
QCoro::Task<> DashboardCoordinator::updateClosureThreshold(double threshold) {
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  if (document_->relief().isRelief() || threshold == document_->closureThreshold()) co_return;
  document_->setClosureThreshold(threshold);
  const std::optional<std::string> svg = document_->svgContent();
  if (!svg) co_return;
  SvgImportOptions options;
  options.resetFitAndSelection = false;
  options.showIn2D = false;
  DesignImportResult result = co_await importSvg(document_->svgFilename(), *svg, std::move(options));
  (void)result;
}

// ---- Program import ----

void DashboardCoordinator::commitImported(const ImportedGcode& file, const ImportedProgram& program,
                                          const std::optional<GeneratorSettings>& settings) {
  // The flag is up while the document takes in the program, so onDocumentChanged does not start a
  // refresh of its own. The guard lowers it even if the commit throws. Recording the revision
  // afterwards marks this state as handled for later notifications.
  isCommittingImported_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{isCommittingImported_};
  document_->commitImportedGcode(file, program, settings);
  lastImportedGenerationRevision_ = document_->generationRevision();
}

// Called where a program is left without a session to render; a view other than the 3D render
// stays as it is.
void DashboardCoordinator::fallBackFrom3DRender() {
  if (preview_->viewMode() == ViewMode::view3DRender) preview_->setViewMode(ViewMode::view2D);
}

// Interprets a program, drops the previous output, commits the program and builds its simulation.
// Nothing is cleared before the interpretation has succeeded, so a file that fails leaves the
// present document and output in place. The result is true once the program is in the document,
// even if its simulation then fails or a newer import takes over.
QCoro::Task<bool> DashboardCoordinator::importGcode(ImportedGcode file, std::optional<GeneratorSettings> settings) {
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  std::shared_ptr<PipelineBackend> backend = backend_;
  const std::int64_t token = ++importToken_;
  userImportStarted_ = true;
  cancelActiveGeneration();
  activity_->startLoading({"Interpreting program\u2026"}, "Opening G-code", false, true);
  EngineResult<ImportedProgram> program = co_await backend->interpretGcode(file.content, file.initial);
  if (!importCurrent(token)) co_return false;
  if (!program) {
    activity_->setError("Unable to open G-code: " + program.text());
    activity_->clearLoading();
    co_return false;
  }
  simulation_->reset();
  generation_->clearOutput(true);
  preview_->setSelectedGcodeLine(std::nullopt);
  ImportedGcode record = file;
  std::optional<GeneratorSettings> chosen = settings;
  // Settings that come with the file, as in a project restore, are used as they are. Otherwise
  // settings and stock origin are inferred from the text and its motions, with the document's
  // present settings as input, and the inferred origin goes into the stored record.
  if (!chosen) {
    InferredProgramSetup inferred =
        inferImportedDefaults(file.content, file.stockOrigin, *program, document_->settings());
    record = file.copyWith(ImportedGcode::Changes{false, std::nullopt, std::nullopt, inferred.stockOrigin});
    chosen = std::move(inferred.settings);
  }
  commitImported(record, *program, chosen);
  setViewMode();
  co_await refreshImportedSimulation(token);
  if (isDisposed_) co_return true;
  // If a newer import has started, the overlay is its own and must stay up.
  if (importCurrent(token)) activity_->clearLoading();
  co_return true;
}

// Applies a changed setup to the program that is already open. A file with different content, or
// an import in progress, ends the call quietly, so the edit cannot land on another program. The
// program is interpreted again only when its initial state differs; for other changes the motions
// at hand are reused.
QCoro::Task<> DashboardCoordinator::updateImportedSetup(ImportedGcode file, GeneratorSettings settings) {
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  std::shared_ptr<PipelineBackend> backend = backend_;
  const std::optional<ImportedGcode>& current = document_->importedGcode();
  if (!current || current->content != file.content || activity_->isImporting()) co_return;
  const std::int64_t token = ++importToken_;
  std::optional<ImportedProgram> program = document_->importedProgram();
  if (!program || file.initial != current->initial) {
    EngineResult<ImportedProgram> interpreted = co_await backend->interpretGcode(file.content, file.initial);
    if (!importCurrent(token)) co_return;
    if (!interpreted) {
      activity_->setError("Unable to update imported setup: " + interpreted.text());
      co_return;
    }
    program = std::move(interpreted).value();
  }
  commitImported(file, *program, settings);
  co_await refreshImportedSimulation(token);
}

// Brings validation and simulation of an opened program in line with the document. It works on
// copies, because the document can change during the waits. The program is validated first and its
// session built second. A path that ends without a session also resets the simulation and leaves
// the 3D render view, so nothing of an earlier setup stays on screen.
QCoro::Task<> DashboardCoordinator::refreshImportedSimulation(std::int64_t token) {
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  std::shared_ptr<PipelineBackend> backend = backend_;
  const std::optional<ImportedGcode> file = document_->importedGcode();
  const std::optional<ImportedProgram> program = document_->importedProgram();
  const std::optional<ProgramSetup> setup = document_->programSetup();
  if (!file || !program || !setup) co_return;
  // An invalid program, an unconfirmed setup or an unfinished tool field is a state still to be
  // completed, not an engine failure, so the validation is emptied without an error text.
  if (!program->valid || !file->setupConfirmed || document_->hasPendingToolFields()) {
    simulation_->reset();
    document_->setImportedValidation({}, std::nullopt);
    fallBackFrom3DRender();
    co_return;
  }
  EngineResult<std::vector<ProgramDiagnostic>> diagnostics = co_await backend->validateImported(*program, *setup);
  if (!importCurrent(token)) co_return;
  if (!diagnostics) {
    simulation_->reset();
    document_->setImportedValidation({}, diagnostics.text());
    fallBackFrom3DRender();
    co_return;
  }
  EngineResult<SimulationContractPtr> session =
      co_await simulation_->initImportedSession(std::make_shared<const ImportedProgram>(*program), *setup);
  if (!importCurrent(token)) co_return;
  std::optional<std::string> error;
  // The diagnostics remain valid when the session cannot be built, so they are stored all the
  // same, with the session's error beside them.
  if (!session) {
    simulation_->reset();
    error = session.text();
    fallBackFrom3DRender();
  }
  document_->setImportedValidation(std::move(diagnostics).value(), error);
}

QCoro::Task<> DashboardCoordinator::selectImportedGcodeLine(std::int64_t line) {
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  preview_->setSelectedGcodeLine(line);
  const std::optional<ImportedProgram>& program = document_->importedProgram();
  if (!program || !simulation_->session()) co_return;
  double sum = 0;
  for (const ProgramMotion& m : program->motions) {
    if (static_cast<std::int64_t>(m.line) >= line) break;
    sum += m.duration;
  }
  const double total = simulation_->totalDuration();
  // The total comes from the simulation and the sum from the program, so the two need not agree
  // exactly; the clamp keeps the progress between 0 and 1. A total of 0 gives 0 and avoids the
  // division.
  const double progress = total > 0 ? std::clamp(sum / total, 0.0, 1.0) : 0.0;
  // The seek itself changes the simulation, and without this flag onSimulationChanged could
  // replace the line just chosen with that of the motion reached.
  isSeekingFromLine_ = true;
  EngineStatus sought = co_await simulation_->setSimProgress(progress);
  isSeekingFromLine_ = false;
  (void)sought;
}

// ---- Project restore ----

QCoro::Task<bool> DashboardCoordinator::restoreProjectSnapshot(ProjectDocument given) {
  // Installs a saved project and returns false when it is refused or overtaken. A project with a
  // program goes through importGcode; any other is parsed, planned, given its relief preview if
  // one is needed, and then installed in a single batch.
  std::shared_ptr<DashboardCoordinator> self = shared_from_this();
  std::shared_ptr<PipelineBackend> backend = backend_;
  // As for an import: the file's decoded text and the design it replaces
  // were made on worker threads. Declared before the project, which is freed
  // first when this returns.
  const bool large = given.design.svgContent.size() >= kLargeImportBytes ||
                     (document_->svgContent() && document_->svgContent()->size() >= kLargeImportBytes);
  std::optional<ReleaseAsFreed> releasing;
  if (large) releasing.emplace();
  ProjectDocument project = std::move(given);
  if (project.importedGcode) {
    // Exactly as the program opens, with the stored settings and no inference.
    QCoro::Task<bool> opening = importGcode(*project.importedGcode, ProjectMapper::toGeneratorSettings(project));
    const bool opened = co_await std::move(opening);
    co_return opened;
  }
  const std::int64_t token = ++importToken_;
  userImportStarted_ = true;
  cancelActiveGeneration();
  // Returns false in both cases, so a caller can hand its value straight back; the message is left
  // out when a newer import has taken over.
  auto refuse = [&](const std::string& text) {
    if (!importCurrent(token)) return false;
    activity_->setError(text);
    activity_->clearLoading();
    return false;
  };

  // The text is lent to the engine call, not copied, and taken back after.
  auto text = std::make_shared<std::string>(std::move(project.design.svgContent));
  EngineResult<SvgGeometry> parsed = co_await backend->parseSvg(text, project.parsing.closureThreshold);
  project.design.svgContent = text.use_count() == 1 ? std::move(*text) : *text;
  text.reset();
  if (!importCurrent(token)) co_return false;
  if (!parsed) co_return refuse("Failed to parse project SVG: " + parsed.text());
  // Everything that can refuse the project is settled before the install,
  // so a refused project leaves the document, simulation and output as
  // they were.
  Result<ProjectRestorePlan> plan =
      planProjectRestore(project, std::make_shared<const SvgGeometry>(std::move(parsed).value()));
  if (!plan) co_return refuse("Failed to restore project: " + plan.error());
  // The plan holds the text now; this copy is not needed again.
  std::string().swap(project.design.svgContent);
  // A copy, so the same set of services is used for the preview and the install even if the member
  // is replaced during the wait.
  const ProjectRestoreServices services = restoreServices_;
  // The preview is awaited before the batch, because the batch's action is a plain function that
  // cannot suspend, and because a failure can still refuse the project here.
  if (plan->reliefToPreview && services.reliefPreview && project.machining.relief) {
    QCoro::Task<EngineResult<ReliefPreview>> previewing =
        services.reliefPreview(*plan->reliefToPreview, *project.machining.relief);
    EngineResult<ReliefPreview> preview = co_await std::move(previewing);
    if (!importCurrent(token)) co_return false;
    if (!preview) co_return refuse("Failed to restore project: " + preview.text());
    plan->project.reliefPreview = std::move(preview).value();
  }

  // The list also sets the order in which listeners hear of the change: the document first and the
  // activity last. The studio joins only when there is one, and activity_ is held because the
  // overlay and the error are cleared inside the batch.
  std::vector<BatchedChangeNotifier*> held{document_.get(), selection_.get(), simulation_.get(), generation_.get()};
  if (services.studio) held.push_back(services.studio);
  held.push_back(activity_.get());
  Status installed = ok_status();
  BatchedChangeNotifier::batch(held, [&] {
    simulation_->reset();
    preview_->setSelectedGcodeLine(std::nullopt);
    // Nothing was generated for the project just opened, so no setting has
    // changed since: the sidebar must not say so.
    generation_->clearOutput(false);
    selection_->clearRegionSelection();
    activity_->clearLoading();
    if (services.studio && plan->textState) services.studio->updateTextStudioState(*plan->textState, true);
    if (services.studio && plan->sketchState) services.studio->updateSketchStudioState(*plan->sketchState, true);
    installed = document_->applyRestoredProject(std::move(plan->project));
    if (installed) activity_->clearError();
  });
  // The freed copies inside the arenas (not at their tops) go back here.
  std::string().swap(project.design.svgContent);
  if (large) releaseFreedMemory();
  if (!installed) co_return refuse("Failed to restore project: " + installed.error());
  co_return true;
}

}  // namespace carvolane::app
