#pragma once

// The procedural motif templates the studio offers: single motifs and a few
// framed compositions, each a list of sketch components with their starting
// parameter values. A template's document is the sketch design the engine
// compiles; the studio keeps one per motif draft and edits its values.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace carvolane::app {

namespace json {
class Json;
}  // namespace json

struct SketchTemplateParameter {
  std::string key;
  double value = 0.0;
  // Counts are written as JSON integers, every other value as a real.
  bool integer = false;
};

struct SketchTemplateComponent {
  std::string id;
  std::string label;
  std::string kind;
  std::vector<SketchTemplateParameter> parameters;
};

struct SketchShapeTemplate {
  std::string id;
  std::string name;
  std::string description;
  // "Motifs" or "Compositions".
  std::string group;
  std::vector<SketchTemplateComponent> components;

  // The sketch design document: "version" 2, the size, then the components
  // with their parameters in template order and no drawn paths.
  json::Json document(double width = 120.0, double height = 120.0) const;
};

// In catalogue order: the twelve motifs, then the three compositions.
const std::vector<SketchShapeTemplate>& sketchShapeTemplates();
const SketchShapeTemplate* findSketchShapeTemplate(std::string_view id);

}  // namespace carvolane::app
