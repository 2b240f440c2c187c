#include "routing/contour_passes.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "common/cancellation.hpp"
#include "common/number_text.hpp"
#include "geometry/cutter.hpp"
#include "geometry/tool_checks.hpp"
#include "routing/entry_moves.hpp"
#include "routing/lead_clearance.hpp"
#include "routing/loop_geometry.hpp"
#include "routing/routing_limits.hpp"

namespace carvolane {

namespace {

struct Interval {
  double start = 0;
  double end = 0;
};

std::optional<Point2D> unit_direction(Point2D from, Point2D to) {
  const double length = std::hypot(to.x - from.x, to.y - from.y);
  if (!(length >= 1e-6)) return std::nullopt;
  return Point2D{(to.x - from.x) / length, (to.y - from.y) / length};
}

Point2D offset_point(Point2D p, Point2D direction, double length) {
  return Point2D{p.x + length * direction.x, p.y + length * direction.y};
}

// Position on the loop of an unbounded arc length; whole turns land on T.
double loop_position(double s, double total) {
  double r = std::fmod(s, total);
  if (r < 0) r += std::fabs(total);
  if (s > 0 && r < 1e-9) return total;
  return r;
}

// How far from the tool centre the cutter reaches at `height` above its tip:
// the widest radius whose cutting surface is no higher. A tab of width w
// stands at full height over w only when the tool centre stays lifted for
// that far beyond each of its ends, since the tool at full depth just before
// and after it cuts into it by this much.
double reach_at_height(const Tool& tool, double height) {
  auto cutter = build_cutter(tool);
  const double fallback = std::isfinite(tool.diameter) ? std::fabs(tool.diameter) / 2 : 0;
  if (!cutter || !cutter->shape) return fallback;
  const CutterShape& shape = *cutter->shape;
  const double radius = cutter->radius;
  if (!(radius > 0) || !std::isfinite(radius)) return fallback;
  if (shape.height_at_radius(radius) <= height) return radius;
  double lo = 0, hi = radius;
  for (int k = 0; k < 60; ++k) {
    const double mid = (lo + hi) / 2;
    if (shape.height_at_radius(mid) <= height) lo = mid;
    else hi = mid;
  }
  return hi;
}

// Tab intervals start and end in increasing order, so the last one starting at
// or before x reaches furthest; it alone decides.
bool in_tab(const std::vector<Interval>& tabs, double x) {
  auto it = std::upper_bound(tabs.begin(), tabs.end(), x,
                             [](double value, const Interval& tab) { return value < tab.start; });
  if (it == tabs.begin()) return false;
  return x <= std::prev(it)->end;
}

struct Leads {
  std::optional<Point2D> in;
  std::optional<Point2D> out;
};

Leads contour_leads(const CutContour& contour, double length) {
  Leads leads;
  if (contour.lead_in_side == LeadInSide::none || !(length > 0)) return leads;
  const std::vector<Point2D>& p = contour.points;
  const std::size_t n = p.size();
  std::optional<Point2D> first;
  for (std::size_t i = 0; i + 1 < n && !first; ++i) first = unit_direction(p[i], p[i + 1]);
  std::optional<Point2D> last;
  for (std::size_t i = n - 1; i > 0 && !last; --i) last = unit_direction(p[i - 1], p[i]);
  const bool left = contour.lead_in_side == LeadInSide::left;
  auto normal = [left](Point2D d) { return left ? Point2D{-d.y, d.x} : Point2D{d.y, -d.x}; };
  if (contour.closed) {
    // A lead that would reach into a part stops short of it, or is left out.
    const auto lead_point = [&](Point2D from, Point2D direction) -> std::optional<Point2D> {
      const double allowed =
          contour.lead_keep_out ? clear_lead_length(*contour.lead_keep_out, from, direction, length) : length;
      if (!(allowed > 0)) return std::nullopt;
      return offset_point(from, direction, allowed);
    };
    if (first) leads.in = lead_point(p.front(), normal(*first));
    if (last) leads.out = lead_point(p.back(), normal(*last));
  }
  // An open path has no side that is known to be waste: a straight extension
  // past its ends cuts where nothing was drawn, often into the part it lies
  // in. Such a path is entered by a ramp along itself instead.
  return leads;
}

struct NoteBox {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

NoteBox points_box(const std::vector<Point2D>& points) {
  NoteBox b{points.front().x, points.front().y, points.front().x, points.front().y};
  for (const Point2D& p : points) {
    b.min_x = std::min(b.min_x, p.x);
    b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x);
    b.max_y = std::max(b.max_y, p.y);
  }
  return b;
}

std::string place_text(Point2D p) {
  return "x " + text::fixed_trimmed(p.x, 1) + ", y " + text::fixed_trimmed(p.y, 1) + " mm";
}

// Notes of one kind: the first few one by one, then one note counting the
// rest over the box around all of them, so that a drawing of thousands of
// lines gives a list a user can read.
class NoteList {
 public:
  NoteList(std::string rest_text) : rest_text_(std::move(rest_text)) {}
  void add(std::string message, NoteBox box) {
    if (listed_.size() < kListed) {
      listed_.push_back(JobNote{std::move(message), box.min_x, box.min_y, box.max_x, box.max_y});
      return;
    }
    if (rest_ == 0) rest_box_ = box;
    rest_box_ = NoteBox{std::min(rest_box_.min_x, box.min_x), std::min(rest_box_.min_y, box.min_y),
                        std::max(rest_box_.max_x, box.max_x), std::max(rest_box_.max_y, box.max_y)};
    ++rest_;
  }
  void append_to(std::vector<JobNote>& out) const {
    out.insert(out.end(), listed_.begin(), listed_.end());
    if (rest_ > 0) {
      out.push_back(JobNote{std::to_string(rest_) + " more " + rest_text_, rest_box_.min_x, rest_box_.min_y,
                            rest_box_.max_x, rest_box_.max_y});
    }
  }

