#pragma once

// The simulation of an opened G-code program: a height field cut by the
// program's feed motions, played by time only. No checkpoints: it replays
// forward from where it stands and starts over for an earlier time. The whole
// object is behind one lock, which a panicking call poisons.

#include <cstdint>
#include <memory>
#include <mutex>

#include "common/result.hpp"
#include "simulation/heightfield.hpp"
#include "types/program.hpp"
#include "types/simulation.hpp"

namespace carvolane {

inline constexpr std::uint32_t kImportedTileResolution = 64;

struct ImportedSimulation {
  std::mutex lock;
  bool poisoned = false;  // guarded by lock
  ProgramSetup setup;
  Cutter cutter;
  ImportedProgram program;
  std::unique_ptr<StockHeightfield> material;
  TileGrid grid;
  double lastTime = 0;
  std::size_t motionIndex = 0;  // motions completed
  double motionStart = 0;       // s, start of the motion at motionIndex
  ProgramPoint toolPosition;    // program coordinates
};

// Refuses an invalid program or setup; otherwise stands at the program start
// with every tile dirty.
Result<std::shared_ptr<ImportedSimulation>> ImportedSimulation_new(ImportedProgram program, const ProgramSetup& setup);
// The scene of the simulation (stock, safe Z above the stock top, tool, tiling).
Result<SimulationScene> ImportedSimulation_scene_details(ImportedSimulation& simulation);
// Plays the program to `time` seconds and returns the frame of what changed.
Result<FrameData> ImportedSimulation_seek(ImportedSimulation& simulation, double time);

}  // namespace carvolane
