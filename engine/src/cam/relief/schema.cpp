/*
 * Describes the controls a user can set for each relief pattern and writes the starting definition
 * of a new relief. Two sources are joined: pattern_entries gives the keys a pattern uses and their
 * order, while ranges and defaults come from kRegistry for parameters and from definition_control
 * for the fields common to reliefs. relief_pattern_controls merges them for one pattern and
 * relief_texture_schemas repeats that for the whole set. The tables are constant, so calls share
 * no changing state and may come in any order.
 */
#include "cam/relief/schema.hpp"

#include <array>
#include <span>
#include <string>

#include "common/excerpt.hpp"
#include "common/number_text.hpp"
#include "json/reader.hpp"

namespace carvolane {

namespace {

using P = ReliefPattern;

constexpr std::string_view kDegrees = "\xC2\xB0";  // °

// Columns are key, default, minimum, maximum, step, whole numbers only, and unit. A parameter used
// by several patterns has one row, so changing twist affects both rope and chevron; only its label
// differs per pattern. The array size is written out and must grow with the rows: a size larger
// than the list would leave rows with an empty key.
constexpr std::array<ReliefParameterEntry, 12> kRegistry = {{
    {"drops", 3, 2, 5, 1, true, std::nullopt},
    {"decay", 0.12, 0, 1, 0.02, false, std::nullopt},
    {"mode_n", 3, 1, 12, 0.1, false, std::nullopt},
    {"mode_m", 2, 1, 12, 0.1, false, std::nullopt},
    {"wave_amplitude", 0.3, 0, 0.75, 0.05, false, std::nullopt},
    {"profile", 0, 0, 1, 1, true, std::nullopt},
    {"twist", 0.5, 0, 1, 0.05, false, std::nullopt},
    {"tilt", 0.45, 0, 1, 0.05, false, std::nullopt},
    {"row_offset", 0.5, 0, 1, 0.05, false, std::nullopt},
    {"aspect", 2, 1, 4, 0.1, false, std::nullopt},
    {"chevron_angle", 35, 0, 60, 1, false, kDegrees},
    {"lobes", 8, 3, 16, 1, true, std::nullopt},
}};

// One entry of a pattern's list after the common start: a definition key, or
// a parameter key with the label it carries in that pattern.
struct Entry {
  std::string_view key;
  std::string_view parameter_label;  // empty for a definition control
};

// List order is the order in which the controls are returned. A parameter key here needs a row in
// kRegistry, and a key without a label needs a branch in definition_control; otherwise building
// the pattern's controls throws. The arrays are static because the returned span only points at
// them.
std::span<const Entry> pattern_entries(P pattern) {
  static constexpr Entry kJitterFamily[] = {{"distortion", {}}, {"direction", {}}, {"seed", {}}, {"border", {}}};
  static constexpr Entry kHeightmap[] = {{"border", {}}};
  static constexpr Entry kFlutes[] = {{"direction", {}}, {"border", {}}};
  static constexpr Entry kRings[] = {{"border", {}}};
  static constexpr Entry kRipples[] = {
      {"drops", "Drop Count"}, {"decay", "Decay Rate"}, {"seed", {}}, {"border", {}}, {"direction", {}}};
  static constexpr Entry kChladni[] = {
      {"mode_n", "Harmonic N"}, {"mode_m", "Harmonic M"}, {"direction", {}}, {"border", {}}};
  static constexpr Entry kUndulating[] = {{"direction", {}},
                                          {"wave_amplitude", "Wave Amplitude / Pitch"},
                                          {"seed", {}},
                                          {"border", {}},
                                          {"profile", "Flute Profile"}};
  static constexpr Entry kRope[] = {{"direction", {}}, {"twist", "Twist Pitch"}, {"seed", {}}, {"border", {}}};
  static constexpr Entry kScales[] = {
      {"tilt", "Scale Tilt"}, {"row_offset", "Row Offset"}, {"direction", {}}, {"border", {}}};
  static constexpr Entry kChevron[] = {{"aspect", "Tile Aspect Ratio"},
                                       {"twist", "Tile Twist"},
                                       {"chevron_angle", "Chevron Angle"},
                                       {"direction", {}},
                                       {"border", {}}};
  static constexpr Entry kGuilloche[] = {
      {"lobes", "Lobe Count"}, {"wave_amplitude", "Interlace Amount"}, {"seed", {}}, {"border", {}}, {"direction", {}}};
  auto list = [](const auto& entries) { return std::span<const Entry>(entries); };
  switch (pattern) {
    case P::heightmap: return list(kHeightmap);
    case P::flutes: return list(kFlutes);
    case P::rings: return list(kRings);
    case P::ripples: return list(kRipples);
    case P::chladni: return list(kChladni);
    case P::undulating: return list(kUndulating);
    case P::rope: return list(kRope);
    case P::scales: return list(kScales);
    case P::chevron: return list(kChevron);
    case P::guilloche: return list(kGuilloche);
    // Patterns without a case of their own, such as dimples and pebbles, share this list. A new
    // pattern lands here without any error, so give it a case if it has parameters.
    default: return list(kJitterFamily);
  }
}

std::string_view scale_label(P pattern) {
  switch (pattern) {
    case P::ripples: return "Wavelength";
    case P::dimples:
    case P::pebbles: return "Cell Size";
    case P::undulating: return "Flute Pitch";
    case P::rope: return "Rope Width";
    case P::scales: return "Scale Spacing";
    case P::chevron: return "Tile Width";
    case P::guilloche: return "Ring Spacing";
    default: return "Feature Size";
  }
}

// Starts from a step of 1 in millimetres, and each branch overrides what differs; controls without
// a unit must reset it, as distortion and seed do. The pattern matters only for some labels and
// defaults: width is the same for all, while depth asks relief_default_depth.
ReliefControl definition_control(std::string_view key, P pattern) {
  ReliefControl c;
  c.key = std::string(key);
  c.target = ReliefControlTarget::definition;
  c.step = 1;
  c.unit = "mm";
  if (key == "width" || key == "height") {
    c.label = key == "width" ? "Width" : "Height";
    c.min = kReliefPanelSizeRange.min, c.max = kReliefPanelSizeRange.max, c.defaultValue = 150;
  } else if (key == "depth") {
    c.label = "Relief Depth";
    c.min = kReliefDepthRange.min, c.max = kReliefDepthRange.max, c.defaultValue = relief_default_depth(pattern);
  } else if (key == "scale") {
    c.label = std::string(scale_label(pattern));
    c.min = kReliefFeatureSizeRange.min, c.max = kReliefFeatureSizeRange.max,
    c.defaultValue = relief_default_scale(pattern);
  } else if (key == "distortion") {
    c.label = pattern == P::dimples || pattern == P::pebbles ? "Cell Jitter" : "Irregularity / Flow";
    c.min = 0, c.max = 1, c.step = 0.05, c.defaultValue = 0.65, c.unit.reset();
  } else if (key == "direction") {
    c.label = "Texture Direction";
    c.min = kReliefAngleRange.min, c.max = kReliefAngleRange.max, c.defaultValue = 0, c.unit = std::string(kDegrees);
  } else if (key == "seed") {
    c.label = "Random Seed";
    c.min = 0, c.max = 1000000, c.defaultValue = 1, c.integer = true, c.unit.reset();
  } else if (key == "border") {
    c.label = "Edge Fade";
    // A heightmap starts without a fade, so its edges keep the imported heights until the user
    // asks for one.
    c.min = 0, c.max = 1000, c.defaultValue = pattern == P::heightmap ? 0 : 8;
  } else {
    // Reached only through a mistake in the tables above, not through user input, hence an
    // exception instead of a failed Result.
    throw InvariantError("unknown relief definition control " + std::string(key));
  }
  return c;
}

// Range, step and default come from the shared row and the label from the pattern, so twist reads
// "Twist Pitch" for rope and "Tile Twist" for chevron with the same 0 to 1 range.
ReliefControl parameter_control(std::string_view key, std::string_view label) {
  const ReliefParameterEntry* entry = relief_control_registry(key);
  if (entry == nullptr) throw InvariantError("unregistered relief parameter " + std::string(key));
  ReliefControl c;
  c.key = std::string(key);
  c.label = std::string(label);
  c.target = ReliefControlTarget::parameter;
  c.min = entry->min;
  c.max = entry->max;
  c.step = entry->step;
  c.defaultValue = entry->default_value;
  c.integer = entry->integer;
  if (entry->unit) c.unit = std::string(*entry->unit);
  // The choice values must match the row's whole-number range of 0 to 1.
  if (key == "profile") c.choices = {{0, "Concave"}, {1, "Convex"}};
  return c;
}

}  // namespace

// The pointer refers to the static table, so it stays valid and the caller must not free it. An
// unknown key gives null, which callers have to test.
const ReliefParameterEntry* relief_control_registry(std::string_view key) {
  for (const ReliefParameterEntry& entry : kRegistry) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// For keys known to be registered: an unknown one throws here, where relief_control_registry would
// return null.
double relief_parameter_default(std::string_view key) {
  const ReliefParameterEntry* entry = relief_control_registry(key);
  if (entry == nullptr) throw InvariantError("unregistered relief parameter " + std::string(key));
  return entry->default_value;
}

double relief_default_depth(ReliefPattern pattern) {
  switch (pattern) {
    case P::heightmap:
    case P::scallop:
    case P::seafoam:
    case P::drape:
    case P::current: return 3;
    case P::guilloche: return 1;
    default: return 2;
  }
}

double relief_default_scale(ReliefPattern pattern) {
  switch (pattern) {
    case P::petals:
    case P::ribbons:
    case P::pebbles:
    case P::rope:
    case P::scales: return 45;
    default: return 30;
  }
}

// The common controls come first, then the pattern's own list. Ripples gets 4 + 5 = 9 controls;
// heightmap has no feature size and gets 3 + 1 = 4.
std::vector<ReliefControl> relief_pattern_controls(ReliefPattern pattern) {
  std::vector<ReliefControl> controls;
  controls.push_back(definition_control("width", pattern));
  controls.push_back(definition_control("height", pattern));
  controls.push_back(definition_control("depth", pattern));
  if (pattern != P::heightmap) controls.push_back(definition_control("scale", pattern));
  for (const Entry& entry : pattern_entries(pattern)) {
    controls.push_back(entry.parameter_label.empty() ? definition_control(entry.key, pattern)
                                                     : parameter_control(entry.key, entry.parameter_label));
  }
  return controls;
}

std::vector<ReliefTextureSchema> relief_texture_schemas() {
  std::vector<ReliefTextureSchema> schemas;
  schemas.reserve(kReliefPatternCount);
  auto add = [&](ReliefPattern pattern) {
    schemas.push_back({std::string(relief_pattern_name(pattern)), relief_pattern_controls(pattern)});
  };
  // Skips enum value 0 and adds heightmap after the loop, which puts it last. Each pattern is
  // listed once only while heightmap holds value 0 and the other values run on without gaps up to
  // kReliefPatternCount.
  for (std::size_t i = 1; i < kReliefPatternCount; ++i) add(static_cast<ReliefPattern>(i));
  add(P::heightmap);
  return schemas;
}

Result<std::string> relief_default_definition(std::string_view pattern_name) {
  const std::optional<ReliefPattern> pattern = relief_pattern_from_name(pattern_name);
  if (!pattern) {
    return fail("unknown variant `" + text::excerpt(pattern_name) + "`, expected " +
                json::one_of(relief_pattern_names()));
  }
  if (*pattern == P::heightmap) return fail("Heightmap reliefs are created by importing an image");
  const auto real = [](double value) { return text::shortest_real(value); };
  // The JSON is joined by hand, so a pattern name must not contain characters that need escaping.
  // Size, distortion, direction, seed and border repeat the defaults in definition_control and
  // have to be changed together with them. The parameters object stays empty even for patterns
  // that have parameter controls.
  std::string out = "{\"version\":1,\"pattern\":\"";
  out += relief_pattern_name(*pattern);
  out += "\",\"width\":" + real(150) + ",\"height\":" + real(150);
  out += ",\"depth\":" + real(relief_default_depth(*pattern));
  out += ",\"scale\":" + real(relief_default_scale(*pattern));
  out += ",\"distortion\":" + real(0.65) + ",\"direction\":" + real(0);
  out += ",\"seed\":1,\"border\":" + real(8) + ",\"resolution\":" + real(0.5);
  out += ",\"strategy\":\"parallel\",\"cross_finish\":false,\"parameters\":{}}";
  return out;
}

}  // namespace carvolane