 private:
  static constexpr std::size_t kListed = 8;
  std::string rest_text_;
  std::vector<JobNote> listed_;
  NoteBox rest_box_;
  std::uint64_t rest_ = 0;
};

}  // namespace

std::vector<JobNote> lead_notes(const std::vector<CutContour>& contours, const GeneratorSettings& settings) {
  std::vector<JobNote> notes;
  if (!(settings.leadInLength > 0)) return notes;
  NoteList ramps("open paths are entered by a ramp along the path instead of a lead.");
  NoteList dropped("leads are left out where they would cut into a part.");
  const double reach = std::isfinite(settings.tool.diameter) ? std::fabs(settings.tool.diameter) / 2 : 0;
  for (const CutContour& contour : contours) {
    if (contour.lead_in_side == LeadInSide::none || contour.points.size() < 2) continue;
    bool finite = true;
    for (const Point2D& p : contour.points) finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    if (!finite) continue;
    if (!contour.closed) {
      ramps.add("Open path at " + place_text(contour.points.front()) +
                    ": no lead, which would cut past its drawn end; it is entered by a ramp along the path.",
                points_box(contour.points));
      continue;
    }
    const Leads leads = contour_leads(contour, settings.leadInLength);
    const auto note_at = [&](Point2D p, const char* which) {
      dropped.add(std::string(which) + " left out at " + place_text(p) + ": it would cut into a part.",
                  NoteBox{p.x - reach, p.y - reach, p.x + reach, p.y + reach});
    };
    if (!leads.in) note_at(contour.points.front(), "Lead-in");
    if (!leads.out) note_at(contour.points.back(), "Lead-out");
  }
  ramps.append_to(notes);
  dropped.append_to(notes);
  return notes;
}

namespace {

void append_contour(const CutContour& contour, const GeneratorSettings& settings, std::vector<Move>& moves,
                    std::vector<std::uint64_t>* level_starts) {
  const std::vector<Point2D>& points = contour.points;
  const std::size_t n = points.size();
  const Tool& tool = settings.tool;
  const double safe_z = settings.material.safeZ;
  const double ramp_feed = entry_ramp_feed(tool);
  const double depth = std::fabs(contour.depth);

  const Leads leads = contour_leads(contour, settings.leadInLength);
  const bool has_lead = leads.in.has_value() || leads.out.has_value();
  const ArcLengthTable table = build_arc_length_table(points);
  const double total = table.total;

  const double tab_width = settings.tabWidth;
  const double tab_top = std::fabs(settings.tabHeight) - depth;
  std::vector<Interval> tabs;
  if (contour.closed && contour.tabs_allowed && settings.tabCount > 0 && tab_width > 0 && settings.tabHeight > 0 &&
      total > tab_width) {
    CARVOLANE_INVARIANT(settings.tabCount <= kMaxTabCount);
    // The lift covers the tab's width plus the cutter's reach at the tab top
    // on each side, so the tab stands at its height over its whole width
    // across the channel, not only along the walls.
    const double half = tab_width / 2 + reach_at_height(tool, std::min(std::fabs(settings.tabHeight), depth));
    // A lift that runs past the loop's start or end goes on over the seam,
    // or the tool coming round at full depth cuts the tab from that side.
    std::vector<Interval> lifts;
    lifts.reserve(static_cast<std::size_t>(settings.tabCount) + 2);
    for (std::uint32_t j = 0; j < settings.tabCount; ++j) {
      const double centre = (j + 0.5) / settings.tabCount * total;
      const double start = centre - half, end = centre + half;
      lifts.push_back(Interval{std::max(start, 0.0), std::min(end, total)});
      if (start < 0) lifts.push_back(Interval{std::max(total + start, 0.0), total});
      if (end > total) lifts.push_back(Interval{0.0, std::min(end - total, total)});
    }
    // Sorted and merged, so in_tab's last interval starting at or before a
    // position is the only one that can hold it.
    std::sort(lifts.begin(), lifts.end(), [](const Interval& a, const Interval& b) { return a.start < b.start; });
    for (const Interval& lift : lifts) {
      if (!tabs.empty() && lift.start <= tabs.back().end) tabs.back().end = std::max(tabs.back().end, lift.end);
      else tabs.push_back(lift);
    }
  }

  auto levels_result = depth_levels(depth, std::fabs(settings.maxDepthPerPass), 0.0);
  CARVOLANE_INVARIANT(levels_result.ok());
  const std::vector<double>& levels = *levels_result;

  const bool ends_meet = std::hypot(points.back().x - points.front().x, points.back().y - points.front().y) <= 1e-9;
  const bool ramp_eligible = contour.closed && settings.pocketEntry != PocketEntry::plunge &&
                             is_ramp_kind(settings.profileType) && !leads.in && !contour.finish_pass && ends_meet;
  const bool ramp_on_path =
      !contour.closed && contour.lead_in_side != LeadInSide::none && settings.leadInLength > 0 && n >= 2;
  const bool may_stay_down =
      !is_pocket_kind(settings.profileType) && !has_lead && (!contour.closed || points.front() == points.back());

  double arc = 0;       // where this level starts on a closed loop
  double previous = 0;  // height of the previous level
  double z = 0;
  const Point2D start = leads.in.value_or(points.front());
  moves.push_back(Move::rapid(start.x, start.y));

  for (std::size_t level = 0; level < levels.size(); ++level) {
    check_cancelled();
    const double s_height = -levels[level];
    if (level_starts) level_starts->push_back(moves.size());
    const bool backwards = !contour.closed && level % 2 == 1;
    const Point2D level_start =
        contour.closed ? point_at_arc_length(table, arc) : (backwards ? points.back() : points.front());
    const std::optional<Point2D> entry_lead = backwards ? leads.out : leads.in;
    const std::optional<Point2D> exit_lead = backwards ? leads.in : leads.out;
    const Point2D approach = entry_lead.value_or(level_start);
    const bool tabs_apply = !tabs.empty() && s_height < tab_top;

    double ramp = 0;
    if (ramp_eligible && total > 1e-9 && previous - s_height > 1e-9) {
      const double length = (previous - s_height) / kTanEntryAngle;
      if (length <= 50 * total) ramp = length;
    }

    double start_height = ramp > 0 ? previous : s_height;
    const bool starts_in_tab = tabs_apply && in_tab(tabs, loop_position(arc, total));
    if (starts_in_tab) start_height = std::max(start_height, tab_top);
    // A lead arrives at the loop at the height the loop starts at: at full
    // depth into a level that starts over a tab it would cut the tab away.
    if (entry_lead) start_height = starts_in_tab ? std::max(s_height, tab_top) : s_height;
    if (ramp_on_path) start_height = std::max(previous, s_height);

    const bool at_approach =
        !moves.empty() && !moves.back().is_rapid() && std::fabs(moves.back().x - approach.x) <= 1e-9 &&
        std::fabs(moves.back().y - approach.y) <= 1e-9 && std::fabs(moves.back().z - start_height) <= 1e-9;
    if (!at_approach) {
      moves.push_back(Move::linear(approach.x, approach.y, start_height, tool.plungeRate, false, leads.in.has_value()));
    }
    z = start_height;
    if (entry_lead) {
      moves.push_back(Move::linear(level_start.x, level_start.y, start_height, tool.feedRate, false, true));
      z = start_height;
    }

    const double end_arc = arc + ramp + total;
    if (contour.closed) {
      if (total > 0 && arc < end_arc) {
        std::vector<double> breaks{arc, end_arc};
        if (arc + ramp > arc && arc + ramp < end_arc) breaks.push_back(arc + ramp);
        const auto k_first = static_cast<long long>(std::floor(arc / total));
        const auto k_last = static_cast<long long>(std::ceil(end_arc / total));
        for (long long k = k_first; k <= k_last; ++k) {
          const double shift = static_cast<double>(k) * total;
          auto consider = [&](double x) {
            const double shifted = x + shift;
            if (shifted > arc && shifted < end_arc) breaks.push_back(shifted);
          };
          for (double c : table.cumulative) consider(c);
          if (tabs_apply) {
            for (const Interval& tab : tabs) {
              consider(tab.start);
              consider(tab.end);
            }
          }
        }
        std::sort(breaks.begin(), breaks.end());
        std::vector<double> kept;
        kept.reserve(breaks.size());
        for (double b : breaks) {
          if (kept.empty() || b - kept.back() > 1e-6) kept.push_back(b);
        }
        auto height_at = [&](double x) {
          return x - arc < ramp ? previous + (s_height - previous) * (x - arc) / ramp : s_height;
        };
        for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
          const double a = kept[i];
          const double b = kept[i + 1];
          const bool tab = tabs_apply && in_tab(tabs, loop_position((a + b) / 2, total));
          const double ha = tab ? std::max(height_at(a), tab_top) : height_at(a);
          const double hb = tab ? std::max(height_at(b), tab_top) : height_at(b);
          if (std::fabs(z - ha) > 1e-9) {
            const Point2D pa = point_at_arc_length(table, a);
            moves.push_back(Move::linear(pa.x, pa.y, ha, tool.plungeRate));
          }
          const Point2D pb = point_at_arc_length(table, b);
          moves.push_back(Move::linear(pb.x, pb.y, hb, hb < ha - 1e-12 ? ramp_feed : tool.feedRate, tab));
          z = hb;
        }
      }
    } else {
      if (ramp_on_path && start_height > s_height + 1e-9) {
        std::vector<Point2D> along = points;
        if (backwards) std::reverse(along.begin(), along.end());
        auto entry = ramp_along_path(along, start_height, s_height, tool.feedRate, tool.plungeRate);
        if (entry) moves.insert(moves.end(), entry->begin(), entry->end());
        else moves.push_back(Move::linear(level_start.x, level_start.y, s_height, tool.plungeRate));
      }
      for (std::size_t i = 1; i < n; ++i) {
        const Point2D& p = backwards ? points[n - 1 - i] : points[i];
        moves.push_back(Move::linear(p.x, p.y, s_height, tool.feedRate));
      }
      z = s_height;
    }

    const Point2D level_end =
        contour.closed ? point_at_arc_length(table, end_arc) : (backwards ? points.front() : points.back());
    if (exit_lead) {
      // Ending over a tab, the tool leaves at the tab's top: stepping down
      // there first would cut the tab.
      const bool ends_in_tab = contour.closed && tabs_apply && in_tab(tabs, loop_position(end_arc, total));
      const double lead_height = ends_in_tab ? std::max(z, s_height) : s_height;
      if (z != lead_height) moves.push_back(Move::linear(level_end.x, level_end.y, lead_height, tool.plungeRate));
      moves.push_back(Move::linear(exit_lead->x, exit_lead->y, lead_height, tool.feedRate, false, true));
      z = lead_height;
    }

    const bool last_level = level + 1 == levels.size();
    if (!(may_stay_down && !last_level)) {
      const Point2D lift = exit_lead.value_or(level_end);
      moves.push_back(Move::linear(lift.x, lift.y, safe_z, tool.plungeRate, false, exit_lead.has_value()));
      if (contour.closed && !last_level) moves.push_back(Move::rapid(approach.x, approach.y));
    }
    previous = s_height;
    if (contour.closed) arc += ramp;
  }
}

}  // namespace

