// The relief machinery end to end on a small textured panel: raster lines,
// the lift, level cutting and the path writer, for one ball nose and for a
// roughing and a finishing cutter sharing one stock model. The moves must
// pass the G-code writer with its safety check, never stand a cutter inside
// the bounded surface, and, replayed on a fine height field with the exact
// cutter shapes, never leave more material anywhere than the stock model
// claims.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "cam/relief/planner.hpp"
#include "cam/relief/schema.hpp"
#include "gcode/writer.hpp"

namespace carvolane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Operation {
  const char* name;
  ReliefCutter cutter;
  double diameter;
  double line_spacing;
  double pass_depth;
  double allowance;
  double angle;
};

GeneratorSettings settings_for(const Operation& op) {
  GeneratorSettings settings;
  settings.tool.name = op.name;
  settings.tool.toolType = op.cutter.kind == ReliefCutter::Kind::flat ? ToolType::flat : ToolType::ballNose;
  settings.tool.diameter = op.diameter;
  settings.tool.feedRate = 1200;
  settings.tool.plungeRate = 400;
  settings.tool.spindleSpeed = 18000;
  settings.tool.fluteLength = 20;
  settings.material.width = 24;
  settings.material.height = 16;
  settings.material.thickness = 12;
  settings.material.safeZ = 5;
  settings.maxDepthPerPass = op.pass_depth;
  return settings;
}

// A height field at `step` over the panel that the moves cut with the exact
// cutter shapes: every point sinks to the lowest the cutter surface reaches
// over it along each linear move.
class Replay {
  // The cutter's height above its tip at distance d from the axis, written
  // out here from the shapes themselves: sphere, sphere tip with a tangent
  // cone, or a flat end.
  struct Shape {
    ReliefCutter::Kind kind;
    double r, t, cos_a, sin_a, tan_a;
    Shape(const ReliefCutter& c, double radius)
        : kind(c.kind),
          r(c.kind == ReliefCutter::Kind::tapered_ball ? c.tip_radius : radius),
          t(c.tip_radius),
          cos_a(std::cos(c.side_angle * std::numbers::pi / 180)),
          sin_a(std::sin(c.side_angle * std::numbers::pi / 180)),
          tan_a(std::tan(c.side_angle * std::numbers::pi / 180)) {}
    double at(double d) const {
      switch (kind) {
        case ReliefCutter::Kind::flat: return 0;
        case ReliefCutter::Kind::ball: return r - std::sqrt(std::max(r * r - d * d, 0.0));
        case ReliefCutter::Kind::tapered_ball:
          if (d <= t * cos_a) return t - std::sqrt(std::max(t * t - d * d, 0.0));
          return (d - t * cos_a) / tan_a + t * (1 - sin_a);
      }
      return kInf;
    }
  };

 public:
  Replay(double width, double height, double step)
      : step_(step),
        columns_(static_cast<std::size_t>(std::lround(width / step)) + 1),
        rows_(static_cast<std::size_t>(std::lround(height / step)) + 1),
        material_(columns_ * rows_, 0.0) {}

  void run(const std::vector<Move>& moves, const ReliefCutter& cutter, double radius, double safe_z) {
    bool placed = false;
    ReliefPoint at;
    for (const Move& m : moves) {
      if (m.is_rapid()) {
        at = {m.x, m.y, safe_z};
        placed = true;
        continue;
      }
      const ReliefPoint to{m.x, m.y, m.z};
      if (placed) sweep(at, to, cutter, radius);
      at = to;
      placed = true;
    }
  }

  // The highest material left in [x0, x1] x [y0, y1].
  double highest_in(double x0, double x1, double y0, double y1) const {
    double top = -kInf;
    const auto j0 = static_cast<std::size_t>(std::ceil(x0 / step_ - 1e-9));
    const auto i0 = static_cast<std::size_t>(std::ceil(y0 / step_ - 1e-9));
    for (std::size_t i = i0; i < rows_ && i * step_ <= y1 + 1e-9; ++i) {
      for (std::size_t j = j0; j < columns_ && j * step_ <= x1 + 1e-9; ++j) {
        top = std::max(top, material_[i * columns_ + j]);
      }
    }
    return top;
  }

