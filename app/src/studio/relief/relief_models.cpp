/*
 * Converts relief records to and from JSON and checks them on the way in. A definition is one flat
 * JSON object: ReliefDefinition::fromJson splits its members into a design part and a machining
 * part, lets each record decode its own half, and joins them in create, which checks the rule that
 * spans both. Decoders stop at the first problem and return it as a failure, so a caller never
 * sees a half-filled record. The edit methods return changed copies, and those of ReliefFinishing
 * pass through its decoder again, so an edit meets the same checks as stored data.
 */
#include "studio/relief/relief_models.hpp"

#include <algorithm>
#include <cmath>

#include "utils/json.hpp"

namespace carvolane::app {

namespace {

// A name's position is the numeric value of its ReliefPattern enumerator, since both lookups below
// cast between index and enum. Reordering this list without the enum would silently rename
// patterns in stored designs.
constexpr std::array<std::string_view, 20> kPatternNames = {
    "heightmap", "scallop", "seafoam", "drape",   "current",    "flutes", "waves",
    "rings",     "dunes",   "petals",  "ribbons", "ripples",    "chladni", "dimples",
    "pebbles",   "undulating", "rope", "scales",  "chevron",    "guilloche"};

// This list has two uses: ReliefDesign refuses any member not in it, and ReliefDefinition sends
// exactly these members to the design half. A new design field must be added here, or it ends up
// in the machining half and is refused there.
constexpr std::array<std::string_view, 12> kDesignKeys = {
    "version", "pattern", "width", "height", "depth", "scale", "distortion", "direction",
    "seed", "border", "parameters", "heightmap"};

// Must share no name with kDesignKeys, because both halves are written into one flat object.
constexpr std::array<std::string_view, 4> kMachiningKeys = {"strategy", "cross_finish", "resolution",
                                                             "finishing"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A finite number member, or nothing for a missing, non-number or
// non-finite one.
std::optional<double> finiteMember(const json::Object& object, std::string_view key) {
  auto member = object.find(key);
  if (!member || !member->isNumber()) return std::nullopt;
  auto value = member->asReal();
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return *value;
}

// Seeds are stored as 64-bit integers; a whole number beyond that range
// cannot be held and is refused like a fractional one.
constexpr double kSeedLimit = 9.0e18;

}  // namespace

// The pattern indexes the table directly, so it must be a real enumerator.
std::string_view reliefPatternName(ReliefPattern pattern) { return kPatternNames[static_cast<std::size_t>(pattern)]; }

// The match is exact and case-sensitive; an unknown name gives nothing, and ReliefDesign::fromJson
// turns that into a failure.
std::optional<ReliefPattern> reliefPatternFromName(std::string_view name) {
  for (std::size_t i = 0; i < kPatternNames.size(); ++i) {
    if (kPatternNames[i] == name) return static_cast<ReliefPattern>(i);
  }
  return std::nullopt;
}

std::string_view reliefStrategyName(ReliefStrategy strategy) {
  return strategy == ReliefStrategy::parallel ? "parallel" : "pattern";
}

// ---- HeightmapSource ----

Result<HeightmapSource> HeightmapSource::fromJson(const json::Value& value) {
  // Each member is read into its own result first and checked for range afterwards, so a missing
  // or mistyped member reports its own failure before any range message. Only background_threshold
  // may be absent.
  auto object = value.asObject();
  if (!object) return object.failure();
  HeightmapSource out;
  auto threshold = object->optionalReal("background_threshold");
  if (!threshold) return threshold.failure();
  auto png = object->string("png");
  if (!png) return png.failure();
  auto name = object->string("name");
  if (!name) return name.failure();
  auto columns = object->integer("columns");
  if (!columns) return columns.failure();
  auto rows = object->integer("rows");
  if (!rows) return rows.failure();
  auto rotation = object->integer("rotation");
  if (!rotation) return rotation.failure();
  auto invert = object->boolean("invert");
  if (!invert) return invert.failure();
  auto flipX = object->boolean("flip_x");
  if (!flipX) return flipX.failure();
  auto flipY = object->boolean("flip_y");
  if (!flipY) return flipY.failure();
  auto lockAspect = object->boolean("lock_aspect");
  if (!lockAspect) return lockAspect.failure();
  // The outer test asks whether a threshold was given at all. Both ends count as valid, so 0 and
  // 0.5 pass and 0.51 is refused; an absent threshold skips the check and stays absent.
  if (*threshold && !(std::isfinite(**threshold) && **threshold >= 0 && **threshold <= 0.5)) {
    return fail("Background threshold must be between 0 and 0.5");
  }
  // The limit applies to columns times rows: 4096 by 4096 is exactly 16777216 and passes, while
  // 4097 by 4096 is refused. With each side capped at the same figure, the largest product is 2 to
  // the 48th, well inside 64 bits.
  constexpr std::int64_t kMaxPixels = 16777216;
  // Each side is bounded before the product so the product cannot overflow.
  if (png->size() > 33554432 || *columns < 2 || *rows < 2 || *columns > kMaxPixels || *rows > kMaxPixels ||
      *columns * *rows > kMaxPixels || *rotation < 0 || *rotation > 3) {
    return fail("Invalid heightmap dimensions or rotation");
  }
  out.backgroundThreshold = *threshold;
  out.png = std::move(png).value();
  out.name = std::move(name).value();
  out.columns = *columns;
  out.rows = *rows;
  out.rotation = *rotation;
  out.invert = *invert;
  out.flipX = *flipX;
  out.flipY = *flipY;
  out.lockAspect = *lockAspect;
  return out;
}

json::Json HeightmapSource::toJson() const {
  json::Json out = json::Json::object();
  // Written only when set, so that an absent threshold reads back as absent and not as zero.
  if (backgroundThreshold) out.set("background_threshold", *backgroundThreshold);
  out.set("png", png).set("name", name).set("columns", columns).set("rows", rows).set("invert", invert);
  out.set("rotation", rotation).set("flip_x", flipX).set("flip_y", flipY).set("lock_aspect", lockAspect);
  return out;
}

// ---- ReliefDesign ----

Result<ReliefDesign> ReliefDesign::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  // Unknown members are refused, not ignored, so a misspelt field cannot quietly vanish on the
  // next save.
  for (const auto& [key, member] : object->members()) {
    if (!contains(kDesignKeys, key)) return fail("Unknown relief design field: " + key);
  }
  ReliefDesign out;
  {
    const auto version = finiteMember(*object, "version");
    auto patternMember = object->find("pattern");
    std::optional<ReliefPattern> pattern;
    if (patternMember && patternMember->kind() == json::Kind::string) {
      pattern = reliefPatternFromName(*patternMember->asString());
    }
    // A missing version, any version but 1, and a missing, non-text or unknown pattern all end in
    // this one message.
    if (!version || *version != 1 || !pattern) return fail("Unsupported relief texture or version");
    out.pattern_ = *pattern;
  }
  // Pairs each required number with the field it fills. Seed has no target because its field is an
  // integer: it goes into the local double below and is converted after its own check.
  const std::array<std::pair<std::string_view, double*>, 8> numbers = {{
      {"width", &out.width_}, {"height", &out.height_}, {"depth", &out.depth_}, {"scale", &out.scale_},
      {"distortion", &out.distortion_}, {"direction", &out.direction_}, {"seed", nullptr},
      {"border", &out.border_}}};
  double seed = 0;
  for (const auto& [key, target] : numbers) {
    const auto number = finiteMember(*object, key);
    if (!number) return fail("Relief " + std::string(key) + " must be a finite number");
    (target ? *target : seed) = *number;
  }
  // A seed of 42.0 passes and 42.5 is refused. The limit of 9.0e18 lies below the 64-bit maximum
  // of about 9.22e18, which keeps the cast on the next line defined.
  if (seed != std::trunc(seed) || std::fabs(seed) > kSeedLimit) return fail("Relief seed must be an integer");
  out.seed_ = static_cast<std::int64_t>(seed);
  {
    auto parameters = object->find("parameters");
    // A missing member is turned into a failed result so that it shares the error path of a member
    // that is not an object. An empty object is accepted and gives no parameters.
    auto parametersObject = parameters ? parameters->asObject() : Result<json::Object>(fail(""));
    if (!parametersObject) return fail("Invalid relief pattern parameters");
    for (const auto& [key, member] : parametersObject->members()) {
      auto number = member.isNumber() ? member.asReal() : Result<double>(fail(""));
      if (!number || !std::isfinite(*number)) return fail("Invalid relief pattern parameters");
      // Parameter names are not checked against the pattern; they are kept as found, in the order
      // the members are visited.
      out.parameters_.emplace_back(key, *number);
    }
  }
  auto heightmap = object->find("heightmap");
  // An explicit null counts as no image, the same as a missing member.
  const bool hasImage = heightmap && !heightmap->isNull();
  // The comparison refuses both mismatches at once: a heightmap pattern without an image, and an
  // image on any other pattern.
  if (hasImage != (out.pattern_ == ReliefPattern::heightmap)) {
    return fail("Heightmap reliefs, and only they, require an image");
  }
  if (hasImage) {
    if (heightmap->kind() != json::Kind::object) return fail("Invalid heightmap image");
    auto source = HeightmapSource::fromJson(*heightmap);
    if (!source) return source.failure();
    out.heightmap_ = std::move(source).value();
  }
  return out;
}

json::Json ReliefDesign::toJson() const {
  json::Json out = json::Json::object();
  out.set("version", 1).set("pattern", reliefPatternName(pattern_)).set("width", width_).set("height", height_);
  out.set("depth", depth_).set("scale", scale_).set("distortion", distortion_).set("direction", direction_);
  out.set("seed", seed_).set("border", border_);
  json::Json parameters = json::Json::object();
  for (const auto& [key, number] : parameters_) parameters.set(key, number);
  out.set("parameters", std::move(parameters));
  // Left out when there is no image, which fromJson accepts for every pattern but heightmap.
  if (heightmap_) out.set("heightmap", heightmap_->toJson());
  return out;
}

std::string ReliefDesign::text() const { return toJson().dump(); }

// ---- ReliefFinishing ----

bool ReliefFinishing::isKey(std::string_view key) { return contains(kKeys, key); }

// Reads exactly the keys in kKeys, and all of them must be present and finite. Unlike the design
// and machining decoders, it ignores other members.
Result<ReliefFinishing> ReliefFinishing::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  ReliefFinishing out;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const auto number = finiteMember(*object, kKeys[i]);
    if (!number) return fail("Finishing " + std::string(kKeys[i]) + " must be finite");
    out.values_[i] = *number;
  }
  return out;
}

