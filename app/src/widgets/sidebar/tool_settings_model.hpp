#pragma once

// What the tool card shows and writes for the roughing cutter, apart from its
// widgets: the kinds offered, the locked-preset test, the fields by kind with
// their shown values and quick picks, the field writes with their stepover
// and cut-diameter rules, kind, material and relock changes, and the summary.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "controllers/document_controller.hpp"
#include "tools/tool_preset.hpp"

namespace carvolane::app::sidebar {

enum class ToolOperationField {
  diameter, angle, cornerRadius, flatDiameter, fluteLength, shaftDiameter, feedRate, plungeRate, spindleSpeed
};
// "feedRate": the key of the document's pending tool-field set.
std::string toolOperationFieldName(ToolOperationField field);

QString toolKindLabel(ToolType type);
// The display label of a catalogue material key ("mdf/laminate" -> "MDF / Laminate").
QString formatPresetMaterialLabel(const std::string& key);

struct QuickPick {
  double value;
  QString label;
};
// The quick picks of a field for a tool kind, within [min, max].
std::vector<QuickPick> quickPicks(ToolOperationField field, ToolType kind, double min, double max);
QString diameterPickLabel(double value);
const std::vector<QuickPick>& shankPicks();

// A field of the geometry block as it is drawn for the current kind.
struct ToolFieldSpec {
  ToolOperationField field;
  QString label;
  QString unit;
  QString help;
  std::optional<double> value;
};

class ToolSettingsModel {
 public:
  explicit ToolSettingsModel(DocumentController* document);

  const Tool& tool() const;
  ToolSetup setup() const;
  bool isRelief() const;
  // A relief document with a separate finishing tool.
  bool hasFinishingOperation() const;
  bool isImportedProgram() const;
  bool hasPendingFields() const;
  const ToolPreset* preset() const;
  bool lockedMatch() const;
  std::vector<ToolType> kindsOffered() const;
  ToolType shownKind() const;

  // Rows of the geometry block, top to bottom (one or two fields each).
  std::vector<std::vector<ToolFieldSpec>> geometryRows() const;
  std::vector<ToolFieldSpec> cuttingFields() const;
  QString summary() const;
  QString chiploadText() const;

  // ---- Writes ----
  void updateField(ToolOperationField field, double value);
  void setFieldPending(ToolOperationField field, bool pending);
  void changeKind(ToolType kind);
  void changeMaterial(const std::optional<std::string>& material);
  void relock();
  void setFlutes(int flutes);
  void customize();
  // A bit chosen in the tool library.
  void applyPreset(const Tool& tool, const ToolSetup& setup);
  // The catalogue kinds the library offers this slot; none: every kind.
  std::optional<std::set<std::string>> libraryTypes() const;

 private:
  DocumentController* document_;
  GeneratorSettings fallback_;
};

}  // namespace carvolane::app::sidebar
