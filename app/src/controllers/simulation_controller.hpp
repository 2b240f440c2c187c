#pragma once

// The material-removal simulation the 3D preview shows: the current session
// with its scene and duration, the playback clock, coalesced slider seeks, the
// latest frame, the tile resolution with its atlas layout, and the texture
// upload statistics. Engine steps are never cancelled; each is tagged (prepare
// generation, rebuild token, identity of the session and of the frame) and a
// result whose tag is no longer current is dropped.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "controllers/batched_change_notifier.hpp"
#include "domain/render_engine/appearance.hpp"
#include "domain/render_engine/atlas.hpp"
#include "ground/bindings/engine_result.hpp"
#include "ground/bindings/simulation_backend.hpp"
#include "ground/utils/machine_clock.hpp"
#include "types/types.hpp"

namespace carvolane::machine {
class Completion;
}

namespace carvolane::app::calls {
class CallCancel;
}

namespace carvolane::app {

class PipelineBackend;

class SimulationController : public BatchedChangeNotifier {
  Q_OBJECT

 public:
  using ErrorCallback = std::function<void(const std::string&)>;
  static constexpr int kTickerPeriodMs = 16;
  static constexpr std::size_t kUploadSamples = 60;

  SimulationController(std::shared_ptr<PipelineBackend> backend, std::shared_ptr<machine::MachineClock> clock,
                       QObject* parent = nullptr);
  ~SimulationController() override;

  // ---- Preparing and installing ----
  // None when superseded (a newer prepare, reset or dispose); an engine
  // failure comes back as the failure.
  QCoro::Task<EngineResult<std::optional<PreparedSimulationSession>>> prepareSession(
      std::vector<ReliefOperation> operations, GeneratorSettings settings, Toolpath toolpath);
  QCoro::Task<EngineResult<std::optional<PreparedSimulationSession>>> prepareImportedSession(
      std::shared_ptr<const ImportedProgram> program, ProgramSetup setup);
  bool commitSession(const PreparedSimulationSession& prepared);
  // The installed session, or null when superseded (or reset for no toolpath).
  QCoro::Task<EngineResult<SimulationContractPtr>> initSession(std::vector<ReliefOperation> operations,
                                                               GeneratorSettings settings,
                                                               std::optional<Toolpath> toolpath);
  QCoro::Task<EngineResult<SimulationContractPtr>> initImportedSession(std::shared_ptr<const ImportedProgram> program,
                                                                       ProgramSetup setup);
  void reset();
  void dispose() override;

  // ---- Playback and frames ----
  void togglePlayback();
  // A NaN, infinite or non-positive speed is ignored: it would send bad times
  // to the engine.
  void setSimSpeed(double speed);
  QCoro::Task<EngineStatus> setSimProgress(double progress);
  QCoro::Task<EngineStatus> refreshSimulationFrame();
  QCoro::Task<EngineStatus> ensureSimFrame();
  QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(render::DetailRegion region);
  void setSimTileRes(int resolution, ErrorCallback onError, GeneratorSettings settings,
                     std::optional<Toolpath> toolpath);
  // The same for an opened program: its session is built again and brought
  // back to its time instead of being dropped for want of a toolpath.
  void setImportedSimTileRes(int resolution, ErrorCallback onError, std::shared_ptr<const ImportedProgram> program,
                             ProgramSetup setup);

  // ---- Statistics ----
  void reportGpuUploadTime(double ms);
  double avgGpuUploadTimeMs() const;
  double maxGpuUploadTimeMs() const;
  double frameBudgetUsed() const;
  const std::vector<double>& gpuUploadSamples() const { return gpuUploadSamples_; }
  std::size_t gpuUploadCursor() const { return gpuUploadCursor_; }

