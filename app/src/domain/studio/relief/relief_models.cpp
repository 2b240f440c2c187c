/*
 * Holds the values that describe a relief, namely its design with an optional image and its
 * machining settings, and converts them to and from JSON. The readers enforce the rules, so most
 * edits write the current value to JSON, set a member and read the result back. An image can run
 * to megabytes, so it is held as shared text, while edits, hashing and comparison use the
 * skeleton, the design's JSON with the image emptied. A ReliefDefinition joins design and
 * machining in one flat object and separates them again by key.
 */
#include "domain/studio/relief/relief_models.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

#include "ground/utils/json.hpp"
#include "types/relief.hpp"

#include <QByteArray>

namespace carvolane::app {

namespace {

// A relief holds a few tens of numbers, its pattern's parameters and at most
// one image as a single string; a text of millions of values is no relief,
// and its tree would take many times its size, so reading stops there.
constexpr std::size_t kMaxReliefValues = 10'000;

// Indexed by the integer value of ReliefPattern in both directions, so the order must match the
// enum. These names are also what toJson() stores, so a renamed entry makes designs saved under
// the old name unreadable.
constexpr std::array<std::string_view, 20> kPatternNames = {
    "heightmap", "scallop", "seafoam", "drape",   "current", "flutes",     "waves", "rings",  "dunes",   "petals",
    "ribbons",   "ripples", "chladni", "dimples", "pebbles", "undulating", "rope",  "scales", "chevron", "guilloche"};

// ReliefDefinition::fromJson() also uses this list to decide which members belong to the design. A
// new design member has to be added here, or the reader refuses it as unknown.
constexpr std::array<std::string_view, 12> kDesignKeys = {"version", "pattern", "width",      "height",
                                                          "depth",   "scale",   "distortion", "direction",
                                                          "seed",    "border",  "parameters", "heightmap"};

// These share one flat object with the design keys in a ReliefDefinition, so no name may appear in
// both lists.
constexpr std::array<std::string_view, 4> kMachiningKeys = {"strategy", "cross_finish", "resolution", "finishing"};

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

}  // namespace

// The index is not checked, so the pattern must be a declared enumerator.
std::string_view reliefPatternName(ReliefPattern pattern) { return kPatternNames[static_cast<std::size_t>(pattern)]; }

std::optional<ReliefPattern> reliefPatternFromName(std::string_view name) {
  for (std::size_t i = 0; i < kPatternNames.size(); ++i) {
    if (kPatternNames[i] == name) return static_cast<ReliefPattern>(i);
  }
  return std::nullopt;
}

std::string_view reliefStrategyName(ReliefStrategy strategy) {
  return strategy == ReliefStrategy::parallel ? "parallel" : "pattern";
}

// ---- SharedText ----

struct SharedText::Holder {
  explicit Holder(std::string value) : text(std::move(value)) {}
  std::string text;
  // Mutable because holders are shared as const. The flag lets the hash be filled in once, even
  // when several threads ask for it together.
  mutable std::once_flag hashed;
  mutable std::size_t hash = 0;
};

// Delegates so that a default text also has a holder, which str(), hash() and operator==
// dereference without a test.
SharedText::SharedText() : SharedText(std::string()) {}

const std::string& SharedText::str() const { return holder_->text; }

SharedText::SharedText(std::string text) : holder_(std::make_shared<const Holder>(std::move(text))) {}

std::size_t SharedText::hash() const {
  // Copies share the holder and so the stored hash: a large image is hashed once, however many
  // designs refer to it.
  std::call_once(holder_->hashed, [this] { holder_->hash = std::hash<std::string>{}(holder_->text); });
  return holder_->hash;
}

bool SharedText::operator==(const SharedText& other) const {
  // Copies of one text point to the same holder, so the pointer test settles that case without
  // comparing the characters.
  return holder_ == other.holder_ || holder_->text == other.holder_->text;
}

// ---- HeightmapSource ----

Result<HeightmapSource> HeightmapSource::fromJson(const json::Value& value) {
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
  // An unset threshold passes, and both 0 and 0.5 are accepted.
  if (*threshold && !(std::isfinite(**threshold) && **threshold >= 0 && **threshold <= 0.5)) {
    return fail("Background threshold must be between 0 and 0.5");
  }
  // The limit applies to columns times rows: 4096 by 4096 equals it and passes, 4097 by 4096 does
  // not. With each side held to the same limit, the product is at most 2^48.
  constexpr std::int64_t kMaxPixels = 16777216;
  // Each side is bounded before the product so the product cannot overflow.
  if (png->size() > 33554432 || *columns < 2 || *rows < 2 || *columns > kMaxPixels || *rows > kMaxPixels ||
      *columns * *rows > kMaxPixels || *rotation < 0 || *rotation > 3) {
    return fail("Invalid heightmap dimensions or rotation");
  }
  out.backgroundThreshold = *threshold;
  out.png = SharedText(std::move(png).value());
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
  // Left out when unset, so the text of a source without a threshold has no such member.
  if (backgroundThreshold) out.set("background_threshold", *backgroundThreshold);
  out.set("png", png.str()).set("name", name).set("columns", columns).set("rows", rows).set("invert", invert);
  out.set("rotation", rotation).set("flip_x", flipX).set("flip_y", flipY).set("lock_aspect", lockAspect);
  return out;
}

Result<HeightmapSource> HeightmapSource::fromPng(std::string_view bytes, const std::string& name) {
  // Base64 turns 3 bytes into 4 characters, so 25165824 bytes become exactly 33554432 characters,
  // the longest image text fromJson() accepts. The two limits have to change together.
  constexpr std::size_t kMaxBytes = 25165824;
  constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The length test must come first: substr(12) throws on fewer than 12 bytes, and the reads up to
  // offset 23 below have no check of their own. In a PNG the IHDR chunk follows the signature
  // directly, with its type at offset 12, the width at 16 and the height at 20.
  bool isPng = bytes.size() > 32 && bytes.size() <= kMaxBytes && bytes.substr(12, 4) == "IHDR";
  for (std::size_t i = 0; isPng && i < 8; ++i) isPng = byteAt(i) == kSignature[i];
  if (!isPng) return fail("Choose a PNG image up to 24 MB");
  // PNG stores its numbers with the most significant byte first: the bytes 0, 0, 4, 0 give 4 << 8,
  // which is 1024. Widening to 64 bits before shifting keeps a first byte of 128 or more from
  // producing a negative number.
  const auto bigEndian = [&](std::size_t offset) {
    return (std::int64_t{byteAt(offset)} << 24) | (std::int64_t{byteAt(offset + 1)} << 16) |
           (std::int64_t{byteAt(offset + 2)} << 8) | std::int64_t{byteAt(offset + 3)};
  };
  // fromRawData() wraps the caller's bytes without copying them, so they must stay alive through
  // this statement; toBase64() returns an array of its own.
  const QByteArray base64 = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
  json::Json object = json::Json::object();
  object.set("png", std::string_view(base64.constData(), static_cast<std::size_t>(base64.size())));
  object.set("name", name).set("columns", bigEndian(16)).set("rows", bigEndian(20)).set("invert", false);
  object.set("rotation", 0).set("flip_x", false).set("flip_y", false).set("lock_aspect", true);
  // Sends the header's sizes through the same checks as a stored source, so an image of 1 by 1 or
  // one above the pixel limit is refused here. The pixel data itself is not decoded.
  return fromJson(object.view());
}

double HeightmapSource::aspect() const {
  const double c = static_cast<double>(columns);
  const double r = static_cast<double>(rows);
  // An odd rotation exchanges the sides: 300 columns by 200 rows give 1.5 at rotation 0 or 2, and
  // about 0.67 at 1 or 3. A source that came through fromJson() has at least 2 of each, so the
  // divisor is not zero.
  return rotation % 2 == 1 ? r / c : c / r;
}

// ---- ReliefDesign ----

Result<ReliefDesign> ReliefDesign::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  // Unknown members are refused before anything is read, so a misspelt key is reported by name
  // rather than ignored.
  for (const auto& [key, member] : object->members()) {
    if (!contains(kDesignKeys, key)) return fail("Unknown relief design field: " + key);
  }
  ReliefDesign out;
  {
    const auto version = finiteMember(*object, "version");
    auto patternMember = object->find("pattern");
    std::optional<ReliefPattern> pattern;
    // A pattern that is missing or not a string leaves the optional empty and ends in the same
    // message as an unknown name.
    if (patternMember && patternMember->kind() == json::Kind::string) {
      pattern = reliefPatternFromName(*patternMember->asString());
    }
    if (!version || *version != 1 || !pattern) return fail("Unsupported relief texture or version");
    out.pattern_ = *pattern;
  }
  // The order here is the order in which bad members are reported. The seed has no target because
  // seed_ is an integer: its number lands in the local double, to be tested for a fraction and for
  // its range first.
  const std::array<std::pair<std::string_view, double*>, 8> numbers = {{{"width", &out.width_},
                                                                        {"height", &out.height_},
                                                                        {"depth", &out.depth_},
                                                                        {"scale", &out.scale_},
                                                                        {"distortion", &out.distortion_},
                                                                        {"direction", &out.direction_},
                                                                        {"seed", nullptr},
                                                                        {"border", &out.border_}}};
  double seed = 0;
  for (const auto& [key, target] : numbers) {
    const auto number = finiteMember(*object, key);
    if (!number) return fail("Relief " + std::string(key) + " must be a finite number");
    (target ? *target : seed) = *number;
  }
  if (seed != std::trunc(seed)) return fail("Relief seed must be an integer");
  // The engine refuses the same range; refusing it here keeps a stored
  // design from failing only when it is built.
  if (seed < 0 || seed > static_cast<double>(kReliefSeedMax)) {
    return fail("Relief seed must be between 0 and 4294967295");
  }
  // The checks above leave a finite whole number within range, so the cast loses nothing: 7.0
  // becomes 7.
  out.seed_ = static_cast<std::int64_t>(seed);
  {
    auto parameters = object->find("parameters");
    // A missing member becomes a failed result, so absence and a wrong type share the message
    // below. The empty failure text is dropped.
    auto parametersObject = parameters ? parameters->asObject() : Result<json::Object>(fail(""));
    if (!parametersObject) return fail("Invalid relief pattern parameters");
    for (const auto& [key, member] : parametersObject->members()) {
      auto number = member.isNumber() ? member.asReal() : Result<double>(fail(""));
      if (!number || !std::isfinite(*number)) return fail("Invalid relief pattern parameters");
      // Any name with a finite number is kept; whether the pattern knows that name is not tested
      // here.
      out.parameters_.emplace_back(key, *number);
    }
  }
  auto heightmap = object->find("heightmap");
  // An explicit null counts as no image.
  const bool hasImage = heightmap && !heightmap->isNull();
  // Catches both mismatches: an image given to another pattern, and the heightmap pattern without
  // an image.
  if (hasImage != (out.pattern_ == ReliefPattern::heightmap)) {
    return fail("Heightmap reliefs, and only they, require an image");
  }
  if (hasImage) {
    if (heightmap->kind() != json::Kind::object) return fail("Invalid heightmap image");
    auto source = HeightmapSource::fromJson(*heightmap);
    if (!source) return source.failure();
    out.heightmap_ = std::move(source).value();
  }
  // Must come last, because the skeleton is built from the finished fields, and hash(), operator==
  // and text() dereference it.
  out.memoise();
  return out;
}

