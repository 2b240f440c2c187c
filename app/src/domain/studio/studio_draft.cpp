/*
 * Turns a studio draft into JSON text and back, and copies, compares and hashes it. Text passes
 * through StudioDraft::fromText to fromJson, which hands the source and repeat members to their
 * own readers; the first failure ends the read and is returned. The StudioDraft constructor
 * encodes the draft once without its relief image, and appendText, textSize, == and hash all work
 * from that memo plus the image. A change therefore goes through copyWith, which constructs a new
 * draft and with it a new memo.
 */
#include "domain/studio/studio_draft.hpp"

#include <array>
#include <functional>

#include <nlohmann/json.hpp>

#include "domain/studio/relief/relief_schemas.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

namespace {

// Both tables are indexed by enumerator value, so their order must follow StudioOutput and
// StudioSizing. The names are also the stored form: sizing names go into each draft's repeat
// settings and output names key the workspace's selections, so a renamed entry no longer matches
// text already saved.
constexpr std::array<std::string_view, 2> kOutputNames = {"vector", "surface"};
constexpr std::array<std::string_view, 2> kSizingNames = {"preserveDimensions", "fitToCell"};

template <class E, std::size_t N>
std::optional<E> fromNames(const std::array<std::string_view, N>& names, std::string_view name) {
  // The position found is the enumerator: "fitToCell" sits at index 1 and gives
  // StudioSizing::fitToCell. The match is exact, case included.
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The shape parameters keep their own nlohmann form; it is small, so the
// hop through text costs nothing worth a second JSON bridge.
Result<CncShapeParameters> shapeParametersFrom(const json::Value& value) {
  auto parsed = json::parseTree(json::Json::copyOf(value).dump(), json::kMaxTextBytes);
  if (!parsed) return fail("Invalid shape parameters");
  return CncShapeParameters::fromJson(*parsed);
}

json::Json shapeParametersJson(const CncShapeParameters& parameters) {
  return json::parse(parameters.toJson().dump()).value();
}

Result<std::string> enumText(const json::Object& object, std::string_view key) {
  auto text = object.string(key);
  if (!text) return text.failure();
  return text;
}

}  // namespace

std::string_view name(StudioOutput output) { return kOutputNames[static_cast<std::size_t>(output)]; }
std::optional<StudioOutput> studioOutputFromName(std::string_view text) {
  return fromNames<StudioOutput>(kOutputNames, text);
}
std::string_view name(StudioSizing sizing) { return kSizingNames[static_cast<std::size_t>(sizing)]; }
std::optional<StudioSizing> studioSizingFromName(std::string_view text) {
  return fromNames<StudioSizing>(kSizingNames, text);
}
// Relief is the one kind that makes a surface; a kind added to StudioItemKind counts as vector
// until it is named here.
StudioOutput outputOf(StudioItemKind kind) {
  return kind == StudioItemKind::relief ? StudioOutput::surface : StudioOutput::vector;
}

// ---- Sources ----

Result<json::Json> MotifSource::document() const { return json::parse(documentText_); }

Result<ReliefSource> ReliefSource::defaults(const std::string& pattern) {
  auto design = ReliefSchemas::defaultDesign(pattern);
  if (!design) return design.failure();
  return ReliefSource(std::move(design).value());
}

// The result is a copy of the number, and a default is only reported: looking it up does not store
// it in the design.
Result<double> ReliefSource::parameter(std::string_view key) const {
  if (auto own = design_.parameter(key)) return *own;
  if (auto control = ReliefSchemas::control(design_.pattern(), key)) return control->defaultValue;
  return fail("Not a " + std::string(reliefPatternName(design_.pattern())) + " parameter");
}

// The design decides whether the key and value are acceptable. On success the change lives in a
// new source and this one keeps its old value.
Result<ReliefSource> ReliefSource::withParameter(std::string_view key, double value) const {
  auto design = design_.withParameter(key, value);
  if (!design) return design.failure();
  return ReliefSource(std::move(design).value());
}

json::Json ReliefSource::definition() const { return design_.toJson(); }

Result<StudioSource> StudioSource::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  auto kindMember = object->find("kind");
  // A kind that is missing or not a string is not reported as such here; it matches none of the
  // four branches and ends at "Unknown studio source".
  const std::string kind =
      kindMember && kindMember->kind() == json::Kind::string ? kindMember->asString().value() : std::string();
  if (kind == "relief") {
    // The member is fetched twice on purpose: object() establishes that it is there and is an
    // object, which is what makes the unchecked dereference of get() below valid. The shape and
    // motif branches follow the same pattern.
    auto definition = object->object("definition");
    if (!definition) return definition.failure();
    auto design = ReliefDesign::fromJson(*object->get("definition"));
    if (!design) return design.failure();
    return StudioSource(ReliefSource(std::move(design).value()));
  }
  if (kind == "shape") {
    auto typeName = enumText(*object, "type");
    if (!typeName) return typeName.failure();
    const auto type = cncShapeTypeFromName(*typeName);
    if (!type) return fail("Unknown shape type: " + *typeName);
    auto parametersObject = object->object("parameters");
    if (!parametersObject) return parametersObject.failure();
    auto parameters = shapeParametersFrom(*object->get("parameters"));
    if (!parameters) return parameters.failure();
    return StudioSource(ShapeSource{*type, std::move(parameters).value()});
  }
  // Only the outer form of the sketch document is checked, that it is an object. It is encoded
  // back to text, and its contents are not interpreted until someone asks MotifSource::document().
  if (kind == "motif") {
    auto templateId = object->string("template");
    if (!templateId) return templateId.failure();
    auto document = object->object("document");
    if (!document) return document.failure();
    return StudioSource(
        MotifSource(std::move(templateId).value(), json::Json::copyOf(*object->get("document")).dump()));
  }
  if (kind == "lattice") {
    auto motifName = enumText(*object, "motif");
    if (!motifName) return motifName.failure();
    const auto motif = repeatPatternMotifFromName(*motifName);
    if (!motif) return fail("Unknown lattice motif: " + *motifName);
    return StudioSource(LatticeSource{*motif});
  }
  return fail("Unknown studio source");
}

