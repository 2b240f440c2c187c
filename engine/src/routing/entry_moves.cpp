/*
 * Turns a pocket path into moves that bring the tool down over its first point and then cut along
 * it. The planner drops straight through material already gone and asks for a helix or a ramp only
 * for the rest, plunging when neither can be made. Both angled entries finish at the path's first
 * point at full depth, which is why the cutting loop can begin with the second point. Depths are
 * positive inside the planner and the helix, and are negated to give z.
 */
#include "routing/entry_moves.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace carvolane {

namespace {

constexpr int kHelixSegments = 32;
// Tried from the widest down, as a wider circle needs fewer turns for the same drop.
constexpr double kHelixRadiusFactors[] = {0.75, 0.5, 0.25};
// Bounds the size of an entry: 50 turns of 32 segments plus the flat turn make at most 1632 moves.
constexpr double kMaxHelixTurns = 50;
constexpr double kMaxRampLegs = 40;

double distance(Point2D a, Point2D b) { return std::hypot(b.x - a.x, b.y - a.y); }

// std::min that keeps `a` when the comparison is undefined (NaN).
double min_or_first(double a, double b) { return b < a ? b : a; }

std::optional<std::vector<Move>> helix_entry(const std::vector<Point2D>& points, double top, double depth,
                                             const BvhNode& boundary, double clearance,
                                             const GeneratorSettings& settings) {
  const Point2D p0 = points.front();
  // Points that coincide with the first one give no direction and are skipped; if none lies
  // further off, there is no helix.
  std::optional<Point2D> heading;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double length = distance(p0, points[i]);
    if (length > 1e-6) {
      heading = Point2D{(points[i].x - p0.x) / length, (points[i].y - p0.y) / length};
      break;
    }
  }
  if (!heading) return std::nullopt;
  const double r0 = tool_flat_tip_radius(settings.tool);
  const double drop = depth - top;
  // Side 1 puts the circle to the left of the heading (y up) and runs it counterclockwise, side -1
  // mirrors it. Climb milling only changes which side is tried first.
  const double sides[2] = {settings.pocketClimbMilling ? 1.0 : -1.0, settings.pocketClimbMilling ? -1.0 : 1.0};
  for (double factor : kHelixRadiusFactors) {
    const double r = factor * r0;
    // At radius 1 a turn descends 2 * pi * 0.0524 = 0.329, so a drop of 1 needs 3.04 turns,
    // rounded up to 4. The 1e-9 stops rounding noise from adding a turn. Too many turns ends the
    // search at once, since the smaller radii would need even more.
    const double turns = std::max(1.0, std::ceil(drop / (r * 2 * std::numbers::pi * kTanEntryAngle) - 1e-9));
    // Also refuses a zero or NaN radius, whose turn count is infinite or NaN.
    if (!(turns <= kMaxHelixTurns)) return std::nullopt;
    for (double side : sides) {
      const Point2D normal{side * -heading->y, side * heading->x};
      std::vector<Point2D> circle;
      circle.reserve(kHelixSegments + 1);
      // The circle touches the path at its first point and leaves along the heading. The closing
      // point is repeated so that the clearance check sees the whole loop.
      for (int k = 0; k <= kHelixSegments; ++k) {
        const double theta = k * 2 * std::numbers::pi / kHelixSegments;
        const double s = r * std::sin(theta);
        const double c = r * (1 - std::cos(theta));
        circle.push_back(Point2D{p0.x + s * heading->x + c * normal.x, p0.y + s * heading->y + c * normal.y});
      }
      if (!path_keeps_clearance(boundary, circle, clearance)) continue;
      const double feed = entry_ramp_feed(settings.tool);
      const auto n = static_cast<int>(turns);
      const int descent = kHelixSegments * n;
      std::vector<Move> moves;
      moves.reserve(static_cast<std::size_t>(descent) + kHelixSegments);
      // The last 32 moves stay at full depth, levelling the slope left by the descent. Four turns
      // make 128 descending and 32 flat moves, and the final index wraps to 0, exactly the path's
      // first point.
      for (int k = 1; k <= descent + kHelixSegments; ++k) {
        const Point2D& p = circle[static_cast<std::size_t>(k % kHelixSegments)];
        const double z = -top - (static_cast<double>(std::min(k, descent)) / descent) * drop;
        moves.push_back(Move::linear(p.x, p.y, z, feed, false, true));
      }
      return moves;
    }
  }
  return std::nullopt;
}

}  // namespace

// Moving at feed F down the slope sinks at F * sin 3 deg, so this cap holds the sinking speed to
// the plunge rate. A plunge rate of 30 allows about 573.
double entry_ramp_feed(const Tool& tool) { return min_or_first(tool.feedRate, tool.plungeRate / kSinEntryAngle); }

