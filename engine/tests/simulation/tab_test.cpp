// Holding tabs as the height field shows them after the whole program: a tab
// must bridge the channel at its height over its whole width, and the channel
// beside it must go through to the cut depth.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "routing/dispatch.hpp"
#include "simulation/session.hpp"
#include "types/settings.hpp"

namespace carvolane {
namespace {

constexpr double kThickness = 10;
constexpr double kDepth = 6;
constexpr double kTabWidth = 5;
constexpr double kTabHeight = 2;

GeneratorSettings one_tab_settings(ToolType type) {
  GeneratorSettings s = generator_settings_default();
  s.tool.toolType = type;
  s.tool.diameter = 6;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.material.width = 100;
  s.material.height = 100;
  s.material.thickness = kThickness;
  s.material.safeZ = 5;
  s.engraveDepth = kDepth;
  s.maxDepthPerPass = 3;
  s.profileType = ProfileType::outside;
  s.useTabs = true;
  s.tabCount = 1;
  s.tabWidth = kTabWidth;
  s.tabHeight = kTabHeight;
  return s;
}

// A circle of radius 20 in the middle of the stock, so the tab lies on a
// smooth stretch wherever the loop starts.
SvgGeometry disc() {
  SvgGeometry d;
  SvgPath p;
  p.closed = true;
  for (int k = 0; k <= 96; ++k) {
    const double a = 2 * std::numbers::pi * (k % 96) / 96;
    p.points.push_back({50 + 20 * std::cos(a), 50 + 20 * std::sin(a)});
  }
  d.paths.push_back(std::move(p));
  d.width = 100;
  d.height = 100;
  return d;
}

// The last level's loop as a polyline of tool-centre points, with the arc
// length where the tab-flagged run is centred.
struct LastLoop {
  std::vector<Point2D> points;
  std::vector<double> arc;
  double tabCentre = 0;
};

LastLoop last_loop(const std::vector<Move>& moves) {
  LastLoop loop;
  std::size_t first = 0;
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (!moves[i].is_rapid() && std::fabs(moves[i].z + kDepth) < 1e-9 &&
        (i == 0 || moves[i - 1].is_rapid() || moves[i - 1].z > -kDepth + 1e-9) && first == 0)
      first = i;
  double run = 0, tabStart = -1, tabEnd = -1;
  for (std::size_t i = first; i < moves.size() && !moves[i].is_rapid() && moves[i].z < 0; ++i) {
    const Point2D p{moves[i].x, moves[i].y};
    if (!loop.points.empty()) run += std::hypot(p.x - loop.points.back().x, p.y - loop.points.back().y);
    if (moves[i].isTab && tabStart < 0) tabStart = loop.arc.empty() ? run : loop.arc.back();
    if (moves[i].isTab) tabEnd = run;
    loop.points.push_back(p);
    loop.arc.push_back(run);
  }
  loop.tabCentre = (tabStart + tabEnd) / 2;
  return loop;
}

// Point and unit direction of the polyline at arc length s.
std::pair<Point2D, Point2D> at_arc(const LastLoop& loop, double s) {
  for (std::size_t i = 1; i < loop.points.size(); ++i) {
    if (loop.arc[i] < s || loop.arc[i] - loop.arc[i - 1] < 1e-9) continue;
    const Point2D a = loop.points[i - 1], b = loop.points[i];
    const double len = loop.arc[i] - loop.arc[i - 1], t = (s - loop.arc[i - 1]) / len;
    return {{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}, {(b.x - a.x) / len, (b.y - a.y) / len}};
  }
  ADD_FAILURE() << "arc length " << s << " is past the loop";
  return {};
}

TEST(Tabs, StandAtTheirHeightAcrossTheChannelOverTheirWidth) {
  for (ToolType type : {ToolType::flat, ToolType::ballNose}) {
    SCOPED_TRACE(static_cast<int>(type));
    const GeneratorSettings s = one_tab_settings(type);
    auto tp = generate_toolpath(disc(), s);
    ASSERT_TRUE(tp) << tp.error();
    const LastLoop loop = last_loop(tp->moves);
    ASSERT_GT(loop.tabCentre, 0);

    auto session = SimulationSession_new(*tp, s, 100, 100, kThickness, 5, 128);
    ASSERT_TRUE(session) << session.error();
    SimulationEngine& e = (*session)->engine;
    seek_to_move(e, static_cast<std::uint32_t>(e.moves.size()), 0);
    const auto* field = dynamic_cast<const StockHeightfield*>(e.material.get());
    ASSERT_NE(field, nullptr);
    const double texel = std::max(field->texel_width(), field->texel_height());
    auto z_at = [&](Point2D p) {
      const double tw = field->width() / field->tiles_x(), th = field->height() / field->tiles_y();
      const auto tc = static_cast<std::uint32_t>(p.x / tw), tr = static_cast<std::uint32_t>(p.y / th);
      const auto i = static_cast<std::uint32_t>((p.x - tc * tw) / field->texel_width());
      const auto j = static_cast<std::uint32_t>((p.y - tr * th) / field->texel_height());
      return decode_height_z(field->tile_heights(tc + field->tiles_x() * tr)[i + field->tile_resolution() * j],
                             kThickness);
    };

    const double tabTop = kTabHeight - kDepth;
    const double r = s.tool.diameter / 2;
    // Within one texel of the tab's ends and of the channel walls.
    const double margin = 1.5 * texel;
    int low = 0, samples = 0;
    double lowest = 0;
    for (double a = -kTabWidth / 2 + margin; a <= kTabWidth / 2 - margin; a += texel / 2) {
      const auto [p, dir] = at_arc(loop, loop.tabCentre + a);
      for (double d = -(r - margin); d <= r - margin; d += texel / 2) {
        const double z = z_at({p.x - dir.y * d, p.y + dir.x * d});
        ++samples;
        if (z < tabTop - 1e-3) {
          ++low;
          lowest = std::min(lowest, z);
        }
      }
    }
    EXPECT_EQ(low, 0) << "of " << samples << " texels under the tab, lowest at z " << lowest;

    // Half a loop away the channel is cut through to the depth.
    const double total = loop.arc.back();
    const auto [far, farDir] = at_arc(loop, std::fmod(loop.tabCentre + total / 2, total));
    (void)farDir;
    EXPECT_NEAR(z_at(far), -kDepth, 1e-3);
  }
}

}  // namespace
}  // namespace carvolane