 private:
  void sweep(const ReliefPoint& a, const ReliefPoint& b, const ReliefCutter& cutter, double radius) {
    const double reach =
        cutter.kind == ReliefCutter::Kind::tapered_ball ? std::min(radius, cutter.diameter / 2) : radius;
    const double lowest_tip = std::min(a.z, b.z);
    const Shape shape(cutter, radius);
    const double vx = b.x - a.x, vy = b.y - a.y, length2 = vx * vx + vy * vy;
    const auto first = [&](double v) { return static_cast<std::size_t>(std::max(0.0, std::floor(v / step_))); };
    const std::size_t j_end = std::min(columns_ - 1, first(std::max(a.x, b.x) + reach) + 1);
    const std::size_t i_end = std::min(rows_ - 1, first(std::max(a.y, b.y) + reach) + 1);
    for (std::size_t i = first(std::min(a.y, b.y) - reach); i <= i_end; ++i) {
      for (std::size_t j = first(std::min(a.x, b.x) - reach); j <= j_end; ++j) {
        double& h = material_[i * columns_ + j];
        if (h <= lowest_tip) continue;  // the tip is the lowest the cutter reaches
        const double px = j * step_ - a.x, py = i * step_ - a.y;
        // The parameters at which the point lies within reach of the axis.
        double t0 = 0, t1 = 1;
        if (length2 < 1e-18) {
          if (px * px + py * py > reach * reach) continue;
        } else {
          const double along = (px * vx + py * vy) / length2;
          const double off2 = std::max(0.0, px * px + py * py - along * along * length2);
          if (off2 > reach * reach) continue;
          const double half = std::sqrt((reach * reach - off2) / length2);
          t0 = std::max(0.0, along - half);
          t1 = std::min(1.0, along + half);
          if (t0 > t1) continue;
        }
        // Tip height plus profile is convex in the parameter: golden section.
        const auto surface = [&](double t) {
          const double ex = px - t * vx, ey = py - t * vy;
          const double d = std::sqrt(ex * ex + ey * ey);
          return a.z + t * (b.z - a.z) + (d > reach ? kInf : shape.at(d));
        };
        double lo = t0, hi = t1;
        for (int n = 0; n < 60 && hi - lo > 1e-10; ++n) {
          const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
          if (surface(m1) <= surface(m2)) {
            hi = m2;
          } else {
            lo = m1;
          }
        }
        h = std::min({h, surface(t0), surface(t1), surface((lo + hi) / 2)});
      }
    }
  }

  double step_;
  std::size_t columns_, rows_;
  std::vector<double> material_;
};

struct Scenario {
  const char* name;
  std::vector<Operation> operations;
};

class ReliefMachinery : public ::testing::TestWithParam<Scenario> {};

TEST_P(ReliefMachinery, MovesAreSafeStayOnTheSurfaceAndNeverLeaveMoreThanTheStockShows) {
  ReliefSpec spec = read_relief_spec_json(*relief_default_definition("dimples")).value();
  spec.width = 24, spec.height = 16, spec.depth = 2.5, spec.border = 2;
  const ReliefHeightGrid grid = relief_height_grid(spec, 0.5).value();
  ReliefStock stock(grid);
  Replay replay(spec.width, spec.height, 0.125);

  for (const Operation& op : GetParam().operations) {
    SCOPED_TRACE(op.name);
    const double radius = op.diameter / 2;
    const double point_spacing = std::min({0.5, op.line_spacing, 0.75});
    const GeneratorSettings settings = settings_for(op);
    stock.set_cutter(op.cutter);
    Result<std::vector<ReliefPath>> paths =
        raster_lines(spec.width, spec.height, op.angle, op.line_spacing, point_spacing);
    ASSERT_TRUE(paths.ok()) << paths.error();
    lift_paths_onto_surface(*paths, grid, radius, point_spacing, op.cutter);
    ReliefPathWriter writer(settings, settings.tool.feedRate, spec.width, spec.height);
    const Status cut = cut_paths_in_levels(*paths, op.allowance, spec.depth, writer, stock, radius, point_spacing);
    ASSERT_TRUE(cut.ok()) << cut.error();
    ASSERT_TRUE(writer.has_position());
    ASSERT_TRUE(writer.feed_to({writer.position().x, writer.position().y, settings.material.safeZ}).ok());
    const std::vector<Move> moves = writer.take_moves();

    const Result<std::string> gcode = write_gcode_program(moves, settings);
    ASSERT_TRUE(gcode.ok()) << gcode.error();

    std::size_t feeds = 0;
    double deepest = 0;
    for (std::size_t n = 0; n < moves.size(); ++n) {
      const Move& m = moves[n];
      if (m.is_rapid()) continue;
      ++feeds;
      deepest = std::min(deepest, m.z);
      ASSERT_LE(relief_grid_tool_contact(grid, m.x, m.y, radius, 0, op.cutter), m.z + 1e-6)
          << "move " << n << " at " << m.x << ", " << m.y << ", " << m.z;
    }
    EXPECT_GT(feeds, 100u);
    EXPECT_LT(deepest, -1.0);  // the texture was really carved
    replay.run(moves, op.cutter, radius, settings.material.safeZ);
  }

  std::size_t lowered = 0;
  for (std::uint64_t i = 0; i < stock.cell_rows(); ++i) {
    for (std::uint64_t j = 0; j < stock.cell_columns(); ++j) {
      const double x0 = j * grid.dx, y0 = i * grid.dy;
      const double left = replay.highest_in(x0, x0 + grid.dx, y0, y0 + grid.dy);
      ASSERT_LE(left, stock.cell(i, j) + 1e-9) << "cell row " << i << " column " << j;
      lowered += stock.cell(i, j) < -0.2;
    }
  }
  // The model followed the cuts: most cells of a carved panel are well below the top.
  EXPECT_GT(lowered, stock.cells().size() / 3);
}

const Scenario kScenarios[] = {
    {"one_ball", {{"Ball 3", ReliefCutter::ball(), 3, 1, 1, 0, 0}}},
    {"rough_flat_then_tapered",
     {{"Flat 3", ReliefCutter::flat(), 3, 1.2, 1.2, 0.4, 90},
      {"Tapered 1", ReliefCutter::tapered_ball(3, 0.5, 10), 3, 0.9, 1.25, 0, 30}}},
};

INSTANTIATE_TEST_SUITE_P(Plans, ReliefMachinery, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace carvolane
