#pragma once

// The generators of the ornament kinds. Each builds its paths in the
// component's own frame: origin at the component's centre, x to the right,
// y down, and an angle θ meaning the direction (cos θ, sin θ), so −π/2
// points up on the drawing.

#include "common/result.hpp"
#include "design/sketch_design/schema.hpp"
#include "design/sketch_design/sketch_path.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace carvolane::sketch {

struct GeneratorInput {
  const ResolvedParameters& parameters;
  double unit;                            // U: the smaller of the canvas width and height, mm
  double width;                           // W, mm
  double height;                          // H, mm
  const std::vector<std::string>& paths;  // accent path data

  double operator[](std::string_view key) const { return sketch_parameter(parameters, key); }
};

using Generator = Result<SketchPaths> (*)(const GeneratorInput&);

// The generator of a kind; null for a kind no generator handles.
Generator find_generator(std::string_view kind);

// Rosettes.
Result<SketchPaths> generate_radial(const GeneratorInput& in);
Result<SketchPaths> generate_star(const GeneratorInput& in);
Result<SketchPaths> generate_girih(const GeneratorInput& in);
// Lobed figures.
Result<SketchPaths> generate_tracery(const GeneratorInput& in);
Result<SketchPaths> generate_palmette(const GeneratorInput& in);
Result<SketchPaths> generate_celtic_knot(const GeneratorInput& in);
// Grid motifs.
Result<SketchPaths> generate_repeat(const GeneratorInput& in);
Result<SketchPaths> generate_kumiko(const GeneratorInput& in);
Result<SketchPaths> generate_seigaiha(const GeneratorInput& in);
// Spiral.
Result<SketchPaths> generate_spiral(const GeneratorInput& in);
// Frames, bands and free accents.
Result<SketchPaths> generate_border(const GeneratorInput& in);
Result<SketchPaths> generate_meander(const GeneratorInput& in);
Result<SketchPaths> generate_accent(const GeneratorInput& in);

}  // namespace carvolane::sketch
