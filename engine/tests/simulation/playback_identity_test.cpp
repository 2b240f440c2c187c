// Every height and statistic a session hands out, reduced to one hash per
// cutter and recorded: a pocket raster on two levels and a repeat of the
// first, a helical ramp into a circular profile, tight arcs, long and short
// diagonal ramps, a cut through the bottom and moves half outside the
// stock. The hash covers every checkpoint, the frames of a playback with
// partly cut moves, a jump back, steps, a detail patch and the final stock,
// and must come out the same on one worker and on several. A change to how
// the stock is cut that moves any texel by one step shows here.
// The first hash per cutter was recorded again under the rule that a move a
// frame lands inside is drawn in that frame only (its piece is taken back
// before the stock next changes); the frames between moves, the second hash,
// were recorded before that rule and hold unchanged.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/cancellation.hpp"
#include "sim_fixtures.hpp"
#include "simulation/session.hpp"

namespace carvolane {
namespace {

using testing::make_tool;

constexpr double kPi = 3.141592653589793;

class Fnv {
 public:
  void bytes(const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < n; ++k) h_ = (h_ ^ b[k]) * 1099511628211ull;
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  void heights(const std::vector<std::uint16_t>& v) { bytes(v.data(), v.size() * sizeof(std::uint16_t)); }
  std::uint64_t digest() const { return h_; }

