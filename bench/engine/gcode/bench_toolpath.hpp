#pragma once

// A pocket-like toolpath and its settings, written as G-code by the writer's
// benchmark and read back by the interpreter's.

#include <cmath>
#include <cstddef>
#include <vector>

#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane::bench {

inline GeneratorSettings bench_settings() {
  GeneratorSettings s;
  s.tool.name = "Flat 6 mm";
  s.tool.diameter = 6;
  s.tool.feedRate = 1500;
  s.tool.plungeRate = 400;
  s.tool.spindleSpeed = 18000;
  s.tool.spindleDelay = 2;
  s.material.width = 600;
  s.material.height = 400;
  s.material.thickness = 18;
  s.material.safeZ = 5;
  s.engraveDepth = 6;
  s.coolant = CoolantType::mist;
  return s;
}

// Pocket-like passes: a rapid and plunge every 1000 moves, a wavy cut between.
inline std::vector<Move> bench_moves(std::size_t count) {
  std::vector<Move> moves;
  moves.reserve(count);
  std::size_t i = 0;
  while (moves.size() < count) {
    const double row = static_cast<double>(i / 1000 % 380) + 10.0;
    const double t = static_cast<double>(i % 1000);
    if (i % 1000 == 0) {
      moves.push_back(Move::rapid(10.0, row));
      if (moves.size() < count) moves.push_back(Move::linear(10.0, row, -2.0 - 0.001 * t, 400));
    } else {
      moves.push_back(Move::linear(10.0 + t * 0.58, row + 0.3 * std::sin(t * 0.05), -2.0 - std::fmod(t, 7.0) * 0.5,
                                   1500, t > 400 && t < 420, false));
    }
    ++i;
  }
  return moves;
}

}  // namespace carvolane::bench