// Gathers the finishing values from a library tool and the generator settings, then decodes the
// map like stored data. Every name in kKeys must be set here, or the decoder fails on the missing
// one.
Result<ReliefFinishing> ReliefFinishing::fromTool(const Tool& tool, const GeneratorSettings& settings) {
  const double diameter = tool.diameter;
  json::Json map = json::Json::object();
  // Missing tool measurements fall back on the diameter: a 6 mm tool with no shaft diameter and no
  // corner radius gets a 6 mm shank and a tip radius of 3, that of a full ball.
  map.set("shank_diameter", tool.shaftDiameter.value_or(diameter));
  // Only a tapered ball nose passes its angle on; for other tool types the angle is dropped and
  // the taper is 0.
  map.set("taper_angle", tool.toolType == ToolType::taperedBallNose ? tool.angle.value_or(0.0) : 0.0);
  map.set("tip_radius", tool.cornerRadius.value_or(diameter / 2));
  map.set("diameter", diameter);
  map.set("flute_length", tool.fluteLength.value_or(settings.engraveDepth));
  map.set("feed_rate", tool.feedRate).set("plunge_rate", tool.plungeRate);
  map.set("spindle_speed", tool.spindleSpeed).set("spindle_delay", tool.spindleDelay);
  map.set("stepover", tool.stepover).set("pass_depth", settings.maxDepthPerPass);
  map.set("angle", settings.pocketRasterAngle);
  // With the finish pass switched off, a floor allowance left in the settings is not carried over.
  map.set("allowance", settings.finishPass ? settings.finishFloorAllowance : 0.0);
  return fromJson(map.view());
}

