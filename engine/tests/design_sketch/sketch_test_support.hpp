#pragma once

#include "design/sketch_design/generators.hpp"

#include <string>
#include <vector>

namespace carvolane::sketch::testing {

// One component of a test document; `parameters` is the JSON object text.
struct Part {
  std::string kind;
  std::string parameters = "{}";
  std::vector<std::string> paths = {};
  std::string id = "";
  std::string label = "Motif";
};

std::string document(double width, double height, const std::vector<Part>& parts);

// A generator's paths in its own frame for the kind's defaults with
// `overrides` applied; fails the test on a generator error.
SketchPaths generate(const std::string& kind, double unit, double width, double height,
                     const std::map<std::string, double>& overrides = {});

// Elements of one kind in a path.
std::size_t count(const SketchPath& path, Element::Kind kind);

}  // namespace carvolane::sketch::testing
