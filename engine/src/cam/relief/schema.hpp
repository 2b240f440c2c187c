#pragma once

// The vocabulary of relief controls: the parameter registry, each pattern's
// ordered controls with the labels the screens show, and the per-pattern
// defaults that the default definitions share with the controls.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cam/relief/spec.hpp"
#include "types/relief.hpp"

namespace carvolane {

struct ReliefParameterEntry {
  std::string_view key;
  double default_value = 0;
  double min = 0;
  double max = 0;
  double step = 0;
  bool integer = false;
  std::optional<std::string_view> unit;
};

// Exact, case-sensitive lookup; definition keys are not registry keys.
const ReliefParameterEntry* relief_control_registry(std::string_view key);

// The default of a registered parameter; an unregistered key is a broken invariant.
double relief_parameter_default(std::string_view key);

double relief_default_depth(ReliefPattern pattern);
// Not meaningful for the image pattern, which has no scale control.
double relief_default_scale(ReliefPattern pattern);

std::vector<ReliefControl> relief_pattern_controls(ReliefPattern pattern);

// All twenty schemas: the textures in index order from scallop, then heightmap.
std::vector<ReliefTextureSchema> relief_texture_schemas();

// The starting definition of a texture pattern as compact JSON; the image
// pattern and unknown names are refused.
Result<std::string> relief_default_definition(std::string_view pattern_name);

}  // namespace carvolane