json::Json ReliefFinishing::toJson() const {
  json::Json out = json::Json::object();
  for (std::size_t i = 0; i < kKeys.size(); ++i) out.set(kKeys[i], values_[i]);
  return out;
}

double ReliefFinishing::value(std::string_view key) const {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return values_[i];
  }
  // An unknown key also gives 0, so the result alone does not tell it from a stored zero; isKey
  // does.
  return 0;
}

// Changes one value and, for two keys, a second value tied to it. A key outside kKeys leaves the
// values as they were, since the decoder does not read it, and a non-finite number makes the
// result a failure.
Result<ReliefFinishing> ReliefFinishing::withValue(std::string_view key, double newValue) const {
  json::Json map = toJson();
  // A shank as wide as the cutter follows it: going from 6 to 8 with a shank of 6 gives a shank of
  // 8, while a 3 mm cutter on a 6 mm shank keeps the 6. value reads this record, not the map, so
  // the comparison uses the old numbers.
  if (key == "diameter" && value("shank_diameter") == value("diameter")) map.set("shank_diameter", newValue);
  map.set(key, newValue);
  // Plunging may not stay faster than the new feed: with a plunge rate of 400, lowering the feed
  // to 300 brings the plunge down to 300, while a feed of 500 leaves it at 400.
  if (key == "feed_rate" && value("plunge_rate") > newValue) map.set("plunge_rate", newValue);
  return fromJson(map.view());
}