Result<ReliefDesign> ReliefDesign::fromText(std::string_view text) {
  auto parsed = json::parse(text, json::kMaxTextBytes, kMaxReliefValues);
  if (!parsed) return parsed.failure();
  return fromJson(parsed->view());
}

// Copies of a design share this text through the pointer. It has to be rebuilt whenever a field it
// covers changes. The image text is not part of it, which is why reread() can put the image back
// afterwards without calling this again.
void ReliefDesign::memoise() { skeleton_ = std::make_shared<const std::string>(imagelessJson().dump()); }

json::Json ReliefDesign::imagelessJson() const {
  json::Json out = toJson(false);
  return out;
}

std::size_t ReliefDesign::hash() const {
  const std::size_t base = std::hash<std::string>{}(*skeleton_);
  // Equal designs have equal skeletons and equal images, so they get equal hashes. A design
  // without an image uses the skeleton's hash alone.
  return heightmap_ ? base ^ (heightmap_->png.hash() + 0x9e3779b97f4a7c15ULL + (base << 6) + (base >> 2)) : base;
}

bool ReliefDesign::operator==(const ReliefDesign& other) const {
  // The skeleton already covers the image's name, pixel counts and flags, so once it matches only
  // the image text is left to compare. Testing it first also settles most edits without touching
  // the image.
  if (*skeleton_ != *other.skeleton_) return false;
  if (heightmap_.has_value() != other.heightmap_.has_value()) return false;
  return !heightmap_ || heightmap_->png == other.heightmap_->png;
}

