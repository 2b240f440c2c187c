/*
 * Drives a cutting simulation: it has sessions made by the backend, installs one, plays or seeks
 * through it and shows the result by replacing currentUpdate_ and notifying. Engine calls come
 * from playback fetches, the seek loop and rebuilds, which keep out of each other's way through
 * frameFetchInFlight_, isDrainingSeeks_ and isRebuildingSession_. Sessions are prepared first and
 * committed in one step, guarded by prepareGeneration_. The coroutines can outlive the controller,
 * so after a suspension they look at a QPointer before touching members, and compare session,
 * generation or token to drop results that came too late.
 */
#include "controllers/simulation_controller.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "controllers/pipeline_backend.hpp"
#include "ground/bindings/engine_calls.hpp"
#include "ground/utils/completion.hpp"

namespace carvolane::app {

namespace {
// Shared empty list that stands in for "no operations", so that operations_ is not null and
// rebuild can dereference it without a test.
const auto kNoOperations = std::make_shared<const std::vector<ReliefOperation>>();
// Length of one frame at 60 per second, about 16.67 ms; frameBudgetUsed divides by it.
constexpr double kFrameMs = 1000.0 / 60.0;
}  // namespace

// The running seek loop's outcome, shared with every request that joins it.
struct SimulationController::SeekRun {
  machine::Completion done;
  // Must be set before done completes, because the waiters read it as soon as they resume.
  std::optional<EngineFailure> failure;
};

SimulationController::SimulationController(std::shared_ptr<PipelineBackend> backend,
                                           std::shared_ptr<machine::MachineClock> clock, QObject* parent)
    : BatchedChangeNotifier(parent),
      backend_(std::move(backend)),
      clock_(std::move(clock)),
      operations_(kNoOperations) {}

SimulationController::~SimulationController() = default;

render::StockAtlasLayout SimulationController::atlasOf(const SimulationScene& scene) {
  return render::StockAtlasLayout{scene.tilesAcross, scene.tilesDown, scene.tileResolution};
}

// Makes the new watch the current one. A call begun earlier may still report, but its watch no
// longer matches jumpWatch_, so its figures are dropped.
std::shared_ptr<calls::CallCancel> SimulationController::watchJump(const SimulationContractPtr& contract) {
  auto watch = std::make_shared<calls::CallCancel>();
  jumpWatch_ = watch;
  QPointer<SimulationController> self(this);
  // Only compared, not dereferenced. Holding the shared pointer inside the watch's own callback
  // would keep the watch alive through itself; the weak pointer below likewise avoids prolonging
  // the session's life.
  const calls::CallCancel* mine = watch.get();
  std::weak_ptr<SimulationSessionContract> on = contract;
  watch->onProgress([self, mine, on](CallProgressReport report) {
    // Only the running call's reports, on the session still shown.
    if (!self || self->isControllerDisposed_ || self->jumpWatch_.get() != mine) return;
    // A total of 0 would divide by zero below.
    if (report.total == 0 || self->session_ != on.lock()) return;
    // Capped at 1 when done runs past total: 120 of 100 gives 1, not 1.2.
    const double part = static_cast<double>(std::min(report.done, report.total)) / static_cast<double>(report.total);
    // Whole per cents: what the view shows, so a report that would not
    // change it does not redraw it.
    if (self->jumpProgress_ && std::floor(*self->jumpProgress_ * 100) == std::floor(part * 100)) return;
    // Reached by the first report and by a change of whole per cent: after 0.421 a report of 0.429
    // stops above, since both floor to 42, while 0.431 gets here.
    self->jumpProgress_ = part;
    self->notifyListeners();
  });
  return watch;
}

QCoro::Task<EngineResult<SimulationUpdate>> SimulationController::watchedSeek(const SimulationContractPtr& contract,
                                                                              int moveIndex) {
  // Not a coroutine: the binding must stand while the call is begun, and only then.
  calls::CancelBinding bound(watchJump(contract));
  // The returned task may still be running when the binding ends. The caller awaits it and then
  // calls endJump, which takes down the watch and its figure.
  return contract->seek(moveIndex);
}

QCoro::Task<EngineResult<SimulationUpdate>> SimulationController::watchedAdvance(const SimulationContractPtr& contract,
                                                                                 double seconds) {
  // After a seek this replaces the seek's watch, while a figure already shown stays until endJump
  // or the next report.
  calls::CancelBinding bound(watchJump(contract));
  return contract->advanceToTime(seconds);
}

// Returns true only when a figure was on show, so that the caller knows whether its removal still
// needs a notification. Dropping the watch also shuts out late reports.
bool SimulationController::endJump() {
  jumpWatch_.reset();
  if (!jumpProgress_) return false;
  jumpProgress_.reset();
  return true;
}

// ---- Preparing and installing ----

QCoro::Task<EngineResult<std::optional<PreparedSimulationSession>>> SimulationController::prepareSession(
    std::vector<ReliefOperation> operations, GeneratorSettings settings, Toolpath toolpath) {
  QPointer<SimulationController> self(this);
  // Makes older preparations stale. If one began as generation 4 and another starts as 5, the
  // first finds 5 on resuming and gives back an empty optional, which means "superseded" and not
  // "failed". reset and dispose raise the number for the same purpose.
  const int generation = ++prepareGeneration_;
  // Held by the coroutine itself, so the backend outlives the call even if the controller is
  // destroyed meanwhile.
  const std::shared_ptr<PipelineBackend> backend = backend_;
  auto ops = std::make_shared<const std::vector<ReliefOperation>>(std::move(operations));
  // The caller's cancel covers the later calls too, which begin after this
  // coroutine resumed, outside the caller's binding.
  const std::shared_ptr<calls::CallCancel> cancel = calls::CallCancel::current();
  // With operations present the session is made from them alone, and settings and toolpath go
  // unused; an empty list takes the single-toolpath way.
  QCoro::Task<EngineResult<SimulationContractPtr>> creating =
      ops->empty() ? backend->createSession(std::move(settings), simTileRes_, std::move(toolpath))
                   : backend->createOperationSession(*ops, simTileRes_);
  EngineResult<SimulationContractPtr> created = co_await creating;
  // Tested before the failure, so an outdated request ends quietly instead of reporting an error
  // nobody waits for. The test of self must come first: the others read members.
  if (!self || isControllerDisposed_ || prepareGeneration_ != generation)
    co_return std::optional<PreparedSimulationSession>{};
  if (!created) co_return created.failure();
  SimulationContractPtr contract = std::move(created).value();
  if (!contract) co_return std::optional<PreparedSimulationSession>{};
  // The lambda runs at once and ends the binding before the co_await, so the cancel is bound only
  // while the call is begun and does not leak into whatever runs during the suspension.
  QCoro::Task<EngineResult<SimulationScene>> asking = [&] {
    calls::CancelBinding bound(cancel);
    return contract->getSceneDetails();
  }();
  EngineResult<SimulationScene> scene = co_await asking;
  if (!scene) co_return scene.failure();
  QCoro::Task<EngineResult<double>> measuring = [&] {
    calls::CancelBinding bound(cancel);
    return contract->getTotalDuration();
  }();
  EngineResult<double> duration = co_await measuring;
  if (!duration) co_return duration.failure();
  // The two queries above suspended as well, so a newer preparation may have started since the
  // first check.
  if (!self || isControllerDisposed_ || prepareGeneration_ != generation)
    co_return std::optional<PreparedSimulationSession>{};
  // Stamped with its generation and owner, which commitSession compares before it installs
  // anything.
  co_return std::optional<PreparedSimulationSession>(
      PreparedSimulationSession{ops, contract, *scene, *duration, std::nullopt, generation, this});
}

// Works like prepareSession, but also advances the new session to time 0. That frame travels along
// as initialUpdate, so commitSession can show the stock at once. The operation list is the shared
// empty one.
QCoro::Task<EngineResult<std::optional<PreparedSimulationSession>>> SimulationController::prepareImportedSession(
    std::shared_ptr<const ImportedProgram> program, ProgramSetup setup) {
  QPointer<SimulationController> self(this);
  const int generation = ++prepareGeneration_;
  const std::shared_ptr<PipelineBackend> backend = backend_;
  EngineResult<SimulationContractPtr> created = co_await backend->createImportedSession(program, std::move(setup));
  if (!self || isControllerDisposed_ || prepareGeneration_ != generation)
    co_return std::optional<PreparedSimulationSession>{};
  if (!created) co_return created.failure();
  SimulationContractPtr contract = std::move(created).value();
  if (!contract) co_return std::optional<PreparedSimulationSession>{};
  EngineResult<SimulationScene> scene = co_await contract->getSceneDetails();
  if (!scene) co_return scene.failure();
  EngineResult<double> duration = co_await contract->getTotalDuration();
  if (!duration) co_return duration.failure();
  EngineResult<SimulationUpdate> first = co_await contract->advanceToTime(0);
  if (!first) co_return first.failure();
  if (!self || isControllerDisposed_ || prepareGeneration_ != generation)
    co_return std::optional<PreparedSimulationSession>{};
  co_return std::optional<PreparedSimulationSession>(PreparedSimulationSession{
      kNoOperations, contract, *scene, *duration, std::move(first).value(), generation, this});
}

// Swaps the whole state without suspending, so no coroutine sees a mix of old and new session. A
// preparation from another controller, or one overtaken by a newer prepare or a reset, is refused
// with false and changes nothing.
bool SimulationController::commitSession(const PreparedSimulationSession& prepared) {
  if (isControllerDisposed_ || prepared.owner != this || prepared.generation != prepareGeneration_) return false;
  stopTicker();
  isPlaying_ = false;
  operations_ = prepared.operations ? prepared.operations : kNoOperations;
  session_ = prepared.session;
  sceneDetails_ = prepared.scene;
  totalDuration_ = prepared.totalDuration;
  simTime_ = 0;
  simProgress_ = 0;
  // Null when no first frame was prepared; ensureSimFrame takes that as its cue to fetch one.
  currentUpdate_ = prepared.initialUpdate ? std::make_shared<const SimulationUpdate>(*prepared.initialUpdate) : nullptr;
  endJump();
  gpuUploadSamples_.clear();
  gpuUploadCursor_ = 0;
  // During a rebuild the old layout stays until rebuild has a frame of the new session, and is
  // switched there.
  if (!isRebuildingSession_) atlasLayout_ = atlasOf(prepared.scene);
  notifyListeners();
  return true;
}

QCoro::Task<EngineResult<SimulationContractPtr>> SimulationController::initSession(
    std::vector<ReliefOperation> operations, GeneratorSettings settings, std::optional<Toolpath> toolpath) {
  // No toolpath means nothing to simulate: the current session is cleared and a null contract
  // returned. A null contract also comes back when the preparation was superseded, so callers must
  // test for it apart from failure.
  if (!toolpath) {
    reset();
    co_return SimulationContractPtr{};
  }
  QPointer<SimulationController> self(this);
  EngineResult<std::optional<PreparedSimulationSession>> prepared =
      co_await prepareSession(std::move(operations), std::move(settings), std::move(*toolpath));
  if (!prepared) co_return prepared.failure();
  if (!self || !prepared->has_value()) co_return SimulationContractPtr{};
  if (!commitSession(**prepared)) co_return SimulationContractPtr{};
  co_return (*prepared)->session;
}

QCoro::Task<EngineResult<SimulationContractPtr>> SimulationController::initImportedSession(
    std::shared_ptr<const ImportedProgram> program, ProgramSetup setup) {
  QPointer<SimulationController> self(this);
  EngineResult<std::optional<PreparedSimulationSession>> prepared =
      co_await prepareImportedSession(std::move(program), std::move(setup));
  if (!prepared) co_return prepared.failure();
  if (!self || !prepared->has_value()) co_return SimulationContractPtr{};
  if (!commitSession(**prepared)) co_return SimulationContractPtr{};
  co_return (*prepared)->session;
}

void SimulationController::reset() {
  stopTicker();
  isPlaying_ = false;
  // Makes a preparation still in flight stale, so it cannot install its session after the reset.
  ++prepareGeneration_;
  operations_ = kNoOperations;
  session_.reset();
  sceneDetails_.reset();
  currentUpdate_.reset();
  endJump();
  totalDuration_ = 0;
  simTime_ = 0;
  simProgress_ = 0;
  gpuUploadSamples_.clear();
  gpuUploadCursor_ = 0;
  notifyListeners();
}

void SimulationController::dispose() {
  // Set before the base class is disposed, so that coroutines resuming later neither change the
  // state nor notify.
  isControllerDisposed_ = true;
  ++prepareGeneration_;
  stopTicker();
  BatchedChangeNotifier::dispose();
}

// ---- Playback ----

void SimulationController::stopTicker() {
  playbackTicker_.reset();
  // Zero means "no tick yet": the first tick after a start adds no time, and counting begins with
  // the second.
  lastTickElapsed_ = 0;
}

void SimulationController::startTicker() {
  // Ticks are handed the time since this moment, so each start has its own zero point, matching
  // the reset of lastTickElapsed_ in stopTicker.
  tickerStartMs_ = clock_->nowMs();
  QPointer<SimulationController> self(this);
  playbackTicker_ = clock_->every(kTickerPeriodMs, [self] {
    if (self) self->onTick(self->clock_->nowMs() - self->tickerStartMs_);
  });
}

void SimulationController::togglePlayback() {
  if (isPlaying_) {
    stopTicker();
    isPlaying_ = false;
    notifyListeners();
    return;
  }
  // Written as a negated comparison so that a NaN duration is refused too.
  if (!session_ || !(totalDuration_ > 0)) return;
  // Playing again from the end starts over at the beginning.
  if (simProgress_ >= 1) {
    simProgress_ = 0;
    simTime_ = 0;
  }
  isPlaying_ = true;
  notifyListeners();
  startTicker();
}

void SimulationController::onTick(qint64 elapsedMs) {
  if (isControllerDisposed_ || isDrainingSeeks_ || isRebuildingSession_) return;
  // Simulated time follows the measured interval, not the nominal period, so late ticks do not
  // slow playback. Ticks at 100 and 116 ms with speed 2 add 0.032 s.
  const qint64 interval = lastTickElapsed_ != 0 ? elapsedMs - lastTickElapsed_ : 0;
  lastTickElapsed_ = elapsedMs;
  simTime_ += static_cast<double>(interval) / 1000.0 * simSpeed_;
  if (simTime_ >= totalDuration_) {
    simTime_ = totalDuration_;
    simProgress_ = 1;
    isPlaying_ = false;
    stopTicker();
  } else {
    simProgress_ = simTime_ / totalDuration_;
  }
  // While a fetch runs, ticks only move the time. Frames are skipped rather than queued, and the
  // next fetch asks for the time reached by then.
  if (frameFetchInFlight_ || !session_) {
    if (frameFetchInFlight_ && simProgress_ >= 1) {
      // Keeps the final state from being lost behind the fetch in flight.
      pendingSeekProgress_ = 1.0;
      QCoro::Task<EngineStatus> drain = drainPendingSeeks();
      (void)drain;
    }
    notifyListeners();
    return;
  }
  // A QCoro task runs at once to its first suspension and goes on after the returned object is
  // dropped, so playback does not wait here.
  QCoro::Task<EngineStatus> fetch = fetchFrame();
  (void)fetch;
}

// Gets the frame for simTime_ as it stands on entry. The flag is raised before the first
// suspension, so a tick arriving meanwhile starts no second fetch.
QCoro::Task<EngineStatus> SimulationController::fetchFrame() {
  QPointer<SimulationController> self(this);
  frameFetchInFlight_ = true;
  auto done = std::make_shared<machine::Completion>();
  frameFetchDone_ = done;
  const SimulationContractPtr contract = session_;
  EngineResult<SimulationUpdate> update = co_await watchedAdvance(contract, simTime_);
  // The controller is gone, but whoever waits on the completion must still be released.
  if (!self) {
    done->complete();
    co_return EngineUnit{};
  }
  endJump();
  EngineStatus status = EngineUnit{};
  if (!update) {
    status = update.failure();
  } else if (!isControllerDisposed_ && session_ == contract) {
    // Reached only if the session is still the one asked; a frame of a replaced session is
    // dropped.
    currentUpdate_ = std::make_shared<const SimulationUpdate>(std::move(update).value());
  }
  // Cleared before the completion, so that a waiter resuming from it finds no fetch in flight.
  frameFetchInFlight_ = false;
  done->complete();
  if (!isControllerDisposed_) notifyListeners();
  co_return status;
}

// Fetches the first frame after a commit that brought none. It does nothing once a frame is there
// or while a fetch, seek or rebuild is under way, since those deliver one themselves.
QCoro::Task<EngineStatus> SimulationController::ensureSimFrame() {
  if (currentUpdate_ || !session_ || frameFetchInFlight_ || isDrainingSeeks_ || isRebuildingSession_ ||
      isControllerDisposed_) {
    co_return EngineUnit{};
  }
  co_return co_await fetchFrame();
}

void SimulationController::setSimSpeed(double speed) {
  if (!std::isfinite(speed) || !(speed > 0)) return;
  simSpeed_ = speed;
  notifyListeners();
  if (isPlaying_) {
    // With isPlaying_ cleared, togglePlayback takes its starting branch, so the ticker begins anew
    // under the new speed.
    stopTicker();
    isPlaying_ = false;
    togglePlayback();
  }
}

QCoro::Task<EngineStatus> SimulationController::setSimProgress(double progress) {
  stopTicker();
  // The first move of a drag stops playback, and later moves find isPlaying_ already false. The OR
  // keeps the wish to resume until runPendingSeeks acts on it.
  resumeAfterSeek_ = resumeAfterSeek_ || isPlaying_;
  isPlaying_ = false;
  // std::clamp would let NaN through, so it is turned into 0 first; 1.7 becomes 1.
  const double p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  simProgress_ = p;
  simTime_ = p * totalDuration_;
  pendingSeekProgress_ = p;
  notifyListeners();
  co_return co_await drainPendingSeeks();
}

QCoro::Task<EngineStatus> SimulationController::refreshSimulationFrame() {
  if (!session_) co_return EngineUnit{};
  pendingSeekProgress_ = simProgress_;
  // Makes the loop seek to the move at that time before it advances, where a plain seek only
  // advances.
  pendingSeekFull_ = true;
  co_return co_await drainPendingSeeks();
}

QCoro::Task<EngineStatus> SimulationController::drainPendingSeeks() {
  QPointer<SimulationController> self(this);
  // A loop, because another rebuild with its own completion may have begun by the time this one
  // resumes. The local copy keeps the awaited completion alive when startRebuild replaces the
  // member.
  while (self && !isControllerDisposed_ && isRebuildingSession_ && rebuildDone_) {
    const std::shared_ptr<machine::Completion> rebuilding = rebuildDone_;
    co_await machine::waitUntilDone(*rebuilding);
  }
  if (!self || isControllerDisposed_ || !session_) co_return EngineUnit{};
  // A request arriving during a run joins it: its target is already in pendingSeekProgress_, where
  // the loop picks it up, and it shares the run's outcome.
  std::shared_ptr<SeekRun> run = drainRun_;
  if (!run) {
    run = std::make_shared<SeekRun>();
    drainRun_ = run;
    isDrainingSeeks_ = true;
    // The loop starts from the event loop, after the caller's own turn, so a
    // burst of slider moves lands in one target before the first engine call.
    // Queued on the application object, not on this one, so the call still
    // arrives when this controller is gone and its waiters are released.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, self, run] {
          if (!self) {
            run->done.complete();
            return;
          }
          // The coroutine takes parameters instead of captures: parameters are copied into its
          // frame, while captures would die with the temporary lambda at the end of this
          // statement.
          QCoro::Task<> loop = [](SimulationController* owner, QPointer<SimulationController> guard,
                                  std::shared_ptr<SeekRun> shared) -> QCoro::Task<> {
            EngineStatus status = co_await owner->runPendingSeeks();
            if (guard) {
              // The run is retired before its waiters wake, so one that seeks again starts a new
              // run instead of joining a finished one.
              owner->isDrainingSeeks_ = false;
              if (owner->drainRun_ == shared) owner->drainRun_.reset();
            }
            if (!status) shared->failure = status.failure();
            shared->done.complete();
          }(this, self, run);
          (void)loop;
        },
        Qt::QueuedConnection);
  }
  co_await machine::waitUntilDone(run->done);
  if (run->failure) co_return *run->failure;
  co_return EngineUnit{};
}

