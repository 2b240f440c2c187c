/*
 * Exercises the simulation engine as a timeline that can be sought to a move: stock, clock and
 * tool position must agree whether the moves were cut in order or reached through a checkpoint.
 * Checkpoints after the first appear once cutting has passed them, so tests on their spacing or
 * size call take_all_checkpoints beforehand. The bit-for-bit test collects a ReplayedState per
 * target from one forward run and compares it with what out-of-order seeks leave, under two
 * checkpoint budgets and from several threads.
 */
#include "simulation/engine.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

#include "sim_fixtures.hpp"

namespace carvolane {
namespace {

// The stock is 100 x 100 x 10 mm in 8 x 8 tiles, which is where the 64 in the tile loops and
// dirty-tile checks below comes from. At the default resolution a tile has 16 x 16 = 256 values.
SimulationEngine make_engine(std::vector<Move> moves, std::uint32_t res = 16, double startDwell = 0) {
  auto material = std::make_unique<StockHeightfield>(100, 100, 10, 8, 8, res);
  return make_simulation_engine(testing::make_cutter(ToolType::flat, 6), std::move(moves), std::move(material), 18000,
                                startDwell, 5);
}

// Checkpoints are taken as the cutting first passes their places: a jump to
// the end and back takes them all.
void take_all_checkpoints(SimulationEngine& e) {
  seek_to_move(e, static_cast<std::uint32_t>(e.moves.size()), 0);
  seek_to_move(e, 0, 0);
}

std::vector<std::uint32_t> checkpoint_positions(const SimulationEngine& e) {
  std::vector<std::uint32_t> out;
  for (const auto& c : e.checkpoints) out.push_back(c.moveIndex);
  return out;
}

// A zig-zag of shallow linear moves over the stock.
std::vector<Move> zigzag(std::size_t count) {
  std::vector<Move> moves;
  for (std::size_t i = 0; i < count; ++i) moves.push_back(Move::linear(10 + (i % 2) * 80, 10 + (i % 80), -1, 1200));
  return moves;
}

TEST(Timeline, EmptyProgramHasOneCheckpointAndStaysAtTheStart) {
  auto e = make_engine({});
  EXPECT_EQ(checkpoint_positions(e), std::vector<std::uint32_t>{0});
  EXPECT_TRUE(e.endTimes.empty());
  // Move 5 lies past the end of an empty program, so the seek is clamped to move 0.
  seek_to_move(e, 5, 0);
  EXPECT_EQ(e.moveIndex, 0u);
  EXPECT_EQ(total_duration(e), 0);
}

TEST(Timeline, CheckpointsAtRegularIntervalsAndEarlyAtKindChanges) {
  auto e = make_engine(zigzag(2500));
  EXPECT_EQ(checkpoint_positions(e), std::vector<std::uint32_t>{0}) << "nothing is cut before it is asked for";
  EXPECT_EQ(e.movesCut, 0u);
  take_all_checkpoints(e);
  EXPECT_EQ(checkpoint_positions(e), (std::vector<std::uint32_t>{0, 1000, 2000}));
  EXPECT_EQ(e.endTimes.size(), 2500u);
  EXPECT_EQ(e.moveIndex, 0u);
  // The jump back to move 0 restored a checkpoint, and a restore marks all 64 tiles dirty, even
  // those whose heights did not change.
  EXPECT_EQ(e.material->take_dirty_tiles().size(), 64u) << "the start carries the whole stock";

  // A rapid can bring a checkpoint forward, but not right after the last one: the rapid at 50 is
  // passed over and the one at 151 is taken. The regular interval then counts from there, 151 +
  // 1000 = 1151.
  auto moves = zigzag(1300);
  moves[50] = Move::rapid(50, 50);  // too early for a checkpoint
  moves[151] = Move::rapid(20, 20);
  auto f = make_engine(moves);
  take_all_checkpoints(f);
  EXPECT_EQ(checkpoint_positions(f), (std::vector<std::uint32_t>{0, 151, 1151}));
}

TEST(Timeline, MoveDurations) {
  // Linear 10 mm at feed 0 counts at 1000 mm/min; a rapid travels at safe Z at 2500 mm/min.
  auto e = make_engine({Move::linear(0, 0, 5, 600), Move::linear(10, 0, 5, 0)});
  // Subtracting the first end time leaves just the second move: 10 mm at 1000 mm/min is 0.01 min,
  // or 0.6 s.
  EXPECT_DOUBLE_EQ(e.endTimes[1] - e.endTimes[0], 0.6);
  SimulationEngine r = make_engine({Move::linear(0, 0, 0, 1500), Move::rapid(20, 0)});
  r.material = std::make_unique<StockHeightfield>(100, 100, 10, 8, 8, 16);
  r.safeZ = 15;
  // The end times depend on safeZ, so they must be worked out again after it is changed by hand.
  build_timeline(r);
  // The tool starts at safe Z, so the first move descends 15 mm.
  EXPECT_DOUBLE_EQ(r.endTimes[0], 15.0 / 1500 * 60);
  // The rapid climbs from Z 0 to 15 while it travels 20 mm in X, a straight line of sqrt(400 +
  // 225) = 25 mm; at 2500 mm/min that takes 0.6 s.
  EXPECT_DOUBLE_EQ(r.endTimes[1] - r.endTimes[0], 0.6);
  seek_to_move(r, 2, 0);
  EXPECT_EQ(r.toolPosition, (Point3{20, 0, 15}));
  EXPECT_EQ(r.feed, 2500);
}

TEST(Timeline, ThinningKeepsCheckpointZeroAndStaysUnderTheCap) {
  auto e = make_engine(zigzag(12000));
  take_all_checkpoints(e);
  const auto full = checkpoint_positions(e);
  // One checkpoint per 1000 moves from 0 to 11000; the end of the program at 12000 gets none.
  ASSERT_EQ(full.size(), 12u);
  const std::uint64_t perCheckpoint = e.checkpointBytes / full.size();
  // Room for about four average checkpoints where twelve were taken, so the second collection has
  // to thin them.
  e.checkpointBudget = perCheckpoint * 4;
  build_timeline(e);
  take_all_checkpoints(e);
  const auto thinned = checkpoint_positions(e);
  // Two checkpoints are accepted even when they exceed the budget.
  EXPECT_TRUE(e.checkpointBytes <= e.checkpointBudget || thinned.size() <= 2);
  ASSERT_GE(thinned.size(), 2u);
  EXPECT_EQ(thinned.front(), 0u);
  EXPECT_LT(thinned.size(), full.size());
  for (std::size_t i = 1; i < thinned.size(); ++i) EXPECT_GT(thinned[i], thinned[i - 1]);

  // Seeks land on the same stock whatever checkpoints remain.
  auto reference = make_engine(zigzag(12000));
  for (std::uint32_t target : {0u, 999u, 5321u, 11999u}) {
    SCOPED_TRACE(target);
    seek_to_move(e, target, 0);
    seek_to_move(reference, target, 0);
    EXPECT_EQ(e.material->snapshot().tiles.size(), reference.material->snapshot().tiles.size());
    for (std::uint32_t t = 0; t < 64; ++t) {
      const auto a = e.material->tile_heights(t), b = reference.material->tile_heights(t);
      ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
    }
    EXPECT_DOUBLE_EQ(e.time, reference.time);
  }
}

// Bands of shallow and deeper passes that sweep up the stock and back, with
// lifts between them, so that each checkpoint interval cuts a few tiles and
// later intervals cut tiles earlier checkpoints already hold.
std::vector<Move> banded(std::size_t count) {
  std::vector<Move> moves;
  for (std::size_t i = 0; moves.size() < count; ++i) {
    // With 12000 moves i stays below 12000, so pass is 0 for the first sweep and 1 for the second:
    // depths of 0.5 mm and then 1.8 mm.
    const double pass = static_cast<double>((i / 6000) % 3);
    const double y = 8 + static_cast<double>(i % 6000) / 6000 * 84;
    // 37 and 88 share no factor, so x visits each whole millimetre from 6 to 93 once in 88 steps.
    const double x = 6 + static_cast<double>((i * 37) % 88);
    if (i % 1100 == 0) moves.push_back(Move::rapid(x, y));
    moves.push_back(Move::linear(x, y, -0.5 - pass * 1.3, 900));
  }
  // A round that adds a rapid pushes two moves and can overshoot the count by one; this trims it.
  moves.resize(count);
  return moves;
}

// The engine's state with `target` moves applied, replayed from the start
// without any checkpoint.
struct ReplayedState {
  std::vector<std::uint16_t> values;
  double removedVolume, maxCutDepth, time;
  Point3 tool;
};

std::vector<std::uint16_t> field_values(const SimulationEngine& e) {
  std::vector<std::uint16_t> out;
  for (std::uint32_t t = 0; t < 64; ++t) {
    const auto v = e.material->tile_heights(t);
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

ReplayedState state_of(const SimulationEngine& e) {
  return {field_values(e), e.material->removed_volume(), e.material->max_cut_depth(), e.time, e.toolPosition};
}

// Targets out of order: backward and forward, at, just before and just after
// checkpoints, the start and past the end.
const std::vector<std::uint32_t> kSeekTargets = {7000, 1,   0,   2999, 3000, 3001, 11999, 12000, 12500,
                                                 4321, 150, 151, 8765, 6000, 999,  1000,  5555};

std::vector<ReplayedState> replayed_from_zero(const std::vector<Move>& moves) {
  // In ascending order a single run can stop at each target in turn without going back.
  std::vector<std::uint32_t> sorted = kSeekTargets;
  std::sort(sorted.begin(), sorted.end());
  auto e = make_engine(moves);
  std::vector<std::pair<std::uint32_t, ReplayedState>> at;
  for (std::uint32_t t : sorted) {
    // Forward only, never past the limit: nothing is restored after the start.
    seek_to_move(e, t, std::numeric_limits<std::uint32_t>::max());
    // Kept under the target asked for, not the move reached: 12500 ends at move 12000 but must
    // still be found below.
    at.emplace_back(t, state_of(e));
  }
  std::vector<ReplayedState> out;
  // Puts the states back in the order of kSeekTargets, so that they line up index by index with
  // those from sought. Each target was recorded above, so the search result can be dereferenced
  // unchecked.
  for (std::uint32_t t : kSeekTargets)
    out.push_back(std::find_if(at.begin(), at.end(), [t](const auto& p) { return p.first == t; })->second);
  return out;
}

// Seeks by checkpoint restore on a fresh engine; `budget` 0 keeps the default cap.
std::vector<ReplayedState> sought(const std::vector<Move>& moves, std::uint64_t budget) {
  auto e = make_engine(moves);
  if (budget) {
    e.checkpointBudget = budget;
    // Lets the timeline start over under the new budget before any seek takes checkpoints.
    build_timeline(e);
  }
  std::vector<ReplayedState> out;
  for (std::uint32_t t : kSeekTargets) {
    seek_to_move(e, t, 0);
    out.push_back(state_of(e));
  }
  return out;
}

// Doubles are compared for exact equality on purpose: a restore that merely came close would fail.
// A failed ASSERT leaves only this helper, and the calling test carries on.
void expect_same_states(const std::vector<ReplayedState>& got, const std::vector<ReplayedState>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(kSeekTargets[i]);
    ASSERT_TRUE(got[i].values == want[i].values) << "heights differ";
    EXPECT_EQ(got[i].removedVolume, want[i].removedVolume);
    EXPECT_EQ(got[i].maxCutDepth, want[i].maxCutDepth);
    EXPECT_EQ(got[i].time, want[i].time);
    EXPECT_EQ(got[i].tool, want[i].tool);
  }
}

TEST(Checkpoints, SeeksMatchAReplayFromTheStartBitForBit) {
  const auto moves = banded(12000);
  const auto reference = replayed_from_zero(moves);
  auto e = make_engine(moves);
  take_all_checkpoints(e);
  ASSERT_GE(e.checkpoints.size(), 12u);
  const std::uint64_t perCheckpoint = e.checkpointBytes / e.checkpoints.size();
  struct Case {
    const char* name;
    std::uint64_t budget;
  };
  for (const Case& c : {Case{"default cap", 0}, Case{"thinned", perCheckpoint * 3}}) {
    SCOPED_TRACE(c.name);
    expect_same_states(sought(moves, c.budget), reference);
  }

  // Sessions run side by side on the carrier's workers: eight engines built
  // and sought at once give the same stock as one alone.
  std::vector<std::vector<ReplayedState>> parallel(8);
  {
    // The threads join when this block closes, so the results are complete before they are read.
    // Each worker writes its own slot, and the odd ones run with the thinned budget.
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < parallel.size(); ++w)
      workers.emplace_back([&, w] { parallel[w] = sought(moves, w % 2 ? perCheckpoint * 3 : 0); });
  }
  for (const auto& states : parallel) expect_same_states(states, reference);
}

TEST(Checkpoints, HoldOnlyTheTilesCutSinceThePreviousOne) {
  auto e = make_engine(banded(12000));
  take_all_checkpoints(e);
  std::uint64_t fullCopies = 0, tilesHeld = 0;
  for (const auto& c : e.checkpoints) {
    tilesHeld += c.stock.tiles.size();
    for (const auto& t : c.stock.tiles) fullCopies += saved_tile_bytes(t);
  }
  ASSERT_GT(tilesHeld, 200u) << "the program must fill many checkpoints for this to show";
  // Counted once per distinct tile copy.
  std::set<const std::vector<std::uint16_t>*> distinct;
  std::uint64_t distinctBytes = 0;
  for (const auto& c : e.checkpoints)
    for (const auto& t : c.stock.tiles)
      if (distinct.insert(t.values.get()).second) distinctBytes += saved_tile_bytes(t);
  // Whole-number form of "less than 60 % of what full copies would take".
  EXPECT_LT(distinctBytes * 5, fullCopies * 3) << "most tiles are shared between checkpoints";
  // Here 64 is a fixed number of bytes charged per checkpoint, not the tile count; each tile entry
  // is charged as well, even when its values are shared.
  const std::uint64_t lists = e.checkpoints.size() * 64 + tilesHeld * sizeof(SavedTile);
  EXPECT_EQ(e.checkpointBytes, distinctBytes + lists) << "the account is the memory held";
}

TEST(Seek, ForwardLimitDecidesBetweenReplayAndRestore) {
  auto e = make_engine(zigzag(6000));
  seek_to_move(e, 400, 500);
  EXPECT_EQ(e.restoreTimes.last, 0) << "400 ahead replays without a restore";
  // 5000 moves ahead, far over the limit of 500.
  seek_to_move(e, 5400, 500);
  EXPECT_EQ(e.moveIndex, 5400u);
  seek_to_move(e, 5450, 0);
  EXPECT_EQ(e.material->take_dirty_tiles().size(), 64u) << "limit 0 always restores";
  // Reading the dirty tiles does not clear them; without this the next check would pass on marks
  // left by the previous seek.
  e.material->clear_dirty_tiles();
  seek_to_move(e, 5450, 0);
  EXPECT_EQ(e.material->take_dirty_tiles().size(), 64u) << "even to the current move";
  e.material->clear_dirty_tiles();
  seek_to_move(e, 5100, 500);
  EXPECT_EQ(e.material->take_dirty_tiles().size(), 64u) << "backward always restores";
}

TEST(Seek, StepsAndSeeksAgree) {
  auto stepped = make_engine(zigzag(2300));
  auto sought = make_engine(zigzag(2300));
  // Each seek is one move ahead, within its limit of 1, so this engine replays step by step while
  // the other gets there in a single seek.
  for (std::uint32_t i = 0; i < 2100; ++i) seek_to_move(stepped, i + 1, 1);
  seek_to_move(sought, 2100, 0);
  EXPECT_DOUBLE_EQ(stepped.time, sought.time);
  EXPECT_EQ(stepped.toolPosition, sought.toolPosition);
  EXPECT_DOUBLE_EQ(stepped.material->removed_volume(), sought.material->removed_volume());
  for (std::uint32_t t = 0; t < 64; ++t) {
    const auto a = stepped.material->tile_heights(t), b = sought.material->tile_heights(t);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "tile " << t;
  }
}

TEST(SampleRing, KeepsTheLastSixty) {
  SampleRing r;
  for (int i = 1; i <= 70; ++i) r.push(i);
  EXPECT_EQ(r.values.size(), 60u);
  EXPECT_EQ(r.last, 70);
  EXPECT_EQ(r.max(), 70);
  // Of 70 samples the first ten have been overwritten, leaving 11 to 70 with a mean of 40.5. An
  // empty ring gives 0 instead of dividing by zero.
  EXPECT_DOUBLE_EQ(r.mean(), (11 + 70) / 2.0);
  EXPECT_EQ(SampleRing{}.mean(), 0);
}

}  // namespace
}  // namespace carvolane
