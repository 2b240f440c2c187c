/*
 * Plays a small hand-built program of timed motions through the imported simulation and checks the
 * frames returned by seeking. The helpers supply a program, a setup and a session, so each test
 * starts with its own stock and spoils one input or seeks in a chosen order. That order matters: a
 * frame's tiles depend on what the session handed out before, with the full set on the first frame
 * and again after going back.
 */
#include "simulation/imported_simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "sim_fixtures.hpp"

namespace carvolane {
namespace {

ProgramMotion motion(ProgramMotionKind kind, ProgramPoint from, ProgramPoint to, double duration,
                     double spindle = 12000, double feed = 600) {
  ProgramMotion m;
  m.kind = kind;
  m.from = from;
  m.to = to;
  m.duration = duration;
  m.spindleSpeed = spindle;
  m.feedRate = feed;
  return m;
}

// Program coordinates with the stock's lower-left top corner at (100, 50, 20).
ProgramSetup setup() {
  // The origin is what turns program coordinates into stock ones: X 160 becomes 60, and Z 10
  // becomes -10, the bottom of this 10 thick stock.
  ProgramSetup s;
  s.stockWidth = 80;
  s.stockHeight = 60;
  s.stockThickness = 10;
  s.stockOrigin = {100, 50, 20};
  s.safeZ = 25;
  s.tool = testing::make_tool(ToolType::flat, 6);
  return s;
}

// The motions end at 0.5, 1, 1, 5, 6, 7 and 11, and the seek times in the tests are picked against
// these ends. Each motion starts where the previous one stops.
ImportedProgram program() {
  using K = ProgramMotionKind;
  ImportedProgram p;
  p.motions = {
      motion(K::rapid, {100, 50, 25}, {120, 70, 25}, 0.5),
      motion(K::rapid, {120, 70, 25}, {120, 70, 10}, 0.5),  // a rapid through the stock
      motion(K::state, {120, 70, 10}, {120, 70, 10}, 0),
      motion(K::feed, {120, 70, 10}, {160, 70, 10}, 4, 0),  // spindle stopped
      motion(K::dwell, {160, 70, 10}, {160, 70, 10}, 1, 9000, 0),
      motion(K::feed, {160, 70, 10}, {160, 70, 18}, 1),
      motion(K::feed, {160, 70, 18}, {120, 90, 18}, 4),
  };
  // Must equal the sum of the durations above; a change to one needs the other.
  p.totalDuration = 11;
  return p;
}

std::shared_ptr<ImportedSimulation> make() {
  auto s = ImportedSimulation_new(program(), setup());
  // Throwing ends the test with the creation error instead of dereferencing a failed result.
  if (!s) throw std::runtime_error(s.error());
  return *s;
}

TEST(ImportedSimulationNew, RefusesWhatCannotBePlayed) {
  ImportedProgram invalid = program();
  // The motions stay intact, so the flag alone has to cause the refusal.
  invalid.valid = false;
  EXPECT_EQ(ImportedSimulation_new(invalid, setup()).error(), "Resolve program diagnostics before simulation.");
  EXPECT_EQ(ImportedSimulation_new(ImportedProgram{}, setup()).error(), "Empty program");
  ProgramSetup badTool = setup();
  badTool.tool = testing::make_tool(ToolType::taperedBallNose, 6);
  badTool.tool.angle.reset();
  EXPECT_FALSE(ImportedSimulation_new(program(), badTool).ok());
  ProgramSetup nanStock = setup();
  nanStock.stockThickness = NAN;
  EXPECT_FALSE(ImportedSimulation_new(program(), nanStock).ok());
}

TEST(ImportedSimulation, SceneMeasuresSafeZFromTheStockTop) {
  auto s = make();
  auto scene = *ImportedSimulation_scene_details(*s);
  // Safe Z is 25 - 20 = 5, and 9 by 7 tiles of 64 by 64 texels give the 63 tiles and 4096 heights
  // expected below.
  EXPECT_EQ(scene, (SimulationScene{80, 60, 10, 5, 6, "test cutter", 9, 7, 64}));
}

TEST(ImportedSimulation, PlaysByTimeAndCutsOnlyFeedsWithTheSpindleOn) {
  auto s = make();
  auto first = *ImportedSimulation_seek(*s, 0);
  EXPECT_EQ(first.tiles.size(), 63u) << "the first frame carries every tile";
  EXPECT_EQ(first.tiles[0].heights.size(), 4096u);

  // The seek to 0 already took the full set, so an empty list here means no tile changed since.
  auto afterRapidAndStoppedFeed = *ImportedSimulation_seek(*s, 5.5);
  EXPECT_TRUE(afterRapidAndStoppedFeed.tiles.empty()) << "rapids and a stopped spindle leave the stock";
  EXPECT_EQ(afterRapidAndStoppedFeed.moveIndex, 4u) << "in the dwell";
  EXPECT_EQ(afterRapidAndStoppedFeed.spindleSpeed, 9000);
  EXPECT_EQ(afterRapidAndStoppedFeed.feed, 0);
  EXPECT_DOUBLE_EQ(afterRapidAndStoppedFeed.toolX, 60);
  EXPECT_DOUBLE_EQ(afterRapidAndStoppedFeed.toolZ, -10);

  // Halfway through the motion from Z 10 to 18: 14 - 20 = -6.
  auto mid = *ImportedSimulation_seek(*s, 6.5);
  EXPECT_FALSE(mid.tiles.empty());
  EXPECT_NEAR(mid.toolZ, -6, 1e-12);
  EXPECT_NEAR(mid.maxCutDepth, 10, 1e-12) << "the plunge started at the bottom";

  // A time past the end is held at 11, and the index becomes 7, the motion count.
  auto end = *ImportedSimulation_seek(*s, 1000);
  EXPECT_EQ(end.time, 11);
  EXPECT_EQ(end.moveIndex, 7u);
  EXPECT_DOUBLE_EQ(end.toolX, 20);
  EXPECT_DOUBLE_EQ(end.toolY, 40);

  auto negative = *ImportedSimulation_seek(*s, -3);
  EXPECT_EQ(negative.time, 0);
  EXPECT_EQ(negative.tiles.size(), 63u) << "going back starts over";
  EXPECT_EQ(negative.removedVolume, 0);
}

TEST(ImportedSimulation, BackwardSeekReplaysToTheSameStock) {
  auto stepped = make();
  for (double t = 0; t <= 9; t += 0.25) ASSERT_TRUE(ImportedSimulation_seek(*stepped, t).ok());
  // Both frames compared carry every tile, one for going back and one for being first, so the
  // lists can be matched whole. Time 8 lies a quarter into the last feed, which covers a partly
  // cut motion too.
  auto again = *ImportedSimulation_seek(*stepped, 8);
  auto fresh = make();
  auto direct = *ImportedSimulation_seek(*fresh, 8);
  EXPECT_EQ(again.removedVolume, direct.removedVolume);
  EXPECT_EQ(again.tiles, direct.tiles);
}

TEST(ImportedSimulation, NonFiniteTimeIsRefused) {
  auto s = make();
  for (double t : {NAN, INFINITY}) {
    auto f = ImportedSimulation_seek(*s, t);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), "Invalid playback time");
  }
  EXPECT_EQ(ImportedSimulation_seek(*s, 0)->tiles.size(), 63u) << "nothing was taken by the refusals";
}

}  // namespace
}  // namespace carvolane
