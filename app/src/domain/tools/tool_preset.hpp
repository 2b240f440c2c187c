#pragma once

// One router bit of the tool catalogue: its maker, article and geometry with
// cutting data per stock material, and how it becomes the engine's Tool.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "types/settings.hpp"

namespace carvolane::app {

namespace json {
class Value;
}

// Key → number, in document order.
using NumberMap = std::vector<std::pair<std::string, double>>;
// Material key → cutting data, in document order.
using MaterialPresets = std::vector<std::pair<std::string, NumberMap>>;

std::optional<double> lookup(const NumberMap& map, std::string_view key);

class ToolPreset {
 public:
  // Reads and checks one preset object; a rejection is the catalogue's
  // sentence or the reader's type error.
  static Result<ToolPreset> fromJson(const json::Value& value);

  const std::string& id() const { return id_; }
  const std::string& vendor() const { return vendor_; }
  const std::string& sku() const { return sku_; }
  const std::string& name() const { return name_; }
  const std::string& type() const { return type_; }
  bool isTaperedBallNose() const { return type_ == "tapered_ball_nose"; }
  const NumberMap& geometry() const { return geometry_; }
  const MaterialPresets& presets() const { return presets_; }
  const NumberMap* materialData(std::string_view material) const;

  double tipDiameter() const;
  double shank() const;
  double fluteLength() const;
  int flutes() const;
  double angle() const;
  std::optional<double> flatDiameter() const;
  std::optional<double> cornerRadius() const;
  // The first wood material, else the first material; nothing without any.
  std::optional<std::string> defaultMaterial() const;
  // Vendor, sku, tip diameter and kind: "<vendor> <sku> · Ø3.175 mm flat".
  std::string label() const;
  std::string vendorShortName() const;

  // A tool with this bit's geometry. Feeds come from `material` when given
  // (without a current tool, from defaultMaterial()); a material the bit
  // lacks, or none over a current tool, keeps the current tool's feeds.
  Tool apply(const std::optional<Tool>& current, const std::optional<std::string>& material = std::nullopt) const;
  // `tool` with the feeds and spindle speed of `material`; an unknown key
  // fails, naming the argument.
  Result<Tool> applyMaterial(const Tool& tool, std::string_view material) const;
  // Whether `tool` still has this bit's geometry.
  bool matches(const Tool& tool) const;

  bool operator==(const ToolPreset&) const = default;

 private:
  ToolPreset() = default;
  std::string id_;
  std::string vendor_;
  std::string sku_;
  std::string name_;
  std::string type_;
  NumberMap geometry_;
  MaterialPresets presets_;
};

// Same kind and cutting geometry; names, feeds and stepover are not compared.
bool sameToolGeometry(const Tool& a, const Tool& b);

// Whether a material key belongs to a filter of the tool browser ("MDF",
// "Wood (all)", "Steel", ...); an empty filter or "all" matches every key.
bool presetKeyMatchesFilter(std::string_view key, std::string_view filter);
bool toolMatchesMaterialFilter(const ToolPreset& preset, std::string_view filter);

// The catalogue's name of a kind of bit ("v_bit", "tapered_ball_nose"…).
std::string toolTypeKey(ToolType type);

}  // namespace carvolane::app
