/*
 * Turns what the card's controls report into document writes and reads back what the card shows.
 * Settings edits copy the whole GeneratorSettings, change the copy and hand it to updateSettings,
 * while fit choices go through updateSvgFit. Edits to an opened program take a third path: they
 * build a changed copy of the ImportedGcode and give it to the coordinator as a detached task.
 * Nothing is cached here, so each call starts from the document's current state.
 */
#include "widgets/sidebar/material_setup_model.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "domain/models/job_settings.hpp"
#include "ground/utils/decimal_text.hpp"
#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/sidebar_tasks.hpp"

namespace carvolane::app::sidebar {

MaterialSetupModel::MaterialSetupModel(DashboardCoordinator& coordinator)
    : document_(coordinator.document()), coordinator_(coordinator) {}

const GeneratorSettings& MaterialSetupModel::settings() const { return document_.settings(); }

// Returns copies, so the card can keep the result and compare it with a later one once the
// document has moved on.
MaterialInputs MaterialSetupModel::inputs() const {
  MaterialInputs in;
  in.settings = settings();
  in.fitMode = document_.fitMode();
  in.margin = document_.margin();
  in.preserveAspectRatio = document_.preserveAspectRatio();
  in.imported = document_.importedGcode();
  return in;
}

bool MaterialSetupModel::isImportedProgram() const { return document_.importedGcode().has_value(); }
bool MaterialSetupModel::isRelief() const { return document_.relief().isRelief(); }
SvgFitMode MaterialSetupModel::fitMode() const { return document_.fitMode(); }
double MaterialSetupModel::fitMargin() const { return document_.margin(); }
bool MaterialSetupModel::preserveAspectRatio() const { return document_.preserveAspectRatio(); }

QString MaterialSetupModel::summary() const {
  const Material& m = settings().material;
  return plainNumberText(m.width) + QStringLiteral(" × ") + plainNumberText(m.height) + QStringLiteral(" × ") +
         plainNumberText(m.thickness) + QStringLiteral(" mm | Safe Z: ") + plainNumberText(m.safeZ) +
         QStringLiteral(" mm");
}

// Text that is not a readable number is handled in two ways: with an opened program the stored
// value stands, otherwise the row's start value is used. With a program one refused value drops
// the whole edit; without one each size is judged alone.
void MaterialSetupModel::updateStock(const QString& width, const QString& height, const QString& thickness,
                                     const QString& safeZ) {
  const std::optional<double> w = readDecimal(width);
  const std::optional<double> h = readDecimal(height);
  const std::optional<double> t = readDecimal(thickness);
  const std::optional<double> z = readDecimal(safeZ);
  GeneratorSettings next = document_.settings();
  Material& m = next.material;
  if (const auto& imported = document_.importedGcode()) {
    const double nw = w.value_or(m.width);
    const double nh = h.value_or(m.height);
    const double nt = t.value_or(m.thickness);
    const double nz = z.value_or(m.safeZ);
    // A program's stock is held to what a project file may hold: a real
    // block with its clearance above the top.
    const double top = imported->stockOrigin.z;
    auto fits = [top](StockToolField field, double value) {
      return stockToolAccepts(stockToolField(field), value, top);
    };
    if (!(fits(StockToolField::stockWidth, nw) && fits(StockToolField::stockHeight, nh) &&
          fits(StockToolField::stockThickness, nt) && fits(StockToolField::stockSafeZ, nz))) {
      return;
    }
    m.width = nw;
    m.height = nh;
    m.thickness = nt;
    m.safeZ = nz;
  } else {
    // An emptied field writes the row's start value. A size outside its row's
    // range is refused where it is typed (the field says so) and the stock
    // keeps its last real size.
    auto blank = [](StockToolField field) { return launchStart(stockToolField(field)).value; };
    // With a stored width of 300, an accepted number replaces it, a refused one leaves 300, and
    // text without a number gives the start value.
    auto size = [&](const std::optional<double>& typed, StockToolField field, double current) {
      if (!typed) return blank(field);
      return stockToolAccepts(stockToolField(field), *typed) ? *typed : current;
    };
    m.width = size(w, StockToolField::stockWidth, m.width);
    m.height = size(h, StockToolField::stockHeight, m.height);
    m.thickness = size(t, StockToolField::stockThickness, m.thickness);
    m.safeZ = z.value_or(blank(StockToolField::stockSafeZ));
  }
  document_.updateSettings(next);
}

// Only a number that the row's range refuses yields a message. Empty or unreadable text gives
// none, because updateStock has a value to fall back on.
std::optional<QString> MaterialSetupModel::stockSizeError(StockToolField field, const QString& text) {
  const std::optional<double> value = readDecimal(text);
  const StockToolRow& row = stockToolField(field);
  if (value && row.range && !stockToolAccepts(row, *value)) {
    const QString minimum = QString::fromStdString(text::shortest(row.range->minimum));
    return (row.range->minimumExclusive ? QStringLiteral("Must be above ") : QStringLiteral("Must be at least ")) +
           minimum;
  }
  return std::nullopt;
}

// Empty or unreadable text counts as a margin of 0, unlike the stock fields with their start or
// stored values. The current mode is passed along as it is.
void MaterialSetupModel::updateFitMargin(const QString& text) {
  document_.updateSvgFit(readDecimal(text).value_or(0.0), document_.fitMode(), std::nullopt);
}

void MaterialSetupModel::chooseFitMode(std::optional<SvgFitMode> mode) {
  if (!mode) return;
  document_.updateSvgFit(std::nullopt, *mode, std::nullopt);
}

void MaterialSetupModel::setPreserveAspectRatio(bool preserve) {
  document_.updateSvgFit(std::nullopt, document_.fitMode(), preserve);
}

void MaterialSetupModel::setOriginCenter(bool centre) {
  GeneratorSettings next = document_.settings();
  next.originCenter = centre;
  document_.updateSettings(next);
}

// Places a factor on a logarithmic track from 0 to 1: 0.01 gives (−2 + 2) / 4 = 0, 1 gives 0.5 and
// 100 gives 1. The clamp keeps zero and negative factors away from log10. NaN needs its own test,
// as clamp would let it through; it lands in the middle.
double MaterialSetupModel::sliderPosition(double scaleFactor) {
  const double clamped = std::isnan(scaleFactor) ? 1.0 : std::clamp(scaleFactor, 0.01, 100.0);
  return (std::log10(clamped) + 2.0) / 4.0;
}

// The inverse of sliderPosition for factors from 0.01 to 100. It does not clamp, so
// setSliderPosition bounds the position first.
double MaterialSetupModel::scaleAtPosition(double position) { return std::pow(10.0, 4.0 * position - 2.0); }

QString MaterialSetupModel::scaleText(double scaleFactor) {
  return QString::fromStdString(text::fixed(scaleFactor, 2)) + QStringLiteral("x");
}

void MaterialSetupModel::setSliderPosition(double position) {
  // Tested before the clamp, which would pass NaN on into the stored scale and turn an infinity
  // into an end of the track.
  if (!std::isfinite(position)) return;
  GeneratorSettings next = document_.settings();
  next.scaleFactor = scaleAtPosition(std::clamp(position, 0.0, 1.0));
  document_.updateSettings(next);
}

namespace {
void setAxis(ProgramPoint& point, Axis axis, double value) {
  switch (axis) {
    case Axis::x: point.x = value; break;
    case Axis::y: point.y = value; break;
    case Axis::z: point.z = value; break;
  }
}
}  // namespace

// Edits a copy of the whole point so the other two coordinates are kept. The negated comparison
// for Z also refuses equality and NaN: with safe Z at 5, a top of 4.9 goes through and 5 does not.
void MaterialSetupModel::setStockOrigin(Axis axis, double value) {
  if (!document_.importedGcode()) return;
  const ImportedGcode& imported = *document_.importedGcode();
  // The stock's top must stay below the clearance height.
  if (axis == Axis::z && !(value < document_.settings().material.safeZ)) return;
  ProgramPoint origin = imported.stockOrigin;
  setAxis(origin, axis, value);
  ImportedGcode::Changes changes;
  changes.stockOrigin = origin;
  updateImported(imported.copyWith(changes));
}

void MaterialSetupModel::setKnownInitialPosition(bool known) {
  if (!document_.importedGcode()) return;
  const ImportedGcode& imported = *document_.importedGcode();
  ImportedGcode::Changes changes;
  if (known) {
    // An existing start position is kept. Otherwise one is made above the stock origin at the safe
    // height: origin X 10, Y 20 with safe Z 5 gives (10, 20, 5).
    changes.initial = imported.initial.value_or(
        ProgramPoint{imported.stockOrigin.x, imported.stockOrigin.y, document_.settings().material.safeZ});
  } else {
    // Removal has its own flag, since setStockOrigin also leaves changes.initial empty without
    // wanting the start position cleared.
    changes.clearInitial = true;
  }
  updateImported(imported.copyWith(changes));
}

// Does nothing until a start position exists, which setKnownInitialPosition(true) provides.
void MaterialSetupModel::setInitialCoordinate(Axis axis, double value) {
  if (!document_.importedGcode() || !document_.importedGcode()->initial) return;
  const ImportedGcode& imported = *document_.importedGcode();
  ProgramPoint initial = *imported.initial;
  setAxis(initial, axis, value);
  ImportedGcode::Changes changes;
  changes.initial = initial;
  updateImported(imported.copyWith(changes));
}

// The caller gets no result back; the card shows the new setup when the document signals a change.
void MaterialSetupModel::updateImported(const ImportedGcode& changed) {
  startDetached(coordinator_.updateImportedSetup(changed, document_.settings()), &document_);
}

// Matching text also returns nothing, which spares the field a needless setText.
std::optional<QString> syncedOwnText(const QString& current, bool hasFocus, double value) {
  if (hasFocus) return std::nullopt;
  const QString wanted = plainNumberText(value);
  if (current == wanted) return std::nullopt;
  return wanted;
}

}  // namespace carvolane::app::sidebar