std::optional<double> ReliefDesign::parameter(std::string_view key) const {
  for (const auto& [name, number] : parameters_) {
    if (name == key) return number;
  }
  return std::nullopt;
}

// Common end of the with... edits: the edited skeleton goes through fromJson(), then the image is
// attached by sharing its text, so an edit does not copy the image through JSON. The image pointer
// is null for a design that has none.
Result<ReliefDesign> ReliefDesign::reread(const json::Json& skeleton, const SharedText* image) {
  auto read = fromJson(skeleton.view());
  if (!read) return read;
  if (image && read->heightmap_) {
    read->heightmap_->png = *image;
    // The image text must still fit the reader's bound.
    if (image->size() > 33554432) return fail("Invalid heightmap dimensions or rotation");
  }
  return read;
}

Result<ReliefDesign> ReliefDesign::withField(std::string_view key, double value) const {
  static constexpr std::array<std::string_view, 8> kFields = {"width",      "height",    "depth", "scale",
                                                              "distortion", "direction", "seed",  "border"};
  if (!contains(kFields, key)) return fail("Not a relief design field");
  json::Json edited = imagelessJson();
  // A seed is rounded to a whole number, so 41.6 becomes 42. The bound of 9.0e18 keeps the cast
  // inside a 64-bit integer, whose maximum is about 9.22e18. A larger or non-finite seed is passed
  // on as a real, and the reader refuses it.
  const double rounded = std::round(value);
  if (key == "seed" && std::isfinite(rounded) && std::fabs(rounded) < 9.0e18) {
    edited.set(key, static_cast<std::int64_t>(rounded));
  } else {
    edited.set(key, key == "seed" ? rounded : value);
  }
  return reread(edited, heightmap_ ? &heightmap_->png : nullptr);
}

