#include "simulation/engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "common/cancellation.hpp"

namespace carvolane {

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double distance(const Point3& a, const Point3& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::uint32_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

void put_state_at_start(SimulationEngine& e, double time) {
  e.moveIndex = 0;
  e.time = time;
  e.lastFrameTime = time;
  e.toolMoved = false;
  e.feed = 0;
  e.toolPosition = Point3{0, 0, e.safeZ};
  e.partialCutEnd.reset();
}

// Saves the stock as a checkpoint, sharing the tiles not cut since
// `lastSaved`, which then becomes this one.
void take_checkpoint(SimulationEngine& e, std::uint32_t moveIndex, TileCheckpoint& lastSaved) {
  MaterialCheckpoint cp{e.material->save_checkpoint(&lastSaved), moveIndex, e.time};
  e.checkpointBytes += checkpoint_added_bytes(cp.stock, e.checkpoints.empty() ? nullptr : &e.checkpoints.back().stock);
  lastSaved = cp.stock;
  e.checkpoints.push_back(std::move(cp));
}

// Consecutive checkpoints share a tile only while it stays uncut, so a tile
// two kept checkpoints share is held by every one between them: counting
// each against its kept predecessor counts every tile once.
std::uint64_t checkpoint_memory(const std::vector<MaterialCheckpoint>& checkpoints) {
  std::uint64_t bytes = 0;
  for (std::size_t c = 0; c < checkpoints.size(); ++c)
    bytes += checkpoint_added_bytes(checkpoints[c].stock, c == 0 ? nullptr : &checkpoints[c - 1].stock);
  return bytes;
}

// The last checkpoint at or before move m (checkpoint 0 when none is).
std::size_t checkpoint_before(const SimulationEngine& e, std::uint32_t m) {
  const auto it = std::upper_bound(e.checkpoints.begin(), e.checkpoints.end(), m,
                                   [](std::uint32_t v, const MaterialCheckpoint& c) { return v < c.moveIndex; });
  if (it == e.checkpoints.begin()) return 0;
  return static_cast<std::size_t>(it - e.checkpoints.begin()) - 1;
}

}  // namespace

void SampleRing::push(double v) {
  last = v;
  if (values.size() >= kCapacity) values[next] = v;
  else values.push_back(v);
  next = (next + 1) % kCapacity;
}

double SampleRing::mean() const {
  if (values.empty()) return 0;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double SampleRing::max() const {
  if (values.empty()) return 0;
  return *std::max_element(values.begin(), values.end());
}

SimulationEngine make_simulation_engine(Cutter cutter, std::vector<Move> moves, std::unique_ptr<MaterialModel> material,
                                        double spindleSpeed, double startDwell, double safeZ, std::size_t workers) {
  SimulationEngine e;
  e.crew = std::make_unique<WorkerCrew>(std::min(workers, available_parallelism()));
  e.cutter = std::move(cutter);
  e.moves = std::move(moves);
  e.material = std::move(material);
  e.spindleSpeed = spindleSpeed;
  e.startDwell = startDwell;
  e.safeZ = safeZ;
  for (SampleRing* r : {&e.stepTimes, &e.restoreTimes, &e.tileCounts}) r->values.reserve(SampleRing::kCapacity);
  build_timeline(e);
  return e;
}

const Cutter& cutter_at(const SimulationEngine& e, std::uint32_t index) {
  const auto it = std::upper_bound(e.segments.begin(), e.segments.end(), index,
                                   [](std::uint32_t v, const CutterSegment& s) { return v < s.firstMoveIndex; });
  if (it == e.segments.begin()) return e.cutter;
  return std::prev(it)->cutter;
}

double spindle_at(const SimulationEngine& e, std::uint32_t index) {
  const auto it = std::upper_bound(e.segments.begin(), e.segments.end(), index,
                                   [](std::uint32_t v, const CutterSegment& s) { return v < s.firstMoveIndex; });
  if (it == e.segments.begin()) return e.spindleSpeed;
  return std::prev(it)->spindleSpeed;
}

double dwell_at(const SimulationEngine& e, std::uint32_t index) {
  if (index == 0) return 0;
  for (const auto& s : e.segments)
    if (s.firstMoveIndex == index) return s.startDwell;
  return 0;
}

namespace {

// The move at the current index but for its cut, which it hands back when it
// has one.
std::optional<CutStep> advance_move(SimulationEngine& e) {
  const std::uint32_t i = e.moveIndex;
  CARVOLANE_INVARIANT(i < e.moves.size());
  e.time += dwell_at(e, i);
  const Move& m = e.moves[i];
  const Point3 old = e.toolPosition;
  e.toolMoved = true;
  if (m.is_rapid()) {
    e.toolPosition = Point3{m.x, m.y, e.safeZ};
    e.feed = kRapidFeed;
    e.time += distance(old, e.toolPosition) / kRapidFeed * 60;
    return std::nullopt;
  }
  e.toolPosition = Point3{m.x, m.y, m.z};
  e.feed = m.feed;
  e.time += distance(old, e.toolPosition) / (m.feed > 0 ? m.feed : 1000) * 60;
  return CutStep{old, e.toolPosition, &cutter_at(e, i)};
}

// Moves a replay must reach before it is cut on the crew. A playback frame's
// few hundred moves take about a millisecond on one thread: waking the crew
// for them costs more than it gives, the more so on a busy machine. A jump
// shares out each stretch between checkpoints. The stock comes out the same
// either way.
constexpr std::uint32_t kCrewReplay = 512;
// The stretches a stoppable cut starts from and grows to (moves).
constexpr std::uint64_t kStopStrideStart = 64;
constexpr std::uint64_t kStopStrideMost = 1 << 20;
// A cut shorter than this answers before anyone would wait for it: a figure
// shown for a moment only makes the view flicker.
constexpr double kQuietCutMs = 200;

void cut_batch(SimulationEngine& e, std::vector<CutStep>& steps, bool onCrew) {
  e.movesCut += steps.size();
  e.material->cut_segments(steps, onCrew ? e.crew.get() : nullptr);
  steps.clear();
}

// The first place after `lastAt` where the schedule takes a checkpoint: the
// regular interval on, or the early one where a cut follows a rapid or the
// reverse. None at the program's end, which nothing seeks beyond.
std::uint32_t schedule_after(const SimulationEngine& e, std::uint64_t lastAt) {
  const std::uint64_t n = e.moves.size();
  for (std::uint64_t g = lastAt + 1; g < n; ++g) {
    const bool kindChange = e.moves[g].kind != e.moves[g - 1].kind;
    if ((kindChange && g - lastAt >= e.checkpointEarly) || g - lastAt >= e.checkpointEvery)
      return static_cast<std::uint32_t>(g);
  }
  return kNoCheckpoint;
}

// The stock stands at the next scheduled place: it is saved there, the
// checkpoints are thinned while they hold more than the budget, and the
// place after it is found.
void record_checkpoint(SimulationEngine& e) {
  const std::uint32_t g = e.nextCheckpoint;
  take_checkpoint(e, g, e.stockBase);
  while (e.checkpointBytes > e.checkpointBudget && e.checkpoints.size() >= 3) {
    std::vector<MaterialCheckpoint> kept;
    kept.reserve(e.checkpoints.size() / 2 + 1);
    for (std::size_t c = 0; c < e.checkpoints.size(); c += 2) kept.push_back(std::move(e.checkpoints[c]));
    e.checkpoints = std::move(kept);
    e.checkpointBytes = checkpoint_memory(e.checkpoints);
    e.checkpointEvery *= 2;
    e.checkpointEarly *= 2;
  }
  e.nextCheckpoint = schedule_after(e, g);
}

}  // namespace

void clear_move_in_progress(SimulationEngine& e) {
  if (!e.partialCutEnd) return;
  e.material->take_back_cut();
  e.partialCutEnd.reset();
}

void draw_move_in_progress(SimulationEngine& e, const Point3& shown) {
  if (e.partialCutEnd && *e.partialCutEnd == shown) return;
  clear_move_in_progress(e);
  CARVOLANE_INVARIANT(e.moveIndex < e.moves.size());
  constexpr double kEpsilon = 2.220446049250313e-16;
  if (distance(e.toolPosition, shown) > kEpsilon)
    e.material->cut_segment_held(e.toolPosition, shown, cutter_at(e, e.moveIndex));
  e.partialCutEnd = shown;
}

void apply_move(SimulationEngine& e) {
  clear_move_in_progress(e);
  if (const auto step = advance_move(e)) {
    ++e.movesCut;
    e.material->cut_segment(step->from, step->to, *step->cutter);
  }
  if (e.moveIndex + 1 == e.nextCheckpoint) record_checkpoint(e);
}

void apply_moves_to(SimulationEngine& e, std::uint32_t target) {
  clear_move_in_progress(e);
  std::vector<CutStep> steps;
  const bool onCrew = target > e.moveIndex && target - e.moveIndex >= kCrewReplay;
  // While someone may stop the cut or waits to see how far it got, it is cut
  // in stretches that grow while each takes under 10 ms, so the question is
  // asked and the figure told that often however much one move costs; the
  // heights do not depend on where stretches end.
  const bool watched = e.stopAsked || static_cast<bool>(current_progress());
  const std::uint32_t from = e.moveIndex;
  const auto cutStarted = Clock::now();
  std::uint64_t stride = kStopStrideStart;
  while (e.moveIndex < target) {
    std::uint32_t stop = e.nextCheckpoint > e.moveIndex && e.nextCheckpoint <= target ? e.nextCheckpoint : target;
    if (watched) stop = static_cast<std::uint32_t>(std::min<std::uint64_t>(stop, e.moveIndex + stride));
    steps.reserve(stop - e.moveIndex);
    while (e.moveIndex < stop) {
      if (e.moveIndex == 0) e.time = std::max(e.time, e.startDwell);
      if (const auto step = advance_move(e)) steps.push_back(*step);
      ++e.moveIndex;
    }
    const auto started = Clock::now();
    cut_batch(e, steps, onCrew);
    if (e.moveIndex == e.nextCheckpoint) record_checkpoint(e);
    if (e.moveIndex < target && watched) {
      if (e.stopAsked && e.stopAsked()) {
        e.stopCame = true;
        return;
      }
      if (elapsed_ms(started) < 10) stride = std::min<std::uint64_t>(stride * 2, kStopStrideMost);
      // The moves cut of the moves this cut has to cut, at most every
      // 100 ms (the sink's own stride).
      if (elapsed_ms(cutStarted) >= kQuietCutMs) report_loop_progress(e.moveIndex - from, target - from);
    }
  }
}

void build_timeline(SimulationEngine& e) {
  put_state_at_start(e, 0);
  e.material->reset();
  const std::uint64_t res = e.material->tile_resolution();
  const std::uint64_t k = std::max<std::uint64_t>(1, res * res / 16384);
  e.checkpointEvery = 1000 * k;
  e.checkpointEarly = 100 * k;

  e.endTimes.clear();
  e.endTimes.reserve(e.moves.size());
  e.checkpoints.clear();
  e.checkpointBytes = 0;
  e.stockBase = TileCheckpoint{};
  take_checkpoint(e, 0, e.stockBase);

  e.time = e.startDwell;
  for (std::size_t i = 0; i < e.moves.size(); ++i) {
    check_cancelled();
    e.moveIndex = static_cast<std::uint32_t>(i);
    (void)advance_move(e);
    e.endTimes.push_back(e.time);
  }
  e.nextCheckpoint = schedule_after(e, 0);
  put_state_at_start(e, e.checkpoints.front().time);
}

void replace_program(SimulationEngine& e, std::vector<Move> moves, std::vector<CutterSegment> segments) {
  e.moves = std::move(moves);
  e.segments = std::move(segments);
  e.checkpoints.clear();
  build_timeline(e);
}

void seek_to_move(SimulationEngine& e, std::uint32_t target, std::uint32_t forwardLimit) {
  const std::uint32_t cur = e.moveIndex;
  const std::uint32_t n = static_cast<std::uint32_t>(e.moves.size());
  const std::uint32_t m = std::min(target, n);
  CARVOLANE_INVARIANT(!e.checkpoints.empty());

  const bool forward = forwardLimit > 0 && m >= cur;
  if (!forward || m > cur) clear_move_in_progress(e);
  if (forward && m - cur <= forwardLimit) {
    e.restoreTimes.push(0);
  } else {
    const std::size_t d = checkpoint_before(e, m);
    const MaterialCheckpoint& cp = e.checkpoints[d];
    if (forward && cp.moveIndex <= cur) {
      e.restoreTimes.push(0);
    } else {
      const auto start = Clock::now();
      e.material->restore_checkpoint(cp.stock);
      e.stockBase = cp.stock;
      e.moveIndex = cp.moveIndex;
      e.time = cp.time;
      e.lastFrameTime = cp.time;
      e.partialCutEnd.reset();
      if (cp.moveIndex == 0) {
        e.toolPosition = Point3{0, 0, e.safeZ};
        e.toolMoved = false;
        e.feed = 0;
      } else {
        const Move& prev = e.moves[cp.moveIndex - 1];
        e.toolPosition = prev.is_rapid() ? Point3{prev.x, prev.y, e.safeZ} : Point3{prev.x, prev.y, prev.z};
        e.feed = prev.is_rapid() ? kRapidFeed : prev.feed;
        e.toolMoved = true;
      }
      e.restoreTimes.push(elapsed_ms(start));
    }
  }

  const auto start = Clock::now();
  if (e.moveIndex < m) apply_moves_to(e, m);
  e.lastFrameTime = e.time;
  e.stepTimes.push(elapsed_ms(start));
}

void reset_playback(SimulationEngine& e) {
  put_state_at_start(e, 0);
  e.material->reset();
}

std::uint32_t index_for_time(const SimulationEngine& e, double t) {
  const auto it = std::upper_bound(e.endTimes.begin(), e.endTimes.end(), t);
  return static_cast<std::uint32_t>(it - e.endTimes.begin());
}

double total_duration(const SimulationEngine& e) { return e.endTimes.empty() ? 0.0 : e.endTimes.back(); }

FrameData build_frame_data(SimulationEngine& e, const Point3& position, bool spindleOn, double feed, double time) {
  FrameData f;
  const std::uint32_t res = e.material->tile_resolution();
  for (std::uint32_t index : e.material->take_dirty_tiles()) {
    if (e.material->tile_heights(index).empty()) continue;
    // Allocated here, not on the crew: a worker's allocation lands in its
    // own malloc arena, which keeps the pages of every frame it ever copied
    // (a whole-stock frame is megabytes) after the caller frees them.
    TileUpdate& update = f.tiles.emplace_back(TileUpdate{index, res, res, {}});
    update.heights.reserve(static_cast<std::size_t>(res) * res);
  }
  // A frame after a long step copies dozens of tiles: shared out on the crew,
  // each into its own update. A playback frame's handful is copied sooner
  // than the crew wakes.
  constexpr std::size_t kCrewTiles = 16;
  const std::function<void(std::size_t)> copy = [&](std::size_t k) {
    const auto heights = e.material->tile_heights(f.tiles[k].tileIndex);
    f.tiles[k].heights.assign(heights.begin(), heights.end());
  };
  if (e.crew && f.tiles.size() >= kCrewTiles) {
    e.crew->run(f.tiles.size(), copy);
  } else {
    for (std::size_t k = 0; k < f.tiles.size(); ++k) copy(k);
  }
  e.material->clear_dirty_tiles();
  f.toolX = position.x;
  f.toolY = position.y;
  f.toolZ = position.z;
  f.spindleSpeed = spindle_at(e, e.moveIndex);
  f.feed = feed;
  f.spindleOn = spindleOn;
  f.time = time;
  f.moveIndex = e.moveIndex;
  f.removedVolume = e.material->removed_volume();
  f.maxCutDepth = e.material->max_cut_depth();
  return f;
}

SimulationUpdate build_stats(SimulationEngine& e, FrameData frame) {
  e.tileCounts.push(static_cast<double>(frame.tiles.size()));
  SimulationStats s;
  s.stepTime = TimingStats{e.stepTimes.last, e.stepTimes.mean(), e.stepTimes.max()};
  s.restoreTime = TimingStats{e.restoreTimes.last, e.restoreTimes.mean(), e.restoreTimes.max()};
  s.tilesPerFrame =
      CounterStats{saturate_u32(e.tileCounts.last), e.tileCounts.mean(), saturate_u32(e.tileCounts.max())};
  s.tileIndices.reserve(frame.tiles.size());
  for (const auto& t : frame.tiles) s.tileIndices.push_back(t.tileIndex);
  return SimulationUpdate{std::move(frame), std::move(s)};
}

}  // namespace carvolane
