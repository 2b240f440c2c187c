#pragma once

// The application's relief records: the design half (pattern, size, depth,
// texture values, optional height-map image), the machining half (strategy,
// cross finish, resolution, optional finishing tool) and the flat definition
// joining both that every relief engine request carries. Every record that
// exists has passed the strict readers; edits go through the JSON form and are
// read back, so an edited record obeys the same checks as a loaded one.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "types/settings.hpp"

namespace carvolane::app {

namespace json {
class Json;
class Value;
}  // namespace json

enum class ReliefPattern {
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
  guilloche
};
std::string_view reliefPatternName(ReliefPattern pattern);
std::optional<ReliefPattern> reliefPatternFromName(std::string_view name);

enum class ReliefStrategy { pattern, parallel };
std::string_view reliefStrategyName(ReliefStrategy strategy);

// Text held once and shared by every copy: a height map's base64 runs to
// 32 MiB, and each edit, undo snapshot and draft holds the same image.
class SharedText {
 public:
  SharedText();
  explicit SharedText(std::string text);
  const std::string& str() const;
  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  // Computed once per held text.
  std::size_t hash() const;
  // The same holder, or equal text.
  bool operator==(const SharedText& other) const;
  bool sharesWith(const SharedText& other) const { return holder_ == other.holder_; }

 private:
  struct Holder;
  std::shared_ptr<const Holder> holder_;
};

// An imported PNG kept whole as base64, with its pixel size and orientation.
struct HeightmapSource {
  std::optional<double> backgroundThreshold;
  SharedText png;
  std::string name;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  std::int64_t rotation = 0;
  bool invert = false;
  bool flipX = false;
  bool flipY = false;
  bool lockAspect = true;

  static Result<HeightmapSource> fromJson(const json::Value& value);
  // The bytes of a PNG file, checked only as far as its header: the pixels
  // are the engine's to decode.
  static Result<HeightmapSource> fromPng(std::string_view bytes, const std::string& name);
  json::Json toJson() const;
  // columns / rows, or rows / columns after an odd number of quarter turns.
  double aspect() const;
  bool operator==(const HeightmapSource&) const = default;
};

// The largest seed the engine's texture hash takes.
inline constexpr std::int64_t kReliefSeedMax = 4294967295;

class ReliefDesign {
 public:
  static Result<ReliefDesign> fromJson(const json::Value& value);
  static Result<ReliefDesign> fromText(std::string_view text);
  json::Json toJson() const;
  // The JSON text; equality and the hash are defined on it.
  std::string text() const;
  std::size_t hash() const;

  // Copies made on the JSON form and read back through fromJson, so they
  // fail with the reader's messages. withField takes the eight numeric
  // fields ("Not a relief design field" otherwise); a seed is rounded half
  // away from zero.
  Result<ReliefDesign> withField(std::string_view key, double value) const;
  Result<ReliefDesign> withSize(double width, double height) const;
  // Replaced where it stands, appended when new.
  Result<ReliefDesign> withParameter(std::string_view key, double value) const;
  Result<ReliefDesign> withHeightmap(const HeightmapSource& source) const;
  // The JSON and its memoised text with the image's base64 left empty:
  // small, so edits and comparisons of records holding a design rebuild it
  // without copying the image, which they compare by its shared holder.
  json::Json imagelessJson() const;
  const std::string& imagelessText() const { return *skeleton_; }
  // A pattern parameter, or nothing when the design leaves it to the default.
  std::optional<double> parameter(std::string_view key) const;

  ReliefPattern pattern() const { return pattern_; }
  double width() const { return width_; }
  double height() const { return height_; }
  double depth() const { return depth_; }
  double scale() const { return scale_; }
  double distortion() const { return distortion_; }
  double direction() const { return direction_; }
  double border() const { return border_; }
  std::int64_t seed() const { return seed_; }
  const std::vector<std::pair<std::string, double>>& parameters() const { return parameters_; }
  const std::optional<HeightmapSource>& heightmap() const { return heightmap_; }

  // Same as comparing text(): the memoised text without the image, then the
  // shared image, compared by holder before content.
  bool operator==(const ReliefDesign& other) const;

