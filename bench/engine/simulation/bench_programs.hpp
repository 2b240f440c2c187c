/*
 * Builds the cutter and the move list independently, so one raster, fixed by its move count alone,
 * can be run with different tool shapes.
 */
#pragma once

// Programs and tools for the simulation benchmarks: a 600 x 300 mm board
// cleared by a raster of short linear moves with a lift and rapid every 200 moves.

#include <stdexcept>
#include <vector>

#include "geometry/cutter.hpp"
#include "geometry/tool_checks.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane::bench {

inline constexpr double kStockW = 600, kStockH = 300, kStockT = 18;

inline Tool bench_tool(ToolType type) {
  Tool t;
  t.name = "bench";
  t.toolType = type;
  t.diameter = type == ToolType::vBit ? 12 : 6;
  t.feedRate = 1500;
  t.plungeRate = 500;
  t.spindleSpeed = 18000;
  if (type == ToolType::vBit) t.angle = 60;
  if (type == ToolType::taperedBallNose) {
    t.angle = 5;
    t.cornerRadius = 0.5;
  }
  return t;
}

inline Cutter bench_cutter(ToolType type) {
  auto c = build_cutter(bench_tool(type));
  if (!c) throw std::runtime_error(c.error());
  return *c;
}

inline std::vector<Move> raster_program(std::size_t count) {
  std::vector<Move> moves;
  moves.reserve(count);
  double x = 10, y = 10, dir = 1;
  int level = 1;
  while (moves.size() < count) {
    if (moves.size() % 200 == 0) {
      moves.push_back(Move::rapid(x, y));
      moves.push_back(Move::linear(x, y, -level, 500));
      continue;
    }
    x += 5 * dir;
    // Overshooting steps back onto the edge: 595 returns to 590 while y goes from 10 to 13, making
    // the row change one straight move.
    if (x > kStockW - 10 || x < 10) {
      dir = -dir;
      x += 5 * dir;
      y += 3;
      if (y > kStockH - 10) {
        y = 10;
        // Level 12 wraps to 1, keeping the deepest cut at 12 in the 18 mm stock.
        level = level % 12 + 1;
      }
    }
    moves.push_back(Move::linear(x, y, -level, 1500));
  }
  // The rapid and plunge go in as a pair, so a count of 201 reaches 202 and is trimmed here.
  moves.resize(count);
  return moves;
}

}  // namespace carvolane::bench