QCoro::Task<EngineStatus> SimulationController::runPendingSeeks() {
  QPointer<SimulationController> self(this);
  render::SimulationFrameBuffer buffer;
  // Lets a playback fetch finish first, so that its advance and the loop's calls do not overlap.
  // No tick starts another, as onTick returns while isDrainingSeeks_ is set.
  if (frameFetchInFlight_ && frameFetchDone_) {
    const std::shared_ptr<machine::Completion> fetching = frameFetchDone_;
    co_await machine::waitUntilDone(*fetching);
  }
  SimulationContractPtr previous;
  while (self && !isControllerDisposed_) {
    if (!pendingSeekProgress_ || !session_) break;
    const double target = *pendingSeekProgress_;
    const bool full = pendingSeekFull_;
    // Taken out before the engine is called, so a value found here afterwards is a newer target
    // that arrived meanwhile. Of several arriving during one step only the last is carried out.
    pendingSeekProgress_.reset();
    pendingSeekFull_ = false;
    const SimulationContractPtr contract = session_;
    // Tiles of different sessions must not be merged into one frame.
    if (contract != previous) buffer.clear();
    previous = contract;
    const double time = totalDuration_ * target;
    if (full) {
      EngineResult<int> index = co_await contract->getIndexForTime(time);
      if (!index) {
        // Asks for the full seek again, so the next request does not merely advance.
        if (self) pendingSeekFull_ = true;
        co_return index.failure();
      }
      EngineResult<SimulationUpdate> seeked = co_await watchedSeek(contract, *index);
      if (!seeked) {
        if (self) {
          pendingSeekFull_ = true;
          if (endJump()) notifyListeners();
        }
        co_return seeked.failure();
      }
      if (!self) co_return EngineUnit{};
      // The advance below answers at once after the seek: its frame brings
      // the view up to date, and the figure goes with it.
      buffer.add(std::move(seeked).value().frame);
    }
    EngineResult<SimulationUpdate> advanced = co_await watchedAdvance(contract, time);
    if (!self) co_return EngineUnit{};
    const bool figureShown = endJump();
    if (!advanced) {
      pendingSeekFull_ = true;
      if (figureShown) notifyListeners();
      co_return advanced.failure();
    }
    if (isRebuildingSession_) {
      // A rebuild began during this step, so its result is dropped. The target is put back, unless
      // a newer one is there, and rebuild drains it when it ends.
      if (!pendingSeekProgress_) pendingSeekProgress_ = target;
      pendingSeekFull_ = true;
      if (figureShown) notifyListeners();
      co_return EngineUnit{};
    }
    // The session was replaced, so no frame below will notify; the removed figure still has to
    // leave the view.
    if (figureShown && !isControllerDisposed_ && session_ != contract) notifyListeners();
    if (!isControllerDisposed_ && session_ == contract) {
      SimulationUpdate update = std::move(advanced).value();
      buffer.add(std::move(update.frame));
      if (!pendingSeekProgress_) {
        std::optional<FrameData> merged = buffer.take();
        currentUpdate_ = std::make_shared<const SimulationUpdate>(
            SimulationUpdate{merged ? std::move(*merged) : FrameData{}, std::move(update.stats)});
        // Set only when no newer target waits, or the slider would jump back from where it was
        // moved to.
        simTime_ = time;
        simProgress_ = target;
        notifyListeners();
      } else {
        // A drag sends a newer target before each step returns: showing only
        // the last step left the view still for the whole drag. Each finished
        // step is shown while the newer one runs; the buffer keeps its tiles,
        // so whichever of these frames the viewport reads, the next one still
        // carries every tile changed since the run began. The slider keeps
        // the position it was moved to.
        std::optional<FrameData> sofar = buffer.merged();
        currentUpdate_ = std::make_shared<const SimulationUpdate>(
            SimulationUpdate{sofar ? std::move(*sofar) : FrameData{}, std::move(update.stats)});
        notifyListeners();
      }
    }
  }
  if (self && !isControllerDisposed_ && resumeAfterSeek_) {
    // Cleared first, so one interruption by setSimProgress resumes playback once.
    resumeAfterSeek_ = false;
    togglePlayback();
  }
  co_return EngineUnit{};
}