// Both sides go in before the single check. The aspect lock is not applied here; ReliefEdits works
// out matching sides before calling.
Result<ReliefDesign> ReliefDesign::withSize(double newWidth, double newHeight) const {
  json::Json edited = imagelessJson();
  edited.set("width", newWidth).set("height", newHeight);
  return reread(edited, heightmap_ ? &heightmap_->png : nullptr);
}

Result<ReliefDesign> ReliefDesign::withParameter(std::string_view key, double value) const {
  json::Json edited = imagelessJson();
  json::Json parameters = json::Json::object();
  // The member is replaced as a whole, so the current parameters are copied into the new object
  // first. A key the design does not have yet is added.
  for (const auto& [name, number] : parameters_) parameters.set(name, number);
  parameters.set(key, value);
  edited.set("parameters", std::move(parameters));
  return reread(edited, heightmap_ ? &heightmap_->png : nullptr);
}

// The pattern is left as it is, so on a design of any other pattern this fails with the reader's
// rule that only heightmap reliefs take an image.
Result<ReliefDesign> ReliefDesign::withHeightmap(const HeightmapSource& source) const {
  json::Json edited = imagelessJson();
  HeightmapSource emptied = source;
  emptied.png = SharedText();
  edited.set("heightmap", emptied.toJson());
  return reread(edited, &source.png);
}

json::Json ReliefDesign::toJson() const { return toJson(true); }

json::Json ReliefDesign::toJson(bool withImage) const {
  json::Json out = json::Json::object();
  // Equality and the hash work on the text made from this, so a field left out here would let two
  // different designs compare equal. A new field also needs its key in kDesignKeys.
  out.set("version", 1).set("pattern", reliefPatternName(pattern_)).set("width", width_).set("height", height_);
  out.set("depth", depth_).set("scale", scale_).set("distortion", distortion_).set("direction", direction_);
  out.set("seed", seed_).set("border", border_);
  json::Json parameters = json::Json::object();
  for (const auto& [key, number] : parameters_) parameters.set(key, number);
  out.set("parameters", std::move(parameters));
  if (heightmap_) {
    if (withImage) {
      out.set("heightmap", heightmap_->toJson());
    } else {
      HeightmapSource emptied = *heightmap_;
      emptied.png = SharedText();
      out.set("heightmap", emptied.toJson());
    }
  }
  return out;
}

// Without an image the skeleton is already the complete text and is returned as stored. With one,
// the JSON is built again on each call, image included.
std::string ReliefDesign::text() const { return heightmap_ ? toJson().dump() : *skeleton_; }

