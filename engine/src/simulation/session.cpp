/*
 * Builds playback sessions for one toolpath or for a roughing and finishing pair, then drives a
 * cutting engine through the moves and reports the stock as frames. Creation checks its input
 * before an engine is made, shifts centred coordinates by half the stock and fixes the scene.
 * Playback calls raise the session's mutation counter before they wait for the engine lock, which
 * lets a running detail render notice them and give up its patch. Detail rendering leaves the
 * engine's own stock alone and replays the moves into separate height fields, spread over threads.
 */
#include "simulation/session.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "common/cancellation.hpp"
#include "gcode/writer.hpp"
#include "parallel/processors.hpp"

namespace carvolane {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr std::uint32_t kForwardReplayLimit = 500;
constexpr std::uint32_t kDetailTile = 256;

bool finite(double v) { return std::isfinite(v); }

// Playback counts moves in 32 bits, so a longer list is refused. A rapid's z and feed go unchecked
// because playback puts safeZ and kRapidFeed in their place.
Status check_moves(const std::vector<Move>& moves) {
  if (moves.size() > 0xFFFFFFFFu) return fail("Toolpath has too many moves to simulate");
  for (const Move& m : moves) {
    if (!finite(m.x) || !finite(m.y) || (!m.is_rapid() && (!finite(m.z) || !finite(m.feed))))
      return fail("Toolpath moves must be finite to simulate");
  }
  return ok_status();
}

Status check_cutter(const Cutter& cutter) {
  if (!(finite(cutter.radius) && cutter.radius > 0))
    return fail("Tool diameter must be finite and positive to simulate");
  return ok_status();
}

double non_negative(double v) { return v > 0 ? v : 0; }  // NaN gives 0

// Once moveIndex reaches the end of the moves, the feed is 0 and the spindle flag off, whatever
// the engine last held.
FrameData standard_frame(SimulationEngine& e) {
  const std::uint32_t n = static_cast<std::uint32_t>(e.moves.size());
  const bool running = e.moveIndex < n;
  return build_frame_data(e, e.toolPosition, e.toolMoved && running, running ? e.feed : 0, e.time);
}

bool is_ball(ToolType t) { return t == ToolType::ballNose || t == ToolType::taperedBallNose; }

}  // namespace

Result<std::shared_ptr<SimulationSession>> SimulationSession_new(Toolpath toolpath, const GeneratorSettings& settings,
                                                                 double stockWidth, double stockHeight,
                                                                 double stockThickness, double safeZ,
                                                                 std::uint32_t tileResolution, std::size_t workers) {
  auto cutter = build_cutter(settings.tool);
  if (!cutter) return cutter.failure();
  if (auto ok = check_cutter(*cutter); !ok) return ok.failure();
  if (auto ok = check_stock_field(stockWidth, stockHeight, stockThickness, tileResolution); !ok) return ok.failure();
  if (!finite(safeZ)) return fail("Safe Z must be finite to simulate");
  if (auto ok = check_moves(toolpath.moves); !ok) return ok.failure();

  // The grid and the height field are sized from values that check_stock_field has already passed,
  // so this has to stay below the checks.
  const TileGrid grid = stock_tile_grid(stockWidth, stockHeight, tileResolution);
  auto material = std::make_unique<StockHeightfield>(stockWidth, stockHeight, stockThickness, grid.tilesX, grid.tilesY,
                                                     tileResolution);
  std::vector<Move> moves = std::move(toolpath.moves);
  // On a stock 200 wide, a centred x of -100 becomes 0 and x = 100 becomes 200.
  if (settings.originCenter) {
    for (Move& m : moves) {
      m.x += stockWidth / 2;
      m.y += stockHeight / 2;
    }
  }
  auto session = std::make_shared<SimulationSession>();
  session->engine = make_simulation_engine(*cutter, std::move(moves), std::move(material), settings.tool.spindleSpeed,
                                           non_negative(settings.tool.spindleDelay), safeZ, workers);
  session->scene =
      SimulationScene{stockWidth,         stockHeight, stockThickness, safeZ,         settings.tool.diameter,
                      settings.tool.name, grid.tilesX, grid.tilesY,    tileResolution};
  return session;
}

