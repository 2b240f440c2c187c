/*
 * Drives simulation sessions through creation, playback by time, jumps by move index, single
 * steps, close-up renders and two-operation programs, and checks the frames they return. A test
 * builds a session, moves it, then compares tiles, tool position or removed volume with fixed
 * numbers or with a second session that jumped straight to the same place. Taking a frame also
 * uses up its list of changed tiles, so the order of calls decides what the next frame holds.
 * Several tests read the engine behind the session to see the stock, the move end times, the
 * checkpoints and the count of moves cut.
 */
#include "simulation/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim_fixtures.hpp"

namespace carvolane {
namespace {

using testing::make_tool;

// Only the tool is set. The origin keeps its default, under which program coordinates come back
// unchanged: the small program ends at (60, 80) and the final frame reports just that.
GeneratorSettings settings_with(Tool tool) {
  GeneratorSettings s;
  s.tool = std::move(tool);
  return s;
}

// A pocket-like program: plunge, two passes at -2, retract, rapid, a second plunge.
Toolpath small_program() {
  // Nine moves, so a move index of 9 means finished throughout these tests. Moves 0 and 6 are the
  // rapids, the deepest cut is 2 and the last point is (60, 80); several expectations below are
  // taken from these values and change with them.
  return Toolpath{{Move::rapid(20, 20), Move::linear(20, 20, -2, 300), Move::linear(80, 20, -2, 1200),
                   Move::linear(80, 40, -2, 1200), Move::linear(20, 40, -2, 1200), Move::linear(20, 40, 5, 300),
                   Move::rapid(50, 70), Move::linear(50, 70, -1, 300), Move::linear(60, 80, -1, 900)}};
}

// The stock is 100 x 100 x 10 with safe Z 5, which gives 8 x 8 tiles of 12.5 each. At the default
// resolution of 16 a texel is 12.5 / 16 = 0.78125 wide.
std::shared_ptr<SimulationSession> make_session(Toolpath program = small_program(),
                                                Tool tool = make_tool(ToolType::flat, 6), std::uint32_t res = 16) {
  auto s = SimulationSession_new(std::move(program), settings_with(std::move(tool)), 100, 100, 10, 5, res);
  // Throws because the gtest ASSERT macros work only in functions returning void; without it a
  // refused session would be dereferenced on the next line.
  if (!s) throw std::runtime_error(s.error());
  return *s;
}

TEST(SessionNew, RefusesWhatTheHeightFieldCannotHold) {
  const auto tool = make_tool(ToolType::flat, 6);
  // Each case spoils one argument and keeps the others valid, so the message can only come from
  // the check under test. The full text is compared, so rewording a message means changing it here
  // too.
  struct Case {
    const char* name;
    double w, h, t, safeZ;
    std::uint32_t res;
    Tool tool;
    std::string message;
  } cases[] = {
      {"tile resolution 0", 100, 100, 10, 5, 0, tool, "Tile resolution must be between 1 and 1024"},
      {"huge tile resolution", 100, 100, 10, 5, 65536, tool, "Tile resolution must be between 1 and 1024"},
      {"NaN width", NAN, 100, 10, 5, 128, tool, "Stock width, height and thickness must be finite and positive"},
      {"negative thickness", 100, 100, -1, 5, 128, tool,
       "Stock width, height and thickness must be finite and positive"},
      {"infinite safe Z", 100, 100, 10, INFINITY, 128, tool, "Safe Z must be finite to simulate"},
      {"zero diameter", 100, 100, 10, 5, 128, make_tool(ToolType::flat, 0),
       "Tool diameter must be finite and positive to simulate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = SimulationSession_new(small_program(), settings_with(c.tool), c.w, c.h, c.t, c.safeZ, c.res);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.message);
  }
  // The stock and tool are valid here, so the refusal must come from looking through the moves
  // themselves, not just the first one: the bad Z sits in move 3.
  Toolpath nan = small_program();
  nan.moves[3].z = NAN;
  auto s = SimulationSession_new(nan, settings_with(tool), 100, 100, 10, 5, 16);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Toolpath moves must be finite to simulate");
  Tool taper = make_tool(ToolType::taperedBallNose, 6);
  // The fixture gives this tool type a tip radius, so it has to be removed to reach the error. The
  // diameter stays at a valid 6 and cannot be what is refused.
  taper.cornerRadius.reset();
  auto t = SimulationSession_new(small_program(), settings_with(taper), 100, 100, 10, 5, 16);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "Set the tapered ball tip radius");
}

TEST(SessionNew, SceneAndCentredOrigin) {
  GeneratorSettings s = settings_with(make_tool(ToolType::flat, 6));
  // With the origin in the centre, program (0, 0) is shown at half the stock size: 600 / 2 = 300
  // and 300 / 2 = 150. The frame therefore speaks in stock coordinates measured from a corner,
  // whatever the program uses.
  s.originCenter = true;
  auto session = *SimulationSession_new(Toolpath{{Move::linear(0, 0, -1, 500)}}, s, 600, 300, 18, 5, 128);
  const SimulationScene scene = SimulationSession_get_scene_details(*session);
  EXPECT_EQ(scene, (SimulationScene{600, 300, 18, 5, 6, "test cutter", 11, 6, 128}));
  auto u = *SimulationSession_seek(*session, 1, 0);
  EXPECT_DOUBLE_EQ(u.frame.toolX, 300);
  EXPECT_DOUBLE_EQ(u.frame.toolY, 150);
  // The stock is split into 11 x 6 = 66 tiles, and a jump with limit 0 returns all of them.
  EXPECT_EQ(u.frame.tiles.size(), 66u);
}

TEST(AdvanceToTime, BeyondTheEndShowsTheFinalState) {
  auto s = make_session();
  const double total = *SimulationSession_get_total_duration(*s);
  // A time past the end is accepted and clamped: the frame reports the total duration, not total +
  // 100, with all nine moves done, no feed and the spindle off.
  auto u = *SimulationSession_advance_to_time(*s, total + 100);
  EXPECT_EQ(u.frame.moveIndex, 9u);
  EXPECT_DOUBLE_EQ(u.frame.time, total);
  EXPECT_EQ(u.frame.feed, 0);
  EXPECT_FALSE(u.frame.spindleOn);
  EXPECT_EQ(u.frame.toolX, 60);
  EXPECT_EQ(u.frame.toolY, 80);
  EXPECT_DOUBLE_EQ(u.frame.maxCutDepth, 2);
  // The last frame time is now beyond the end, so any earlier time restores.
  auto back = *SimulationSession_advance_to_time(*s, total);
  EXPECT_EQ(back.frame.tiles.size(), 64u);
}

TEST(AdvanceToTime, SameTimeTwiceCutsNothing) {
  auto s = make_session();
  // 3.1 s lies inside a move, hence the running spindle and the feed above zero. The second call
  // for the same time has nothing left to cut, so it must return no tiles and an unchanged removed
  // volume.
  auto first = *SimulationSession_advance_to_time(*s, 3.1);
  EXPECT_TRUE(first.frame.spindleOn);
  EXPECT_GT(first.frame.feed, 0);
  auto again = *SimulationSession_advance_to_time(*s, 3.1);
  EXPECT_TRUE(again.frame.tiles.empty());
  EXPECT_EQ(again.stats.tileIndices.size(), 0u);
  EXPECT_EQ(again.frame.removedVolume, first.frame.removedVolume);
}

TEST(AdvanceToTime, NonFiniteTimeIsRefusedAndChangesNothing) {
  auto s = make_session();
  // This call already hands out the changed tiles. If a refused time cut or restored anything, the
  // frame fetched at the end would list tiles again or show another volume.
  auto before = *SimulationSession_advance_to_time(*s, 2);
  for (double t : {NAN, INFINITY, -INFINITY}) {
    SCOPED_TRACE(t);
    auto u = SimulationSession_advance_to_time(*s, t);
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error(), "Invalid playback time");
  }
  auto after = *SimulationSession_get_frame_data(*s);
  EXPECT_EQ(after.removedVolume, before.frame.removedVolume);
  EXPECT_TRUE(after.tiles.empty());
}

// Playing at 60 Hz cuts each move piece by piece; the stock must match a
// seek to the end except in the anti-aliased band at the cutter's edge.
TEST(AdvanceToTime, StepwisePlaybackEqualsASeekOutsideTheEdgeBand) {
  auto played = make_session(small_program(), make_tool(ToolType::flat, 6), 32);
  auto sought = make_session(small_program(), make_tool(ToolType::flat, 6), 32);
  const double total = *SimulationSession_get_total_duration(*played);
  // The loop runs 0.1 s past the end, which is longer than one 1/60 s step, so at least one call
  // lands beyond the total and completes the last move despite rounding in the summed time.
  for (double t = 0; t <= total + 0.1; t += 1.0 / 60) ASSERT_TRUE(SimulationSession_advance_to_time(*played, t).ok());
  ASSERT_TRUE(SimulationSession_seek(*sought, 9, 0).ok());

  // At resolution 32 a texel is 100 / 8 / 32 = 0.390625. The band is half of that plus a little
  // for rounding, so a texel may differ only if its centre lies within about 0.195 of the cutter
  // radius R from a cutting path.
  const double texel = 100.0 / 8 / 32, band = texel / 2 + 1e-9, R = 3;
  const auto moves = small_program().moves;
  int differing = 0;
  for (std::uint32_t tile = 0; tile < 64; ++tile) {
    const auto a = played->engine.material->tile_heights(tile);
    const auto b = sought->engine.material->tile_heights(tile);
    for (std::uint32_t k = 0; k < a.size(); ++k) {
      if (a[k] == b[k]) continue;
      ++differing;
      // Turns a tile number and an index inside the tile into the texel's centre. For tile 9 and k
      // = 33, both px and py are 12.5 + 1.5 * 0.390625 = 13.0859; the 0.5 moves from the texel's
      // corner to its centre.
      const double px = (tile % 8) * 12.5 + (k % 32 + 0.5) * texel;
      const double py = (tile / 8) * 12.5 + (k / 32 + 0.5) * texel;
      double best = INFINITY;
      // Finds the shortest distance in XY from the texel to a cutting move. It starts at 1 because
      // a segment needs the previous move's end point, and nothing is lost by that since move 0 is
      // a rapid.
      for (std::size_t m = 1; m < moves.size(); ++m) {
        const Move& p = moves[m - 1];
        const Move& q = moves[m];
        if (q.is_rapid()) continue;
        const double dx = q.x - p.x, dy = q.y - p.y, u = dx * dx + dy * dy;
        // Projects the texel onto the segment and clamps to its ends. A plunge or retract has no
        // length in XY, so u is 0 and the division must be avoided; t = 0 then measures to the
        // plunge point itself.
        const double t = u > 0 ? std::clamp(((px - p.x) * dx + (py - p.y) * dy) / u, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(px - p.x - t * dx, py - p.y - t * dy));
      }
      EXPECT_NEAR(best, R, band) << "texel " << px << ", " << py << " played " << a[k] << " sought " << b[k];
    }
  }
  // Caps how many of the 64 * 1024 = 65536 texels may differ, so a broad mismatch fails even if
  // each texel happens to lie in the band.
  EXPECT_LT(differing, 2000);
}

// A move a frame lands inside is drawn in that frame only. What a viewer
// holds after each frame of a 60 Hz playback (the tiles of every frame laid
// over those before) is the jump to the frame's move with the piece of the
// move in progress cut on it, and after the last frame exactly the jump to
// the end, anti-aliased edges included.
TEST(AdvanceToTime, AMoveAFrameLandsInsideIsDrawnInThatFrameOnly) {
  const auto tool = make_tool(ToolType::flat, 6);
  auto played = make_session(small_program(), tool, 32);
  // Holds what a viewer would have on screen, one height array per tile. Each update replaces its
  // tile whole, so a change missing from a frame stays visible here as stale heights.
  std::vector<std::vector<std::uint16_t>> screen(64);
  auto show = [&](const FrameData& f) {
    for (const TileUpdate& t : f.tiles) screen[t.tileIndex] = t.heights;
  };
  auto same_as = [&](const SimulationSession& reference) {
    for (std::uint32_t tile = 0; tile < 64; ++tile) {
      const auto want = reference.engine.material->tile_heights(tile);
      // The four-iterator form also compares lengths, so a tile that was never delivered is empty
      // and counts as different instead of being read out of bounds.
      if (!std::equal(want.begin(), want.end(), screen[tile].begin(), screen[tile].end())) return false;
    }
    return true;
  };
  // The first frame of a new session has to fill every tile before playback starts, because later
  // frames bring only changes.
  show(*SimulationSession_get_frame_data(*played));
  const double total = *SimulationSession_get_total_duration(*played);
  int inside = 0;
  // A jump restores a checkpoint first, which undoes the piece cut on it here.
  auto jumped = make_session(small_program(), tool, 32);
  for (int k = 1; k <= static_cast<int>(total * 60) + 6; ++k) {
    const FrameData f = SimulationSession_advance_to_time(*played, k / 60.0)->frame;
    show(f);
    // Comparing is costly, so while moves remain only every fifth frame is checked, but every
    // frame after the end is. Skipped frames are still shown first, so an error in one of them
    // stays on the screen until its tile is sent again.
    if (k % 5 != 0 && f.moveIndex < 9) continue;
    ASSERT_TRUE(SimulationSession_seek(*jumped, f.moveIndex, 0).ok());
    SimulationEngine& e = jumped->engine;
    const Point3 shown{f.toolX, f.toolY, f.toolZ};
    // The jump leaves the reference at the end of the last whole move. If the played tool is
    // further on, the piece between the two points is cut by hand. The index test comes first
    // because index 9 has no move to look up, and a rapid removes nothing.
    if (f.moveIndex < 9 && !e.moves[f.moveIndex].is_rapid() && !(shown == e.toolPosition)) {
      e.material->cut_segment(e.toolPosition, shown, cutter_at(e, f.moveIndex));
      ++inside;
    }
    ASSERT_TRUE(same_as(*jumped)) << "frame at " << k << "/60 s, move " << f.moveIndex;
  }
  // Guards against an empty proof: without enough frames that land inside a cutting move, the
  // comparisons above would never meet a partial piece.
  EXPECT_GT(inside, 10);
  // A seek or a step from inside a move shows the whole moves only.
  for (bool step : {false, true}) {
    SCOPED_TRACE(step ? "step" : "seek");
    show(SimulationSession_advance_to_time(*played, total / 2)->frame);
    show(SimulationSession_advance_to_time(*played, total / 2 + 0.3)->frame);
    // The engine's index counts whole moves finished, so it also names the move in progress. A
    // step completes that move and gives inMove + 1, while a seek to inMove goes back to its
    // start, and both must remove the partial piece from the screen.
    const std::uint32_t inMove = played->engine.moveIndex;
    const FrameData whole =
        step ? SimulationSession_step_forward(*played)->frame : SimulationSession_seek(*played, inMove, 500)->frame;
    show(whole);
    ASSERT_TRUE(SimulationSession_seek(*jumped, whole.moveIndex, 0).ok());
    EXPECT_EQ(whole.moveIndex, inMove + (step ? 1 : 0));
    EXPECT_TRUE(same_as(*jumped));
    EXPECT_EQ(whole.removedVolume, jumped->engine.material->removed_volume());
  }
}

// Creation and forward replays cut in bands on the session's workers: every
// frame of a playback through a program that crosses the bands' borders
// diagonally, on three levels with checkpoints between them, and a seek back
// through a checkpoint, must be the same on one worker and on eight.
TEST(AdvanceToTime, FramesAreTheSameOnOneWorkerAndOnEight) {
  // Each level has a rapid, a plunge and 1000 cutting moves, 3006 in all. The path stays between 8
  // and 92 on both axes, so a cutter of radius 3 never leaves the stock.
  std::vector<Move> moves;
  for (int level = 1; level <= 3; ++level) {
    moves.push_back(Move::rapid(8, 8));
    moves.push_back(Move::linear(8, 8, -level, 300));
    for (int k = 1; k <= 1000; ++k) {
      const double u = k * 0.0847;
      moves.push_back(Move::linear(50 + 42 * std::cos(u) * std::sin(u / 7), 50 + 42 * std::sin(u * 1.3), -level, 1500));
    }
  }
  std::vector<FrameData> frames[2];
  const std::size_t workers[2] = {1, 8};
  for (int w = 0; w < 2; ++w) {
    auto s = SimulationSession_new(Toolpath{moves}, settings_with(make_tool(ToolType::ballNose, 6)), 100, 100, 10, 5,
                                   16, workers[w]);
    ASSERT_TRUE(s.ok()) << s.error();
    SimulationSession& session = **s;
    const double total = *SimulationSession_get_total_duration(session);
    for (int k = 1; k <= 40; ++k)
      frames[w].push_back(SimulationSession_advance_to_time(session, total * k / 40)->frame);
    // After playback to the end, 1500 lies behind and forces a restore. 2600 is then 1100 moves
    // ahead, within the limit of 5000, so the second seek tests a forward replay from the current
    // stock.
    frames[w].push_back(SimulationSession_seek(session, 1500, 0)->frame);
    frames[w].push_back(SimulationSession_seek(session, 2600, 5000)->frame);
  }
  ASSERT_EQ(frames[0].size(), frames[1].size());
  for (std::size_t f = 0; f < frames[0].size(); ++f) {
    SCOPED_TRACE(f);
    // Two empty frames would compare equal, so each frame must carry tiles for the next check to
    // mean anything.
    EXPECT_FALSE(frames[0][f].tiles.empty());
    EXPECT_TRUE(frames[0][f] == frames[1][f]);
  }
}

// What the program's cutting costs, counted in whole moves cut: creation
// cuts nothing, a forward playback by time each move once in all, however
// many frames it takes (taking the checkpoints as it passes their places), a
// jump back only the moves from the checkpoint at or before its target, and
// a jump beyond the furthest cut only what lies past the checkpoint before it.
TEST(AdvanceToTime, CreationAndForwardPlaybackCutEachMoveOnce) {
  // One level is a rapid, a plunge, 1200 passes and a retract: 1203 moves, 3609 in total. The
  // retract is linear, so it counts as a move cut although it only lifts the tool.
  std::vector<Move> moves;
  for (int level = 1; level <= 3; ++level) {
    moves.push_back(Move::rapid(8, 8));
    moves.push_back(Move::linear(8, 8, -level, 300));
    for (int k = 1; k <= 1200; ++k) moves.push_back(Move::linear(8 + (k % 2) * 84, 8 + k * 0.07, -level, 1500));
    moves.push_back(Move::linear(92, 92, 3, 600));
  }
  // Counts the moves in [from, to) that are not rapids. Up to 2000 the rapids are moves 0 and
  // 1203, which leaves 1998.
  auto linear_between = [&](std::uint32_t from, std::uint32_t to) {
    return static_cast<std::uint64_t>(
        std::count_if(moves.begin() + from, moves.begin() + to, [](const Move& m) { return !m.is_rapid(); }));
  };
  const auto n = static_cast<std::uint32_t>(moves.size());
  {
    auto s = make_session(Toolpath{moves});
    const SimulationEngine& e = s->engine;
    EXPECT_EQ(e.movesCut, 0u) << "creation cuts nothing";
    ASSERT_TRUE(SimulationSession_seek(*s, 2000, 0).ok());
    EXPECT_EQ(e.movesCut, linear_between(0, 2000));
    // Read before the next seek, which goes on to the end and may add checkpoints; afterwards
    // back() could name a later one and the expected count would be wrong.
    const std::uint32_t furthest = e.checkpoints.back().moveIndex;
    ASSERT_LE(furthest, 2000u);
    ASSERT_TRUE(SimulationSession_seek(*s, n, 0).ok());
    EXPECT_EQ(e.movesCut, linear_between(0, 2000) + linear_between(furthest, n))
        << "a jump past the furthest cut goes on from the checkpoint there";
  }
  auto s = make_session(Toolpath{moves});
  SimulationEngine& e = s->engine;
  const double total = *SimulationSession_get_total_duration(*s);
  for (int k = 1; k <= 240; ++k) ASSERT_TRUE(SimulationSession_advance_to_time(*s, total * k / 240).ok());
  EXPECT_EQ(e.movesCut, linear_between(0, n));
  ASSERT_GE(e.checkpoints.size(), 3u);

  struct Seek {
    std::uint32_t target, limit;
  };
  // Back, the same again, forward within the limit, forward past a
  // checkpoint beyond the limit, to the start.
  for (const Seek& q : {Seek{2500, 0}, Seek{2500, 0}, Seek{2900, 500}, Seek{3500, 500}, Seek{0, 0}}) {
    SCOPED_TRACE(q.target);
    // The engine is held by reference, so the position and the counter must be copied before the
    // seek changes them.
    const std::uint32_t cur = e.moveIndex;
    const std::uint64_t before = e.movesCut;
    ASSERT_TRUE(SimulationSession_seek(*s, q.target, q.limit).ok());
    std::uint32_t from = 0;
    // The checkpoints are in rising order of move index, so the last one that passes the test is
    // the nearest at or before the target. With none, the replay starts at move 0.
    for (const MaterialCheckpoint& cp : e.checkpoints)
      if (cp.moveIndex <= q.target) from = cp.moveIndex;
    // Going on from the current stock is allowed only forward and with a limit above 0, when the
    // target is near or no checkpoint lies ahead of the current move. From 2500 to 2900 the
    // distance of 400 is within 500, so nothing is restored and only those moves are cut.
    if (q.limit > 0 && q.target >= cur && (q.target - cur <= q.limit || from <= cur)) from = cur;
    EXPECT_EQ(e.movesCut - before, linear_between(from, q.target));
  }
}

TEST(Lookups, IndexForTimeAndDurations) {
  Tool delayed = make_tool(ToolType::flat, 6);
  delayed.spindleDelay = 2;
  auto s = make_session(small_program(), delayed);
  const auto& ends = s->engine.endTimes;
  // A time equal to a move's end counts that move as done, so the end of move 3 gives index 4. At
  // time 0 nothing is done and the index is 0.
  EXPECT_EQ(*SimulationSession_get_index_for_time(*s, ends[3]), 4u);
  EXPECT_EQ(*SimulationSession_get_index_for_time(*s, 0), 0u);
  EXPECT_DOUBLE_EQ(*SimulationSession_get_total_duration(*s), ends.back());
  // One second falls inside the two-second spindle delay: time passes, but the tool stands still
  // and the feed is 0.
  auto waiting = *SimulationSession_advance_to_time(*s, 1);
  EXPECT_DOUBLE_EQ(waiting.frame.time, 1);
  EXPECT_EQ(waiting.frame.feed, 0);

  auto empty = make_session(Toolpath{}, delayed);
  // The delay adds no time to a program without moves.
  EXPECT_EQ(*SimulationSession_get_total_duration(*empty), 0);
}

TEST(Seek, LimitZeroRestoresEveryTime) {
  auto s = make_session();
  auto a = *SimulationSession_seek(*s, 5, 0);
  // The stock is already at move 5, yet limit 0 forbids reusing it: the checkpoint is restored and
  // all 64 tiles are sent again, with the same removed volume.
  auto b = *SimulationSession_seek(*s, 5, 0);
  EXPECT_EQ(a.frame.tiles.size(), 64u);
  EXPECT_EQ(b.frame.tiles.size(), 64u);
  EXPECT_EQ(b.stats.tilesPerFrame.last, 64u);
  EXPECT_EQ(b.frame.removedVolume, a.frame.removedVolume);
}

TEST(StepForward, AtTheEndAppliesNothing) {
  auto s = make_session();
  // Nine steps finish the nine moves. A tenth is not an error; it returns the final state with no
  // tiles. The reset that follows marks the whole stock as changed, so the next frame has all 64.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(SimulationSession_step_forward(*s).ok());
  auto u = *SimulationSession_step_forward(*s);
  EXPECT_EQ(u.frame.moveIndex, 9u);
  EXPECT_FALSE(u.frame.spindleOn);
  EXPECT_EQ(u.frame.feed, 0);
  EXPECT_TRUE(u.frame.tiles.empty());
  EXPECT_EQ(*SimulationSession_get_active_move_index(*s), 9u);
  ASSERT_TRUE(SimulationSession_reset(*s).ok());
  EXPECT_EQ(*SimulationSession_get_active_move_index(*s), 0u);
  EXPECT_EQ(SimulationSession_get_frame_data(*s)->tiles.size(), 64u);
}

TEST(EngineLock, PoisonedLockFailsEveryLockedCallIncludingReset) {
  auto s = make_session();
  // An exception that leaves the callback poisons the lock for good, and it still reaches the
  // caller. Even reset fails from then on, so such a session has to be replaced by a new one.
  EXPECT_THROW((void)with_engine(*s, [](SimulationEngine&) -> Status { throw InvariantError("boom"); }),
               InvariantError);
  const std::string msg = "Failed to lock simulation engine";
  EXPECT_EQ(SimulationSession_reset(*s).error(), msg);
  EXPECT_EQ(SimulationSession_step_forward(*s).error(), msg);
  EXPECT_EQ(SimulationSession_advance_to_time(*s, 1).error(), msg);
  EXPECT_EQ(SimulationSession_get_total_duration(*s).error(), msg);
  EXPECT_EQ(SimulationSession_render_detail(*s, 0, 0, 1, 8, 8).error(), msg);
  EXPECT_EQ(SimulationSession_get_scene_details(*s).toolName, "test cutter") << "the scene needs no lock";
}

TEST(Detail, SizeLimitsAndRegionChecks) {
  auto s = make_session();
  ASSERT_TRUE(SimulationSession_seek(*s, 9, 0).ok());
  // The budget has two parts: a side of at most 4096 and at most 4096 * 2048 = 8388608 texels.
  // 4096 x 2049 breaks the second and 4097 x 1 only the first; a patch without columns is refused
  // with the same message.
  struct Case {
    const char* name;
    double ox, oy, texel;
    std::uint32_t columns, rows;
    std::string message;
  } cases[] = {
      {"one row too many", 0, 0, 0.05, 4096, 2049, "Detail patch 4096x2049 exceeds texel budget"},
      {"no columns", 0, 0, 0.05, 0, 10, "Detail patch 0x10 exceeds texel budget"},
      {"side beyond 4096", 0, 0, 0.05, 4097, 1, "Detail patch 4097x1 exceeds texel budget"},
      {"NaN origin", NAN, 0, 0.05, 10, 10, "Detail region must be finite with a positive texel size"},
      {"zero texel", 0, 0, 0, 10, 10, "Detail region must be finite with a positive texel size"},
      {"texel overflowing the region", 0, 0, 1e307, 10, 10, "Detail region must be finite with a positive texel size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = SimulationSession_render_detail(*s, c.ox, c.oy, c.texel, c.columns, c.rows);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), c.message);
  }
  // Exactly the largest size allowed must pass, which pins the limit from both sides together with
  // the 2049-row case.
  auto big = SimulationSession_render_detail(*s, 0, 0, 100.0 / 4096, 4096, 2048);
  ASSERT_TRUE(big.ok());
  ASSERT_TRUE(big->has_value());
  EXPECT_EQ((*big)->heights.size(), 4096u * 2048u);
}

TEST(Detail, FreshSessionIsUncutAndOutsideTheStockStaysUncut) {
  auto s = make_session();
  // The patch covers x from -50 to -10 and y from -50 to -20, wholly outside the stock. Such a
  // region is not an error; its texels read 65535, the value of an uncut surface.
  auto d = **SimulationSession_render_detail(*s, -50, -50, 1, 40, 30);
  EXPECT_EQ(d.moveIndex, 0u);
  EXPECT_EQ(d.columns, 40u);
  EXPECT_TRUE(std::all_of(d.heights.begin(), d.heights.end(), [](auto v) { return v == 65535; }));
}

TEST(Detail, AtTheSessionTexelItMatchesTheSessionStock) {
  auto s = make_session(small_program(), make_tool(ToolType::ballNose, 6), 32);
  ASSERT_TRUE(SimulationSession_advance_to_time(*s, 4.0).ok());  // mid-move: the partial cut counts
  const double texel = 100.0 / 8 / 32;
  // 256 = 8 tiles * 32 texels, so the patch lines up with the session's own grid texel by texel
  // and the heights can be compared directly.
  auto d = **SimulationSession_render_detail(*s, 0, 0, texel, 256, 256);
  EXPECT_EQ(d.moveIndex, s->engine.moveIndex);
  int off = 0;
  for (std::uint32_t r = 0; r < 256; ++r)
    for (std::uint32_t c = 0; c < 256; ++c) {
      // The patch is stored row by row over the whole stock, the session tile by tile. Row 40,
      // column 70 is tile 1 * 8 + 2 = 10, and inside it row 8, column 6, index 8 * 32 + 6 = 262.
      const auto tile = s->engine.material->tile_heights((r / 32) * 8 + c / 32);
      const int a = tile[(r % 32) * 32 + c % 32], b = d.heights[r * 256 + c];
      // A difference of one height step is allowed for rounding, but fewer than 50 of the 65536
      // texels may show it.
      ASSERT_LE(std::abs(a - b), 1) << c << "," << r;
      off += a != b;
    }
  EXPECT_LT(off, 50);
  EXPECT_EQ(SimulationSession_get_frame_data(*s)->tiles.size(), 0u) << "a detail render changes nothing";
}

// Gives every operation the same stock, because operations are joined only if their stock and work
// coordinates agree.
ReliefOperation relief_op(Tool tool, Toolpath path) {
  ReliefOperation op;
  op.name = "op";
  op.toolpath = std::move(path);
  op.settings = settings_with(std::move(tool));
  op.settings.material = Material{"board", 100, 100, 10, 5};
  return op;
}

TEST(FromOperations, AcceptsRoughingThenBallFinishing) {
  Tool rough = make_tool(ToolType::flat, 6);
  Tool finish = make_tool(ToolType::ballNose, 3);
  finish.spindleSpeed = 24000;
  finish.spindleDelay = 1.5;
  const Toolpath a{{Move::linear(10, 10, -1, 600), Move::linear(30, 10, -1, 600)}};
  const Toolpath b{{Move::linear(30, 10, -0.5, 600), Move::linear(40, 10, -0.5, 600)}};
  auto s = SimulationSession_from_operations({relief_op(rough, a), relief_op(finish, b)}, 16);
  ASSERT_TRUE(s.ok()) << s.error();
  auto& session = **s;
  const auto& e = session.engine;
  ASSERT_EQ(e.moves.size(), 4u);
  // The second tool's delay is charged to its first move: 1.5 s of waiting plus 0.5 of travel at
  // 600 per minute, 0.05 s, makes 1.55 s.
  EXPECT_DOUBLE_EQ(e.endTimes[2] - e.endTimes[1], 1.5 + std::hypot(0.5, 0.0) / 600 * 60);
  // One second after the first operation ends is still within the 1.5 s wait, so the tool stays at
  // X 30 while the frame already reports the second tool's spindle speed.
  auto mid = *SimulationSession_advance_to_time(session, e.endTimes[1] + 1.0);
  EXPECT_EQ(mid.frame.feed, 0) << "waiting for the second spindle";
  EXPECT_TRUE(mid.frame.spindleOn);
  EXPECT_EQ(mid.frame.toolX, 30);
  EXPECT_EQ(mid.frame.spindleSpeed, 24000);

  struct Case {
    const char* name;
    std::vector<ReliefOperation> ops;
    std::string message;
  } cases[] = {
      {"one operation", {relief_op(rough, a)}, "Expected roughing and finishing operations"},
      {"flat finishing",
       {relief_op(rough, a), relief_op(rough, b)},
       "Relief operations must share stock and work coordinates and finish with ball nose tools"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = SimulationSession_from_operations(c.ops, 16);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
  auto other = relief_op(finish, b);
  // Only the thickness differs from the first operation, and that alone must be enough to refuse
  // the pair.
  other.settings.material.thickness = 12;
  EXPECT_FALSE(SimulationSession_from_operations({relief_op(rough, a), other}, 16).ok());
}

}  // namespace
}  // namespace carvolane
