/*
 * Builds the move list of one relief operation from planned points. link_to travels to the next
 * cut, then enter_at and plunge_or_ramp bring the tool down to it; their feed moves, like those of
 * the cuts themselves, go through feed_to. position_ is the tool tip in the planning frame and
 * run_ the points behind the last feed move. Both must stay in step with moves_, because feed_to
 * rewrites the last move from them. The origin shift is applied only as a move is written.
 */
#include "cam/relief/planner/writer.hpp"

#include <algorithm>
#include <cmath>

#include "cam/relief/planner/budget.hpp"

namespace carvolane {

namespace {

// A ramp descends at most this much per millimetre along the path: one leg
// there and back over drop / kRampSlope drops 2 × kLegSlope = kRampSlope each way.
constexpr double kRampSlope = 0.352;
// Half of kRampSlope. A drop of 3.52 mm wants 3.52 / 0.352 = 10 mm of path, and 3.52 / (0.176 ×
// 10) gives the two legs that cover it; changing one constant alone breaks that match.
constexpr double kLegSlope = 0.176;
constexpr double kMaxRampLegs = 16;

double xy_distance(const ReliefPoint& a, const ReliefPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

// Vertical speed is feed × dz / length, so the cap is length × plunge_rate / dz. With feed 1000,
// plunge rate 300 and a move 3 mm across and 4 mm down, that is 5 × 300 / 4 = 375.
double segment_feed_limit(double feed, double plunge_rate, const ReliefPoint& a, const ReliefPoint& b) {
  const double dz = std::abs(b.z - a.z);
  if (dz <= 1e-10) return feed;
  const double length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  return std::min(feed, length * plunge_rate / dz);
}

bool continues_straight_run(const ReliefPoint& a, const ReliefPoint& e, std::span<const ReliefPoint> between) {
  const double vx = e.x - a.x, vy = e.y - a.y, vz = e.z - a.z;
  const double length2 = vx * vx + vy * vy;
  if (length2 < 1e-18) {
    double previous = a.z;
    for (const ReliefPoint& p : between) {
      if (std::hypot(p.x - a.x, p.y - a.y) > 1e-9) return false;
      const bool advances = vz > 0 ? (p.z > previous && p.z < e.z) : vz < 0 ? (p.z < previous && p.z > e.z) : false;
      if (!advances) return false;
      previous = p.z;
    }
    return true;
  }
  const double length = std::sqrt(length2);
  double previous = 0;
  for (const ReliefPoint& p : between) {
    const double px = p.x - a.x, py = p.y - a.y;
    if (std::abs(px * vy - py * vx) / length > 1e-6) return false;
    const double t = (px * vx + py * vy) / length2;
    if (!(t > previous && t < 1)) return false;
    // Positive where the straight move passes over p and leaves material, negative where it would
    // cut below it. With the line at -0.500, a point at -0.504 is accepted and one at -0.490 is
    // refused. The negated test also refuses NaN.
    const double above = (a.z + t * vz) - p.z;
    if (!(above >= -1e-9 && above <= 0.005)) return false;
    previous = t;
  }
  return true;
}

ReliefPathWriter::ReliefPathWriter(const GeneratorSettings& settings, double cutting_feed, double panel_width,
                                   double panel_height)
    : safe_z_(settings.material.safeZ),
      plunge_rate_(settings.tool.plungeRate),
      pass_depth_(settings.maxDepthPerPass),
      shift_x_(settings.originCenter ? panel_width / 2 : 0.0),
      shift_y_(settings.originCenter ? panel_height / 2 : 0.0),
      cutting_feed_(cutting_feed) {}

Status ReliefPathWriter::append_linear(const ReliefPoint& p, double feed) {
  if (moves_.size() >= kReliefMaxMoves) return fail(kReliefBudgetMessage);
  moves_.push_back(Move::linear(p.x - shift_x_, p.y - shift_y_, p.z, feed));
  return ok_status();
}

Status ReliefPathWriter::feed_to(const ReliefPoint& p) {
  if (!has_position_) {
    // With no known start there is no slope to compute, so the first move takes the plunge rate.
    // The empty run keeps the next point from being merged into it.
    if (Status added = append_linear(p, plunge_rate_); !added) return added;
    has_position_ = true;
    position_ = p;
    run_.clear();
    return ok_status();
  }
  const ReliefPoint& c = position_;
  if (std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) + (p.z - c.z) * (p.z - c.z)) <= 1e-10) {
    return ok_status();
  }
  // run_ holds the start of the last move and the points merged into it. All are tested again
  // against the new end, so small deviations cannot add up; the size limit bounds that repeated
  // work. A merge adds no move and so still succeeds when the list is full.
  if (run_.size() >= 2 && run_.size() < kReliefMaxRunPoints && run_feed_ == cutting_feed_ && !moves_.empty() &&
      !moves_.back().is_rapid() && !moves_.back().isTab && !moves_.back().isLead &&
      continues_straight_run(run_.front(), p, std::span(run_).subspan(1))) {
    Move& last = moves_.back();
    last.x = p.x - shift_x_;
    last.y = p.y - shift_y_;
    last.z = p.z;
    last.feed = segment_feed_limit(cutting_feed_, plunge_rate_, run_.front(), p);
    run_.push_back(p);
    position_ = p;
    return ok_status();
  }
  if (Status added = append_linear(p, segment_feed_limit(cutting_feed_, plunge_rate_, position_, p)); !added) {
    return added;
  }
  // Must come before position_ is replaced, as the run starts at the old position. Both stay
  // untouched if the append above fails.
  run_.assign({position_, p});
  run_feed_ = cutting_feed_;
  position_ = p;
  return ok_status();
}

Status ReliefPathWriter::link_to(const ReliefPoint& s, std::span<const ReliefPoint> entry_run, ReliefStock& stock,
                                 double radius, double margin) {
  if (has_position_) {
    const ReliefPoint from = position_;
    const double d = xy_distance(from, s);
    if (d <= 2 * radius) {
      const double samples_real = std::max(1.0, std::ceil(d / margin));
      // Every sample is a stock query worth at least one visit: a count that
      // cannot fit in what is left of the budget fails now, not after looping.
      const double left = static_cast<double>(kReliefStockWorkBudget - std::min(stock.work(), kReliefStockWorkBudget));
      if (!(samples_real + 1 <= left)) return fail(kReliefBudgetMessage);
      const std::uint64_t n = relief_saturating_count(samples_real);
      const double step = d / static_cast<double>(n);
      double v = std::max(from.z, s.z);
      for (std::uint64_t i = 0; i <= n; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(n);
        const ReliefPoint sample{from.x + f * (s.x - from.x), from.y + f * (s.y - from.y), 0};
        const Result<double> top = stock.top_at(sample, radius, step);
        if (!top) return top.failure();
        v = std::max(v, *top + 1e-6);
      }
      if (v <= 0.01 && v < safe_z_) {
        // Rising at the old XY first keeps the whole crossing at v; a single slanted move would
        // run below the sampled tops.
        if (Status moved = feed_to({from.x, from.y, v}); !moved) return moved;
        if (Status moved = feed_to({s.x, s.y, v}); !moved) return moved;
        return enter_at(s, entry_run, stock, radius);
      }
    }
    if (Status moved = feed_to({from.x, from.y, safe_z_}); !moved) return moved;
  }
  // Rapids run at safe Z and are never the move that fills the list: each
  // one is followed by the feed moves of an entry, which are counted.
  moves_.push_back(Move::rapid(s.x - shift_x_, s.y - shift_y_));
  has_position_ = true;
  position_ = {s.x, s.y, safe_z_};
  run_.clear();
  return enter_at(s, entry_run, stock, radius);
}

Status ReliefPathWriter::enter_at(const ReliefPoint& s, std::span<const ReliefPoint> entry_run, ReliefStock& stock,
                                  double radius) {
  const Result<double> top = stock.top_at(s, radius, 0);
  if (!top) return top.failure();
  const double h = std::min(*top, has_position_ ? position_.z : safe_z_);
  return plunge_or_ramp(s, entry_run, h);
}

Status ReliefPathWriter::plunge_or_ramp(const ReliefPoint& s, std::span<const ReliefPoint> entry_run, double h) {
  const double drop = h - s.z;
  if (!(drop > 1e-6)) return feed_to(s);

  // The ramp line: the path from s up to drop / kRampSlope along it.
  const double wanted = drop / kRampSlope;
  std::vector<ReliefPoint> line{s};
  double length = 0;
  for (const ReliefPoint& p : entry_run) {
    const double segment = xy_distance(line.back(), p);
    if (length + segment < wanted) {
      line.push_back(p);
      length += segment;
      continue;
    }
    const ReliefPoint& a = line.back();
    const double f = (wanted - length) / segment;
    line.push_back({a.x + f * (p.x - a.x), a.y + f * (p.y - a.y), a.z + f * (p.z - a.z)});
    length = wanted;
    break;
  }
  if (length < 1e-6) return feed_to(s);

  // With drop 3.52 and only 4.5 mm of path, 3.52 / (0.176 × 4.5) is about 4.4, so 5 legs, made 6
  // below: an odd count would finish at the far end of the line instead of at s.
  const double legs_real = std::max(2.0, relief_ceil_whole(drop / (kLegSlope * length)));
  // Tested before the cast, since converting a double too large for the integer type is undefined.
  if (!(legs_real <= kMaxRampLegs + 1)) return feed_to(s);
  auto legs = static_cast<std::uint32_t>(legs_real);
  if (legs % 2 == 1) ++legs;
  if (legs > kMaxRampLegs) return feed_to(s);

  std::vector<ReliefPoint> walk;
  walk.reserve(legs * (line.size() - 1));
  double walked = 0;
  const double total = legs * length;
  // Depth follows the share of the total distance walked, capped at 1 so rounding cannot go under
  // s.z. False means the path lies above the ramp here; the caller then plunges, and no ramp move
  // has been written yet.
  const auto visit = [&](const ReliefPoint& from, const ReliefPoint& p) {
    walked += xy_distance(from, p);
    const double z = h - std::min(walked / total, 1.0) * drop;
    walk.push_back({p.x, p.y, z});
    // The ramp may never go below the path it rides on.
    return !(p.z > z + 1e-9);
  };
  for (std::uint32_t leg = 0; leg < legs; ++leg) {
    if (leg % 2 == 0) {
      for (std::size_t k = 1; k < line.size(); ++k) {
        if (!visit(line[k - 1], line[k])) return feed_to(s);
      }
    } else {
      for (std::size_t k = line.size() - 1; k-- > 0;) {
        if (!visit(line[k + 1], line[k])) return feed_to(s);
      }
    }
  }
  // Rounding in walked could leave the last Z slightly off; the cut must start exactly at s.
  walk.back() = s;

  if (Status moved = feed_to({s.x, s.y, h}); !moved) return moved;
  for (const ReliefPoint& p : walk) {
    if (Status moved = feed_to(p); !moved) return moved;
  }
  return ok_status();
}

}  // namespace carvolane
