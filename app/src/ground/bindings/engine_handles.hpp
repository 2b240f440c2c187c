#pragma once

// The two long-lived engine objects the application holds: a toolpath's
// simulation (SimulationSession) and an opened program's (ImportedSimulation).
// A handle is a value: copies share one engine reference, which is released
// exactly once, from whichever thread drops the last copy. Every call that
// passes a handle retains one more reference for the engine to drop when the
// call ends, so dropping a handle while its call runs is safe. Handles are
// created and used on a thread with a Qt event loop (the UI thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ground/bindings/engine_result.hpp"
#include "types/types.hpp"

namespace carvolane::app {

// One engine reference to a session, and the export that gives it back.
class EngineHandleRef {
 public:
  using ReleaseFn = void (*)(std::uint64_t);
  EngineHandleRef(std::uint64_t address, std::int32_t sizeHint, ReleaseFn release)
      : address_(address), sizeHint_(sizeHint), release_(release) {}
  EngineHandleRef(const EngineHandleRef&) = delete;
  EngineHandleRef& operator=(const EngineHandleRef&) = delete;
  ~EngineHandleRef() { release_(address_); }

  std::uint64_t address() const { return address_; }
  std::int32_t sizeHint() const { return sizeHint_; }

 private:
  std::uint64_t address_;
  std::int32_t sizeHint_;
  ReleaseFn release_;
};

using EngineHandle = std::shared_ptr<const EngineHandleRef>;

class SimulationSession {
 public:
  // ---- Creation (each new handle owns one reference) ----
  static QCoro::Task<EngineResult<SimulationSession>> newInstance(Toolpath toolpath, GeneratorSettings settings,
                                                                  double stockWidth, double stockHeight,
                                                                  double stockThickness, double safeZ,
                                                                  std::uint32_t tileResolution);
  // One session that plays the operations one after another.
  static QCoro::Task<EngineResult<SimulationSession>> fromOperations(std::vector<ReliefOperation> operations,
                                                                     std::uint32_t tileResolution);

  // ---- Operations ----
  QCoro::Task<EngineResult<SimulationUpdate>> advanceToTime(double seconds) const;
  // The engine's forward-replay limit is always sent as 0.
  QCoro::Task<EngineResult<SimulationUpdate>> seek(std::uint32_t moveIndex) const;
  QCoro::Task<EngineResult<std::uint32_t>> getIndexForTime(double seconds) const;
  QCoro::Task<EngineResult<SimulationScene>> getSceneDetails() const;
  QCoro::Task<EngineResult<double>> getTotalDuration() const;
  QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(double originX, double originY, double texelSize,
                                                                     std::uint32_t columns, std::uint32_t rows) const;

  // An empty session (no engine object); every operation fails with a state failure.
  SimulationSession() = default;
  explicit SimulationSession(EngineHandle handle) : handle_(std::move(handle)) {}
  const EngineHandle& handle() const { return handle_; }
  bool operator==(const SimulationSession& other) const { return handle_ == other.handle_; }

 private:
  EngineHandle handle_;
};

class ImportedSimulation {
 public:
  static QCoro::Task<EngineResult<ImportedSimulation>> newInstance(ImportedProgram program, ProgramSetup setup);

  // The frame at that time (clamped to the program); its tiles are those
  // changed since this handle's previous seek.
  QCoro::Task<EngineResult<FrameData>> seek(double seconds) const;
  QCoro::Task<EngineResult<SimulationScene>> sceneDetails() const;

  ImportedSimulation() = default;
  explicit ImportedSimulation(EngineHandle handle) : handle_(std::move(handle)) {}
  const EngineHandle& handle() const { return handle_; }
  bool operator==(const ImportedSimulation& other) const { return handle_ == other.handle_; }

 private:
  EngineHandle handle_;
};

}  // namespace carvolane::app
