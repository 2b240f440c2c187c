/*
 * Holds the parameter tables of the ornament kinds and turns a component's given values into a
 * complete, range-checked set. Resolution finds the kind, refuses keys that its table lacks, then
 * walks the table to take each given value or its default. The tables are constant and live as
 * long as the program, so the spans and pointers handed out stay valid. Each range is checked on
 * its own; relations between two parameters, such as inner below outer, are left to the
 * generators.
 */
#include "design/sketch_design/schema.hpp"
#include "common/excerpt.hpp"

#include <array>
#include <cmath>

namespace carvolane::sketch {
namespace {

// Each kind's parameters in ascending byte order of their keys, the order in
// which they are checked and written.
constexpr ParameterSpec k_radial[] = {
    {"count", "Petals", 3.0, 48.0, 12.0, "integer", "Pattern"},
    {"inner", "Inner radius", 0.01, 0.4, 0.08, "ratio", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"outer", "Outer radius", 0.02, 0.48, 0.35, "ratio", "Pattern"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"width", "Petal width", 0.05, 0.95, 0.65, "ratio", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// The corner radius may be zero, but inset, motif size and spacing start above it, so a resolved
// border has no zero spacing.
constexpr ParameterSpec k_border[] = {
    {"inset", "Inset", 0.01, 0.4, 0.08, "ratio", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"ornaments", "Bead ornaments", 0.0, 1.0, 0.0, "toggle", "Pattern"},
    {"radius", "Corner radius", 0.0, 0.25, 0.05, "ratio", "Pattern"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"size", "Motif size", 0.005, 0.15, 0.025, "ratio", "Pattern"},
    {"spacing", "Motif spacing", 0.02, 0.4, 0.1, "ratio", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// Keys with a common start are ordered by the first differing byte: "rotation" comes before "rows"
// because t sorts before w. A new key has to be slotted in the same way, since the table's order
// decides which bad value is reported first.
constexpr ParameterSpec k_repeat[] = {
    {"columns", "Columns", 1.0, 12.0, 4.0, "integer", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"rows", "Rows", 1.0, 12.0, 4.0, "integer", "Pattern"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"size", "Motif size", 0.005, 0.3, 0.06, "ratio", "Pattern"},
    {"spacing", "Spacing", 0.02, 0.4, 0.2, "ratio", "Pattern"},
    {"stagger", "Stagger", 0.0, 1.0, 0.0, "toggle", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// Only the five placement keys. The other tables repeat them with the same ranges and defaults, so
// a change to one of these rows has to be made in each table to keep placement uniform across
// kinds.
constexpr ParameterSpec k_accent[] = {
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// The ranges of inner and outer overlap: inner 0.3 with outer 0.2 passes here, and generate_star
// then refuses the pair.
constexpr ParameterSpec k_star[] = {
    {"inner", "Inner radius", 0.01, 0.45, 0.14, "ratio", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"outer", "Outer radius", 0.02, 0.48, 0.35, "ratio", "Pattern"},
    {"points", "Points", 3.0, 24.0, 5.0, "integer", "Pattern"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// The cusp limits keep the factor 1 - c * 0.5 in generate_tracery between 0.525 and 0.975, so the
// side handles stay between the lobe's axis and its cusps.
constexpr ParameterSpec k_tracery[] = {
    {"cusp", "Cusp sharpness", 0.05, 0.95, 0.5, "ratio", "Pattern"},
    {"inner", "Cusp radius", 0.01, 0.4, 0.1, "ratio", "Pattern"},
    {"lobes", "Lobes", 3.0, 12.0, 4.0, "integer", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"outer", "Lobe radius", 0.05, 0.48, 0.36, "ratio", "Pattern"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// Arms and turns start at 1 because generate_spiral divides by both. Their maxima also bound the
// output: with at most 64 segments a turn, 8 turns make 512 curves per edge, and 6 arms with two
// edges each make 6144.
constexpr ParameterSpec k_spiral[] = {
    {"arms", "Arms", 1.0, 6.0, 1.0, "integer", "Pattern"},
    {"inner", "Inner radius", 0.01, 0.2, 0.04, "ratio", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"outer", "Outer radius", 0.05, 0.48, 0.38, "ratio", "Pattern"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"turns", "Turns", 1.0, 8.0, 3.0, "integer", "Pattern"},
    {"width", "Ribbon width", 0.005, 0.08, 0.025, "ratio", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// The lattice style is a whole-number choice, so exactly 0, 1 and 2 are accepted and 1.5 is
// refused.
constexpr ParameterSpec k_kumiko[] = {
    {"columns", "Columns", 1.0, 10.0, 4.0, "integer", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"rows", "Rows", 1.0, 10.0, 4.0, "integer", "Pattern"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"size", "Motif size", 0.01, 0.3, 0.08, "ratio", "Pattern"},
    {"spacing", "Spacing", 0.02, 0.4, 0.16, "ratio", "Pattern"},
    {"style", "Lattice style", 0.0, 2.0, 0.0, "integer", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// The outer radius is keyed "radius" here, not "outer" as in the star or tracery tables.
// generate_celtic_knot reads it by that name, so the two must change together.
constexpr ParameterSpec k_celticknot[] = {
    {"inner", "Inner radius", 0.01, 0.3, 0.1, "ratio", "Pattern"},
    {"lobes", "Lobes", 3.0, 8.0, 4.0, "integer", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"radius", "Outer radius", 0.05, 0.45, 0.3, "ratio", "Pattern"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"width", "Strand width", 0.01, 0.1, 0.03, "ratio", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// The spread is in degrees and generate_palmette converts it to radians. Its minimum of 45 keeps
// half the spread, which that function divides by, away from zero.
constexpr ParameterSpec k_palmette[] = {
    {"inner", "Base radius", 0.02, 0.2, 0.06, "ratio", "Pattern"},
    {"leaves", "Leaves", 3.0, 15.0, 7.0, "integer", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"outer", "Apex radius", 0.1, 0.48, 0.36, "ratio", "Pattern"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"spread", "Fan spread", 45.0, 180.0, 140.0, "°", "Pattern"},
    {"width", "Leaf width", 0.05, 0.95, 0.6, "ratio", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// Height and length are grouped under "Size" beside scale; in the other tables scale is the only
// entry of that group.
constexpr ParameterSpec k_meander[] = {
    {"cycles", "Fret cycles", 1.0, 12.0, 5.0, "integer", "Pattern"},
    {"height", "Band height", 0.02, 0.4, 0.12, "ratio", "Size"},
    {"length", "Band length", 0.1, 0.95, 0.7, "ratio", "Size"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"thickness", "Ribbon thickness", 0.005, 0.05, 0.015, "ratio", "Pattern"},
    {"turns", "Folds", 1.0, 3.0, 2.0, "integer", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// "rings" is a count from 1 to 5 and distinct from the "ring" toggle of the girih table; keys must
// match exactly, so one is unknown to the other kind.
constexpr ParameterSpec k_seigaiha[] = {
    {"columns", "Columns", 1.0, 8.0, 5.0, "integer", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"rings", "Concentric rings", 1.0, 5.0, 3.0, "integer", "Pattern"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"rows", "Rows", 1.0, 8.0, 4.0, "integer", "Pattern"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"size", "Wave radius", 0.02, 0.3, 0.12, "ratio", "Pattern"},
    {"spacing", "Spacing", 0.02, 0.4, 0.14, "ratio", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};
// "ring" is the one toggle that defaults to on, so a girih component without parameters gets its
// outer petals.
constexpr ParameterSpec k_girih[] = {
    {"inner", "Star core", 0.05, 0.35, 0.15, "ratio", "Pattern"},
    {"mirror", "Mirror", 0.0, 1.0, 0.0, "toggle", "Layout"},
    {"outer", "Rosette envelope", 0.1, 0.48, 0.38, "ratio", "Pattern"},
    {"ring", "Outer petals", 0.0, 1.0, 1.0, "toggle", "Pattern"},
    {"rotation", "Rotation", -180.0, 180.0, 0.0, "°", "Layout"},
    {"scale", "Size", 0.1, 2.0, 1.0, "×", "Size"},
    {"strap", "Strap width", 0.005, 0.06, 0.02, "ratio", "Pattern"},
    {"symmetry", "Symmetry points", 6.0, 16.0, 8.0, "integer", "Pattern"},
    {"x", "Horizontal position", 0.0, 1.0, 0.5, "ratio", "Layout"},
    {"y", "Vertical position", 0.0, 1.0, 0.5, "ratio", "Layout"},
};

// Each entry only views its table, and the array's size is deduced from the list, so a new kind
// needs its table above and one entry here. The position in this list is the order callers see
// through component_schema().
constexpr std::array kSchema = {
    KindSchema{"radial", k_radial},     KindSchema{"border", k_border},   KindSchema{"repeat", k_repeat},
    KindSchema{"accent", k_accent},     KindSchema{"star", k_star},       KindSchema{"tracery", k_tracery},
    KindSchema{"spiral", k_spiral},     KindSchema{"kumiko", k_kumiko},   KindSchema{"celticknot", k_celticknot},
    KindSchema{"palmette", k_palmette}, KindSchema{"meander", k_meander}, KindSchema{"seigaiha", k_seigaiha},
    KindSchema{"girih", k_girih}};

}  // namespace

std::span<const KindSchema> component_schema() { return kSchema; }

// Returns a pointer into the constant array, which the caller must not free.
const KindSchema* find_kind(std::string_view kind) {
  for (const KindSchema& k : kSchema)
    if (k.kind == kind) return &k;
  return nullptr;
}

Result<ResolvedParameters> resolve_component_parameters(const Component& component) {
  const KindSchema* kind = find_kind(component.kind);
  if (kind == nullptr) return fail("Unsupported pattern family.");
  // Unknown keys are refused before any value is looked at, so a component with both a misspelt
  // key and an out-of-range value reports the unknown key.
  for (const auto& given : component.parameters) {
    bool known = false;
    for (const ParameterSpec& p : kind->parameters) known = known || p.key == given.first;
    if (!known) return fail("Unknown pattern parameter.");
  }
  ResolvedParameters resolved;
  // Walking the table rather than the given values fills in what is missing and gives the result
  // every key of the kind.
  for (const ParameterSpec& p : kind->parameters) {
    const auto given = component.parameters.find(std::string(p.key));
    const double v = given != component.parameters.end() ? given->second : p.fallback;
    const bool whole_unit = p.unit == "integer" || p.unit == "toggle";
    // The finite test is needed for NaN, which compares false against both limits. Whole-number
    // units are refused, not rounded: 4.5 lobes lies within 3 to 12, but trunc gives 4. The
    // generators depend on this when they cast counts to unsigned.
    if (!std::isfinite(v) || v < p.minimum || v > p.maximum || (whole_unit && v != std::trunc(v)))
      return fail("Invalid " + text::excerpt(component.label) + ": " + std::string(p.key) + ".");
    resolved.emplace(std::string(p.key), v);
  }
  return resolved;
}

// The map's transparent comparator lets the view be looked up without building a string.
double sketch_parameter(const ResolvedParameters& parameters, std::string_view key) {
  const auto it = parameters.find(key);
  // Guards the dereference below, since find() returns end() for a missing key.
  CARVOLANE_INVARIANT(it != parameters.end());
  return it->second;
}

}  // namespace carvolane::sketch