json::Json StudioSource::toJson() const { return toJson(true); }

// Members are set in a fixed order for each kind, and fromJson must accept whatever is written
// here. With withImage false the result feeds the draft's memo, so a field left out of this method
// would also be ignored when drafts are compared.
json::Json StudioSource::toJson(bool withImage) const {
  json::Json out = json::Json::object();
  if (const auto* s = shape()) {
    out.set("kind", "shape").set("type", name(s->type)).set("parameters", shapeParametersJson(s->parameters));
  } else if (const auto* m = motif()) {
    out.set("kind", "motif").set("template", m->templateId());
    auto document = m->document();
    // There is no way to report a failure from here, so a document text that does not decode is
    // written as an empty object, which fromJson still accepts as a document.
    out.set("document", document ? std::move(document).value() : json::Json::object());
  } else if (const auto* l = lattice()) {
    out.set("kind", "lattice").set("motif", name(l->motif));
  } else if (const auto* r = relief()) {
    out.set("kind", "relief").set("definition", withImage ? r->design().toJson() : r->design().imagelessJson());
  }
  return out;
}

std::string StudioSource::itemId() const {
  if (const auto* s = shape()) return "shape_" + std::string(name(s->type));
  if (const auto* m = motif()) return "motif_" + m->templateId();
  if (const auto* l = lattice()) return "lattice_" + std::string(name(l->motif));
  // The three other alternatives are ruled out by now, so relief() cannot be null here. A fifth
  // source type would need its own line above.
  return "relief_" + std::string(reliefPatternName(relief()->design().pattern()));
}

// The variant's index is the enumerator, so the order of alternatives in StudioSource::Kind must
// match StudioItemKind: LatticeSource is third, index 2, and gives geometricLattice.
StudioItemKind StudioSource::kind() const { return static_cast<StudioItemKind>(source_.index()); }

// ---- StudioRepeat ----

StudioRepeat StudioRepeat::copyWith(const Changes& c) const {
  // Only the fields set in the changes are replaced, and no range is checked. From the defaults,
  // {.tileWidth = 30} gives a 30 by 24 tile with everything else as it was.
  StudioRepeat out = *this;
  out.width = c.width.value_or(width);
  out.height = c.height.value_or(height);
  out.tileWidth = c.tileWidth.value_or(tileWidth);
  out.tileHeight = c.tileHeight.value_or(tileHeight);
  out.gapPercent = c.gapPercent.value_or(gapPercent);
  out.spacingX = c.spacingX.value_or(spacingX);
  out.spacingY = c.spacingY.value_or(spacingY);
  out.mode = c.mode.value_or(mode);
  out.border = c.border.value_or(border);
  out.sizing = c.sizing.value_or(sizing);
  return out;
}

