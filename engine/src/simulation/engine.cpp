#include "simulation/engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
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

void cut_batch(SimulationEngine& e, std::vector<CutStep>& steps) {
  e.movesCut += steps.size();
  e.material->cut_segments(steps, e.crew.get());
  steps.clear();
}

// A timeline's cuts between two checkpoints, made in slices with a report
// after each of how far the cutting got (`from` to `through` of `total`
// moves): the moves are advanced far ahead of their cuts, and the cuts are
// where the time goes. Slices are cut in order, as one batch would be.
void cut_stretch(SimulationEngine& e, std::vector<CutStep>& steps, std::uint64_t from, std::uint64_t through,
                 std::uint64_t total) {
  constexpr std::size_t kSlice = 256;
  e.movesCut += steps.size();
  const std::span<const CutStep> all(steps);
  for (std::size_t at = 0; at < all.size(); at += kSlice) {
    check_cancelled();
    const std::size_t end = std::min(all.size(), at + kSlice);
    e.material->cut_segments(all.subspan(at, end - at), e.crew.get());
    report_loop_progress(from + (through - from) * end / all.size(), total);
  }
  steps.clear();
}

}  // namespace

void apply_move(SimulationEngine& e) {
  if (const auto step = advance_move(e)) {
    ++e.movesCut;
    e.material->cut_segment(step->from, step->to, *step->cutter);
  }
}

void apply_moves_to(SimulationEngine& e, std::uint32_t target) {
  std::vector<CutStep> steps;
  steps.reserve(target > e.moveIndex ? target - e.moveIndex : 0);
  while (e.moveIndex < target) {
    if (e.moveIndex == 0) e.time = std::max(e.time, e.startDwell);
    if (const auto step = advance_move(e)) steps.push_back(*step);
    ++e.moveIndex;
  }
  e.partialCutEnd.reset();
  cut_batch(e, steps);
}

void build_timeline(SimulationEngine& e) {
  put_state_at_start(e, 0);
  e.material->reset();
  const std::uint64_t res = e.material->tile_resolution();
  const std::uint64_t k = std::max<std::uint64_t>(1, res * res / 16384);
  std::uint64_t regular = 1000 * k;
  std::uint64_t early = 100 * k;

  e.endTimes.clear();
  e.endTimes.reserve(e.moves.size());
  e.checkpoints.clear();
  e.checkpointBytes = 0;
  TileCheckpoint lastSaved;
  take_checkpoint(e, 0, lastSaved);
  std::uint64_t lastAt = 0;

  e.time = e.startDwell;
  const std::size_t n = e.moves.size();
  // The cuts since the last checkpoint, made when the next is taken. Those
  // after the last one are never made: the stock goes back to the start.
  std::vector<CutStep> pending;
  for (std::size_t i = 0; i < n; ++i) {
    check_cancelled();
    e.moveIndex = static_cast<std::uint32_t>(i);
    if (const auto step = advance_move(e)) pending.push_back(*step);
    e.endTimes.push_back(e.time);
    if (i + 1 == n) break;
    const std::uint64_t g = i + 1;
    const bool kindChange = e.moves[g].kind != e.moves[i].kind;
    if ((kindChange && g - lastAt >= early) || g - lastAt >= regular) {
      cut_stretch(e, pending, lastAt, g, n);
      take_checkpoint(e, static_cast<std::uint32_t>(g), lastSaved);
      lastAt = g;
      while (e.checkpointBytes > e.checkpointBudget && e.checkpoints.size() >= 3) {
        std::vector<MaterialCheckpoint> kept;
        kept.reserve(e.checkpoints.size() / 2 + 1);
        for (std::size_t c = 0; c < e.checkpoints.size(); c += 2) kept.push_back(std::move(e.checkpoints[c]));
        e.checkpoints = std::move(kept);
        e.checkpointBytes = checkpoint_memory(e.checkpoints);
        regular *= 2;
        early *= 2;
      }
    }
  }

  const MaterialCheckpoint& first = e.checkpoints.front();
  e.material->restore_checkpoint(first.stock);
  put_state_at_start(e, first.time);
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
  // each into its own update.
  const std::function<void(std::size_t)> copy = [&](std::size_t k) {
    const auto heights = e.material->tile_heights(f.tiles[k].tileIndex);
    f.tiles[k].heights.assign(heights.begin(), heights.end());
  };
  if (e.crew) {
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