// ---- Detail patches and rebuilds ----

QCoro::Task<EngineResult<std::optional<DetailPatch>>> SimulationController::renderDetail(render::DetailRegion region) {
  // Details are rendered only for a frame at rest; during playback, a seek or a rebuild the answer
  // is empty, not a failure.
  if (!session_ || !currentUpdate_ || isPlaying_ || isDrainingSeeks_ || frameFetchInFlight_ || isRebuildingSession_ ||
      isControllerDisposed_) {
    co_return std::optional<DetailPatch>{};
  }
  QPointer<SimulationController> self(this);
  const SimulationContractPtr contract = session_;
  // Kept to recognise the frame by its pointer: if another update is shown when the patch arrives,
  // the patch no longer fits and is dropped.
  const std::shared_ptr<const SimulationUpdate> frame = currentUpdate_;
  // Rows and columns are capped at 1 << 20, or 1,048,576, while still unsigned, so a huge count
  // cannot turn negative as an int.
  EngineResult<std::optional<DetailPatch>> patch =
      co_await contract->renderDetail(region.originX, region.originY, region.texelSize,
                                      static_cast<int>(std::min<std::uint32_t>(region.columns, 1u << 20)),
                                      static_cast<int>(std::min<std::uint32_t>(region.rows, 1u << 20)));
  if (!patch) co_return patch.failure();
  if (!self || isControllerDisposed_ || session_ != contract || currentUpdate_ != frame) {
    co_return std::optional<DetailPatch>{};
  }
  co_return patch;
}