bool is_pocket_kind(ProfileType type) {
  return type == ProfileType::pocket || type == ProfileType::inlayPocket || type == ProfileType::trochoidalPocket;
}

bool is_ramp_kind(ProfileType type) {
  return type == ProfileType::onPath || type == ProfileType::outside || type == ProfileType::inside ||
         type == ProfileType::inlayPlug;
}

std::vector<Move> ramp_closed_path(const std::vector<CutContour>& contours, const GeneratorSettings& settings,
                                   std::vector<std::uint64_t>* level_starts) {
  std::vector<Move> moves;
  for (const CutContour& contour : contours) {
    if (contour.points.size() < 2) continue;
    append_contour(contour, settings, moves, level_starts);
  }
  return moves;
}

std::vector<DepthPass> contour_pass_moves(const CutContour& contour, const GeneratorSettings& settings) {
  std::vector<std::uint64_t> starts;
  const std::vector<Move> moves = ramp_closed_path({contour}, settings, &starts);
  if (moves.empty()) return {};
  const double safe_z = settings.material.safeZ;
  const double plunge = settings.tool.plungeRate;
  std::vector<std::uint64_t> bounds = starts;
  if (bounds.empty()) bounds.push_back(0);
  bounds.front() = 0;
  bounds.push_back(moves.size());

  struct Resume {
    double x, y, z;
  };
  std::optional<Resume> resume;
  std::vector<DepthPass> passes;
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    const auto s = static_cast<std::ptrdiff_t>(bounds[b]);
    const auto t = static_cast<std::ptrdiff_t>(bounds[b + 1]);
    DepthPass pass(moves.begin() + s, moves.begin() + t);

    std::optional<Resume> next_resume;
    if (t > 0) {
      const Move& last = moves[static_cast<std::size_t>(t - 1)];
      for (std::ptrdiff_t i = t - 1; i >= 0; --i) {
        const Move& m = moves[static_cast<std::size_t>(i)];
        if (!m.is_rapid()) {
          next_resume = Resume{last.x, last.y, m.z};
          break;
        }
      }
    }

    while (!pass.empty() && pass.back().is_rapid()) pass.pop_back();
    if ((pass.empty() || !pass.front().is_rapid()) && resume) {
      std::vector<Move> front{Move::rapid(resume->x, resume->y)};
      if (resume->z < safe_z - 1e-9) front.push_back(Move::linear(resume->x, resume->y, resume->z, plunge));
      pass.insert(pass.begin(), front.begin(), front.end());
    }
    if (!pass.empty() && !pass.back().is_rapid() && pass.back().z < safe_z - 1e-9) {
      pass.push_back(Move::linear(pass.back().x, pass.back().y, safe_z, plunge));
    }
    resume = next_resume;
    const bool cuts =
        std::any_of(pass.begin(), pass.end(), [&](const Move& m) { return !m.is_rapid() && m.z < safe_z - 1e-9; });
    if (cuts) passes.push_back(std::move(pass));
  }
  return passes;
}

}  // namespace carvolane
