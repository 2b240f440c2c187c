#pragma once

// Turns the tool-tip points that relief passes visit into moves: merges
// points on one straight line into one feed move, holds moves that go down or
// up to the plunge rate, links one cut to the next low over cut material or
// over safe Z, and enters the material with a zig-zag ramp along the path or
// a straight plunge. One writer per operation.

#include <cstdint>
#include <span>
#include <vector>

#include "cam/relief/planner/paths.hpp"
#include "cam/relief/planner/stock.hpp"
#include "common/result.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// No feed move is added to a list that already holds this many moves.
inline constexpr std::size_t kReliefMaxMoves = 2'000'000;

// The longest straight run one feed move covers, counting both its ends.
inline constexpr std::size_t kReliefMaxRunPoints = 255;

// The feed, slowed so that the vertical part of the move from a to b is the
// plunge rate at most.
double segment_feed_limit(double feed, double plunge_rate, const ReliefPoint& a, const ReliefPoint& b);

// Whether the points after `a` (in order) lie on the straight move from a to
// e: within 1e-6 mm of the line in XY, strictly advancing, strictly before e,
// and with the move passing at most 0.005 mm above and never 1e-9 below each.
bool continues_straight_run(const ReliefPoint& a, const ReliefPoint& e, std::span<const ReliefPoint> between);

class ReliefPathWriter {
 public:
  // `settings` gives the material's safe Z, the tool's plunge rate and
  // `originCenter`; with it, every move is shifted by half the panel.
  ReliefPathWriter(const GeneratorSettings& settings, double cutting_feed, double panel_width, double panel_height);

  // A feed move to p (planning frame), merged into the last move where it
  // continues it. Fails with the budget message once the list is full.
  Status feed_to(const ReliefPoint& p);

  // From the current position to the start s of the next cut: low across cut
  // material when it is near and the model shows room, else up to safe Z and
  // a rapid; then the entry at s. `entry_run` is the path after s.
  Status link_to(const ReliefPoint& s, std::span<const ReliefPoint> entry_run, ReliefStock& stock, double radius,
                 double margin);

  // Down to s from the material top (or the current height, if lower): a
  // zig-zag ramp along the entry run, or a plunge where no ramp fits.
  Status enter_at(const ReliefPoint& s, std::span<const ReliefPoint> entry_run, ReliefStock& stock, double radius);

  // The feed of the cuts that follow; a change ends the growth of the last move.
  void set_cutting_feed(double feed) { cutting_feed_ = feed; }
  double cutting_feed() const { return cutting_feed_; }

  bool has_position() const { return has_position_; }
  const ReliefPoint& position() const { return position_; }
  double safe_z() const { return safe_z_; }
  // The operation's depth per level (`maxDepthPerPass`).
  double pass_depth() const { return pass_depth_; }
  const std::vector<Move>& moves() const { return moves_; }
  std::vector<Move> take_moves() { return std::move(moves_); }

 private:
  Status append_linear(const ReliefPoint& p, double feed);
  Status plunge_or_ramp(const ReliefPoint& s, std::span<const ReliefPoint> entry_run, double h);

  double safe_z_ = 0;
  double plunge_rate_ = 0;
  double pass_depth_ = 0;
  double shift_x_ = 0;
  double shift_y_ = 0;
  double cutting_feed_ = 0;
  double run_feed_ = 0;
  bool has_position_ = false;
  ReliefPoint position_;
  std::vector<ReliefPoint> run_;
  std::vector<Move> moves_;
};

}  // namespace carvolane