void SimulationController::setSimTileRes(int resolution, ErrorCallback onError, GeneratorSettings settings,
                                         std::optional<Toolpath> toolpath) {
  startRebuild(resolution, std::move(onError), std::move(settings), std::move(toolpath), nullptr, std::nullopt);
}

void SimulationController::setImportedSimTileRes(int resolution, ErrorCallback onError,
                                                 std::shared_ptr<const ImportedProgram> program, ProgramSetup setup) {
  // Without a program startRebuild would take the generated way with no toolpath, which resets the
  // session.
  if (!program) return;
  startRebuild(resolution, std::move(onError), GeneratorSettings{}, std::nullopt, std::move(program), std::move(setup));
}

void SimulationController::startRebuild(int resolution, ErrorCallback onError, GeneratorSettings settings,
                                        std::optional<Toolpath> toolpath,
                                        std::shared_ptr<const ImportedProgram> program,
                                        std::optional<ProgramSetup> setup) {
  if (resolution == simTileRes_) return;
  // Set before the rebuild starts, because prepareSession reads it when it creates the session.
  simTileRes_ = resolution;
  // Read now, since commitSession sets simTime_ back to 0 before rebuild can restore the position.
  const double resumeTime = simTime_;
  const std::int64_t token = ++rebuildToken_;
  // Must be in place before rebuild is called: that runs at once to its first suspension and
  // copies this pointer.
  rebuildDone_ = std::make_shared<machine::Completion>();
  isRebuildingSession_ = true;
  QCoro::Task<> running = rebuild(token, resumeTime, std::move(onError), std::move(settings), std::move(toolpath),
                                  std::move(program), std::move(setup));
  (void)running;
  notifyListeners();
}