// Joins both operations into one move list with a cutter segment for each, then creates a session
// without moves and swaps the joined program into its engine. The scene therefore carries the
// first operation's tool.
Result<std::shared_ptr<SimulationSession>> SimulationSession_from_operations(
    const std::vector<ReliefOperation>& operations, std::uint32_t tileResolution) {
  if (operations.size() != 2) return fail("Expected roughing and finishing operations");
  const Material& m0 = operations[0].settings.material;
  std::vector<Move> moves;
  std::vector<CutterSegment> segments;
  for (std::size_t k = 0; k < operations.size(); ++k) {
    const ReliefOperation& op = operations[k];
    const Material& m = op.settings.material;
    const Tool& tool = op.settings.tool;
    const bool toolAllowed = is_ball(tool.toolType) || (k == 0 && tool.toolType == ToolType::flat);
    if (!(m.width == m0.width && m.height == m0.height && m.thickness == m0.thickness && m.safeZ == m0.safeZ &&
          op.settings.originCenter == operations[0].settings.originCenter && toolAllowed))
      return fail("Relief operations must share stock and work coordinates and finish with ball nose tools");
    // The program text is dropped; the call is made for its failure, so an operation that cannot
    // be written as G-code gets no simulation either.
    if (auto program = write_gcode_program(op.toolpath.moves, op.settings); !program) return program.failure();
    // Flat, ball and tapered ball cutters as the kernel builds them (a bad
    // tapered ball fails with its own check's message).
    auto cutter = build_cutter(tool);
    if (!cutter) return cutter.failure();
    if (auto ok = check_cutter(*cutter); !ok) return ok.failure();
    if (auto ok = check_moves(op.toolpath.moves); !ok) return ok.failure();
    // Must run before this operation's moves are appended, since the segment starts at the current
    // length. With 300 roughing moves the two segments start at 0 and 300.
    segments.push_back(CutterSegment{*cutter, tool.spindleSpeed, static_cast<std::uint32_t>(moves.size()),
                                     non_negative(tool.spindleDelay)});
    for (Move mv : op.toolpath.moves) {
      if (op.settings.originCenter) {
        mv.x += m0.width / 2;
        mv.y += m0.height / 2;
      }
      moves.push_back(mv);
    }
    // Checked after each operation, so the 32-bit cast for the next segment's start cannot wrap.
    if (moves.size() > 0xFFFFFFFFu) return fail("Toolpath has too many moves to simulate");
  }
  // The moves already carry the centre offset. Passing an empty toolpath leaves
  // SimulationSession_new nothing to shift a second time.
  auto created = SimulationSession_new(Toolpath{}, operations[0].settings, m0.width, m0.height, m0.thickness, m0.safeZ,
                                       tileResolution);
  if (!created) return created.failure();
  auto session = std::move(created).value();
  auto replaced = with_engine(*session, [&](SimulationEngine& e) -> Status {
    replace_program(e, std::move(moves), std::move(segments));
    return ok_status();
  });
  if (!replaced) return replaced.failure();
  return session;
}

namespace {

// The call's question, held back by the playback pause, handed to the cut
// for as long as one playback call runs.
struct StopBetweenCheckpoints {
  // Needs the engine lock, as it writes engine fields. As a local of the with_engine callback it
  // is destroyed before the lock is released, so the question does not outlive its call even when
  // the cut throws.
  StopBetweenCheckpoints(SimulationEngine& e, CancelQuestion asked) : engine(e) {
    engine.stopAsked = std::move(asked);
    engine.stopCame = false;
  }
  ~StopBetweenCheckpoints() {
    engine.stopAsked = nullptr;
    engine.stopCame = false;
  }
  // The destructor of a copy would clear the question while the original still needs it.
  StopBetweenCheckpoints(const StopBetweenCheckpoints&) = delete;
  StopBetweenCheckpoints& operator=(const StopBetweenCheckpoints&) = delete;
  SimulationEngine& engine;
};

}  // namespace