std::optional<std::vector<Move>> ramp_along_path(const std::vector<Point2D>& points, double z_start, double z_end,
                                                 double feed, double plunge_rate) {
  if (points.empty()) return std::nullopt;
  const double ramp_feed = min_or_first(feed, plunge_rate / kSinEntryAngle);
  double total_length = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total_length += distance(points[i - 1], points[i]);
  const double run = (z_start - z_end) / kTanEntryAngle;
  // Capping a leg at half the run keeps a long path to two legs, out and back.
  const double leg = min_or_first(total_length, run / 2);
  if (!(leg > 1e-6)) return std::nullopt;
  // An even count brings the tool back to the first point. A drop of 1 needs a run of 19.08; on a
  // path 7 long that is 2.73 legs, rounded to 3 and then raised to 4.
  double legs = std::max(2.0, std::ceil(run / leg - 1e-9));
  if (std::fmod(legs, 2.0) != 0) legs += 1;
  if (!(legs <= kMaxRampLegs)) return std::nullopt;

  std::vector<Point2D> leg_points{points.front()};
  double along = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double length = distance(points[i - 1], points[i]);
    // Cuts the path off at exactly one leg. For a leg of 5 over segments of 3 and 4, the first is
    // kept whole and the second ends at t = 0.5.
    if (along + length < leg) {
      along += length;
      leg_points.push_back(points[i]);
      continue;
    }
    const double t = length > 0 ? (leg - along) / length : 0.0;
    leg_points.push_back(Point2D{points[i - 1].x + t * (points[i].x - points[i - 1].x),
                                 points[i - 1].y + t * (points[i].y - points[i - 1].y)});
    break;
  }

  const double total = leg * legs;
  const auto leg_count = static_cast<int>(legs);
  std::vector<Move> moves;
  double s = 0;
  Point2D previous = leg_points.front();
  // Height follows the distance travelled, so the slope stays even across segments of different
  // lengths. The cap keeps summed rounding from going below z_end.
  auto emit = [&](Point2D p) {
    s += distance(previous, p);
    previous = p;
    moves.push_back(
        Move::linear(p.x, p.y, z_start + std::min(s / total, 1.0) * (z_end - z_start), ramp_feed, false, true));
  };
  for (int l = 0; l < leg_count; ++l) {
    if (l % 2 == 0) {
      for (std::size_t i = 1; i < leg_points.size(); ++i) emit(leg_points[i]);
    } else {
      for (std::size_t i = leg_points.size() - 1; i-- > 0;) emit(leg_points[i]);
    }
  }
  // The summed distance can fall a little short of the total, so the last height is set exactly.
  if (!moves.empty()) moves.back().z = z_end;
  return moves;
}

void plan_entry_moves(const EntryPath& path, double cleared, const BvhNode* boundary, double clearance, bool continuing,
                      const GeneratorSettings& settings, std::vector<Move>& moves) {
  const std::vector<Point2D>& points = *path.points;
  if (points.size() < 2) return;
  const Tool& tool = settings.tool;
  const Point2D p0 = points.front();
  const double depth = std::fabs(path.depth);
  const double z = -depth;
  if (continuing) {
    moves.push_back(Move::linear(p0.x, p0.y, z, tool.feedRate));
  } else {
    // Material cleared deeper than this path counts only down to the path's own depth: cleared 3
    // with depth 2 gives 2, and no entry is needed.
    const double top = min_or_first(std::fabs(cleared), depth);
    moves.push_back(Move::rapid(p0.x, p0.y));
    moves.push_back(Move::linear(p0.x, p0.y, -top, tool.plungeRate));
    if (depth - top > 1e-9) {
      std::optional<std::vector<Move>> entry;
      if (settings.pocketEntry == PocketEntry::helix && boundary != nullptr) {
        entry = helix_entry(points, top, depth, *boundary, clearance, settings);
      }
      // Also reached when a helix was asked for but there is no boundary or no circle fits.
      if (!entry && settings.pocketEntry != PocketEntry::plunge) {
        entry = ramp_along_path(points, -top, z, tool.feedRate, tool.plungeRate);
      }
      if (entry) {
        moves.insert(moves.end(), entry->begin(), entry->end());
      } else {
        moves.push_back(Move::linear(p0.x, p0.y, z, tool.plungeRate));
      }
    }
  }
  for (std::size_t i = 1; i < points.size(); ++i) {
    moves.push_back(Move::linear(points[i].x, points[i].y, z, tool.feedRate));
  }
}

}  // namespace carvolane