QCoro::Task<> SimulationController::rebuild(std::int64_t token, double resumeTime, ErrorCallback onError,
                                            GeneratorSettings settings, std::optional<Toolpath> toolpath,
                                            std::shared_ptr<const ImportedProgram> program,
                                            std::optional<ProgramSetup> setup) {
  QPointer<SimulationController> self(this);
  const std::shared_ptr<machine::Completion> done = rebuildDone_;
  // False once a later startRebuild has raised the token, so only the latest rebuild may touch the
  // flags or report errors.
  auto current = [&] { return self && !isControllerDisposed_ && rebuildToken_ == token; };
  auto report = [&](const EngineFailure& failure) {
    if (current() && onError) onError("Failed to rebuild simulation: " + failure.text());
  };
  // Keeps ensureSimFrame and renderDetail from calling the engine until the rebuild has its own
  // frame.
  frameFetchInFlight_ = true;
  bool succeeded = false;
  std::optional<render::StockAtlasLayout> newLayout;
  // The operations are passed by value, so the copy is made here, before commitSession replaces
  // operations_.
  QCoro::Task<EngineResult<SimulationContractPtr>> making =
      program && setup ? initImportedSession(program, *setup)
                       : initSession(*operations_, std::move(settings), std::move(toolpath));
  EngineResult<SimulationContractPtr> contract = co_await making;
  if (!contract) {
    report(contract.failure());
  } else if (!current()) {
    // A newer rebuild now owns the flags, so they stay as they are; only those waiting on this one
    // are released.
    done->complete();
    co_return;
  } else if (*contract) {
    const SimulationContractPtr installed = *contract;
    // The new session may be shorter: resuming at 90 s in one of 80 s gives 80. The inner max
    // keeps the upper bound from falling below 0, which std::clamp does not allow.
    const double t = std::clamp(resumeTime, 0.0, std::max(0.0, totalDuration_));
    render::SimulationFrameBuffer buffer;
    EngineResult<int> index = co_await installed->getIndexForTime(t);
    EngineResult<SimulationUpdate> seeked;
    EngineResult<SimulationUpdate> advanced;
    if (!index) {
      seeked = index.failure();
      advanced = index.failure();
    } else {
      seeked = co_await watchedSeek(installed, *index);
      if (seeked) {
        advanced = co_await watchedAdvance(installed, t);
      } else {
        advanced = seeked.failure();
      }
      // Every way on from here notifies once the flags are set again.
      if (self) endJump();
    }
    // A failed index lookup or seek was copied into advanced, so this one test covers all three
    // calls.
    if (!advanced) {
      report(advanced.failure());
    } else if (current() && session_ == installed) {
      // The seek's frame goes in before the advance's, so the merged frame carries the tiles of
      // both steps.
      buffer.add(std::move(seeked).value().frame);
      SimulationUpdate update = std::move(advanced).value();
      buffer.add(std::move(update.frame));
      std::optional<FrameData> merged = buffer.take();
      currentUpdate_ = std::make_shared<const SimulationUpdate>(
          SimulationUpdate{merged ? std::move(*merged) : FrameData{}, std::move(update.stats)});
      // A waiting seek has already moved the slider, and restoring the old time would pull it
      // back.
      if (!pendingSeekProgress_) {
        simTime_ = t;
        simProgress_ = totalDuration_ > 0 ? t / totalDuration_ : 0;
      }
      succeeded = true;
      if (sceneDetails_) newLayout = atlasOf(*sceneDetails_);
    } else {
      // Another session was installed meanwhile. That is no error: the flags are released and its
      // state is left alone.
      if (current()) {
        frameFetchInFlight_ = false;
        isRebuildingSession_ = false;
        lastTickElapsed_ = 0;
        notifyListeners();
      }
      done->complete();
      co_return;
    }
  }
  if (current()) {
    frameFetchInFlight_ = false;
    isRebuildingSession_ = false;
    if (succeeded && newLayout) atlasLayout_ = *newLayout;
    // onTick returned early during the rebuild without noting the time. Zero keeps the first tick
    // afterwards from adding the whole length of the rebuild when playback is still running.
    lastTickElapsed_ = 0;
    notifyListeners();
  }
  // Completed after the flags are cleared, or the waiting loop in drainPendingSeeks would find the
  // rebuild still marked as running.
  done->complete();
  // Carries out a seek that came during the rebuild or was put back by runPendingSeeks, whose own
  // run has ended.
  if (current() && pendingSeekProgress_) {
    EngineStatus drained = co_await drainPendingSeeks();
    (void)drained;
  }
}

