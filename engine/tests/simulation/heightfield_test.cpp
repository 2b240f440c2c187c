#include "simulation/heightfield.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "parallel/worker_crew.hpp"
#include "sim_fixtures.hpp"

namespace carvolane {
namespace {

using testing::make_cutter;

// A literal, unoptimised sweep over every texel of the segment's tile range,
// against which the fast cut is checked. Returns the change in removed steps.
struct Reference {
  double width, height, thickness;
  std::uint32_t tilesX, tilesY, res;
  std::vector<std::uint16_t> values;
  double maxDepth = 0;

  Reference(double w, double h, double t, std::uint32_t tx, std::uint32_t ty, std::uint32_t r)
      : width(w),
        height(h),
        thickness(t),
        tilesX(tx),
        tilesY(ty),
        res(r),
        values(std::size_t{tx} * ty * r * r, 65535) {}

  void cut(Point3 a, Point3 b, const Cutter& cutter) {
    if (a.z >= 0 && b.z >= 0) return;
    const double tileW = width / tilesX, tileH = height / tilesY;
    const double texW = tileW / res, texH = tileH / res;
    const double R = cutter.radius, R2 = cutter.radius_squared;
    const double A = std::fmin((tileW + tileH) / 2 / res, 2 * R);
    const double g = R + A / 2;
    const double dx = b.x - a.x, dy = b.y - a.y, U = dx * dx + dy * dy;
    const auto kind = cutter.shape->kind();
    const auto p = cutter.shape->params();
    for (std::uint32_t tr = 0; tr < tilesY; ++tr)
      for (std::uint32_t tc = 0; tc < tilesX; ++tc)
        for (std::uint32_t j = 0; j < res; ++j)
          for (std::uint32_t i = 0; i < res; ++i) {
            const double px = tc * tileW + (i + 0.5) * texW, py = tr * tileH + (j + 0.5) * texH;
            double t = 0, zc = std::min(a.z, b.z);
            if (U >= 1e-6) {
              t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / U, 0.0, 1.0);
              zc = a.z + t * (b.z - a.z);
            }
            const double ex = px - (a.x + t * dx), ey = py - (a.y + t * dy);
            const double d2 = ex * ex + ey * ey;
            if (d2 > g * g) continue;
            const double d = std::sqrt(d2);
            double cov = 1;
            if (A > 0) {
              cov = std::min(1.0, (R - d) / A + 0.5);
              if (cov <= 0) continue;
            } else if (d2 > R2) {
              continue;
            }
            const double r = std::min(d, R);
            double c = 0;
            if (kind == 1) c = p[0] / 2 - std::sqrt(std::max(p[0] * p[0] / 4 - r * r, 0.0));
            else if (kind == 2) c = r / std::tan(p[1] * 0.5 * M_PI / 180);
            else if (kind == 3) c = r <= p[2] / 2 ? 0 : (r - p[2] / 2) / std::tan(p[1] * 0.5 * M_PI / 180);
            else if (kind == 4) {
              const double f = p[0] / 2 - p[1];
              c = r <= f ? 0 : p[1] - std::sqrt(std::max(p[1] * p[1] - (r - f) * (r - f), 0.0));
            } else if (kind == 5) c = cutter.shape->height_at_radius(r);
            if (std::isinf(c)) continue;
            if (cutter.flute_length && c > *cutter.flute_length) continue;
            const double e = zc + c;
            if (e >= 0) continue;
            if (d2 <= R2) maxDepth = std::max(maxDepth, -e);
            double target = std::clamp(e + thickness, 0.0, thickness);
            auto& stored = values[(std::size_t{tc} + std::size_t{tilesX} * tr) * res * res + std::size_t{j} * res + i];
            if (cov < 1) {
              const double old = stored / 65535.0 * thickness;
              if (target >= old) continue;
              target = old + cov * (target - old);
            }
            const auto v = encode_height(target, thickness);
            if (v < stored) stored = v;
          }
  }
};

std::vector<std::uint16_t> all_values(const StockHeightfield& f) {
  std::vector<std::uint16_t> out;
  for (std::uint32_t i = 0; i < f.tile_count(); ++i) {
    auto t = f.tile_heights(i);
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

TEST(HeightEncoding, ValuesFollowTheSharedRule) {
  struct Case {
    const char* name;
    double height, thickness;
    std::uint16_t expected;
  } cases[] = {
      {"uncut top", 10, 10, 65535},
      {"above the top clamps", 12, 10, 65535},
      {"flat at 2 mm deep", 8, 10, 52428},
      {"half way rounds away from zero", 9, 10, 58982},
      {"thinner than half a step stays 1", 10.0 / 131070 * 0.9, 10, 1},
      {"exactly the bottom", 0, 10, 0},
      {"below the bottom", -3, 10, 0},
      {"NaN is nothing left", std::nan(""), 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_height(c.height, c.thickness), c.expected);
  }
  EXPECT_DOUBLE_EQ(decode_height_z(65535, 10), 0);
  EXPECT_DOUBLE_EQ(decode_height_z(0, 10), -10);
}

TEST(StockTileGrid, FollowsAspectWithinTheTexelCap) {
  struct Case {
    const char* name;
    double w, h;
    std::uint32_t res;
    TileGrid expected;
  } cases[] = {
      {"square", 100, 100, 128, {8, 8}},
      {"600 x 300", 600, 300, 128, {11, 6}},
      {"zero width finds aspect 0", 0, 100, 128, {8, 8}},
      {"NaN aspect", std::nan(""), 100, 128, {8, 8}},
      {"very long strip is capped and kept at 1", 1e6, 1, 128, {64, 1}},
      {"imported resolution cap", 1e6, 1, 64, {128, 1}},
      {"resolution 8192 allows one tile", 100, 100, 8192, {1, 1}},
      {"resolution 0 does not divide by zero", 100, 100, 0, {8, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stock_tile_grid(c.w, c.h, c.res), c.expected);
  }
}

TEST(StockField, RefusesSizesItCannotHold) {
  const std::string sizeMsg = "Stock width, height and thickness must be finite and positive";
  const std::string resMsg = "Tile resolution must be between 1 and 1024";
  struct Case {
    const char* name;
    double w, h, t;
    std::uint32_t res;
    std::string message;
  } cases[] = {
      {"tile resolution 0", 100, 100, 10, 0, resMsg},     {"huge tile resolution", 100, 100, 10, 100000, resMsg},
      {"NaN width", std::nan(""), 100, 10, 128, sizeMsg}, {"infinite height", 100, INFINITY, 10, 128, sizeMsg},
      {"zero thickness", 100, 100, 0, 128, sizeMsg},      {"negative width", -5, 100, 10, 128, sizeMsg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = check_stock_field(c.w, c.h, c.t, c.res);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.message);
  }
  EXPECT_TRUE(check_stock_field(600, 300, 18, 128).ok());
  EXPECT_TRUE(check_stock_field(600, 300, 18, 1024).ok());
}

// 64 x 64 mm in one tile of 64: texel centres at whole mm + 0.5, edge band 1 mm.
StockHeightfield unit_field() { return StockHeightfield(64, 64, 10, 1, 1, 64); }
std::uint16_t at(const StockHeightfield& f, int i, int j) { return f.tile_heights(0)[j * 64 + i]; }

TEST(CutSegment, FlatPlungeStoresTheDepthAndStatistics) {
  auto f = unit_field();
  const Cutter flat = make_cutter(ToolType::flat, 6);
  f.cut_segment({32, 32, 5}, {32, 32, -2}, flat);
  EXPECT_EQ(at(f, 31, 31), 52428);  // centre (31.5, 31.5)
  EXPECT_EQ(at(f, 30, 32), 52428);
  EXPECT_EQ(at(f, 40, 32), 65535);
  EXPECT_DOUBLE_EQ(f.max_cut_depth(), 2);
  // About the cylinder's volume; the footprint is quantised to 1 mm texels.
  EXPECT_NEAR(f.removed_volume(), M_PI * 9 * 2, 0.12 * M_PI * 9 * 2);
  auto dirty = f.take_dirty_tiles();
  EXPECT_EQ(dirty, std::vector<std::uint32_t>{0});
  EXPECT_EQ(f.take_dirty_tiles(), dirty) << "taking does not clear";
  f.clear_dirty_tiles();
  EXPECT_TRUE(f.take_dirty_tiles().empty());
}

TEST(CutSegment, EdgeTexelsGetTheirCoverageEveryTime) {
  auto f = unit_field();
  const Cutter flat = make_cutter(ToolType::flat, 6);
  // Texel (10, 13) has its centre (10.5, 13.5) exactly 3 mm from the plunge:
  // coverage 0.5 moves it half way from 10 mm to 8 mm of material.
  f.cut_segment({10.5, 10.5, 1}, {10.5, 10.5, -2}, flat);
  EXPECT_EQ(at(f, 10, 13), 58982);
  const std::uint16_t inner = at(f, 10, 10);
  f.cut_segment({10.5, 10.5, 1}, {10.5, 10.5, -2}, flat);
  const double old = 58982 / 65535.0 * 10;
  EXPECT_EQ(at(f, 10, 13), encode_height(old + 0.5 * (8 - old), 10));
  EXPECT_EQ(at(f, 10, 10), inner) << "fully covered texels change only once";
}

TEST(CutSegment, CutsOnlyBelowTheTopAndWithinTheFlutes) {
  auto f = unit_field();
  f.cut_segment({5, 5, 0}, {50, 50, 3}, make_cutter(ToolType::flat, 6));
  EXPECT_EQ(f.removed_volume(), 0);
  EXPECT_TRUE(f.take_dirty_tiles().empty());

  Tool v = testing::make_tool(ToolType::vBit, 20);
  v.angle = 90;
  v.fluteLength = 2;
  const Cutter vbit = *build_cutter(v);
  f.cut_segment({32.5, 32.5, 1}, {32.5, 32.5, -5}, vbit);
  EXPECT_EQ(at(f, 33, 32), encode_height(10 - 5 + 1, 10)) << "1 mm out the cone is 1 mm up";
  EXPECT_EQ(at(f, 35, 32), 65535) << "3 mm out the cone is above the 2 mm flutes";
}

TEST(CutSegment, ThroughTheBottomStoresZeroAndDeeperDepth) {
  auto f = unit_field();
  f.cut_segment({32, 32, 1}, {32, 32, -12}, make_cutter(ToolType::flat, 6));
  EXPECT_EQ(at(f, 31, 31), 0);
  EXPECT_DOUBLE_EQ(f.max_cut_depth(), 12);
  auto g = unit_field();
  g.cut_segment({32, 32, 1}, {32, 32, -10 + 10.0 / 131070 * 0.5}, make_cutter(ToolType::flat, 6));
  EXPECT_EQ(at(g, 31, 31), 1) << "material left never reads as cut through";
}

TEST(CutSegment, MatchesTheLiteralSweepForEveryCutter) {
  struct Case {
    const char* name;
    Cutter cutter;
  };
  Tool bull = testing::make_tool(ToolType::bullNose, 8);
  Tool chamfer = testing::make_tool(ToolType::chamfer, 10);
  chamfer.flatDiameter = 2;
  Tool capped = testing::make_tool(ToolType::flat, 6);
  capped.maxCutDiameter = 4;
  const Case cases[] = {
      {"flat", make_cutter(ToolType::flat, 6)},
      {"ball", make_cutter(ToolType::ballNose, 6)},
      {"60 degree V", make_cutter(ToolType::vBit, 12)},
      {"chamfer", *build_cutter(chamfer)},
      {"bull nose", *build_cutter(bull)},
      {"tapered ball", make_cutter(ToolType::taperedBallNose, 6)},
      {"flat capped by max cut diameter", *build_cutter(capped)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two tiles each way with non-square texels so tile seams are crossed.
    StockHeightfield fast(60, 40, 8, 2, 2, 24);
    Reference ref(60, 40, 8, 2, 2, 24);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(-5, 65), y(-5, 45), z(-9, 1);
    Point3 pos{30, 20, 1};
    for (int k = 0; k < 60; ++k) {
      // Mix of plunges, repeats of the same segment, level and sloped moves.
      Point3 next = k % 7 == 3 ? Point3{pos.x, pos.y, z(rng)} : Point3{x(rng), y(rng), z(rng)};
      if (k % 5 == 4) next = pos;
      if (k % 3 == 1) next.z = pos.z;  // level moves
      fast.cut_segment(pos, next, c.cutter);
      ref.cut(pos, next, c.cutter);
      pos = next;
    }
    EXPECT_EQ(all_values(fast), ref.values);
    EXPECT_NEAR(fast.max_cut_depth(), ref.maxDepth, 1e-9);
  }
}

// Level passes over stock already cut to their depth leave whole texel rows
// and most edge texels alone, and segments a hair off the axes put the
// capsule's bounds where rounding is worst: each must still cut exactly what
// the literal sweep cuts.
TEST(CutSegment, MatchesTheLiteralSweepOnLevelPassesAndNearAxisSegments) {
  struct Program {
    const char* name;
    std::vector<std::pair<Point3, Point3>> segments;
  };
  std::vector<Program> programs;
  {
    // A plunge below the passes, then a raster of 1 mm level moves at 40 %
    // stepover, twice over at the same depth and once at a shallower one.
    Program raster{"raster", {{{10, 8, 1}, {10, 8, -3}}}};
    for (double z : {-2.0, -2.0, -1.5}) {
      Point3 at{8, 8, z};
      for (double y = 8; y <= 32; y += 2.4) {
        for (int k = 0; k < 44; ++k) {
          const Point3 next{at.x + 1, y, z};
          raster.segments.emplace_back(at, next);
          at = next;
        }
        raster.segments.emplace_back(at, Point3{8, y + 2.4, z});
        at = Point3{8, y + 2.4, z};
      }
    }
    programs.push_back(std::move(raster));
  }
  {
    Program near{"near the axes", {}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    for (int k = 0; k < 40; ++k) {
      const double x = 5 + 40 * u(rng), y = 5 + 25 * u(rng), z = -0.5 - 2 * u(rng);
      const double length = 0.05 + 12 * u(rng), off = std::pow(10.0, -3 - 12 * u(rng));
      const Point3 a{x, y, z};
      near.segments.emplace_back(a, k % 2 ? Point3{x + length, y + off, z} : Point3{x + off, y + length, z});
      // The same segment again, and a shallower copy: both meet stock already at their depth.
      near.segments.push_back(near.segments.back());
      near.segments.emplace_back(Point3{a.x, a.y, z + 0.25},
                                 Point3{near.segments.back().second.x, near.segments.back().second.y, z + 0.25});
    }
    programs.push_back(std::move(near));
  }
  const std::pair<const char*, Cutter> cutters[] = {
      {"flat", make_cutter(ToolType::flat, 6)},
      {"ball", make_cutter(ToolType::ballNose, 6)},
      {"narrow flat", make_cutter(ToolType::flat, 0.3)},
  };
  for (const auto& [cutterName, cutter] : cutters) {
    for (const Program& program : programs) {
      SCOPED_TRACE(std::string(cutterName) + ", " + program.name);
      StockHeightfield fast(50, 40, 8, 2, 2, 40);
      Reference ref(50, 40, 8, 2, 2, 40);
      for (const auto& [from, to] : program.segments) {
        fast.cut_segment(from, to, cutter);
        ref.cut(from, to, cutter);
      }
      EXPECT_EQ(all_values(fast), ref.values);
      EXPECT_NEAR(fast.max_cut_depth(), ref.maxDepth, 1e-9);
    }
  }
}

// Everything a cut leaves that a caller can see.
struct FieldState {
  std::vector<std::uint16_t> values;
  std::uint64_t volumeBits = 0;
  double maxDepth = 0;
  std::vector<std::uint32_t> dirty;
  bool operator==(const FieldState&) const = default;
};

FieldState state_of(const StockHeightfield& f) {
  FieldState s;
  for (std::uint32_t i = 0; i < f.tile_count(); ++i) {
    const auto t = f.tile_heights(i);
    s.values.insert(s.values.end(), t.begin(), t.end());
  }
  const double volume = f.removed_volume();
  std::memcpy(&s.volumeBits, &volume, sizeof volume);
  s.maxDepth = f.max_cut_depth();
  s.dirty = f.take_dirty_tiles();
  return s;
}

// A batch is cut in blocks of a band of rows one tile column wide; a move
// crossing the blocks' borders, a ramp deepening the cut mid-batch, a plunge
// and edge texels lowered by several moves in turn must come out as cutting
// the moves one by one does, on any crew. The 100 x 90 mm board has 8 x 7
// tiles of 16 texels: 112 rows in 14 bands of 8; at 20 texels a tile, 140
// rows whose bands of 8 straddle tile rows.
TEST(CutSegments, BatchMatchesMoveByMoveOnAnyCrew) {
  struct Case {
    const char* name;
    ToolType type;
    double diameter;
  } cases[] = {{"flat", ToolType::flat, 6},
               {"ball", ToolType::ballNose, 6},
               {"v-bit", ToolType::vBit, 10},
               {"tapered ball", ToolType::taperedBallNose, 3}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(-5, 105), y(-5, 95), z(-4, 0.5);
  std::vector<CutStep> steps;
  const Point3 start{50, 45, -1};
  Point3 at = start;
  for (int k = 0; k < 60; ++k) {
    Point3 to{x(rng), y(rng), k % 7 == 0 ? at.z : z(rng)};
    if (k % 11 == 0) to = Point3{at.x, at.y, at.z - 0.7};  // a plunge
    steps.push_back(CutStep{at, to, nullptr});
    at = to;
  }
  for (double row = 10; row < 80; row += 2.5) {
    steps.push_back(CutStep{at, Point3{5, row, -2}, nullptr});
    steps.push_back(CutStep{Point3{5, row, -2}, Point3{95, row, -2}, nullptr});
    at = Point3{95, row, -2};
  }
  for (const std::uint32_t res : {16u, 20u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(res);
      const Cutter cutter = make_cutter(c.type, c.diameter);
      for (CutStep& s : steps) s.cutter = &cutter;
      StockHeightfield one(100, 90, 10, 8, 7, res);
      one.clear_dirty_tiles();
      for (const CutStep& s : steps) one.cut_segment(s.from, s.to, cutter);
      const FieldState expected = state_of(one);
      ASSERT_GT(expected.maxDepth, 3);
      for (std::size_t workers : {0, 1, 2, 8}) {
        SCOPED_TRACE(workers);
        WorkerCrew crew(workers);
        StockHeightfield field(100, 90, 10, 8, 7, res);
        field.clear_dirty_tiles();
        // Two batches, so that the second starts on a stock the first cut.
        const std::span<const CutStep> all(steps);
        field.cut_segments(all.first(70), workers == 0 ? nullptr : &crew);
        field.cut_segments(all.subspan(70), workers == 0 ? nullptr : &crew);
        EXPECT_TRUE(state_of(field) == expected);
      }
    }
  }
}

// A batch that stays at or above the deepest point so far is cut over the
// whole field or tile by tile instead of in bands of rows; one whose ramp
// ends a hair below that point, or a step below it, is cut in bands. Each must
// leave what cutting the moves one by one leaves, and the same maximum cut
// depth to the bit on any crew.
TEST(CutSegments, BatchAboveTheDeepestPointMatchesMoveByMoveOnAnyCrew) {
  struct Case {
    const char* name;
    ToolType type;
    double diameter;
    double rampEnd;  // the second batch's lowest point; the first cuts to -3
  } cases[] = {{"flat above", ToolType::flat, 6, -2.5},
               {"flat a hair below", ToolType::flat, 6, -3 - 1e-13},
               {"ball above", ToolType::ballNose, 6, -2.5},
               {"v-bit above", ToolType::vBit, 10, -2.5},
               {"bull a step below", ToolType::bullNose, 6, -3.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Cutter cutter = make_cutter(c.type, c.diameter);
    // The first batch clears a strip 3 mm deep; the second rasters across
    // it and the stock beside it a little higher, crossing tile borders,
    // then plunges, ramps down and back up.
    std::vector<CutStep> first, second;
    for (double row = 20; row <= 40; row += 2) first.push_back(CutStep{{5, row, -3}, {95, row, -3}, &cutter});
    Point3 at{5, 10, -2.8};
    for (double row = 10; row < 80; row += 2.5) {
      second.push_back(CutStep{at, Point3{5, row, -2.8}, &cutter});
      for (double x = 5; x < 95; x += 4)
        second.push_back(CutStep{Point3{x, row, -2.8}, Point3{x + 4, row, -2.8}, &cutter});
      at = Point3{95, row, -2.8};
    }
    second.push_back(CutStep{at, Point3{at.x, at.y, -1}, &cutter});
    second.push_back(CutStep{Point3{at.x, at.y, -1}, Point3{50, 50, c.rampEnd}, &cutter});
    second.push_back(CutStep{Point3{50, 50, c.rampEnd}, Point3{50, 50, -2}, &cutter});

    StockHeightfield one(100, 90, 10, 8, 7, 16);
    one.clear_dirty_tiles();
    for (const auto* batch : {&first, &second})
      for (const CutStep& s : *batch) one.cut_segment(s.from, s.to, cutter);
    const FieldState byMove = state_of(one);
    std::optional<FieldState> banded;
    for (std::size_t workers : {0, 1, 2, 8}) {
      SCOPED_TRACE(workers);
      WorkerCrew crew(workers);
      StockHeightfield field(100, 90, 10, 8, 7, 16);
      field.clear_dirty_tiles();
      field.cut_segments(first, workers == 0 ? nullptr : &crew);
      field.cut_segments(second, workers == 0 ? nullptr : &crew);
      const FieldState got = state_of(field);
      EXPECT_TRUE(got.values == byMove.values);
      EXPECT_EQ(got.volumeBits, byMove.volumeBits);
      EXPECT_EQ(got.dirty, byMove.dirty);
      EXPECT_NEAR(got.maxDepth, byMove.maxDepth, 1e-12);
      if (!banded) banded = got;
      EXPECT_TRUE(got == *banded);
    }
  }
}

TEST(Snapshot, RestoresValuesAndStatisticsAndMarksEveryTile) {
  StockHeightfield f(60, 40, 8, 3, 2, 16);
  const Cutter ball = make_cutter(ToolType::ballNose, 6);
  f.cut_segment({5, 5, 1}, {15, 8, -2}, ball);
  const HeightSnapshot snap = f.snapshot();
  ASSERT_FALSE(snap.tiles.empty());
  for (std::size_t i = 1; i < snap.tiles.size(); ++i) EXPECT_LT(snap.tiles[i - 1].index, snap.tiles[i].index);
  EXPECT_LT(snap.tiles.size(), 6u) << "untouched tiles are not stored";
  const auto before = all_values(f);
  const double volume = f.removed_volume(), depth = f.max_cut_depth();

  f.cut_segment({5, 30, 1}, {55, 30, -6}, ball);
  f.clear_dirty_tiles();
  f.restore(snap);
  EXPECT_EQ(all_values(f), before);
  EXPECT_DOUBLE_EQ(f.removed_volume(), volume);
  EXPECT_DOUBLE_EQ(f.max_cut_depth(), depth);
  EXPECT_EQ(f.take_dirty_tiles().size(), 6u);
  EXPECT_EQ(snap.tiles.size(), f.snapshot().tiles.size()) << "the snapshot is its own copy";

  f.reset();
  EXPECT_EQ(f.removed_volume(), 0);
  EXPECT_EQ(f.snapshot().tiles.size(), 0u);
  EXPECT_TRUE(f.tile_heights(6).empty());
}

// The tile of a checkpoint with the given index, or null.
const SavedTile* saved_tile(const TileCheckpoint& cp, std::uint32_t index) {
  for (const auto& t : cp.tiles)
    if (t.index == index) return &t;
  return nullptr;
}

TEST(Checkpoint, SharesOnlyTilesNotCutSinceTheLastSave) {
  StockHeightfield f(60, 40, 8, 3, 2, 16);
  const Cutter flat = make_cutter(ToolType::flat, 4);
  f.cut_segment({5, 5, -1}, {55, 5, -1}, flat);  // tiles 0, 1, 2
  const TileCheckpoint first = f.save_checkpoint(nullptr);
  ASSERT_EQ(first.tiles.size(), 3u);
  f.cut_segment({50, 35, -2}, {55, 35, -2}, flat);  // tile 5 only
  f.cut_segment({5, 5, -3}, {6, 5, -3}, flat);      // tile 0 again
  const auto before = all_values(f);
  const TileCheckpoint second = f.save_checkpoint(&first);
  ASSERT_EQ(second.tiles.size(), 4u);
  EXPECT_NE(saved_tile(second, 0)->values, saved_tile(first, 0)->values) << "cut again: copied";
  EXPECT_EQ(saved_tile(second, 1)->values, saved_tile(first, 1)->values) << "untouched: shared";
  EXPECT_EQ(saved_tile(second, 2)->values, saved_tile(first, 2)->values);
  ASSERT_NE(saved_tile(second, 5), nullptr);
  EXPECT_EQ(
      checkpoint_added_bytes(second, &first),
      64 + sizeof(SavedTile) * 4 + saved_tile_bytes(*saved_tile(second, 0)) + saved_tile_bytes(*saved_tile(second, 5)));

  // A save whose `previous` is not the field's last save copies every tile,
  // so a stale checkpoint can never lend a tile that has changed since.
  f.cut_segment({25, 5, -4}, {26, 5, -4}, flat);  // tile 1
  const TileCheckpoint stale = f.save_checkpoint(&first);
  ASSERT_EQ(stale.tiles.size(), 4u);
  for (const auto& t : stale.tiles) {
    const SavedTile* old = saved_tile(second, t.index);
    ASSERT_NE(old, nullptr);
    EXPECT_NE(t.values, old->values);
  }
  f.restore_checkpoint(second);
  EXPECT_EQ(all_values(f), before);
  EXPECT_EQ(f.take_dirty_tiles().size(), 6u);
  // After a restore the field holds that checkpoint: the next save shares
  // its tiles but those cut since.
  f.cut_segment({25, 5, -4}, {26, 5, -4}, flat);  // tile 1
  const TileCheckpoint afterRestore = f.save_checkpoint(&second);
  ASSERT_EQ(afterRestore.tiles.size(), 4u);
  for (const auto& t : afterRestore.tiles)
    EXPECT_EQ(t.values == saved_tile(second, t.index)->values, t.index != 1) << t.index;
  // A save against any other checkpoint shares nothing.
  f.restore_checkpoint(second);
  for (const auto& t : f.save_checkpoint(&first).tiles) {
    if (const SavedTile* old = saved_tile(first, t.index)) {
      EXPECT_NE(t.values, old->values) << t.index;
    }
  }
}

// A frame's piece of a move in progress is cut held and taken back before
// the stock changes again: the field comes back bit for bit, statistics
// included, and the tiles the piece lowered are sent again; a held piece can
// never be saved into a checkpoint.
TEST(HeldCut, IsTakenBackBitForBitAndItsTilesAreSentAgain) {
  StockHeightfield f(60, 40, 8, 3, 2, 16);
  const Cutter ball = make_cutter(ToolType::ballNose, 6);
  f.cut_segment({5, 5, -1}, {55, 5, -1}, ball);  // tiles 0, 1, 2
  const auto before = all_values(f);
  const double volume = f.removed_volume(), depth = f.max_cut_depth();
  f.clear_dirty_tiles();

  f.cut_segment_held({10, 5, -1}, {50, 35, -2.5}, ball);  // deeper, across both tile rows
  f.cut_segment_held({10, 5, -1}, {30, 30, -2}, ball);    // takes the first back, then cuts
  EXPECT_NE(all_values(f), before);
  EXPECT_GT(f.max_cut_depth(), depth);
  EXPECT_THROW((void)f.save_checkpoint(nullptr), InvariantError);
  f.clear_dirty_tiles();  // the frame took them

  f.take_back_cut();
  EXPECT_EQ(all_values(f), before);
  EXPECT_EQ(f.removed_volume(), volume);
  EXPECT_EQ(f.max_cut_depth(), depth);
  auto dirty = f.take_dirty_tiles();
  std::sort(dirty.begin(), dirty.end());
  EXPECT_EQ(dirty, (std::vector<std::uint32_t>{0, 1, 3, 4})) << "the tiles the second piece lowered";
  f.take_back_cut();  // nothing held: nothing changes
  EXPECT_EQ(all_values(f), before);

  // A reset or restore forgets a held piece.
  const TileCheckpoint cp = f.save_checkpoint(nullptr);
  f.cut_segment_held({30, 20, -1}, {31, 21, -4}, ball);
  f.restore_checkpoint(cp);
  f.take_back_cut();
  EXPECT_EQ(all_values(f), before);
}

TEST(Checkpoint, RestoreGivesBackTheExactStatistics) {
  // A restore that turned the volume into a base plus new steps would round
  // differently from the uninterrupted sum; the checkpoint keeps the steps.
  StockHeightfield replayed(60, 40, 7, 3, 2, 16), restored(60, 40, 7, 3, 2, 16);
  const Cutter ball = make_cutter(ToolType::ballNose, 5);
  TileCheckpoint last;
  for (int k = 0; k < 40; ++k) {
    const Point3 a{3.0 + k, 4.0 + (k % 7) * 4.1, -0.37 * (k % 5) - 0.1};
    const Point3 b{50.0 - k * 0.9, 35.0 - (k % 3) * 9.7, -0.21 * (k % 4) - 0.2};
    replayed.cut_segment(a, b, ball);
    restored.cut_segment(a, b, ball);
    if (k % 9 == 4) {
      last = restored.save_checkpoint(&last);
      restored.cut_segment({30, 20, -5}, {31, 21, -5}, ball);  // undone by the restore
      restored.restore_checkpoint(last);
      last = restored.save_checkpoint(nullptr);
    }
  }
  EXPECT_EQ(all_values(restored), all_values(replayed));
  EXPECT_EQ(restored.removed_volume(), replayed.removed_volume());
  EXPECT_EQ(restored.max_cut_depth(), replayed.max_cut_depth());
}

TEST(Checkpoint, ClearedTilesAreKeptAsRunsAndComeBackExactly) {
  // 2 x 1 tiles of 64 texels: tile 0 cleared to one depth by a flat end mill,
  // tile 1 scalloped by a ball nose along y, every row different.
  StockHeightfield f(20, 10, 8, 2, 1, 64);
  const Cutter flat = make_cutter(ToolType::flat, 4), ball = make_cutter(ToolType::ballNose, 3);
  for (double y = 0; y <= 10; y += 1) f.cut_segment({-1, y, -2}, {9, y, -2}, flat);
  for (double x = 10.2; x < 20; x += 0.9) f.cut_segment({x, -1, -1.3 - x / 40}, {x, 11, -1.2}, ball);
  const auto before = all_values(f);
  const TileCheckpoint cp = f.save_checkpoint(nullptr);
  ASSERT_EQ(cp.tiles.size(), 2u);
  EXPECT_TRUE(cp.tiles[0].runs);
  EXPECT_LT(cp.tiles[0].values->size(), 64u * 64 / 8) << "a cleared tile is a few runs per row";
  EXPECT_FALSE(cp.tiles[1].runs) << "runs are not used when they would not save room";
  f.reset();
  f.restore_checkpoint(cp);
  EXPECT_EQ(all_values(f), before);
}

TEST(Checkpoint, ForeignTileOfTheWrongSizeIsABrokenInvariant) {
  StockHeightfield f(60, 40, 8, 3, 2, 16);
  using Values = std::vector<std::uint16_t>;
  struct Case {
    const char* name;
    Values values;
    bool runs;
  };
  const Case cases[] = {
      {"raw, short", Values(3, 1), false},           {"runs, short", {200, 7, 55, 7}, true},
      {"runs, past the end", {200, 7, 57, 7}, true}, {"runs, a zero length", {0, 7, 256, 7}, true},
      {"runs, odd count", {256, 7, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileCheckpoint bad;
    bad.tiles.push_back(SavedTile{0, std::make_shared<const Values>(c.values), c.runs});
    EXPECT_THROW(f.restore_checkpoint(bad), InvariantError);
  }
  TileCheckpoint good;
  good.tiles.push_back(SavedTile{0, std::make_shared<const Values>(Values{200, 7, 56, 9}), true});
  f.restore_checkpoint(good);
  EXPECT_EQ(f.tile_heights(0)[199], 7);
  EXPECT_EQ(f.tile_heights(0)[255], 9);
}

TEST(Snapshot, ForeignTileOfTheWrongSizeIsABrokenInvariant) {
  StockHeightfield f(60, 40, 8, 3, 2, 16);
  HeightSnapshot bad;
  bad.tiles.push_back(SnapshotTile{0, std::vector<std::uint16_t>(3, 1)});
  EXPECT_THROW(f.restore(bad), InvariantError);
  HeightSnapshot beyond;
  beyond.tiles.push_back(SnapshotTile{99, std::vector<std::uint16_t>(256, 1)});
  EXPECT_NO_THROW(f.restore(beyond));
  EXPECT_EQ(f.snapshot().tiles.size(), 0u);
}

}  // namespace
}  // namespace carvolane
