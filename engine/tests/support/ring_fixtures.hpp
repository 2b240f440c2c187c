#pragma once

// The glyph ring fixtures shared by the tests and the benchmarks.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "geometry/topology.hpp"

namespace carvolane::fixtures {

// Reads `name` from the fixture folder: one ring per line, "x y x y ...".
inline Rings load_rings(const std::string& name) {
  std::ifstream in(std::string(CARVOLANE_RING_FIXTURE_DIR) + "/" + name);
  if (!in) throw std::runtime_error(name + " not found");
  Rings rings;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream values(line);
    Ring ring;
    double x = 0, y = 0;
    while (values >> x >> y) ring.push_back({x, y});
    if (ring.size() > 2) rings.push_back(std::move(ring));
  }
  return rings;
}

// The 20-letter 300 x 200 mm sign.
inline Rings sign_rings() { return load_rings("sign_rings.txt"); }
// "Rg8&e%": counters, a crossing stroke and small details.
inline Rings glyph_rings() { return load_rings("glyph_rings.txt"); }
// 100 letters, 50 mm per em, in five lines.
inline Rings letter_rings() { return load_rings("letter_rings.txt"); }

}  // namespace carvolane::fixtures