 private:
  std::uint64_t h_ = 14695981039346656037ull;
};

void add_frame(Fnv& h, const FrameData& f) {
  h.value(f.toolX);
  h.value(f.toolY);
  h.value(f.toolZ);
  h.value(f.spindleSpeed);
  h.value(f.feed);
  h.value(f.spindleOn);
  h.value(f.time);
  h.value(f.moveIndex);
  h.value(f.removedVolume);
  h.value(f.maxCutDepth);
  h.value(f.tiles.size());
  for (const TileUpdate& t : f.tiles) {
    h.value(t.tileIndex);
    h.heights(t.heights);
  }
}

void add_update(Fnv& h, const Result<SimulationUpdate>& u) {
  ASSERT_TRUE(u.ok()) << u.error();
  add_frame(h, u->frame);
  // The timing figures are measured; the tile counts and indices are not.
  h.value(u->stats.tilesPerFrame.last);
  h.value(u->stats.tilesPerFrame.max);
  for (std::uint32_t i : u->stats.tileIndices) h.value(i);
}

void circle(std::vector<Move>& moves, double cx, double cy, double r, double z0, double z1, int turns,
            double stepDegrees) {
  const int steps = static_cast<int>(std::lround(360.0 * turns / stepDegrees));
  for (int k = 1; k <= steps; ++k) {
    const double a = k * stepDegrees * kPi / 180;
    moves.push_back(Move::linear(cx + r * std::cos(a), cy + r * std::sin(a), z0 + (z1 - z0) * k / steps, 1200));
  }
}

// On a 120 x 90 x 12 mm board: about 4700 moves, so checkpoints at regular
// intervals and early ones where rapids and cuts alternate.
std::vector<Move> identity_program() {
  std::vector<Move> moves;
  auto raster = [&](double z) {
    moves.push_back(Move::rapid(8, 8));
    moves.push_back(Move::linear(8, 8, z, 300));
    double dir = 1;
    for (double y = 8; y <= 50; y += 2.4) {
      if (y > 8) moves.push_back(Move::linear(dir > 0 ? 8 : 70, y, z, 1500));
      for (int k = 1; k <= 62; ++k) moves.push_back(Move::linear(dir > 0 ? 8 + k : 70 - k, y, z, 1500));
      dir = -dir;
    }
    moves.push_back(Move::linear(moves.back().x, moves.back().y, 3, 600));
  };
  raster(-1.5);
  raster(-3);
  // A helical ramp down three turns, then the circle at depth.
  moves.push_back(Move::rapid(113, 45));
  moves.push_back(Move::linear(113, 45, 0.5, 300));
  circle(moves, 95, 45, 18, 0.5, -4.5, 3, 5);
  circle(moves, 95, 45, 18, -4.5, -4.5, 1, 2.5);
  moves.push_back(Move::linear(113, 45, 2, 600));
  // Tight arcs barely wider than the cutter, level and ramping.
  moves.push_back(Move::rapid(34, 70));
  moves.push_back(Move::linear(34, 70, -2, 300));
  circle(moves, 30, 70, 4, -2, -2, 2, 7);
  circle(moves, 30, 70, 4, -2, -5, 1, 3);
  moves.push_back(Move::linear(34, 70, 4, 600));
  // One long diagonal ramp and the same slope in short pieces back up.
  moves.push_back(Move::rapid(10, 86));
  moves.push_back(Move::linear(10, 86, 0.5, 300));
  moves.push_back(Move::linear(110, 58, -6, 900));
  for (int k = 1; k <= 100; ++k) moves.push_back(Move::linear(110 - k * 0.97, 58 + k * 0.01, -6 + k * 0.07, 900));
  moves.push_back(Move::linear(moves.back().x, moves.back().y, 3, 600));
  // Through the bottom, with a near-axis move there.
  moves.push_back(Move::rapid(60, 75));
  moves.push_back(Move::linear(60, 75, -13, 200));
  moves.push_back(Move::linear(75, 75.02, -13, 600));
  moves.push_back(Move::linear(75, 75.02, 5, 600));
  // Half off the stock: a plunge beside it and a pass over the edge.
  moves.push_back(Move::rapid(-2, 30));
  moves.push_back(Move::linear(-2, 30, -2.5, 300));
  for (int k = 1; k <= 40; ++k) moves.push_back(Move::linear(-2 + 0.5 * k, 30 - 0.6 * k, -2.5, 1000));
  moves.push_back(Move::linear(moves.back().x, moves.back().y, 5, 600));
  // The first level again, where nearly every texel is already at depth.
  raster(-1.5);
  return moves;
}

struct IdentityCase {
  const char* name;
  ToolType type;
  double diameter;
  std::optional<double> fluteLength;
  std::optional<double> flatDiameter;
  std::uint64_t expected;
  std::uint64_t boundaries;  // boundary_hash
};

void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.name; }

std::string hex(std::uint64_t v) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::uint64_t session_hash(const IdentityCase& c, std::size_t workers) {
  Tool tool = make_tool(c.type, c.diameter);
  tool.fluteLength = c.fluteLength;
  tool.flatDiameter = c.flatDiameter;
  GeneratorSettings settings;
  settings.tool = tool;
  auto created = SimulationSession_new(Toolpath{identity_program()}, settings, 120, 90, 12, 5, 32, workers);
  EXPECT_TRUE(created.ok()) << created.error();
  if (!created) return 0;
  SimulationSession& s = **created;
  Fnv h;

  // Every checkpoint as it is restored, once a jump to the end has taken them.
  EXPECT_TRUE(SimulationSession_seek(s, static_cast<std::uint32_t>(s.engine.moves.size()), 0).ok());
  std::vector<std::uint32_t> checkpoints;
  for (const MaterialCheckpoint& cp : s.engine.checkpoints) checkpoints.push_back(cp.moveIndex);
  EXPECT_GE(checkpoints.size(), 4u);
  for (std::uint32_t m : checkpoints) add_update(h, SimulationSession_seek(s, m, 0));

  // Playback from the start: fine frames of a few moves each (cut one by
  // one), then coarse ones (cut in bands), two jumps back in time, and on
  // to the end.
  EXPECT_TRUE(SimulationSession_reset(s).ok());
  const double total = *SimulationSession_get_total_duration(s);
  std::vector<double> times;
  for (int k = 1; k <= 40; ++k) times.push_back(total * k / 2000);
  for (int k = 1; k <= 90; ++k) times.push_back(total * (0.02 + 0.98 * k / 90));
  times.insert(times.begin() + 70, {total * 0.31, total * 0.3105});
  times.insert(times.begin() + 100, total * 0.05);
  for (double t : times) add_update(h, SimulationSession_advance_to_time(s, t));

  // Back by seek and forward by steps.
  add_update(h, SimulationSession_seek(s, 2300, 0));
  for (int k = 0; k < 7; ++k) add_update(h, SimulationSession_step_forward(s));
  add_update(h, SimulationSession_seek(s, 4100, 5000));

  // A detail patch at half the session's texel over the pocket's corner.
  auto detail = SimulationSession_render_detail(s, 4, 4, 0.2, 300, 260);
  EXPECT_TRUE(detail.ok()) << detail.error();
  if (detail && *detail) h.heights((*detail)->heights);

  // The final stock.
  add_update(h, SimulationSession_advance_to_time(s, total + 1));
  const MaterialModel& field = *s.engine.material;
  for (std::uint32_t i = 0; !field.tile_heights(i).empty(); ++i) {
    const auto tile = field.tile_heights(i);
    h.bytes(tile.data(), tile.size_bytes());
  }
  h.value(field.removed_volume());
  h.value(field.max_cut_depth());
  return h.digest();
}

// Only frames that land between two moves: jumps (forward, back, the same
// twice, to the end), a playback by time whose every frame is a move's end
// time, forward seeks past the replay limit and steps, and the final stock.
// These are the jump to each move, so they hold however the cutting is
// shared between creation and playback or which checkpoints exist.
std::uint64_t boundary_hash(const IdentityCase& c, std::size_t workers) {
  Tool tool = make_tool(c.type, c.diameter);
  tool.fluteLength = c.fluteLength;
  tool.flatDiameter = c.flatDiameter;
  GeneratorSettings settings;
  settings.tool = tool;
  auto created = SimulationSession_new(Toolpath{identity_program()}, settings, 120, 90, 12, 5, 32, workers);
  EXPECT_TRUE(created.ok()) << created.error();
  if (!created) return 0;
  SimulationSession& s = **created;
  const auto n = static_cast<std::uint32_t>(s.engine.moves.size());
  const std::vector<double> ends = s.engine.endTimes;
  Fnv h;
  for (std::uint32_t m : {400u, 1300u, 2600u, 900u, 900u, 4100u, n, 0u}) add_update(h, SimulationSession_seek(s, m, 0));
  EXPECT_TRUE(SimulationSession_reset(s).ok());
  for (std::uint32_t k = 1; k <= 60; ++k) add_update(h, SimulationSession_advance_to_time(s, ends[n * k / 61 - 1]));
  add_update(h, SimulationSession_seek(s, 700, 0));
  for (std::uint32_t m = 1400; m < n; m += 700) add_update(h, SimulationSession_seek(s, m, 500));
  add_update(h, SimulationSession_seek(s, 2000, 0));
  for (int k = 0; k < 5; ++k) add_update(h, SimulationSession_step_forward(s));
  add_update(h, SimulationSession_seek(s, n, 0));
  const MaterialModel& field = *s.engine.material;
  for (std::uint32_t i = 0; !field.tile_heights(i).empty(); ++i) {
    const auto tile = field.tile_heights(i);
    h.bytes(tile.data(), tile.size_bytes());
  }
  h.value(field.removed_volume());
  h.value(field.max_cut_depth());
  return h.digest();
}

class PlaybackIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(PlaybackIdentity, EveryFrameAndCheckpointAsRecordedOnAnyWorkerCount) {
  const IdentityCase& c = GetParam();
  for (std::size_t workers : {1, 3}) {
    SCOPED_TRACE(workers);
    const std::uint64_t got = session_hash(c, workers);
    EXPECT_EQ(hex(got), hex(c.expected));
  }
}

TEST_P(PlaybackIdentity, EveryFrameBetweenMovesAsRecordedOnAnyWorkerCount) {
  const IdentityCase& c = GetParam();
  for (std::size_t workers : {1, 3}) {
    SCOPED_TRACE(workers);
    EXPECT_EQ(hex(boundary_hash(c, workers)), hex(c.boundaries));
  }
  // A call someone may stop cuts in stretches whose ends follow the clock:
  // the heights may not depend on where they end.
  const CancelScope asked([] { return false; });
  SCOPED_TRACE("cut in stretches that may be stopped");
  EXPECT_EQ(hex(boundary_hash(c, 3)), hex(c.boundaries));
}

INSTANTIATE_TEST_SUITE_P(
    Cutters, PlaybackIdentity,
    ::testing::Values(
        IdentityCase{"flat", ToolType::flat, 6, std::nullopt, std::nullopt, 0xbc2f7e3dc090fcdb, 0x94f1a21ae14c858a},
        IdentityCase{"ball", ToolType::ballNose, 6, std::nullopt, std::nullopt, 0xf8bfb356e18c685d, 0xd106dc5738212a7f},
        IdentityCase{"ball_short_flutes", ToolType::ballNose, 6, 1.5, std::nullopt, 0x47ed91710f4e5997,
                     0xe58460c0a5ec4be6},
        IdentityCase{"vbit", ToolType::vBit, 12, std::nullopt, std::nullopt, 0x5e788926899370d1, 0xc56707c3ad561173},
        IdentityCase{"chamfer", ToolType::chamfer, 12, std::nullopt, 2.0, 0xea15c5804037c8d7, 0x8220dab416f569ea},
        IdentityCase{"bull", ToolType::bullNose, 6, std::nullopt, std::nullopt, 0x5dc324ff61de37f3, 0x36dde0de9b33379f},
        IdentityCase{"tapered_ball", ToolType::taperedBallNose, 6, std::nullopt, std::nullopt, 0xac5e78fcc4ab1053,
                     0x5ad3a698cd128703}),
    [](const ::testing::TestParamInfo<IdentityCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace carvolane