  // ---- Readers ----
  const SimulationContractPtr& session() const { return session_; }
  const std::optional<SimulationScene>& sceneDetails() const { return sceneDetails_; }
  double totalDuration() const { return totalDuration_; }
  double simTime() const { return simTime_; }
  double simProgress() const { return simProgress_; }
  bool isPlaying() const { return isPlaying_; }
  double simSpeed() const { return simSpeed_; }
  const std::shared_ptr<const SimulationUpdate>& currentUpdate() const { return currentUpdate_; }
  int simTileRes() const { return simTileRes_; }
  const render::StockAtlasLayout& atlasLayout() const { return atlasLayout_; }
  bool isRebuildingSession() const { return isRebuildingSession_; }
  // How far the engine call of the running jump got cutting its moves (0 to
  // below 1), while it reports: a first jump over a long program cuts for
  // seconds. None otherwise; cleared as the call ends, however it ends.
  const std::optional<double>& jumpProgress() const { return jumpProgress_; }
  const std::vector<ReliefOperation>& operations() const { return *operations_; }
  int prepareGeneration() const { return prepareGeneration_; }

 private:
  void stopTicker();
  void startTicker();
  void onTick(qint64 elapsedMs);
  QCoro::Task<EngineStatus> fetchFrame();
  QCoro::Task<EngineStatus> drainPendingSeeks();
  QCoro::Task<EngineStatus> runPendingSeeks();
  void startRebuild(int resolution, ErrorCallback onError, GeneratorSettings settings, std::optional<Toolpath> toolpath,
                    std::shared_ptr<const ImportedProgram> program, std::optional<ProgramSetup> setup);
  QCoro::Task<> rebuild(std::int64_t token, double resumeTime, ErrorCallback onError, GeneratorSettings settings,
                        std::optional<Toolpath> toolpath, std::shared_ptr<const ImportedProgram> program,
                        std::optional<ProgramSetup> setup);
  static render::StockAtlasLayout atlasOf(const SimulationScene& scene);
  // What a seek or advance on `contract` is begun under so that its reports
  // reach jumpProgress_; never cancelled.
  std::shared_ptr<calls::CallCancel> watchJump(const SimulationContractPtr& contract);
  // A seek or advance on `contract`, begun under watchJump.
  QCoro::Task<EngineResult<SimulationUpdate>> watchedSeek(const SimulationContractPtr& contract, int moveIndex);
  QCoro::Task<EngineResult<SimulationUpdate>> watchedAdvance(const SimulationContractPtr& contract, double seconds);
  // Forgets the jump's figure; true when one was shown (the caller notifies).
  bool endJump();

  std::shared_ptr<PipelineBackend> backend_;
  std::shared_ptr<machine::MachineClock> clock_;
  std::shared_ptr<const std::vector<ReliefOperation>> operations_;
  bool isControllerDisposed_ = false;
  SimulationContractPtr session_;
  std::optional<SimulationScene> sceneDetails_;
  double totalDuration_ = 0;
  double simTime_ = 0;
  double simProgress_ = 0;
  bool isPlaying_ = false;
  double simSpeed_ = 1;
  std::shared_ptr<const SimulationUpdate> currentUpdate_;
  std::optional<double> pendingSeekProgress_;
  bool isDrainingSeeks_ = false;
  bool pendingSeekFull_ = false;
  bool resumeAfterSeek_ = false;
  struct SeekRun;
  std::shared_ptr<SeekRun> drainRun_;
  std::shared_ptr<machine::Completion> frameFetchDone_;
  int prepareGeneration_ = 0;
  int simTileRes_ = 128;
  render::StockAtlasLayout atlasLayout_{};
  bool isRebuildingSession_ = false;
  std::int64_t rebuildToken_ = 0;
  std::shared_ptr<machine::Completion> rebuildDone_;
  std::unique_ptr<machine::MachineTimer> playbackTicker_;
  qint64 tickerStartMs_ = 0;
  qint64 lastTickElapsed_ = 0;
  bool frameFetchInFlight_ = false;
  std::vector<double> gpuUploadSamples_;
  std::size_t gpuUploadCursor_ = 0;
  std::shared_ptr<calls::CallCancel> jumpWatch_;
  std::optional<double> jumpProgress_;
};

}  // namespace carvolane::app
