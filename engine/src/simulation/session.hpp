#pragma once

// The simulation of a generated toolpath: a SimulationEngine behind a lock
// that a panicking call poisons, a scene record fixed at creation, and the
// session functions (creation, step, seek, time playback, frames, time
// lookups, reset and high-resolution detail patches).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "simulation/engine.hpp"
#include "types/design.hpp"
#include "types/relief.hpp"
#include "types/settings.hpp"
#include "types/simulation.hpp"

namespace carvolane {

struct SimulationSession {
  SimulationScene scene;  // fixed at creation; read without the engine lock
  std::mutex engineLock;
  bool poisoned = false;  // guarded by engineLock; set when a call panicked holding it
  SimulationEngine engine;
  // Raised by every playback change before it waits for the engine lock, so a
  // running detail render can give way.
  std::atomic<std::uint64_t> mutations{0};
};

// Largest detail patch side and texel count.
inline constexpr std::uint32_t kMaxDetailSide = 4096;
inline constexpr std::uint64_t kMaxDetailTexels = 8388608;

// ---- Creation ----

// A session for one toolpath on the given stock, standing at the program
// start; long replays use up to `workers` threads, with the same results on any.
Result<std::shared_ptr<SimulationSession>> SimulationSession_new(Toolpath toolpath, const GeneratorSettings& settings,
                                                                 double stockWidth, double stockHeight,
                                                                 double stockThickness, double safeZ,
                                                                 std::uint32_t tileResolution,
                                                                 std::size_t workers = MAX_WORKERS);
// A session over a roughing and a finishing relief operation.
Result<std::shared_ptr<SimulationSession>> SimulationSession_from_operations(
    const std::vector<ReliefOperation>& operations, std::uint32_t tileResolution);

// ---- Playback (each raises the mutation counter) ----

Result<SimulationUpdate> SimulationSession_step_forward(SimulationSession& session);
Result<SimulationUpdate> SimulationSession_seek(SimulationSession& session, std::uint32_t moveIndex,
                                                std::uint32_t forwardLimit);
Result<SimulationUpdate> SimulationSession_advance_to_time(SimulationSession& session, double time);
// Back to the program start; fails on a poisoned engine lock.
Status SimulationSession_reset(SimulationSession& session);

// ---- Queries ----

Result<FrameData> SimulationSession_get_frame_data(SimulationSession& session);
Result<std::uint32_t> SimulationSession_get_index_for_time(SimulationSession& session, double time);
Result<double> SimulationSession_get_total_duration(SimulationSession& session);
Result<std::uint32_t> SimulationSession_get_active_move_index(SimulationSession& session);
SimulationScene SimulationSession_get_scene_details(const SimulationSession& session);

// ---- Detail render ----

// Heights of a region re-rendered from the moves at `texelSize`; no patch
// when a newer playback change arrives while it renders.
Result<std::optional<DetailPatch>> SimulationSession_render_detail(SimulationSession& session, double originX,
                                                                   double originY, double texelSize,
                                                                   std::uint32_t columns, std::uint32_t rows);

// ---- Engine lock ----

// Runs fn(engine) under the engine lock; refuses on a poisoned lock and
// poisons it when fn throws.
template <class F>
auto with_engine(SimulationSession& session, F&& fn) -> decltype(fn(session.engine)) {
  std::lock_guard lock(session.engineLock);
  if (session.poisoned) return fail("Failed to lock simulation engine");
  try {
    return fn(session.engine);
  } catch (...) {
    session.poisoned = true;
    throw;
  }
}

}  // namespace carvolane