Result<StudioRepeat> StudioRepeat::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  StudioRepeat out;
  // Pairs each JSON name with the field of `out` it fills, so one loop reads all seven numbers. A
  // number that fails to read fails the whole repeat; the default already in `out` does not stand
  // in for it.
  const std::array<std::pair<std::string_view, double*>, 7> lengths = {{{"width", &out.width},
                                                                        {"height", &out.height},
                                                                        {"tileWidth", &out.tileWidth},
                                                                        {"tileHeight", &out.tileHeight},
                                                                        {"gapPercent", &out.gapPercent},
                                                                        {"spacingX", &out.spacingX},
                                                                        {"spacingY", &out.spacingY}}};
  for (const auto& [key, target] : lengths) {
    auto number = object->real(key);
    if (!number) return number.failure();
    *target = *number;
  }
  auto modeName = object->string("mode");
  if (!modeName) return modeName.failure();
  // A mode that is a string but not a known name gets its own message, apart from the type failure
  // above; sizing is treated alike.
  const auto mode = repeatPatternModeFromName(*modeName);
  if (!mode) return fail("Unknown repeat mode: " + *modeName);
  out.mode = *mode;
  auto border = object->boolean("border");
  if (!border) return border.failure();
  out.border = *border;
  auto sizingName = object->string("sizing");
  if (!sizingName) return sizingName.failure();
  const auto sizing = studioSizingFromName(*sizingName);
  if (!sizing) return fail("Unknown repeat sizing: " + *sizingName);
  out.sizing = *sizing;
  return out;
}

json::Json StudioRepeat::toJson() const {
  json::Json out = json::Json::object();
  out.set("width", width).set("height", height).set("tileWidth", tileWidth).set("tileHeight", tileHeight);
  out.set("gapPercent", gapPercent).set("spacingX", spacingX).set("spacingY", spacingY);
  out.set("mode", name(mode)).set("border", border).set("sizing", name(sizing));
  return out;
}

// ---- StudioDraft ----

StudioDraft::StudioDraft(StudioSource source, bool repeated, StudioRepeat repeat)
    : source_(std::move(source)), repeated_(repeated), repeat_(repeat) {
  // The members and their order must stay the same as in toJson(), because appendText writes
  // either this text with the image inserted or the full toJson() text. It reads source_, not the
  // parameter, which has been moved from.
  json::Json out = json::Json::object();
  out.set("version", 1).set("source", source_.toJson(false)).set("repeated", repeated_).set("repeat", repeat_.toJson());
  // Copies of a draft share this one string. That holds because the class has no setter that could
  // make the text differ from the fields.
  imagelessText_ = std::make_shared<const std::string>(out.dump());
}

Result<StudioDraft> StudioDraft::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  auto version = object->find("version");
  // The number is compared as a real, so 1.0 passes as 1 does, while 2 or the string "1" is
  // refused. isNumber() is tested first so that asReal() can be dereferenced.
  if (!version || !version->isNumber() || *version->asReal() != 1) return fail("Unsupported studio draft version");
  auto sourceObject = object->object("source");
  if (!sourceObject) return sourceObject.failure();
  auto source = StudioSource::fromJson(*object->get("source"));
  if (!source) return source.failure();
  auto repeated = object->boolean("repeated");
  if (!repeated) return repeated.failure();
  auto repeatObject = object->object("repeat");
  if (!repeatObject) return repeatObject.failure();
  auto repeat = StudioRepeat::fromJson(*object->get("repeat"));
  if (!repeat) return repeat.failure();
  return StudioDraft(std::move(source).value(), *repeated, *repeat);
}

Result<StudioDraft> StudioDraft::fromText(std::string_view text) {
  // A draft is a few hundred values and its texts (an image, a sketch of at
  // most ten thousand points); a text of millions of tiny values is no draft.
  auto parsed = json::parseInProportion(text, json::kMaxTextBytes);
  if (!parsed) return parsed.failure();
  return fromJson(parsed->view());
}

json::Json StudioDraft::toJson() const {
  json::Json out = json::Json::object();
  // Keeps the relief image, unlike the tree built in the constructor, and is built afresh on each
  // call.
  out.set("version", 1).set("source", source_.toJson()).set("repeated", repeated_).set("repeat", repeat_.toJson());
  return out;
}

