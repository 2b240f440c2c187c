/*
 * Builds the JSON text of a test document from a list of parts, runs one generator directly, and
 * counts elements in its output. The first serves tests that start from document text. The second
 * skips the document and goes from resolved parameters straight to the paths.
 */
#include "sketch_test_support.hpp"

#include "common/number_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace carvolane::sketch::testing {

// Strings are spliced in without JSON escaping, so ids, labels and paths must not hold quotes or
// backslashes.
std::string document(double width, double height, const std::vector<Part>& parts) {
  std::string out = R"({"version":2,"width":)" + text::shortest(width) + R"(,"height":)" + text::shortest(height) +
                    R"(,"components":[)";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const Part& p = parts[k];
    if (k > 0) out += ',';
    std::string id = p.id;
    // A part without an id is named by its position, so the third one becomes "c2".
    if (id.empty()) id.append("c").append(std::to_string(k));
    out +=
        R"({"id":")" + id + R"(","label":")" + p.label + R"(","kind":")" + p.kind + R"(","parameters":)" + p.parameters;
    // An empty list leaves the key out altogether, instead of writing an empty array.
    if (!p.paths.empty()) {
      out += R"(,"paths":[)";
      for (std::size_t j = 0; j < p.paths.size(); ++j) {
        if (j > 0) out += ',';
        out += '"';
        out += p.paths[j];
        out += '"';
      }
      out += ']';
    }
    out += '}';
  }
  return out + "]}";
}

SketchPaths generate(const std::string& kind, double unit, double width, double height,
                     const std::map<std::string, double>& overrides) {
  Component c{"a", "Motif", kind, overrides, {}};
  const Result<ResolvedParameters> resolved = resolve_component_parameters(c);
  EXPECT_TRUE(resolved) << resolved.error();
  // EXPECT_TRUE records the failure but carries on, so this return keeps the dereference below
  // from running on an error.
  if (!resolved) return {};
  const std::vector<std::string> no_paths;
  Result<SketchPaths> paths = find_generator(kind)(GeneratorInput{*resolved, unit, width, height, no_paths});
  EXPECT_TRUE(paths) << paths.error();
  return paths ? *paths : SketchPaths{};
}

std::size_t count(const SketchPath& path, Element::Kind kind) {
  return static_cast<std::size_t>(
      std::count_if(path.begin(), path.end(), [&](const Element& e) { return e.kind == kind; }));
}

}  // namespace carvolane::sketch::testing
