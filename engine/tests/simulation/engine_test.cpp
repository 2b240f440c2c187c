#include "simulation/engine.hpp"

#include <gtest/gtest.h>

#include "sim_fixtures.hpp"

namespace carvolane {
namespace {

SimulationEngine make_engine(std::vector<Move> moves, std::uint32_t res = 16, double startDwell = 0) {
  auto material = std::make_unique<StockHeightfield>(100, 100, 10, 8, 8, res);
  return make_simulation_engine(testing::make_cutter(ToolType::flat, 6), std::move(moves),
                                std::move(material), 18000, startDwell, 5);
}

std::vector<std::uint32_t> checkpoint_positions(const SimulationEngine& e) {
  std::vector<std::uint32_t> out;
  for (const auto& c : e.checkpoints) out.push_back(c.moveIndex);
  return out;
}

// A zig-zag of shallow linear moves over the stock.
std::vector<Move> zigzag(std::size_t count) {
  std::vector<Move> moves;
  for (std::size_t i = 0; i < count; ++i)
    moves.push_back(Move::linear(10 + (i % 2) * 80, 10 + (i % 80), -1, 1200));
  return moves;
}

TEST(Timeline, EmptyProgramHasOneCheckpointAndStaysAtTheStart) {
  auto e = make_engine({});
  EXPECT_EQ(checkpoint_positions(e), std::vector<std::uint32_t>{0});
  EXPECT_TRUE(e.endTimes.empty());
  seek_to_move(e, 5, 0);
  EXPECT_EQ(e.moveIndex, 0u);
  EXPECT_EQ(total_duration(e), 0);
}

TEST(Timeline, CheckpointsAtRegularIntervalsAndEarlyAtKindChanges) {
  auto e = make_engine(zigzag(2500));
  EXPECT_EQ(checkpoint_positions(e), (std::vector<std::uint32_t>{0, 1000, 2000}));
  EXPECT_EQ(e.endTimes.size(), 2500u);
  EXPECT_EQ(e.moveIndex, 0u);
  EXPECT_EQ(e.material->take_dirty_tiles().size(), 64u) << "the start carries the whole stock";

  auto moves = zigzag(1300);
  moves[50] = Move::rapid(50, 50);  // too early for a checkpoint
  moves[151] = Move::rapid(20, 20);
  auto f = make_engine(moves);
  EXPECT_EQ(checkpoint_positions(f), (std::vector<std::uint32_t>{0, 151, 1151}));
}

TEST(Timeline, MoveDurations) {
  // Linear 10 mm at feed 0 counts at 1000 mm/min; a rapid travels at safe Z at 2500 mm/min.
  auto e = make_engine({Move::linear(0, 0, 5, 600), Move::linear(10, 0, 5, 0)});
  EXPECT_DOUBLE_EQ(e.endTimes[1] - e.endTimes[0], 0.6);
  SimulationEngine r = make_engine({Move::linear(0, 0, 0, 1500), Move::rapid(20, 0)});
  r.material = std::make_unique<StockHeightfield>(100, 100, 10, 8, 8, 16);
  r.safeZ = 15;
  build_timeline(r);
  EXPECT_DOUBLE_EQ(r.endTimes[0], 15.0 / 1500 * 60);
  EXPECT_DOUBLE_EQ(r.endTimes[1] - r.endTimes[0], 0.6);
  seek_to_move(r, 2, 0);
  EXPECT_EQ(r.toolPosition, (Point3{20, 0, 15}));
  EXPECT_EQ(r.feed, 2500);
}

TEST(Timeline, ThinningKeepsCheckpointZeroAndStaysUnderTheCap) {
  auto e = make_engine(zigzag(12000));
  const auto full = checkpoint_positions(e);
  ASSERT_EQ(full.size(), 12u);
  const std::uint64_t perCheckpoint = e.checkpointBytes / full.size();
  e.checkpointBudget = perCheckpoint * 4;
  build_timeline(e);
  const auto thinned = checkpoint_positions(e);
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

TEST(Seek, ForwardLimitDecidesBetweenReplayAndRestore) {
  auto e = make_engine(zigzag(6000));
  seek_to_move(e, 400, 500);
  EXPECT_EQ(e.restoreTimes.last, 0) << "400 ahead replays without a restore";
  seek_to_move(e, 5400, 500);
  EXPECT_EQ(e.moveIndex, 5400u);
  seek_to_move(e, 5450, 0);
  EXPECT_EQ(e.material->take_dirty_tiles().size(), 64u) << "limit 0 always restores";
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
  EXPECT_DOUBLE_EQ(r.mean(), (11 + 70) / 2.0);
  EXPECT_EQ(SampleRing{}.mean(), 0);
}

}  // namespace
}  // namespace carvolane
