#pragma once

// One playback contract for every material-removal simulation, whatever made
// it: a generated toolpath or relief operations (an engine SimulationSession)
// or an opened G-code program (an ImportedSimulation plus the program).
// Every operation is called on the UI thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ground/bindings/engine_handles.hpp"
#include "ground/bindings/engine_result.hpp"
#include "types/types.hpp"

class QObject;

namespace carvolane::app {

class SimulationSessionContract {
 public:
  virtual ~SimulationSessionContract() = default;

  virtual QCoro::Task<EngineResult<SimulationScene>> getSceneDetails() = 0;
  virtual QCoro::Task<EngineResult<double>> getTotalDuration() = 0;
  virtual QCoro::Task<EngineResult<int>> getIndexForTime(double seconds) = 0;
  virtual QCoro::Task<EngineResult<SimulationUpdate>> seek(int moveIndex) = 0;
  virtual QCoro::Task<EngineResult<SimulationUpdate>> advanceToTime(double seconds) = 0;
  virtual QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(double originX, double originY,
                                                                             double texelSize, int columns,
                                                                             int rows) = 0;
};

using SimulationContractPtr = std::shared_ptr<SimulationSessionContract>;

// Statistics of an update that has none: all zero, no tile indices.
const SimulationStats& zeroSimulationStats();

// Forwards every operation to the engine session, failures included.
class EngineSimulationSessionAdapter final : public SimulationSessionContract {
 public:
  explicit EngineSimulationSessionAdapter(SimulationSession session) : session_(std::move(session)) {}
  const SimulationSession& session() const { return session_; }

  QCoro::Task<EngineResult<SimulationScene>> getSceneDetails() override;
  QCoro::Task<EngineResult<double>> getTotalDuration() override;
  QCoro::Task<EngineResult<int>> getIndexForTime(double seconds) override;
  QCoro::Task<EngineResult<SimulationUpdate>> seek(int moveIndex) override;
  QCoro::Task<EngineResult<SimulationUpdate>> advanceToTime(double seconds) override;
  QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(double originX, double originY, double texelSize,
                                                                     int columns, int rows) override;

 private:
  SimulationSession session_;
};

// Adds what the imported handle lacks: the latest tile of every index seen
// (in first-seen order) for seeking, time-to-move lookup from the program's
// motion durations, and zero statistics. Create it through create(): its
// coroutines keep the adapter alive until they finish.
class ImportedSimulationSessionAdapter final : public SimulationSessionContract,
                                               public std::enable_shared_from_this<ImportedSimulationSessionAdapter> {
 public:
  static std::shared_ptr<ImportedSimulationSessionAdapter> create(ImportedSimulation simulation,
                                                                  std::shared_ptr<const ImportedProgram> program);

  QCoro::Task<EngineResult<SimulationScene>> getSceneDetails() override;
  // The program's stored total; no engine call.
  QCoro::Task<EngineResult<double>> getTotalDuration() override;
  QCoro::Task<EngineResult<int>> getIndexForTime(double seconds) override;
  // The last frame with every cached tile; the index is not used. Advances to
  // time 0 first when nothing was advanced yet.
  QCoro::Task<EngineResult<SimulationUpdate>> seek(int moveIndex) override;
  // The engine's seek to that time; its tiles refresh the cache.
  QCoro::Task<EngineResult<SimulationUpdate>> advanceToTime(double seconds) override;
  // Always no patch; no engine call.
  QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(double originX, double originY, double texelSize,
                                                                     int columns, int rows) override;

  // The index of the first motion whose running duration sum reaches
  // `seconds`; the last motion past the end or for NaN; 0 without motions.
  static int indexForTime(const ImportedProgram& program, double seconds);

  const ImportedSimulation& simulation() const { return simulation_; }
  // The cached tiles in cache order.
  const std::vector<TileUpdate>& cachedTiles() const { return tiles_; }

 private:
  ImportedSimulationSessionAdapter(ImportedSimulation simulation, std::shared_ptr<const ImportedProgram> program);
  void remember(const FrameData& frame);

  ImportedSimulation simulation_;
  std::shared_ptr<const ImportedProgram> program_;
  std::vector<TileUpdate> tiles_;
  std::unordered_map<std::uint32_t, std::size_t> slotOfTile_;
  std::optional<FrameData> lastFrame_;
};

// Creates the engine sessions; stateless.
class EngineSimulationBackend {
 public:
  // The stock width, height and thickness and the safe Z come from the
  // settings' material.
  QCoro::Task<EngineResult<SimulationContractPtr>> createSession(GeneratorSettings settings, int tileResolution,
                                                                 Toolpath toolpath) const;
  QCoro::Task<EngineResult<SimulationContractPtr>> createOperationSession(std::vector<ReliefOperation> operations,
                                                                          int tileResolution) const;
};

// A freshly prepared session with its first facts, from the playback
// controller's preparation to its commit.
struct PreparedSimulationSession {
  std::shared_ptr<const std::vector<ReliefOperation>> operations;  // empty list for one toolpath or a program
  SimulationContractPtr session;
  SimulationScene scene;
  double totalDuration = 0;
  std::optional<SimulationUpdate> initialUpdate;  // time 0 of an imported program only
  int generation = 0;
  const QObject* owner = nullptr;
};

}  // namespace carvolane::app