// ---- ReliefFinishing ----

bool ReliefFinishing::isKey(std::string_view key) { return contains(kKeys, key); }

Result<ReliefFinishing> ReliefFinishing::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  ReliefFinishing out;
  // values_ runs parallel to kKeys: slot i holds the number named by kKeys[i]. Each key is
  // required, while members with other names are ignored.
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const auto number = finiteMember(*object, kKeys[i]);
    if (!number) return fail("Finishing " + std::string(kKeys[i]) + " must be finite");
    out.values_[i] = *number;
  }
  return out;
}

// Collects the finishing values from a tool and the generator settings, filling in what the tool
// leaves unset. The shank falls back to the diameter, the tip radius to half of it, so a diameter
// of 6 gives 3, and the flute length to the engrave depth. Each entry of kKeys must be set here,
// or the closing fromJson() fails and names the missing one.
Result<ReliefFinishing> ReliefFinishing::fromTool(const Tool& tool, const GeneratorSettings& settings) {
  const double diameter = tool.diameter;
  json::Json map = json::Json::object();
  map.set("shank_diameter", tool.shaftDiameter.value_or(diameter));
  // An angle set on any other tool type is dropped and written as 0.
  map.set("taper_angle", tool.toolType == ToolType::taperedBallNose ? tool.angle.value_or(0.0) : 0.0);
  map.set("tip_radius", tool.cornerRadius.value_or(diameter / 2));
  map.set("diameter", diameter);
  map.set("flute_length", tool.fluteLength.value_or(settings.engraveDepth));
  map.set("feed_rate", tool.feedRate).set("plunge_rate", tool.plungeRate);
  map.set("spindle_speed", tool.spindleSpeed).set("spindle_delay", tool.spindleDelay);
  map.set("stepover", tool.stepover).set("pass_depth", settings.maxDepthPerPass);
  map.set("angle", settings.pocketRasterAngle);
  // The floor allowance counts only while the finish pass is on.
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
  // An unknown key gives 0, which looks the same as a stored zero; isKey() tells them apart.
  return 0;
}

Result<ReliefFinishing> ReliefFinishing::withValue(std::string_view key, double newValue) const {
  json::Json map = toJson();
  // A shank equal to the diameter follows it: with both at 6, a new diameter of 8 makes the shank
  // 8 too, while a shank of 10 stays 10. value() still reads the old numbers, because map is a
  // copy.
  if (key == "diameter" && value("shank_diameter") == value("diameter")) map.set("shank_diameter", newValue);
  // A key outside kKeys enters the map but is not read back, so it changes nothing.
  map.set(key, newValue);
  // Keeps the plunge rate from exceeding a lowered feed rate: with a plunge rate of 800, a feed
  // rate of 500 brings it down to 500. Raising the feed rate leaves it alone.
  if (key == "feed_rate" && value("plunge_rate") > newValue) map.set("plunge_rate", newValue);
  return fromJson(map.view());
}

