/*
 * Converts the view, material and fit-mode enums to text, parses the last two back from bare
 * names, and makes edited copies of ImportedGcode. Material and fit-mode texts are built from the
 * bare name, so renaming one changes both forms. Parsing is case-sensitive and returns nullopt for
 * unknown text.
 */
#include "domain/models/imported_gcode.hpp"
#include "domain/models/material_type.hpp"
#include "domain/models/svg_fit_mode.hpp"
#include "domain/models/view_mode.hpp"

namespace carvolane::app {

std::string viewModeText(ViewMode mode) {
  switch (mode) {
    case ViewMode::view2D: return "ViewMode.view2D";
    case ViewMode::view3D: return "ViewMode.view3D";
    case ViewMode::view3DRender: return "ViewMode.view3DRender";
  }
  return "ViewMode.view2D";
}

std::string_view materialTypeName(MaterialType type) {
  switch (type) {
    case MaterialType::pine: return "pine";
    case MaterialType::oak: return "oak";
    case MaterialType::mdf: return "mdf";
    case MaterialType::plywood: return "plywood";
    case MaterialType::aluminum: return "aluminum";
    case MaterialType::brass: return "brass";
    case MaterialType::steel: return "steel";
    case MaterialType::plastic: return "plastic";
    case MaterialType::custom: return "custom";
  }
  // Reached only for a value outside the enumerators, such as a bad cast.
  return "pine";
}

std::string materialTypeText(MaterialType type) { return "MaterialType." + std::string(materialTypeName(type)); }

std::optional<MaterialType> materialTypeFromName(std::string_view name) {
  // Searching through materialTypeName keeps both directions in step, but a material left out of
  // kMaterialTypes would never be found.
  for (MaterialType type : kMaterialTypes) {
    if (materialTypeName(type) == name) return type;
  }
  return std::nullopt;
}

std::string_view svgFitModeName(SvgFitMode mode) { return mode == SvgFitMode::manual ? "manual" : "both"; }

std::string svgFitModeText(SvgFitMode mode) { return "SvgFitMode." + std::string(svgFitModeName(mode)); }

std::optional<SvgFitMode> svgFitModeFromName(std::string_view name) {
  if (name == "manual") return SvgFitMode::manual;
  if (name == "both") return SvgFitMode::both;
  return std::nullopt;
}

ImportedGcode ImportedGcode::copyWith(const Changes& changes) const {
  ImportedGcode out = *this;
  // An empty changes.initial means keep the current one, so removal needs its own flag, which wins
  // if both are set.
  if (changes.clearInitial) {
    out.initial.reset();
  } else if (changes.initial) {
    out.initial = changes.initial;
  }
  if (changes.setupConfirmed) out.setupConfirmed = *changes.setupConfirmed;
  if (changes.stockOrigin) out.stockOrigin = *changes.stockOrigin;
  return out;
}

}  // namespace carvolane::app
