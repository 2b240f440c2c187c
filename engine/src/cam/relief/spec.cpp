/*
 * Turns pattern numbers into their JSON names and back, and decides whether a relief record may be
 * carved. Validation takes the record through a table of numeric ranges, then the rules tying the
 * image to the pattern, then the pattern's own parameters, and stops at the first failure. It
 * looks only for the presence of a heightmap record; whether the decoded pixels agree with that
 * record is a separate test, which the preview runs after validation.
 */
#include "cam/relief/spec.hpp"

#include <algorithm>
#include <cmath>

#include "cam/relief/textures.hpp"
#include "common/number_text.hpp"
#include "types/relief.hpp"

namespace carvolane {

namespace {

// Position is the enum value: both lookups cast between index and ReliefPattern, so reordering
// this list alone would give patterns the wrong names.
constexpr std::array<std::string_view, kReliefPatternCount> kPatternNames = {
    "heightmap", "scallop", "seafoam", "drape",   "current", "flutes",     "waves", "rings",  "dunes",   "petals",
    "ribbons",   "ripples", "chladni", "dimples", "pebbles", "undulating", "rope",  "scales", "chevron", "guilloche",
};

enum class Test { inside, zero_floor, symmetric };

struct RangeRow {
  const char* label;
  double value;
  double min;
  double max;
  Test test;
};

// Applies a row's test to its value; each case checks finiteness first, so infinities and NaN
// fail. The symmetric test compares the magnitude with max alone and min serves only the message,
// so a symmetric range needs min equal to -max.
bool passes(const RangeRow& row) {
  switch (row.test) {
    case Test::inside: return std::isfinite(row.value) && row.value >= row.min && row.value <= row.max;
    case Test::zero_floor:
      // -0.0 >= 0 holds, so a negative zero counts as zero; NaN fails both.
      return std::isfinite(row.value) && row.value >= 0 && row.value <= row.max;
    case Test::symmetric: return std::isfinite(row.value) && std::fabs(row.value) <= row.max;
  }
  return false;
}

}  // namespace

const std::array<std::string_view, kReliefPatternCount>& relief_pattern_names() { return kPatternNames; }

std::string_view relief_pattern_name(ReliefPattern pattern) {
  const auto index = static_cast<std::size_t>(pattern);
  // A number outside the enum, forced in by a cast, stops here instead of indexing past the names.
  CARVOLANE_INVARIANT(index < kReliefPatternCount);
  return kPatternNames[index];
}

std::optional<ReliefPattern> relief_pattern_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kPatternNames.size(); ++i) {
    if (kPatternNames[i] == name) return static_cast<ReliefPattern>(i);
  }
  return std::nullopt;
}

bool heightmap_image_consistent(const Heightmap& heightmap) {
  const HeightmapImage* image = heightmap.image.get();
  if (image == nullptr || heightmap.rotation > 3) return false;
  if (image->columns < 2 || image->rows < 2) return false;
  if (image->columns != heightmap.columns || image->rows != heightmap.rows) return false;
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and pass the pixel
  // limit.
  const std::uint64_t pixels = std::uint64_t{image->columns} * image->rows;
  return pixels <= kMaxHeightmapPixels && image->heights.size() == pixels && image->background.size() == pixels;
}

Status validate_relief_definition(const ReliefSpec& spec) {
  if (spec.version != 1) return fail("Unsupported relief version or texture");

  // The border row's maximum needs the width and height, which the rows
  // before it have already accepted when it is reached.
  const RangeRow rows[] = {
      {"width", spec.width, kReliefPanelSizeRange.min, kReliefPanelSizeRange.max, Test::inside},
      {"height", spec.height, kReliefPanelSizeRange.min, kReliefPanelSizeRange.max, Test::inside},
      {"depth", spec.depth, kReliefDepthRange.min, kReliefDepthRange.max, Test::inside},
      {"feature size", spec.scale, kReliefFeatureSizeRange.min, kReliefFeatureSizeRange.max, Test::inside},
      {"distortion", spec.distortion, 0, 1, Test::zero_floor},
      {"direction", spec.direction, kReliefAngleRange.min, kReliefAngleRange.max, Test::symmetric},
      {"border", spec.border, 0, 0.5 * std::min(spec.width, spec.height), Test::zero_floor},
      {"stepover", spec.job_stepover, kReliefStepoverRange.min, kReliefStepoverRange.max, Test::inside},
      {"pass angle", spec.job_pass_angle, kReliefAngleRange.min, kReliefAngleRange.max, Test::symmetric},
      {"allowance", spec.job_allowance, 0, spec.depth, Test::zero_floor},
      {"resolution", spec.resolution, kReliefResolutionRange.min, kReliefResolutionRange.max, Test::inside},
      {"roughing stepover", spec.job_roughing_stepover, kReliefRoughingStepoverRange.min,
       kReliefRoughingStepoverRange.max, Test::zero_floor},
  };
  // Table order decides which message a record with several bad values gets. For a panel of 100 by
  // 60 the border may reach 30, and the allowance may take up at most the whole depth.
  for (const RangeRow& row : rows) {
    if (!passes(row)) {
      return fail("Relief " + std::string(row.label) + " must be between " + text::shortest(row.min) + " and " +
                  text::shortest(row.max));
    }
  }

  const bool has_image = spec.heightmap.has_value();
  if (spec.pattern == ReliefPattern::heightmap) {
    if (!has_image) return fail("Missing heightmap image");
    if (spec.strategy == ReliefStrategy::pattern) return fail("Imported heightmaps require parallel finishing");
  } else if (has_image) {
    return fail("Heightmap image requires the heightmap source");
  }
  return validate_relief_parameters(spec);
}

}  // namespace carvolane
