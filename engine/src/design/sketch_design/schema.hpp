#pragma once

// The built-in component schema: for each of the 13 ornament kinds, every
// parameter with its label, range, default, unit and group, and the step that
// resolves a component's given parameters against it.

#include "common/result.hpp"
#include "design/sketch_design/document.hpp"

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace carvolane::sketch {

struct ParameterSpec {
  std::string_view key;
  std::string_view label;
  double minimum;
  double maximum;
  double fallback;         // the default
  std::string_view unit;   // "ratio", "°", "×", "toggle" or "integer"
  std::string_view group;  // "Layout", "Size" or "Pattern"
};

struct KindSchema {
  std::string_view kind;
  std::span<const ParameterSpec> parameters;  // ascending byte order of the keys
};

// The kinds in schema order (radial, border, repeat, accent, star, tracery,
// spiral, kumiko, celticknot, palmette, meander, seigaiha, girih).
std::span<const KindSchema> component_schema();

// Exact, case-sensitive lookup; null for an unknown kind.
const KindSchema* find_kind(std::string_view kind);

// Every key of the component's kind with the value to use.
using ResolvedParameters = std::map<std::string, double, std::less<>>;

// Fails with "Unsupported pattern family.", "Unknown pattern parameter." or
// "Invalid <label>: <key>." for the first bad key in byte order.
Result<ResolvedParameters> resolve_component_parameters(const Component& component);

// A resolved value; asking for a key outside the kind is a programming error.
double sketch_parameter(const ResolvedParameters& parameters, std::string_view key);

}  // namespace carvolane::sketch