namespace {

// Tests the characters only, not the length or where the padding stands. That is enough for its
// use: none of these characters has to be escaped in a JSON string, so such a text can be inserted
// between quotes as it is.
bool isBase64Text(const std::string& text) {
  static const auto table = [] {
    std::array<bool, 256> allowed{};
    for (unsigned char c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (unsigned char c = 'a'; c <= 'z'; ++c) allowed[c] = true;
    for (unsigned char c = '0'; c <= '9'; ++c) allowed[c] = true;
    allowed['+'] = allowed['/'] = allowed['='] = true;
    return allowed;
  }();
  for (char c : text) {
    // Plain char may be signed, and without the cast a byte above 127 could become a negative
    // index. With it, such bytes land on entries that stayed false.
    if (!table[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

}  // namespace

// A height map's base64 runs to 32 MiB and needs no escaping, so the text is
// the memoised imageless text with the image put in its empty place; writing
// the whole tree out escapes every byte of it, a hundred times slower.
std::string StudioDraft::text() const {
  std::string out;
  appendText(out);
  return out;
}

// Has three ways out: no image, so the memo is the whole text; an image that can be inserted into
// the memo; or the slow full encoding when insertion is not certain to give the right text.
void StudioDraft::appendText(std::string& out) const {
  const SharedText* picture = image();
  if (!picture) {
    out += *imagelessText_;
    return;
  }
  constexpr std::string_view kSlot = R"("png":"")";
  const std::string& skeleton = *imagelessText_;
  const std::size_t at = skeleton.find(kSlot);
  // The place must occur exactly once, or the image could land in another member. The order of the
  // tests matters too: the second search needs a valid `at`, and the scan over the whole image
  // runs only once the cheap tests have passed.
  if (at == std::string::npos || skeleton.find(kSlot, at + 1) != std::string::npos || !isBase64Text(picture->str())) {
    out += toJson().dump();
    return;
  }
  // Points between the two closing quotes of the slot. The slot has 8 characters, so with `at` =
  // 100 the cut is 107: the opening quote of the value at 106 goes before the image, the quote at
  // 107 after it.
  const std::size_t cut = at + kSlot.size() - 1;
  out.reserve(out.size() + skeleton.size() + picture->size());
  out.append(skeleton, 0, cut).append(picture->str()).append(skeleton, cut, std::string::npos);
}

std::size_t StudioDraft::textSize() const {
  const SharedText* picture = image();
  // The memo already counts the quotes around the empty image, so the image adds just its own
  // length: 900 and 4000 characters make 4900. StudioWorkspace::text uses the sum to reserve its
  // buffer.
  return imagelessText_->size() + (picture ? picture->size() : 0);
}

StudioDraft StudioDraft::copyWith(std::optional<StudioSource> source, std::optional<bool> repeated,
                                  std::optional<StudioRepeat> repeat) const {
  // Goes through the constructor so that the memo is encoded again; changing a field on a plain
  // copy would leave the old text to be compared and written. An optional holding false does
  // replace `repeated`, only an empty one keeps it.
  return StudioDraft(source ? std::move(*source) : StudioSource(source_), repeated.value_or(repeated_),
                     repeat.value_or(repeat_));
}

const SharedText* StudioDraft::image() const {
  const auto* relief = source_.relief();
  // Null both for a source that is not a relief and for a relief without a height map. The pointer
  // is borrowed, so callers use it only while the draft lives.
  return relief && relief->design().heightmap() ? &relief->design().heightmap()->png : nullptr;
}

bool StudioDraft::operator==(const StudioDraft& other) const {
  // The memo is short beside an image, so most differences are settled before the image is looked
  // at.
  if (*imagelessText_ != *other.imagelessText_) return false;
  const SharedText* mine = image();
  const SharedText* theirs = other.image();
  // With at least one side null, the pointers are equal only if both are, that is, when neither
  // draft has an image.
  if (!mine || !theirs) return mine == theirs;
  return *mine == *theirs;
}

// Built from the same two parts that == compares, so equal drafts hash alike; a field added to one
// must reach the other. The sum may overflow, which for unsigned numbers simply wraps.
std::size_t StudioDraft::hash() const {
  const std::size_t base = std::hash<std::string>{}(*imagelessText_);
  const SharedText* picture = image();
  return picture ? base ^ (picture->hash() + 0x9e3779b97f4a7c15ULL + (base << 6) + (base >> 2)) : base;
}

// Has three outcomes: a failure, a success without a design, and a success with one. The repeated
// and repeat members are not looked at, so a hint whose tiling would not read still yields its
// relief design. The version test repeats the one in StudioDraft::fromJson and has to change with
// it.
Result<std::optional<ReliefDesign>> reliefDesignOfDraftHint(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  auto version = object->find("version");
  if (!version || !version->isNumber() || *version->asReal() != 1) return fail("Unsupported studio draft version");
  auto source = object->object("source");
  if (!source) return source.failure();
  auto kind = source->optionalString("kind");
  if (!kind) return kind.failure();
  // Another kind of source is not an error: the empty optional says there is no relief to restore,
  // even if the rest of that source would not read.
  if (*kind != "relief") return std::optional<ReliefDesign>();
  auto definition = source->get("definition");
  if (!definition) return definition.failure();
  auto design = ReliefDesign::fromJson(*definition);
  if (!design) return design.failure();
  return std::optional<ReliefDesign>(std::move(design).value());
}

}  // namespace carvolane::app
