#pragma once

// What the tool card shows and writes for the roughing cutter, apart from its
// widgets: the kinds offered, the locked-preset test, the fields by kind with
// their shown values and quick picks, the field, kind, material and relock
// writes (the document applies what follows from each), and the summary.

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "controllers/document_controller.hpp"
#include "domain/tools/tool_preset.hpp"

namespace carvolane::app::sidebar {

// The fields are the document's: what an edit of one implies is decided there.
using carvolane::app::ToolOperationField;
using carvolane::app::toolOperationFieldName;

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
  int decimals = 4;  // shown at most
};

// A field's accepted range, both ends included.
struct FieldBounds {
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
};

// One cutter slot as its editor sees it: the tool and setup to show, what the
// editor offers, and where each edit goes. The editor never touches the
// document itself.
class ToolSlotModel {
 public:
  virtual ~ToolSlotModel() = default;

  virtual Tool tool() const = 0;
  virtual ToolSetup setup() const = 0;
  virtual std::vector<ToolType> kindsOffered() const = 0;
  virtual bool hasPendingFields() const = 0;
  virtual bool hideCuttingData() const = 0;
  virtual QString relockKey() const = 0;
  virtual std::optional<std::set<std::string>> libraryTypes() const = 0;
  virtual FieldBounds bounds(ToolOperationField field) const;

  const ToolPreset* preset() const;
  bool lockedMatch() const;
  ToolType shownKind() const;
  // Rows of the geometry block, top to bottom (one or two fields each).
  std::vector<std::vector<ToolFieldSpec>> geometryRows() const;
  std::vector<ToolFieldSpec> cuttingFields() const;
  QString chiploadText() const;

  // ---- Writes ----
  virtual void updateField(ToolOperationField field, double value) = 0;
  virtual void setFieldPending(ToolOperationField field, bool pending) = 0;
  virtual void changeKind(ToolType kind) = 0;
  virtual void changeMaterial(const std::optional<std::string>& material) = 0;
  virtual void relock() = 0;
  virtual void setFlutes(int flutes) = 0;
  virtual void customize() = 0;
  // A bit chosen in the tool library.
  virtual void applyPreset(const Tool& tool, const ToolSetup& setup) = 0;
};

// The roughing cutter: the tool of the document's settings, slot "primary".
class ToolSettingsModel : public ToolSlotModel {
 public:
  explicit ToolSettingsModel(DocumentController& document);

  Tool tool() const override;
  ToolSetup setup() const override;
  std::vector<ToolType> kindsOffered() const override;
  bool hasPendingFields() const override;
  bool hideCuttingData() const override { return isImportedProgram(); }
  QString relockKey() const override { return QStringLiteral("tool-relock-preset-button"); }
  // The catalogue kinds the library offers this slot; none: every kind.
  std::optional<std::set<std::string>> libraryTypes() const override;

  bool isRelief() const;
  // A relief document with a separate finishing tool.
  bool hasFinishingOperation() const;
  bool isImportedProgram() const;
  QString summary() const;

  void updateField(ToolOperationField field, double value) override;
  void setFieldPending(ToolOperationField field, bool pending) override;
  void changeKind(ToolType kind) override;
  void changeMaterial(const std::optional<std::string>& material) override;
  void relock() override;
  void setFlutes(int flutes) override;
  void customize() override;
  void applyPreset(const Tool& tool, const ToolSetup& setup) override;

 private:
  DocumentController& document_;
};

// The finishing key of a finishing editor's field; none for the flat tip,
// which a finishing tool does not have.
std::optional<std::string> finishingKey(ToolOperationField field);

// The separate finishing cutter of a relief, slot "finishing", drawn from the
// relief's finishing values.
class FinishingToolModel : public ToolSlotModel {
 public:
  explicit FinishingToolModel(DocumentController& document);

  // Present while the document is a relief with a separate finishing tool.
  std::optional<ReliefFinishing> finishing() const;
  Tool tool() const override;
  ToolSetup setup() const override;
  std::vector<ToolType> kindsOffered() const override { return {ToolType::ballNose, ToolType::taperedBallNose}; }
  bool hasPendingFields() const override;
  bool hideCuttingData() const override { return false; }
  QString relockKey() const override { return QStringLiteral("finish-tool-relock-preset-button"); }
  std::optional<std::set<std::string>> libraryTypes() const override {
    return std::set<std::string>{"ball_nose", "tapered_ball_nose"};
  }
  FieldBounds bounds(ToolOperationField field) const override;

  void updateField(ToolOperationField field, double value) override;
  void setFieldPending(ToolOperationField field, bool pending) override;
  void changeKind(ToolType kind) override;
  void changeMaterial(const std::optional<std::string>& material) override;
  void relock() override;
  void setFlutes(int flutes) override;
  void customize() override;
  void applyPreset(const Tool& tool, const ToolSetup& setup) override;

  // The finishing operation's own values ("allowance", "stepover",
  // "pass_depth", "angle").
  void updateValue(const std::string& key, double value);
  void setValuePending(const std::string& key, bool pending);

 private:
  DocumentController& document_;
};

// The fields of the finishing footer, in their order.
struct FinishingFieldSpec {
  const char* key;
  QString label;
  QString unit;
  FieldBounds bounds;
  QString help;
};
const std::vector<FinishingFieldSpec>& finishingFieldSpecs();

// "6", "3.175": whole numbers without decimals, else the shortest exact form.
QString compactNumber(double value);

}  // namespace carvolane::app::sidebar