// Applies one whole move. At the end of the program it applies none, but still records timings and
// returns a frame.
Result<SimulationUpdate> SimulationSession_step_forward(SimulationSession& session) {
  // Playback on a session that lives on: a step is never left half applied.
  const CancelPause whole;
  // Raised outside with_engine because a detail render holds the engine lock for its whole run;
  // raised inside, the step would have to wait for the render to finish.
  session.mutations.fetch_add(1);
  return with_engine(session, [](SimulationEngine& e) -> Result<SimulationUpdate> {
    const auto start = std::chrono::steady_clock::now();
    if (e.moveIndex < e.moves.size()) {
      // The first move cannot begin before the start dwell is over; max keeps a clock that is
      // already past it.
      if (e.moveIndex == 0) e.time = std::max(e.time, e.startDwell);
      apply_move(e);
      ++e.moveIndex;
      // moveIndex now names the next move, and render_detail would cut toward an old partial end
      // as if it belonged to that move.
      e.partialCutEnd.reset();
    }
    e.stepTimes.push(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    e.restoreTimes.push(0);
    e.lastFrameTime = e.time;
    return build_stats(e, standard_frame(e));
  });
}

Result<SimulationUpdate> SimulationSession_seek(SimulationSession& session, std::uint32_t moveIndex,
                                                std::uint32_t forwardLimit) {
  // Playback on a session that lives on: a step is never left half applied.
  CancelQuestion asked = current_cancel_question();
  // The question is fetched first, since the pause holds it back; the guard below then hands it to
  // the engine directly.
  const CancelPause whole;
  session.mutations.fetch_add(1);
  return with_engine(session, [&](SimulationEngine& e) -> Result<SimulationUpdate> {
    const StopBetweenCheckpoints stop(e, std::move(asked));
    // A seek shows whole moves only, as a jump does.
    clear_move_in_progress(e);
    seek_to_move(e, moveIndex, forwardLimit);
    // Read while the guard still lives, because its destructor clears the flag. A stopped seek
    // returns a failure and no frame.
    if (e.stopCame) return fail(WorkCancelled{}.what());
    return build_stats(e, standard_frame(e));
  });
}

Result<SimulationUpdate> SimulationSession_advance_to_time(SimulationSession& session, double t) {
  // Playback on a session that lives on: a step is never left half applied.
  CancelQuestion asked = current_cancel_question();
  const CancelPause whole;
  // Refused before the counter is raised, so a bad time does not interrupt a detail render.
  if (!finite(t)) return fail("Invalid playback time");
  session.mutations.fetch_add(1);
  return with_engine(session, [&](SimulationEngine& e) -> Result<SimulationUpdate> {
    const StopBetweenCheckpoints stop(e, std::move(asked));
    const std::uint32_t n = static_cast<std::uint32_t>(e.moves.size());
    const std::uint32_t f = index_for_time(e, t);
    // The comparison uses lastFrameTime because e.time stands at a move boundary: going back
    // within a single move would not show there.
    seek_to_move(e, f, t < e.lastFrameTime ? 0 : kForwardReplayLimit);
    if (e.stopCame) return fail(WorkCancelled{}.what());
    const std::uint32_t i = e.moveIndex;
    Point3 shown = e.toolPosition;
    double feed = 0, shownTime = e.time;
    bool spindleOn = false;
    if (i < n) {
      const Move& m = e.moves[i];
      // Motion starts only after the wait before the move: the start dwell for the first one,
      // otherwise dwell_at counted from e.time. Until then the tool is shown at rest with feed 0,
      // though the spindle flag is on.
      const double start = i == 0 ? e.startDwell : e.time + dwell_at(e, i);
      const double end = e.endTimes[i];
      if (t < start) {
        shown = e.toolPosition;
        feed = 0;
        shownTime = i == 0 ? std::clamp(t, 0.0, e.startDwell) : t;
      } else {
        const double duration = std::max(end - start, 0.0);
        // With start 2 s, end 6 s and t = 3 s, w is 0.25, so a move from x = 10 to x = 30 is shown
        // at x = 15. A duration of at most kEpsilon gives w = 1, the end point, and avoids a
        // division by zero.
        const double w = duration <= kEpsilon ? 1.0 : std::clamp((t - start) / duration, 0.0, 1.0);
        const Point3 target = m.is_rapid() ? Point3{m.x, m.y, e.safeZ} : Point3{m.x, m.y, m.z};
        const Point3& p = e.toolPosition;
        shown = Point3{p.x + w * (target.x - p.x), p.y + w * (target.y - p.y), p.z + w * (target.z - p.z)};
        feed = m.is_rapid() ? kRapidFeed : m.feed;
        shownTime = std::min(end, t);
      }
      // The move the frame lands inside is drawn in this frame only: its
      // piece is taken back before the stock next changes, so the whole
      // moves come out as a jump to them gives, whatever frames were shown.
      if (!m.is_rapid()) draw_move_in_progress(e, shown);
      else clear_move_in_progress(e);
      spindleOn = true;
    } else {
      // Past the last move the tool rests where it ended, and the time shown stays at e.time
      // however large t is.
      shown = e.toolPosition;
      shownTime = e.time;
      feed = 0;
      spindleOn = false;
      clear_move_in_progress(e);
    }
    // Keeps the time asked for, not shownTime, so the next call is compared with the request; a
    // negative t is stored as 0.
    e.lastFrameTime = std::max(t, 0.0);
    return build_stats(e, build_frame_data(e, shown, spindleOn, feed, shownTime));
  });
}

Status SimulationSession_reset(SimulationSession& session) {
  // Playback on a session that lives on: a step is never left half applied.
  const CancelPause whole;
  session.mutations.fetch_add(1);
  return with_engine(session, [](SimulationEngine& e) -> Status {
    reset_playback(e);
    return ok_status();
  });
}

Result<FrameData> SimulationSession_get_frame_data(SimulationSession& session) {
  return with_engine(session, [](SimulationEngine& e) -> Result<FrameData> { return standard_frame(e); });
}

Result<std::uint32_t> SimulationSession_get_index_for_time(SimulationSession& session, double t) {
  // Infinite times are accepted here, unlike in advance_to_time; only NaN is refused.
  if (std::isnan(t)) return fail("Invalid playback time");
  return with_engine(session, [&](SimulationEngine& e) -> Result<std::uint32_t> { return index_for_time(e, t); });
}

Result<double> SimulationSession_get_total_duration(SimulationSession& session) {
  return with_engine(session, [](SimulationEngine& e) -> Result<double> { return total_duration(e); });
}

Result<std::uint32_t> SimulationSession_get_active_move_index(SimulationSession& session) {
  return with_engine(session, [](SimulationEngine& e) -> Result<std::uint32_t> { return e.moveIndex; });
}

SimulationScene SimulationSession_get_scene_details(const SimulationSession& session) { return session.scene; }

Result<std::optional<DetailPatch>> SimulationSession_render_detail(SimulationSession& session, double ox, double oy,
                                                                   double texel, std::uint32_t columns,
                                                                   std::uint32_t rows) {
  // Rounds up to whole tiles: 300 columns need (300 + 255) / 256 = 2. The fields then span 512
  // columns, and the surplus is dropped when the heights are copied out.
  const std::uint32_t tx = (columns + kDetailTile - 1) / kDetailTile;
  const std::uint32_t ty = (rows + kDetailTile - 1) / kDetailTile;
  const double spanX = tx * static_cast<double>(kDetailTile) * texel;
  const double spanY = ty * static_cast<double>(kDetailTile) * texel;
  if (!finite(ox) || !finite(oy) || !(finite(texel) && texel > 0) || !finite(ox + spanX) || !finite(oy + spanY))
    return fail("Detail region must be finite with a positive texel size");
  // The product is taken in 64 bits so it cannot wrap. 4096 x 2048 just meets the texel budget,
  // while 4096 x 4096 passes the side limits but is refused here.
  if (columns < 1 || columns > kMaxDetailSide || rows < 1 || rows > kMaxDetailSide ||
      static_cast<std::uint64_t>(columns) * rows > kMaxDetailTexels)
    return fail("Detail patch " + std::to_string(columns) + "x" + std::to_string(rows) + " exceeds texel budget");

  // Read before waiting for the lock, so a playback change that slips in during the wait also
  // makes this render stale.
  const std::uint64_t seen = session.mutations.load();
  return with_engine(session, [&](SimulationEngine& e) -> Result<std::optional<DetailPatch>> {
    const std::uint32_t n = static_cast<std::uint32_t>(e.moves.size());
    const std::uint32_t upto = std::min(e.moveIndex, n);
    const double thickness = session.scene.stockThickness;
    const double bandY = kDetailTile * texel;
    DetailPatch patch{ox, oy, texel, columns, rows, e.moveIndex, {}};
    patch.heights.resize(static_cast<std::size_t>(columns) * rows);
    std::atomic<bool> stale{false};

    // Each row of 256-texel tiles is rendered as its own height field by
    // replaying the moves, so bands are independent and the result is the
    // same whatever the number of workers.
    auto render_band = [&](std::uint32_t band) {
      const double by = oy + band * bandY;
      StockHeightfield field(spanX, bandY, thickness, tx, 1, kDetailTile);
      auto cut = [&](const Point3& from, const Point3& to, std::uint32_t j) {
        // A motion with both ends at or above Z 0 is skipped.
        if (from.z >= 0 && to.z >= 0) return;
        const Cutter& c = cutter_at(e, j);
        // Skips motions whose bounding box, widened by the margin, misses the band. With radius 3
        // and texel 0.1 the margin is 3.2, so a motion that stays left of x = -3.2 is left out.
        const double margin = c.radius + 2 * texel;
        const Point3 pa{from.x - ox, from.y - by, from.z}, pb{to.x - ox, to.y - by, to.z};
        if (std::max(pa.x, pb.x) + margin < 0 || std::min(pa.x, pb.x) - margin > spanX ||
            std::max(pa.y, pb.y) + margin < 0 || std::min(pa.y, pb.y) - margin > bandY)
          return;
        field.cut_segment(pa, pb, c);
      };
      Point3 pos{0, 0, e.safeZ};
      for (std::uint32_t j = 0; j < upto; ++j) {
        // Asked once per move, so a long replay gives way quickly. The first worker to see a new
        // count sets stale, and the others leave at their next check.
        if ((stale.load(std::memory_order_relaxed) || session.mutations.load(std::memory_order_relaxed) != seen)) {
          stale = true;
          return;
        }
        const Move& m = e.moves[j];
        if (m.is_rapid()) {
          pos = Point3{m.x, m.y, e.safeZ};
          continue;
        }
        const Point3 to{m.x, m.y, m.z};
        cut(pos, to, j);
        pos = to;
      }
      // The loop has left pos at the end of the last whole move, which is where the move in
      // progress begins.
      if (e.moveIndex < n && e.partialCutEnd && !e.moves[e.moveIndex].is_rapid())
        cut(pos, *e.partialCutEnd, e.moveIndex);
      const std::uint32_t firstRow = band * kDetailTile;
      const std::uint32_t lastRow = std::min(rows, firstRow + kDetailTile);
      for (std::uint32_t r = firstRow; r < lastRow; ++r) {
        for (std::uint32_t c = 0; c < columns; c += kDetailTile) {
          // For 300 columns the runs are 256 and 44 texels. Row 260 lies in band 1 and is row 4 of
          // its tile, so reading starts at 4 * 256 = 1024. Bands write separate rows of the patch
          // and need no lock between them.
          const auto tile = field.tile_heights(c / kDetailTile);
          const std::uint32_t run = std::min(kDetailTile, columns - c);
          const auto first = tile.begin() + static_cast<std::ptrdiff_t>(r - firstRow) * kDetailTile;
          std::copy(first, first + run, patch.heights.begin() + static_cast<std::ptrdiff_t>(r) * columns + c);
        }
      }
    };

    // One thread per band at most, capped at 8, and at least one even if available_parallelism
    // gives 0.
    const std::uint32_t workers =
        std::max(1u, std::min({ty, 8u, static_cast<std::uint32_t>(std::min<std::size_t>(available_parallelism(), 8))}));
    std::atomic<std::uint32_t> nextBand{0};
    std::vector<std::exception_ptr> errors(workers);
    {
      // The jthreads join at the end of this scope, so the patch, the errors and stale are final
      // once it closes.
      std::vector<std::jthread> pool;
      for (std::uint32_t w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
          try {
            for (std::uint32_t band; (band = nextBand.fetch_add(1)) < ty && !stale;) render_band(band);
          } catch (...) {
            // An exception leaving a thread function would end the process, so it is kept and
            // rethrown on the calling thread, where with_engine poisons the lock.
            errors[w] = std::current_exception();
            stale = true;
          }
        });
      }
    }
    // Comes before the stale test: a worker that threw has set stale too, and its error would
    // otherwise be returned as an empty patch.
    for (auto& err : errors)
      if (err) std::rethrow_exception(err);
    if (stale) return std::optional<DetailPatch>{};
    return std::optional<DetailPatch>{std::move(patch)};
  });
}

}  // namespace carvolane
