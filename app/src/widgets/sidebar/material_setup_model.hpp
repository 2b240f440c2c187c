#pragma once

// What the material card shows and writes, apart from its widgets: the stock
// update from the four texts, the fit and origin writes, the logarithmic scale
// slider, the opened program's stock origin and start position, and the
// summary. The card owns no values; everything is read from the document.

#include <optional>

#include <QString>

#include "controllers/document_controller.hpp"

namespace carvolane::app {
class DashboardCoordinator;
}

namespace carvolane::app::sidebar {

// The five document values whose change rebuilds the card.
struct MaterialInputs {
  GeneratorSettings settings;
  SvgFitMode fitMode = SvgFitMode::both;
  double margin = 0;
  bool preserveAspectRatio = true;
  std::optional<ImportedGcode> imported;
  bool operator==(const MaterialInputs&) const = default;
};

enum class Axis { x, y, z };

class MaterialSetupModel {
 public:
  // The values are the coordinator's document's; an opened program's setup
  // changes go through the coordinator, which interprets the program again
  // when its start position moves.
  explicit MaterialSetupModel(DashboardCoordinator& coordinator);

  MaterialInputs inputs() const;
  const GeneratorSettings& settings() const;
  bool isImportedProgram() const;
  bool isRelief() const;
  SvgFitMode fitMode() const;
  double fitMargin() const;
  bool preserveAspectRatio() const;
  QString summary() const;

  // ---- Writes ----
  // The field's refusal of a stock size outside its row's range, or none.
  static std::optional<QString> stockSizeError(StockToolField field, const QString& text);
  void updateStock(const QString& width, const QString& height, const QString& thickness, const QString& safeZ);
  void updateFitMargin(const QString& text);
  void chooseFitMode(std::optional<SvgFitMode> mode);
  void setPreserveAspectRatio(bool preserve);
  void setOriginCenter(bool centre);
  void setSliderPosition(double position);
  void setStockOrigin(Axis axis, double value);
  void setKnownInitialPosition(bool known);
  void setInitialCoordinate(Axis axis, double value);

  // ---- Scale slider ----
  static constexpr int kSliderDivisions = 200;
  static double sliderPosition(double scaleFactor);
  static double scaleAtPosition(double position);
  static QString scaleText(double scaleFactor);

 private:
  void updateImported(const ImportedGcode& changed);

  DocumentController& document_;
  DashboardCoordinator& coordinator_;
};

// The card's own-text rule: an unfocused text that differs from the value's
// plain number text is replaced by it.
std::optional<QString> syncedOwnText(const QString& current, bool hasFocus, double value);

}  // namespace carvolane::app::sidebar