// ---- Statistics ----

void SimulationController::reportGpuUploadTime(double ms) {
  if (gpuUploadSamples_.size() < kUploadSamples) {
    gpuUploadSamples_.push_back(ms);
  } else {
    gpuUploadSamples_[gpuUploadCursor_] = ms;
  }
  // Advances while the buffer fills too, so it is back at 0 just when the buffer is full and the
  // oldest sample is overwritten first. With room for 3, the fourth sample replaces the first.
  gpuUploadCursor_ = (gpuUploadCursor_ + 1) % kUploadSamples;
}

double SimulationController::avgGpuUploadTimeMs() const {
  if (gpuUploadSamples_.empty()) return 0;
  return std::accumulate(gpuUploadSamples_.begin(), gpuUploadSamples_.end(), 0.0) /
         static_cast<double>(gpuUploadSamples_.size());
}

double SimulationController::maxGpuUploadTimeMs() const {
  // max_element returns the end iterator for an empty range, which must not be dereferenced.
  if (gpuUploadSamples_.empty()) return 0;
  return *std::max_element(gpuUploadSamples_.begin(), gpuUploadSamples_.end());
}

double SimulationController::frameBudgetUsed() const {
  if (!currentUpdate_) return 0;
  const SimulationStats& stats = currentUpdate_->stats;
  // Step, restore and upload means are added as milliseconds: 3 + 1 + 4 = 8 gives about 0.48.
  // Above 1 the work takes longer than one frame.
  return (stats.stepTime.mean + stats.restoreTime.mean + avgGpuUploadTimeMs()) / kFrameMs;
}

}  // namespace carvolane::app
