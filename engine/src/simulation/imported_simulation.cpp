#include "simulation/imported_simulation.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/cancellation.hpp"
#include "gcode_import/program_check.hpp"

namespace carvolane {

namespace {

bool finite_point(const ProgramPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

Point3 on_stock(const ProgramPoint& p, const ProgramPoint& origin) {
  return Point3{p.x - origin.x, p.y - origin.y, p.z - origin.z};
}

void rewind(ImportedSimulation& s) {
  s.lastTime = 0;
  s.motionIndex = 0;
  s.motionStart = 0;
  s.toolPosition = s.program.motions.front().from;
}

// Runs fn under the simulation's lock; refuses on a poisoned lock and poisons
// it when fn throws.
template <class F>
auto locked(ImportedSimulation& s, F&& fn) -> decltype(fn()) {
  std::lock_guard guard(s.lock);
  if (s.poisoned) return fail("Simulation lock poisoned");
  try {
    return fn();
  } catch (...) {
    s.poisoned = true;
    throw;
  }
}

}  // namespace

Result<std::shared_ptr<ImportedSimulation>> ImportedSimulation_new(ImportedProgram program, const ProgramSetup& setup) {
  if (!program.valid) return fail("Resolve program diagnostics before simulation.");
  if (auto ok = validate_program_setup(setup); !ok) return ok.failure();
  auto cutter = build_cutter(setup.tool);
  if (!cutter) return cutter.failure();
  // Backstops for what the setup check covers, so that nothing below can
  // allocate or cut with a non-finite size.
  if (auto ok = check_stock_field(setup.stockWidth, setup.stockHeight, setup.stockThickness, kImportedTileResolution);
      !ok)
    return ok.failure();
  if (!(std::isfinite(cutter->radius) && cutter->radius > 0))
    return fail("Tool diameter must be finite and positive to simulate");
  if (!finite_point(setup.stockOrigin) || !std::isfinite(setup.safeZ))
    return fail("Stock origin and safe Z must be finite to simulate");
  const TileGrid grid = stock_tile_grid(setup.stockWidth, setup.stockHeight, kImportedTileResolution);
  if (program.motions.empty()) return fail("Empty program");
  if (!std::isfinite(program.totalDuration)) return fail("Program motions must be finite to simulate");
  for (const auto& m : program.motions) {
    if (!finite_point(m.from) || !finite_point(m.to) || !std::isfinite(m.duration))
      return fail("Program motions must be finite to simulate");
  }

  auto s = std::make_shared<ImportedSimulation>();
  s->setup = setup;
  s->cutter = std::move(cutter).value();
  s->program = std::move(program);
  s->grid = grid;
  s->material = std::make_unique<StockHeightfield>(setup.stockWidth, setup.stockHeight, setup.stockThickness,
                                                   grid.tilesX, grid.tilesY, kImportedTileResolution);
  s->material->reset();
  rewind(*s);
  return s;
}

Result<SimulationScene> ImportedSimulation_scene_details(ImportedSimulation& sim) {
  return locked(sim, [&]() -> Result<SimulationScene> {
    const ProgramSetup& p = sim.setup;
    return SimulationScene{p.stockWidth, p.stockHeight,   p.stockThickness, p.safeZ - p.stockOrigin.z, p.tool.diameter,
                           p.tool.name,  sim.grid.tilesX, sim.grid.tilesY,  kImportedTileResolution};
  });
}

namespace {

// Motions between two looks at the clock while a seek reports: a motion of a
// cutter as wide as the stock takes a millisecond.
constexpr std::size_t kReportEveryMotions = 32;
// A seek shorter than this answers before anyone would wait for it.
constexpr auto kQuietSeek = std::chrono::milliseconds(200);

}  // namespace

Result<FrameData> ImportedSimulation_seek(ImportedSimulation& sim, double t) {
  if (!std::isfinite(t)) return fail("Invalid playback time");
  // Playback on a simulation that lives on: a seek is never left half done.
  const CancelPause whole;
  return locked(sim, [&]() -> Result<FrameData> {
    const auto& motions = sim.program.motions;
    const ProgramPoint& origin = sim.setup.stockOrigin;
    const double a = std::clamp(t, 0.0, sim.program.totalDuration);
    if (sim.lastTime > a) {
      sim.material->reset();
      rewind(sim);
    }
    std::size_t b = sim.motionIndex;
    // Whoever waits on a long seek (the first jump to the end of a program
    // of a million motions cuts for seconds) hears how many of the motions it
    // cuts are cut, every few dozen motions once it has run a while. The
    // motions it ends in are found first by the loop's own sums.
    const bool watched = static_cast<bool>(current_progress());
    const std::size_t first = b;
    std::size_t toCut = 0;
    if (watched) {
      std::size_t last = b;
      for (double start = sim.motionStart; last < motions.size(); ++last) {
        if (start + motions[last].duration > a) break;
        start += motions[last].duration;
      }
      toCut = std::min(last + 1, motions.size()) - first;
    }
    const auto cutStarted = std::chrono::steady_clock::now();
    while (b < motions.size()) {
      if (watched && (b - first) % kReportEveryMotions == 0 && b > first &&
          std::chrono::steady_clock::now() - cutStarted >= kQuietSeek) {
        report_loop_progress(b - first, toCut);
      }
      const ProgramMotion& m = motions[b];
      const double e = m.duration;
      const double h = e <= 0 ? 1.0 : std::clamp((a - sim.motionStart) / e, 0.0, 1.0);
      const ProgramPoint p{m.from.x + h * (m.to.x - m.from.x), m.from.y + h * (m.to.y - m.from.y),
                           m.from.z + h * (m.to.z - m.from.z)};
      if (m.kind == ProgramMotionKind::feed && m.spindleSpeed > 0)
        sim.material->cut_segment(on_stock(sim.toolPosition, origin), on_stock(p, origin), sim.cutter);
      sim.toolPosition = p;
      if (sim.motionStart + e > a) break;
      sim.motionStart += e;
      ++b;
    }
    sim.motionIndex = b;
    sim.lastTime = a;

    const ProgramMotion& k = motions[std::min(motions.size() - 1, b)];
    FrameData f;
    for (std::uint32_t index : sim.material->take_dirty_tiles()) {
      const auto heights = sim.material->tile_heights(index);
      if (heights.empty()) continue;
      f.tiles.push_back(TileUpdate{index, kImportedTileResolution, kImportedTileResolution,
                                   std::vector<std::uint16_t>(heights.begin(), heights.end())});
    }
    sim.material->clear_dirty_tiles();
    const Point3 tool = on_stock(sim.toolPosition, origin);
    f.toolX = tool.x;
    f.toolY = tool.y;
    f.toolZ = tool.z;
    f.spindleSpeed = k.spindleSpeed;
    f.feed = k.feedRate;
    f.spindleOn = k.spindleSpeed > 0;
    f.time = a;
    f.moveIndex = static_cast<std::uint32_t>(std::min<std::size_t>(b, 0xFFFFFFFFu));
    f.removedVolume = sim.material->removed_volume();
    f.maxCutDepth = sim.material->max_cut_depth();
    return f;
  });
}

}  // namespace carvolane
