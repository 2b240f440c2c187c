#pragma once

// The relief record the engine reads from a definition's JSON text, and the
// checks that decide whether a record may be carved at all.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace carvolane {

// Index order is part of the format: kernels, control lists and messages
// refer to patterns by these numbers.
enum class ReliefPattern : std::uint8_t {
  heightmap,
  scallop,
  seafoam,
  drape,
  current,
  flutes,
  waves,
  rings,
  dunes,
  petals,
  ribbons,
  ripples,
  chladni,
  dimples,
  pebbles,
  undulating,
  rope,
  scales,
  chevron,
  guilloche,
};
inline constexpr std::size_t kReliefPatternCount = 20;

// The JSON names of the patterns, in index order.
const std::array<std::string_view, kReliefPatternCount>& relief_pattern_names();
std::string_view relief_pattern_name(ReliefPattern pattern);
// Exact, case-sensitive match of a JSON name.
std::optional<ReliefPattern> relief_pattern_from_name(std::string_view name);

enum class ReliefStrategy : std::uint8_t { pattern, parallel };

// A decoded height-map image: one relative depth per pixel (0 the stock top,
// 1 the full depth), row-major from the image's top row, and 1 for every
// pixel removed as background.
struct HeightmapImage {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::vector<double> heights;
  std::vector<std::uint8_t> background;
};

struct Heightmap {
  std::string png;  // Base64; emptied once decoded, the image is all that is used
  std::string name;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  bool invert = false;
  std::uint8_t rotation = 0;  // quarter turns clockwise
  bool flip_x = false;
  bool flip_y = false;
  bool lock_aspect = false;
  std::optional<double> background_threshold;
  // Shared, so copies of a record (the job checks make several) never copy
  // millions of heights. Null until decoded.
  std::shared_ptr<const HeightmapImage> image;
};

struct FinishingSpec {
  double diameter = 0;
  std::optional<double> shank_diameter;
  double taper_angle = 0;
  double tip_radius = 0;
  double flute_length = 0;
  double feed_rate = 0;
  double plunge_rate = 0;
  double spindle_speed = 0;
  double spindle_delay = 0;
  double stepover = 0;
  double pass_depth = 0;
  double angle = 0;
  double allowance = 0;
};

// Ordered by key bytes; transparent, so the kernels look keys up without
// building a string per point.
using ReliefParameters = std::map<std::string, double, std::less<>>;

struct ReliefSpec {
  std::uint32_t version = 0;
  ReliefPattern pattern = ReliefPattern::scallop;
  double width = 0;
  double height = 0;
  double depth = 0;
  double scale = 0;
  double distortion = 0;
  double direction = 0;
  std::uint32_t seed = 0;
  double border = 0;
  double resolution = 0;
  ReliefStrategy strategy = ReliefStrategy::parallel;
  bool cross_finish = false;
  ReliefParameters parameters;
  std::optional<Heightmap> heightmap;
  std::optional<FinishingSpec> finishing;

  // Machining values the JSON never carries; the job checks replace them with
  // one operation's settings before planning.
  double job_stepover = 1.0;
  double job_pass_angle = 0.0;
  double job_allowance = 0.0;
  double job_roughing_stepover = 0.0;
};

// Reads the definition JSON strictly: every key known, required keys present,
// each value of its JSON kind. The failure is the reader's message with its
// position. Ranges are left to the checks below.
Result<ReliefSpec> read_relief_spec_json(std::string_view text);

// The fixed range checks, then the pattern-to-image rules, then the pattern
// parameters; the first failure's sentence.
Status validate_relief_definition(const ReliefSpec& spec);

inline constexpr std::uint64_t kMaxHeightmapPixels = 16'777'216;

// The decoded image agrees with its record: rotation, size and value count.
bool heightmap_image_consistent(const Heightmap& heightmap);
inline constexpr const char* kInvalidHeightmapImage = "Invalid heightmap dimensions, rotation, or image data";

}  // namespace carvolane