// Sets the given numbers as they are, without the shank and plunge adjustments of withValue. The
// check runs once over the finished map, so either the whole set is taken or the result is a
// failure.
Result<ReliefFinishing> ReliefFinishing::withValues(const std::vector<std::pair<std::string, double>>& values) const {
  json::Json map = toJson();
  for (const auto& [key, number] : values) map.set(key, number);
  return fromJson(map.view());
}

// ---- ReliefMachining ----

Result<ReliefMachining> ReliefMachining::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  for (const auto& [key, member] : object->members()) {
    if (!contains(kMachiningKeys, key)) return fail("Unknown relief machining field: " + key);
  }
  ReliefMachining out;
  auto strategy = object->find("strategy");
  // A missing or non-text strategy becomes a failed result, so it gets the same message as an
  // unknown name.
  auto strategyText = strategy && strategy->kind() == json::Kind::string ? strategy->asString()
                                                                          : Result<std::string>(fail(""));
  if (!strategyText || (*strategyText != "pattern" && *strategyText != "parallel")) {
    return fail("Unsupported relief finishing strategy");
  }
  out.strategy = *strategyText == "parallel" ? ReliefStrategy::parallel : ReliefStrategy::pattern;
  auto crossFinish = object->find("cross_finish");
  if (!crossFinish || crossFinish->kind() != json::Kind::boolean) return fail("Relief cross_finish must be a boolean");
  out.crossFinish = *crossFinish->asBool();
  // Only finiteness is checked here; the permitted range is given by
  // reliefMachiningParameterRange.
  const auto resolution = finiteMember(*object, "resolution");
  if (!resolution) return fail("Relief resolution must be a finite number");
  out.resolution = *resolution;
  auto finishing = object->find("finishing");
  // The tool is optional: missing and null both leave finishing empty, while any other kind that
  // is not an object is refused.
  if (finishing && !finishing->isNull()) {
    if (finishing->kind() != json::Kind::object) return fail("Invalid relief finishing tool");
    auto decoded = ReliefFinishing::fromJson(*finishing);
    if (!decoded) return decoded.failure();
    out.finishing = std::move(decoded).value();
  }
  return out;
}

json::Json ReliefMachining::toJson() const {
  json::Json out = json::Json::object();
  out.set("strategy", reliefStrategyName(strategy)).set("cross_finish", crossFinish).set("resolution", resolution);
  if (finishing) out.set("finishing", finishing->toJson());
  return out;
}