Result<ReliefFinishing> ReliefFinishing::withValues(const std::vector<std::pair<std::string, double>>& values) const {
  json::Json map = toJson();
  // The pairs are applied as given, without withValue()'s adjustments to shank and plunge rate.
  // When a key is repeated, the last pair wins.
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
  // A missing strategy, a non-string and an unknown name all end in the same message.
  auto strategyText =
      strategy && strategy->kind() == json::Kind::string ? strategy->asString() : Result<std::string>(fail(""));
  if (!strategyText || (*strategyText != "pattern" && *strategyText != "parallel")) {
    return fail("Unsupported relief finishing strategy");
  }
  out.strategy = *strategyText == "parallel" ? ReliefStrategy::parallel : ReliefStrategy::pattern;
  auto crossFinish = object->find("cross_finish");
  if (!crossFinish || crossFinish->kind() != json::Kind::boolean) return fail("Relief cross_finish must be a boolean");
  out.crossFinish = *crossFinish->asBool();
  // Only finiteness is required here; the limits are in reliefMachiningParameterRange().
  const auto resolution = finiteMember(*object, "resolution");
  if (!resolution) return fail("Relief resolution must be a finite number");
  out.resolution = *resolution;
  auto finishing = object->find("finishing");
  // Missing and null both mean that no finishing tool is set. toJson() leaves the member out in
  // that case, so the state survives a round trip.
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

// An empty argument keeps the current value. The finishing tool is not among the arguments, since
// for withFinishing() an empty optional means removing it.
ReliefMachining ReliefMachining::copyWith(std::optional<ReliefStrategy> newStrategy, std::optional<bool> newCrossFinish,
                                          std::optional<double> newResolution) const {
  ReliefMachining out = *this;
  if (newStrategy) out.strategy = *newStrategy;
  if (newCrossFinish) out.crossFinish = *newCrossFinish;
  if (newResolution) out.resolution = *newResolution;
  return out;
}

ReliefMachining ReliefMachining::withFinishing(std::optional<ReliefFinishing> newFinishing) const {
  ReliefMachining out = *this;
  out.finishing = newFinishing;
  return out;
}

// ---- ReliefDefinition ----

Result<ReliefDefinition> ReliefDefinition::create(ReliefDesign design, ReliefMachining machining) {
  // This rule needs both halves, so neither reader can test it alone; fromJson() ends here for
  // that reason.
  if (design.pattern() == ReliefPattern::heightmap && machining.strategy != ReliefStrategy::parallel) {
    return fail("Heightmaps require parallel finishing");
  }
  return ReliefDefinition(std::move(design), machining);
}

Result<ReliefDefinition> ReliefDefinition::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  json::Json designPart = json::Json::object();
  json::Json machiningPart = json::Json::object();
  // Whatever is not a design key goes to the machining part, so a key known to neither is reported
  // as an unknown machining field. The design is read first, and its failure is the one returned
  // when both parts are bad.
  for (const auto& [key, member] : object->members()) {
    (contains(kDesignKeys, key) ? designPart : machiningPart).set(key, json::Json::copyOf(member));
  }
  auto design = ReliefDesign::fromJson(designPart.view());
  if (!design) return design.failure();
  auto machining = ReliefMachining::fromJson(machiningPart.view());
  if (!machining) return machining.failure();
  return create(std::move(design).value(), std::move(machining).value());
}

Result<ReliefDefinition> ReliefDefinition::fromText(std::string_view text) {
  auto parsed = json::parse(text, json::kMaxTextBytes, kMaxReliefValues);
  if (!parsed) return parsed.failure();
  return fromJson(parsed->view());
}

json::Json ReliefDefinition::toJson() const {
  json::Json out = design_.toJson();
  json::Json machining = machining_.toJson();
  // The two key lists have no name in common, so adding the machining members overwrites nothing
  // from the design.
  for (const auto& [key, member] : machining.view().asObject()->members()) out.set(key, json::Json::copyOf(member));
  return out;
}

std::string ReliefDefinition::text() const { return toJson().dump(); }

// ---- ReliefMachiningParameter ----

ReliefMachiningParameterRange reliefMachiningParameterRange(ReliefMachiningParameter parameter) {
  switch (parameter) {
    case ReliefMachiningParameter::stepover: return {kReliefStepoverRange.min, kReliefStepoverRange.max};
    case ReliefMachiningParameter::roughingStepover:
      return {kReliefRoughingStepoverRange.min, kReliefRoughingStepoverRange.max};
    case ReliefMachiningParameter::angle: return {kReliefAngleRange.min, kReliefAngleRange.max};
    // Stock left for finishing: zero up to a generous 10 mm, like the other
    // millimetre inputs of the relief card.
    case ReliefMachiningParameter::finishAllowance: return {0, 10};
    case ReliefMachiningParameter::resolution: return {kReliefResolutionRange.min, kReliefResolutionRange.max};
  }
  // A value that matches no case gets a range that admits 0 alone.
  return {0, 0};
}

bool reliefMachiningParameterAccepts(ReliefMachiningParameter parameter, double value) {
  const auto range = reliefMachiningParameterRange(parameter);
  // The finite test is needed for NaN, which is neither below the minimum nor above the maximum
  // and would otherwise be accepted.
  if (!std::isfinite(value) || value < range.min || value > range.max) return false;
  // Apart from zero, a roughing stepover must also reach the minimum of the plain stepover, so a
  // tiny value is refused even where the roughing range would admit it.
  if (parameter == ReliefMachiningParameter::roughingStepover && value != 0 && value < kReliefStepoverRange.min) {
    return false;
  }
  return true;
}

}  // namespace carvolane::app