 private:
  ReliefDesign() = default;
  json::Json toJson(bool withImage) const;
  // Reads an edited skeleton back and puts `image` in its place.
  static Result<ReliefDesign> reread(const json::Json& skeleton, const SharedText* image);
  void memoise();
  std::shared_ptr<const std::string> skeleton_;
  ReliefPattern pattern_ = ReliefPattern::scallop;
  double width_ = 0, height_ = 0, depth_ = 0, scale_ = 0, distortion_ = 0, direction_ = 0, border_ = 0;
  std::int64_t seed_ = 0;
  std::vector<std::pair<std::string, double>> parameters_;
  std::optional<HeightmapSource> heightmap_;
};

// The thirteen finite cutting values of a separate finishing tool.
class ReliefFinishing {
 public:
  static constexpr std::array<std::string_view, 13> kKeys = {
      "shank_diameter", "taper_angle",   "tip_radius", "diameter",   "flute_length", "feed_rate", "plunge_rate",
      "spindle_speed",  "spindle_delay", "stepover",   "pass_depth", "angle",        "allowance"};
  static bool isKey(std::string_view key);

  // Other keys are dropped; a missing, non-number or non-finite value fails
  // with "Finishing <key> must be finite".
  static Result<ReliefFinishing> fromJson(const json::Value& value);
  static Result<ReliefFinishing> fromTool(const Tool& tool, const GeneratorSettings& settings);
  json::Json toJson() const;

  // One value changed: a diameter drags an equal shank along, a feed rate
  // caps the plunge rate.
  Result<ReliefFinishing> withValue(std::string_view key, double value) const;
  // Several values written over a copy and read back.
  Result<ReliefFinishing> withValues(const std::vector<std::pair<std::string, double>>& values) const;
  // The value of one of the thirteen keys (0 for any other key).
  double value(std::string_view key) const;

  bool operator==(const ReliefFinishing&) const = default;

 private:
  ReliefFinishing() = default;
  std::array<double, 13> values_{};
};

struct ReliefMachining {
  ReliefStrategy strategy = ReliefStrategy::pattern;
  bool crossFinish = false;
  double resolution = 0.5;
  std::optional<ReliefFinishing> finishing;

  static Result<ReliefMachining> fromJson(const json::Value& value);
  json::Json toJson() const;
  std::string text() const;
  // No checks: callers test the values first. The finishing stays.
  ReliefMachining copyWith(std::optional<ReliefStrategy> strategy, std::optional<bool> crossFinish = std::nullopt,
                           std::optional<double> resolution = std::nullopt) const;
  ReliefMachining withFinishing(std::optional<ReliefFinishing> newFinishing) const;

  bool operator==(const ReliefMachining&) const = default;
};

// A design with its machining: the engine's relief input.
class ReliefDefinition {
 public:
  // Refuses a height map with any strategy but parallel ("Heightmaps require
  // parallel finishing").
  static Result<ReliefDefinition> create(ReliefDesign design, ReliefMachining machining);
  // The flat object: design keys go to the design reader, the rest to the
  // machining reader.
  static Result<ReliefDefinition> fromJson(const json::Value& value);
  static Result<ReliefDefinition> fromText(std::string_view text);
  json::Json toJson() const;
  std::string text() const;

  const ReliefDesign& definition() const { return design_; }
  const ReliefMachining& machining() const { return machining_; }

 private:
  ReliefDefinition(ReliefDesign design, ReliefMachining machining)
      : design_(std::move(design)), machining_(machining) {}
  ReliefDesign design_;
  ReliefMachining machining_;
};

// The relief machining inputs a user types, with their accepted ranges. The
// declaration order is the order of the settings card.
enum class ReliefMachiningParameter { stepover, roughingStepover, angle, finishAllowance, resolution };

struct ReliefMachiningParameterRange {
  double min;
  double max;
};
ReliefMachiningParameterRange reliefMachiningParameterRange(ReliefMachiningParameter parameter);
// Finite and inside the range; a roughing stepover other than 0 (automatic)
// must be at least 0.1.
bool reliefMachiningParameterAccepts(ReliefMachiningParameter parameter, double value);

}  // namespace carvolane::app
