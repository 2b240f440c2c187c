#pragma once

// What the tool library shows, apart from its widgets: the presets a slot may
// take, the five filters with the options they offer, the search, the sort of
// the results, the texts of a row and of the preset button, and the result a
// tapped row gives. Recomputed from the catalogue on every read; the catalogue
// is small and in memory.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "domain/tools/tool_preset.hpp"
#include "domain/tools/tool_setup.hpp"

namespace carvolane::app::sidebar {

// A tapped row: the bit, and the material whose feeds to apply (none: the
// bit's default material).
struct ToolPickerResult {
  ToolPreset preset;
  std::optional<std::string> material;
};

// How the presets of one kind are told apart and ordered.
enum class DimensionFilter { diameter, radiusAndAngle, angleAndDiameter };

QString dimensionFilterLabel(DimensionFilter filter);
std::optional<DimensionFilter> dimensionFilterForType(const std::string& typeKey);
QString dimensionOption(DimensionFilter filter, const ToolPreset& preset);
// Negative, zero or positive as a sorts before, with or after b.
int compareDimensions(DimensionFilter filter, const ToolPreset& a, const ToolPreset& b);

// "Flat Endmill", "V-Bit", ...; an unknown key as itself.
QString toolTypeLabel(const std::string& typeKey);
// Lower-case forms compared by UTF-16 code units.
bool alphabeticalLess(const QString& a, const QString& b);

QString toolPickerTitle(const ToolPreset& preset);     // "60° · Ø10.0 mm V-Bit"
QString toolPickerSubtitle(const ToolPreset& preset);  // "Shank: 8.0 mm  •  2 Flutes  •  ..."
QString toolButtonSubtitle(const ToolPreset& preset);  // "Ø10.0 mm (60°)"

// The preset button's card of a slot on a catalogue preset: "V-Bit" over
// "Ø12.7 mm (1/2\") (90°)"; once the user has customised the bit into
// another, its own kind and size ("Custom V-Bit", "Ø299.0 mm (90°)").
struct ToolCardText {
  QString title;
  QString subtitle;
};
ToolCardText toolCardText(const ToolPreset& preset, const Tool& tool, const ToolSetup& setup);

// The material filters in their declared order.
const QStringList& toolMaterialFilterNames();

// Catalogue order unless a type with a dimension filter is chosen; then by
// that filter, ties by preset id.
void sortToolResults(std::vector<const ToolPreset*>& results, const std::optional<std::string>& typeFilter);

// The first catalogue preset whose geometry the tool still has.
std::optional<std::string> firstMatchingPreset(const std::vector<ToolPreset>& catalogue, const Tool& tool);
// The tool and setup a picked row gives over the slot's current tool.
std::pair<Tool, ToolSetup> applyPickerResult(const ToolPickerResult& result, const Tool& current);

struct ToolPickerOptions {
  // Type keys with their labels; offered only with two kinds or more.
  std::vector<std::pair<std::string, QString>> types;
  bool typeOffered = false;
  std::optional<DimensionFilter> dimension;  // offered while set
  QStringList dimensions;
  QStringList shanks;
  QStringList vendors;
  QStringList materials;
};

class ToolPickerModel {
 public:
  ToolPickerModel(std::vector<ToolPreset> catalogue, std::optional<std::set<std::string>> allowedTypes,
                  std::optional<std::string> highlightId);

  // The catalogue restricted to the allowed kinds, in catalogue order.
  const std::vector<ToolPreset>& working() const { return working_; }
  const std::optional<std::string>& highlightId() const { return highlight_; }

  const std::optional<std::string>& typeFilter() const { return type_; }
  const std::optional<QString>& dimensionFilter() const { return dimension_; }
  const std::optional<QString>& shankFilter() const { return shank_; }
  const std::optional<QString>& vendorFilter() const { return vendor_; }
  const std::optional<QString>& materialFilter() const { return material_; }
  const QString& searchText() const { return search_; }
  // The material filter while it is one of the offered options.
  std::optional<QString> effectiveMaterialFilter() const;

  // ---- Transitions; each one jumps the list to the top ----
  void setTypeFilter(const std::optional<std::string>& type);  // clears the dimension
  void setDimensionFilter(const std::optional<QString>& value);
  void setShankFilter(const std::optional<QString>& value);
  void setVendorFilter(const std::optional<QString>& value);
  void setMaterialFilter(const std::optional<QString>& value);
  // A first character after a blank search clears type and dimension, so a
  // new search spans every kind.
  void setSearchText(const QString& text);
  void reset();
  // Grows with every transition: the view jumps to the top when it changes.
  int jumpRevision() const { return jumps_; }

  ToolPickerOptions options() const;
  std::vector<const ToolPreset*> results() const;
  QString countText(std::size_t count) const;  // "12 tools"
  bool resetOffered() const;
  // The scroll offset that brings the highlighted preset near the top when
  // the picker opens: (row − 1) × 64 px from the fourth row on.
  std::optional<double> initialScrollOffset() const;
  ToolPickerResult resultFor(const ToolPreset& preset) const;

  static constexpr double kRowHeight = 64;

 private:
  bool searchMatches(std::size_t index, const QStringList& words) const;

  std::vector<ToolPreset> working_;
  std::vector<QString> searchTexts_;  // per working preset
  std::optional<std::string> highlight_;
  std::optional<std::string> type_;
  std::optional<QString> dimension_;
  std::optional<QString> shank_;
  std::optional<QString> vendor_;
  std::optional<QString> material_;
  QString search_;
  int jumps_ = 0;
};

}  // namespace carvolane::app::sidebar