std::string ReliefMachining::text() const { return toJson().dump(); }

// An empty argument keeps the current value. The finishing tool is not among the arguments because
// empty is a real value for it; withFinishing handles that one.
ReliefMachining ReliefMachining::copyWith(std::optional<ReliefStrategy> newStrategy, std::optional<bool> newCrossFinish,
                                          std::optional<double> newResolution) const {
  ReliefMachining out = *this;
  if (newStrategy) out.strategy = *newStrategy;
  if (newCrossFinish) out.crossFinish = *newCrossFinish;
  if (newResolution) out.resolution = *newResolution;
  return out;
}

// Here an empty argument removes the tool and does not mean "keep".
ReliefMachining ReliefMachining::withFinishing(std::optional<ReliefFinishing> newFinishing) const {
  ReliefMachining out = *this;
  out.finishing = std::move(newFinishing);
  return out;
}

// ---- ReliefDefinition ----

Result<ReliefDefinition> ReliefDefinition::create(ReliefDesign design, ReliefMachining machining) {
  if (design.pattern() == ReliefPattern::heightmap && machining.strategy != ReliefStrategy::parallel) {
    return fail("Heightmaps require parallel finishing");
  }
  return ReliefDefinition(std::move(design), std::move(machining));
}

Result<ReliefDefinition> ReliefDefinition::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  json::Json designPart = json::Json::object();
  json::Json machiningPart = json::Json::object();
  // Whatever is not a design field goes to the machining half, so a name unknown to both is
  // reported as an unknown machining field.
  for (const auto& [key, member] : object->members()) {
    (contains(kDesignKeys, key) ? designPart : machiningPart).set(key, json::Json::copyOf(member));
  }
  auto design = ReliefDesign::fromJson(designPart.view());
  if (!design) return design.failure();
  auto machining = ReliefMachining::fromJson(machiningPart.view());
  if (!machining) return machining.failure();
  // Going through create makes stored definitions obey the heightmap rule too.
  return create(std::move(design).value(), std::move(machining).value());
}

Result<ReliefDefinition> ReliefDefinition::fromText(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.failure();
  return fromJson(parsed->view());
}

json::Json ReliefDefinition::toJson() const {
  json::Json out = design_.toJson();
  json::Json machining = machining_.toJson();
  // The two halves have no member name in common, so merging them overwrites nothing and fromJson
  // can split them again.
  for (const auto& [key, member] : machining.view().asObject()->members()) out.set(key, json::Json::copyOf(member));
  return out;
}

std::string ReliefDefinition::text() const { return toJson().dump(); }

// ---- ReliefMachiningParameter ----

ReliefMachiningParameterRange reliefMachiningParameterRange(ReliefMachiningParameter parameter) {
  switch (parameter) {
    case ReliefMachiningParameter::stepover: return {0.1, 10};
    case ReliefMachiningParameter::roughingStepover: return {0, 50};
    case ReliefMachiningParameter::angle: return {-360, 360};
    // Stock left for finishing: zero up to a generous 10 mm, like the other
    // millimetre inputs of the relief card.
    case ReliefMachiningParameter::finishAllowance: return {0, 10};
    case ReliefMachiningParameter::resolution: return {0.1, 10};
  }
  // For a value outside the enumerators the range collapses to 0.
  return {0, 0};
}

bool reliefMachiningParameterAccepts(ReliefMachiningParameter parameter, double value) {
  const auto range = reliefMachiningParameterRange(parameter);
  // The finite test is needed because NaN compares false with both bounds and would otherwise
  // pass.
  if (!std::isfinite(value) || value < range.min || value > range.max) return false;
  // Zero is allowed for roughing stepover, but the gap just above it is not: 0 and 0.1 pass, 0.05
  // is refused.
  if (parameter == ReliefMachiningParameter::roughingStepover && value != 0 && value < 0.1) return false;
  return true;
}

}  // namespace carvolane::app
