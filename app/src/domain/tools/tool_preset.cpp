/*
 * Reads router bits from catalogue JSON and turns them into tools with cutting data. The reader
 * copies texts and numbers into a preset and then checks geometry and cutting data, so the
 * accessors and apply can rely on accepted values. Applying a preset takes geometry from the bit,
 * and speeds and feeds from a material, the current tool or fixed fallbacks, in that order.
 * Separate helpers compare the geometry of two tools and match material names against a filter.
 */
#include "domain/tools/tool_preset.hpp"

#include <QString>
#include <algorithm>
#include <array>
#include <cmath>

#include "common/number_text.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

namespace {

// Serves both directions, text to type and type to text. The same spellings are compared literally
// in fromJson and kindText, so a renamed entry has to change there too.
constexpr std::array<std::pair<std::string_view, ToolType>, 6> kTypes{{
    {"flat", ToolType::flat},
    {"ball_nose", ToolType::ballNose},
    {"v_bit", ToolType::vBit},
    {"chamfer", ToolType::chamfer},
    {"bull_nose", ToolType::bullNose},
    {"tapered_ball_nose", ToolType::taperedBallNose},
}};

std::optional<ToolType> toolTypeOf(std::string_view text) {
  for (const auto& [name, type] : kTypes) {
    if (name == text) return type;
  }
  return std::nullopt;
}

// Every member of `object` must be a number.
Result<NumberMap> readNumbers(const json::Object& object) {
  NumberMap out;
  out.reserve(object.size());
  for (auto& [key, value] : object.members()) {
    auto number = value.asReal();
    if (!number) return number.failure();
    out.emplace_back(key, *number);
  }
  return out;
}

// The finiteness test is needed as well because infinity is greater than zero.
bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

// Whole numbers without decimals ("6"), others as shortest reals ("0.5").
std::string formatNum(double v) {
  if (std::isfinite(v) && v == std::trunc(v)) return text::shortest(v == 0 ? 0.0 : v);
  return text::shortest_real(v);
}

std::string kindText(const ToolPreset& p) {
  const std::string& type = p.type();
  if (type == "tapered_ball_nose") return "tapered";
  if (type == "ball_nose") return "ball nose";
  if (type == "flat") return "flat";
  if (type == "v_bit") return "V-bit (" + text::shortest_real(p.angle()) + "°)";
  if (type == "chamfer") return "chamfer (" + text::shortest_real(p.angle()) + "°)";
  if (type == "bull_nose") return "bull nose (R" + formatNum(p.cornerRadius().value_or(0)) + " mm)";
  return type;
}

// The Part's clamps, lower bound first: on a tool too small for both bounds
// the upper one (half the tip) wins instead of the order being undefined.
double clampLowFirst(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// A type without a table entry gives an empty string rather than an error.
std::string toolTypeKey(ToolType type) {
  for (const auto& [name, t] : kTypes) {
    if (t == type) return std::string(name);
  }
  return {};
}

// Returns the first entry with the key, so a repeated key would be decided by its position.
std::optional<double> lookup(const NumberMap& map, std::string_view key) {
  for (const auto& [k, v] : map) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// Copies all fields first and validates afterwards, stopping at the first failure. Because of
// these checks, the zero fallbacks in tipDiameter, shank, fluteLength and flutes do not come into
// play for a preset that was accepted.
Result<ToolPreset> ToolPreset::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  ToolPreset p;
  // A null target means the text must be present and a string but is not stored; only "source" is
  // treated this way.
  for (auto [key, field] : {std::pair{"id", &p.id_},
                            {"vendor", &p.vendor_},
                            {"sku", &p.sku_},
                            {"name", &p.name_},
                            {"source", static_cast<std::string*>(nullptr)},
                            {"type", &p.type_}}) {
    auto text = object->string(key);
    if (!text) return text.failure();
    if (field) *field = std::move(text).value();
  }
  auto geometry = object->object("geometry");
  if (!geometry) return geometry.failure();
  auto numbers = readNumbers(*geometry);
  if (!numbers) return numbers.failure();
  p.geometry_ = std::move(numbers).value();
  auto presets = object->object("presets");
  if (!presets) return presets.failure();
  // Materials are appended in the order they are visited, and defaultMaterial depends on that
  // order.
  for (auto& [material, data] : presets->members()) {
    auto dataObject = data.asObject();
    if (!dataObject) return dataObject.failure();
    auto values = readNumbers(*dataObject);
    if (!values) return values.failure();
    p.presets_.emplace_back(material, std::move(values).value());
  }

  const Failure badGeometry = fail("Invalid catalog geometry");
  if (!toolTypeOf(p.type_)) return badGeometry;
  // Presence is tested before value, so a missing dimension is reported through the JSON object's
  // own failure instead of the general geometry message.
  for (const char* key : {"diameter_mm", "shank_mm", "flute_length_mm"}) {
    if (!lookup(p.geometry_, key)) return geometry->get(key).failure();
  }
  if (!positiveFinite(p.tipDiameter()) || !positiveFinite(p.shank()) || !positiveFinite(p.fluteLength())) {
    return badGeometry;
  }
  if (!lookup(p.geometry_, "flutes")) return geometry->get("flutes").failure();
  // Judged as a double, so a count such as 1e30 is refused before any
  // conversion to an integer.
  const double flutes = *lookup(p.geometry_, "flutes");
  const double whole = std::trunc(flutes);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused. A
  // count of 2.5 passes the range as 2 but fails the second test.
  if (!(whole >= 1 && whole <= 4) || flutes != whole) return badGeometry;
  const double angle = p.angle();
  if (!std::isfinite(angle)) return badGeometry;

  const std::string& type = p.type_;
  if (type == "tapered_ball_nose") {
    // A missing angle reads as 0 and is refused here, so a tapered bit must state one. The tip may
    // equal the shank but not exceed it.
    if (angle <= 0 || angle >= 45 || p.tipDiameter() > p.shank()) return fail("Invalid tapered ball nose geometry");
  } else if (type == "v_bit" || type == "chamfer") {
    if (angle < 5 || angle > 170) return fail("Invalid V-bit/chamfer angle");
    // The flat tip is optional and may be 0, but must stay below the diameter: 0.127 on a 6.35 mm
    // bit passes. A V-bit's flat value is not examined.
    if (auto flat = p.flatDiameter(); type == "chamfer" && flat && (*flat < 0 || !(p.tipDiameter() > *flat))) {
      return fail("Invalid chamfer flat tip diameter");
    }
  } else if (type == "bull_nose") {
    auto r = p.cornerRadius();
    // For a 6.35 mm bit the radius may be at most 3.175, and that limit itself is allowed. Unlike
    // the chamfer's flat, it has to be given.
    if (!r || !(*r > 0) || *r > p.tipDiameter() / 2) return fail("Invalid bull nose corner radius");
  } else if (angle != 0) {
    return fail("Invalid catalog geometry angle");
  }

  // A preset with no materials passes, since there is nothing to check; one incomplete material
  // rejects the whole preset.
  for (const auto& [material, data] : p.presets_) {
    for (const char* key : {"rpm", "feed_xy_mm_min", "plunge_z_mm_min"}) {
      auto v = lookup(data, key);
      if (!v || !positiveFinite(*v)) return fail("Invalid catalog cutting data");
    }
  }
  return p;
}

const NumberMap* ToolPreset::materialData(std::string_view material) const {
  for (const auto& [key, data] : presets_) {
    if (key == material) return &data;
  }
  return nullptr;
}

double ToolPreset::tipDiameter() const { return lookup(geometry_, "diameter_mm").value_or(0); }
double ToolPreset::shank() const { return lookup(geometry_, "shank_mm").value_or(0); }
double ToolPreset::fluteLength() const { return lookup(geometry_, "flute_length_mm").value_or(0); }
// fromJson admits only 1..4, so the conversion is always in range.
int ToolPreset::flutes() const { return static_cast<int>(lookup(geometry_, "flutes").value_or(0)); }

// The first key present wins, even when its value is 0: a preset giving both a taper angle of 0
// and an included angle of 90 has angle 0.
double ToolPreset::angle() const {
  for (const char* key : {"taper_angle_deg", "included_angle_deg", "angle_deg"}) {
    if (auto v = lookup(geometry_, key)) return *v;
  }
  return 0;
}

std::optional<double> ToolPreset::flatDiameter() const { return lookup(geometry_, "flat_diameter_mm"); }
std::optional<double> ToolPreset::cornerRadius() const { return lookup(geometry_, "corner_radius_mm"); }

// Takes the first key containing "wood" in any letter case, else the first key at all. The order
// MDF/Laminate, SOFTWOOD, HARDWOOD gives SOFTWOOD; IRON/STAINLESS before STEEL gives
// IRON/STAINLESS.
std::optional<std::string> ToolPreset::defaultMaterial() const {
  for (const auto& [key, data] : presets_) {
    if (QString::fromStdString(key).toUpper().contains(QStringLiteral("WOOD"))) return key;
  }
  if (presets_.empty()) return std::nullopt;
  return presets_.front().first;
}

std::string ToolPreset::label() const {
  return vendor_ + " " + sku_ + " · Ø" + text::shortest_real(tipDiameter()) + " mm " + kindText(*this);
}

std::string ToolPreset::vendorShortName() const {
  if (vendor_ == "Cadence Manufacturing and Design") return "Cadence";
  return vendor_;
}

// Builds a fresh tool, so what is not assigned here keeps Tool's own initial value instead of the
// current tool's.
Tool ToolPreset::apply(const std::optional<Tool>& current, const std::optional<std::string>& material) const {
  std::optional<std::string> key = material;
  // The bit's default material is used only when there is no current tool. With a current tool and
  // no material, its speeds and feeds are kept; an unknown material name has the same effect and
  // raises no error.
  if (!key && !current) key = defaultMaterial();
  const NumberMap* data = key ? materialData(*key) : nullptr;

  const ToolType type = toolTypeOf(type_).value_or(ToolType::flat);
  const bool tapered = type == ToolType::taperedBallNose;
  const double tip = tipDiameter();
  // A tapered bit is stored with its shank as the diameter, and its tip survives only as the
  // corner radius: a 0.5 mm tip on a 6 mm shank gives diameter 6 and radius 0.25.
  const double d = tapered ? shank() : tip;

  Tool tool;
  tool.name = label();
  tool.toolType = type;
  tool.diameter = d;
  tool.maxCutDiameter = d;
  tool.shaftDiameter = shank();
  tool.fluteLength = fluteLength();
  if (type == ToolType::vBit || type == ToolType::chamfer || tapered) tool.angle = angle();
  if (tapered) tool.cornerRadius = tip / 2;
  if (type == ToolType::bullNose) tool.cornerRadius = cornerRadius();
  if (type == ToolType::chamfer) tool.flatDiameter = flatDiameter();

  if (type == ToolType::ballNose || tapered) {
    // Bounds come from the tip, not from d, which for a tapered bit is the shank. With a 0.5 mm
    // tip a current stepover of 1 is cut to 0.25; without a current tool it is 0.05.
    tool.stepover = clampLowFirst(current ? current->stepover : 0.1 * tip, 0.01, tip / 2);
  } else {
    // Ignores the current stepover: a 3.175 mm flat bit gets 1.27 whatever was set before.
    tool.stepover = clampLowFirst(0.4 * d, 0.01, 0.95 * d);
  }

  // Each value is decided separately: the material's number if there is one, else the current
  // tool's, else the fallback. The member pointer lets one lambda serve all three fields.
  auto pick = [&](const char* dataKey, double Tool::*field, double fallback) {
    if (auto v = data ? lookup(*data, dataKey) : std::nullopt) return *v;
    return current ? (*current).*field : fallback;
  };
  tool.feedRate = pick("feed_xy_mm_min", &Tool::feedRate, 1500);
  tool.plungeRate = pick("plunge_z_mm_min", &Tool::plungeRate, 500);
  tool.spindleSpeed = pick("rpm", &Tool::spindleSpeed, 18000);
  tool.spindleDelay = current ? current->spindleDelay : 2;
  tool.spindleReverse = current ? current->spindleReverse : false;
  return tool;
}

// Changes only feed, plunge and spindle speed in a copy. Unlike apply, it fails on an unknown
// material, so a mistyped name is not silently ignored.
Result<Tool> ToolPreset::applyMaterial(const Tool& tool, std::string_view material) const {
  const NumberMap* data = materialData(material);
  if (!data) return fail("Invalid argument (material): Unknown material preset: \"" + std::string(material) + "\"");
  Tool out = tool;
  // fromJson guarantees all three keys.
  out.feedRate = lookup(*data, "feed_xy_mm_min").value_or(tool.feedRate);
  out.plungeRate = lookup(*data, "plunge_z_mm_min").value_or(tool.plungeRate);
  out.spindleSpeed = lookup(*data, "rpm").value_or(tool.spindleSpeed);
  return out;
}

// Applying the bit to the tool gives the geometry it ought to have; stepover, speeds and feeds are
// left out of the comparison, so a tool with changed cutting data still matches.
bool ToolPreset::matches(const Tool& tool) const { return sameToolGeometry(tool, apply(tool)); }

// Compares doubles exactly, with no tolerance, so a dimension that was rounded on the way no
// longer matches.
bool sameToolGeometry(const Tool& a, const Tool& b) {
  if (a.toolType != b.toolType || a.diameter != b.diameter) return false;
  if (a.fluteLength != b.fluteLength || a.shaftDiameter != b.shaftDiameter) return false;
  // An unset value counts as 0 here, so a chamfer without a flat equals one with a flat of 0.
  // Flute length and shaft diameter above are compared as optionals, where unset and 0 differ.
  auto same = [](const std::optional<double>& x, const std::optional<double>& y) {
    return x.value_or(0) == y.value_or(0);
  };
  // Only values that shape the given type are compared; a leftover angle on a flat bit makes no
  // difference.
  switch (a.toolType) {
    case ToolType::taperedBallNose: return same(a.angle, b.angle) && same(a.cornerRadius, b.cornerRadius);
    case ToolType::bullNose: return same(a.cornerRadius, b.cornerRadius);
    case ToolType::chamfer: return same(a.angle, b.angle) && same(a.flatDiameter, b.flatDiameter);
    case ToolType::vBit: return same(a.angle, b.angle);
    default: return true;
  }
}

// The filter is trimmed and lower-cased, then must equal one of the known names; its terms are
// searched as substrings of the lower-cased key. An unknown filter matches nothing, while an empty
// one or "all" matches every key.
bool presetKeyMatchesFilter(std::string_view key, std::string_view filter) {
  const QString f = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).trimmed().toLower();
  if (f.isEmpty() || f == QStringLiteral("all")) return true;
  const QString k = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())).toLower();
  auto any = [&](std::initializer_list<const char*> terms) {
    return std::any_of(terms.begin(), terms.end(), [&](const char* t) { return k.contains(QLatin1String(t)); });
  };
  if (f == u"hardwood") return any({"hardwood"});
  if (f == u"softwood") return any({"softwood"});
  if (f == u"mdf") return any({"mdf"});
  if (f == u"laminate") return any({"laminate"});
  if (f == u"wood (all)") return any({"wood", "hardwood", "softwood", "plywood"});
  if (f == u"plastic") return any({"plastic", "acrylic", "hdpe"});
  if (f == u"foam") return any({"foam"});
  if (f == u"pcb / fr4" || f == u"pcb/fr4") return any({"pcb", "fr4", "fr8"});
  if (f == u"aluminum") return any({"aluminum", "aluminium"});
  if (f == u"stainless steel") return any({"stainless"});
  // Excludes any key that mentions stainless, even beside plain steel: "STEEL" matches,
  // "STEEL/STAINLESS" does not.
  if (f == u"steel") return k.contains(u"steel") && !k.contains(u"stainless");
  return false;
}

bool toolMatchesMaterialFilter(const ToolPreset& preset, std::string_view filter) {
  const QString f = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).trimmed();
  // Tested here as well because a preset without materials has no key to match and would otherwise
  // vanish even under "all".
  if (f.isEmpty() || f.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) return true;
  return std::any_of(preset.presets().begin(), preset.presets().end(),
                     [&](const auto& entry) { return presetKeyMatchesFilter(entry.first, filter); });
}

}  // namespace carvolane::app
