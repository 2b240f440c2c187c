#pragma once

// Replays a toolpath move by move on a stock height field and keeps what
// playback needs to jump anywhere quickly: the end time of every move and
// saved height fields (checkpoints) spread over the program, taken as the
// cutting first passes their places. Builds the playback frame and its timing
// statistics. Used only under its session's engine lock; it has no locking of
// its own.
//
// The stock after a number of whole moves is the same however it was reached
// and whatever frames were shown on the way: a move a frame lands inside is
// drawn in that frame only, its piece cut over the whole moves before it and
// taken back before anything else changes the stock.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/cancellation.hpp"
#include "parallel/parallel_map.hpp"
#include "parallel/worker_crew.hpp"
#include "simulation/heightfield.hpp"
#include "types/design.hpp"
#include "types/simulation.hpp"

namespace carvolane {

// The cutter of one operation of a multi-operation session.
struct CutterSegment {
  Cutter cutter;
  double spindleSpeed = 0;  // rev/min, reported in frames
  std::uint32_t firstMoveIndex = 0;
  double startDwell = 0;  // s, before the operation's first move
};

struct MaterialCheckpoint {
  TileCheckpoint stock;         // shares unchanged tiles with its neighbours
  std::uint32_t moveIndex = 0;  // moves applied when it was taken
  double time = 0;              // s
};

// The last 60 values pushed, for the per-frame statistics.
struct SampleRing {
  static constexpr std::size_t kCapacity = 60;
  std::vector<double> values;
  std::size_t next = 0;
  double last = 0;

  void push(double v);
  double mean() const;
  double max() const;
};

// Checkpoint memory above which the checkpoints are thinned.
inline constexpr std::uint64_t kCheckpointBudgetBytes = 268435456;
// Feed assumed after a rapid and for its duration (mm/min).
inline constexpr double kRapidFeed = 2500;
// The next checkpoint's place once every place has been passed.
inline constexpr std::uint32_t kNoCheckpoint = 0xFFFFFFFFu;

struct SimulationEngine {
  // ---- Fixed for the session (apart from replace_program) ----
  Cutter cutter;
  std::vector<Move> moves;              // stock coordinates
  std::vector<CutterSegment> segments;  // ascending first move index
  std::vector<double> endTimes;         // one per move
  // Ascending move index; more are added while the cutting first passes the
  // places the schedule gives (nextCheckpoint), until it has passed them all.
  std::vector<MaterialCheckpoint> checkpoints;
  std::uint64_t checkpointBytes = 0;                        // memory the checkpoints hold, shared tiles once
  std::uint64_t checkpointBudget = kCheckpointBudgetBytes;  // thinning threshold
  std::unique_ptr<MaterialModel> material;
  double spindleSpeed = 0;
  double startDwell = 0;
  double safeZ = 0;
  // Replays of many moves are cut band by band on this crew; the stock does
  // not depend on its size.
  std::unique_ptr<WorkerCrew> crew;

  // ---- Checkpoint schedule ----
  // A checkpoint every checkpointEvery moves, or sooner where a cut follows a
  // rapid or the reverse, but never within checkpointEarly moves of the one
  // before; both double when the checkpoints are thinned.
  std::uint64_t checkpointEvery = 0;
  std::uint64_t checkpointEarly = 0;
  // Where the next checkpoint is to be taken; kNoCheckpoint once all are.
  std::uint32_t nextCheckpoint = 0;
  // The checkpoint the stock last saved or was restored from, whose unchanged
  // tiles the next one shares.
  TileCheckpoint stockBase;

  // ---- Playback state ----
  // Asked between checkpoints while a seek cuts: playback holds the call's
  // question back so that no move is left half applied, but a long cut (the
  // first jump over a program whose every move sweeps the stock) may stop
  // where a checkpoint was just taken, the stock whole at that move.
  CancelQuestion stopAsked;
  bool stopCame = false;  // the cut stopped there; the call answers that it was cancelled
  std::optional<Point3> partialCutEnd;
  double time = 0;
  double feed = 0;
  Point3 toolPosition;
  double lastFrameTime = 0;
  std::uint32_t moveIndex = 0;
  bool toolMoved = false;
  // Whole moves cut since the engine was made, the timeline's included (the
  // pieces of a move in progress are not counted): how often the program's
  // cutting was paid for.
  std::uint64_t movesCut = 0;

  SampleRing stepTimes, restoreTimes, tileCounts;
};

// Builds an engine standing at the program start (every tile dirty).
SimulationEngine make_simulation_engine(Cutter cutter, std::vector<Move> moves, std::unique_ptr<MaterialModel> material,
                                        double spindleSpeed, double startDwell, double safeZ,
                                        std::size_t workers = MAX_WORKERS);

// ---- Timeline ----

// The end times of the program and its first checkpoint, the state at the
// program start; the stock is cut only as playback needs it.
void build_timeline(SimulationEngine& engine);
// Takes over a new program and its cutter segments and rebuilds the timeline.
void replace_program(SimulationEngine& engine, std::vector<Move> moves, std::vector<CutterSegment> segments);

// ---- Playback ----

// Applies the move at the current move index; the caller advances the index.
void apply_move(SimulationEngine& engine);
// Applies the moves from the current move index up to `target` (exclusive)
// in batches that end at checkpoints not taken yet, which are taken there,
// leaving the index at `target`.
void apply_moves_to(SimulationEngine& engine, std::uint32_t target);
// Cuts the piece of the move at the current index that a frame shows, from
// the tool position to `shown`, over the whole moves before it; the piece
// before it, if any, is taken back first. Nothing when the same piece is
// already drawn.
void draw_move_in_progress(SimulationEngine& engine, const Point3& shown);
// Takes back the piece a frame drew, if any; the tiles it touched are dirty.
void clear_move_in_progress(SimulationEngine& engine);
// Brings the state to `target` moves applied, replaying forward when that is
// within `forwardLimit` moves (0: always restore a checkpoint first).
void seek_to_move(SimulationEngine& engine, std::uint32_t target, std::uint32_t forwardLimit);
// Back to the program start; checkpoints and end times stay.
void reset_playback(SimulationEngine& engine);

// ---- Per-move lookups ----

const Cutter& cutter_at(const SimulationEngine& engine, std::uint32_t index);
double spindle_at(const SimulationEngine& engine, std::uint32_t index);
double dwell_at(const SimulationEngine& engine, std::uint32_t index);
// Moves finished by time t (end time <= t).
std::uint32_t index_for_time(const SimulationEngine& engine, double t);
// The last end time, 0 for an empty program.
double total_duration(const SimulationEngine& engine);

// ---- Frames ----

// The frame for the current state as the caller describes it; takes the dirty tiles.
FrameData build_frame_data(SimulationEngine& engine, const Point3& position, bool spindleOn, double feed, double time);
// The frame with the statistics of the last 60 frames.
SimulationUpdate build_stats(SimulationEngine& engine, FrameData frame);

}  // namespace carvolane
