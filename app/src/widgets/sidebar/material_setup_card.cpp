/*
 * Builds the card that edits the stock block and, below it, either the design's placement or an
 * opened program's stock origin and start position. Data runs in a loop: a widget's callback calls
 * the model, the model passes the edit on towards the document, and the document's changed signal
 * triggers refresh, which takes a new snapshot and sets the widgets from it. shown_ keeps the last
 * snapshot, so a signal that moved none of the inputs costs no widget work. The constructor must
 * create the widgets before the first refresh, which uses them without null checks.
 */
#include "widgets/sidebar/material_setup_card.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "controllers/dashboard_coordinator.hpp"
#include "domain/models/job_settings.hpp"
#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/sidebar_inputs.hpp"

namespace carvolane::app::sidebar {

namespace {

// The length goes along with the pointer because a string_view need not end in a null character.
QString textOf(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The stock field of a table row, showing the row's start value until the
// first frame, as the card starts before it is laid out.
SidebarField* stockField(StockToolField field, const QString& help, bool sign, QWidget* parent) {
  const StockToolRow& row = stockToolField(field);
  auto* out = new SidebarField(FieldOptions{textOf(row.label), textOf(row.unit), help, sign, true}, parent);
  // Set before the constructor attaches onChanged, so filling in the start value cannot reach
  // onStockEdited and write to the document.
  out->setText(plainNumberText(launchStart(row).value));
  return out;
}

// The unit is fixed to millimetres here, while a stock field takes its unit from the table row.
// The constructor listens to these fields through onValueChanged, which hands over a number, so
// the model parses no text for them. The range admits negative values, as an edge or a start point
// can lie on either side of the work zero.
SidebarField* programField(const QString& label, const QString& help, QWidget* parent) {
  auto* field = new SidebarField(FieldOptions{label, QStringLiteral("mm"), help, true, true}, parent);
  field->setValueRange(-100000.0, 100000.0);
  return field;
}

// The stretch pushes the trailing widget to the right edge. That widget is taken over: it becomes
// a child of the row whatever parent it had, and is deleted with the row. Null leaves just the
// caption and its help button.
QWidget* captionWithHelp(const QString& caption, const QString& help, QWidget* trailing, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(caption, row));
  layout->addWidget(makeHelpButton(caption, help, row));
  layout->addStretch(1);
  if (trailing) {
    trailing->setParent(row);
    layout->addWidget(trailing);
  }
  return row;
}

}  // namespace

// The coordinator and its document are kept by reference, so both must outlive the card. Child
// widgets get a Qt parent inside the card and are deleted with it.
MaterialSetupCard::MaterialSetupCard(DashboardCoordinator& coordinator, QWidget* parent)
    : SidebarCard(QStringLiteral("Material Setup"), true, parent),
      model_(coordinator),
      document_(coordinator.document()) {
  setObjectName(QStringLiteral("materialSetupCard"));
  QWidget* body = content();
  width_ = stockField(StockToolField::stockWidth,
                      QStringLiteral("Width of the material workpiece sheet (X-axis) in millimeters."), false, body);
  height_ = stockField(StockToolField::stockHeight,
                       QStringLiteral("Height of the material workpiece sheet (Y-axis) in millimeters."), false, body);
  thickness_ =
      stockField(StockToolField::stockThickness,
                 QStringLiteral("Thickness of the material workpiece sheet (Z-axis) in millimeters."), false, body);
  safeZ_ = stockField(StockToolField::stockSafeZ,
                      QStringLiteral("Clearance height above the material surface where the tool traverses rapidly."),
                      true, body);
  // One handler serves the four fields because updateStock takes all four texts together; with an
  // opened program they are accepted or refused as a set.
  for (SidebarField* f : {width_, height_, thickness_, safeZ_}) f->onChanged = [this] { onStockEdited(); };
  contentLayout()->addWidget(sidebarRow(width_, height_, body));
  contentLayout()->addWidget(sidebarRow(thickness_, safeZ_, body));

  // ---- Design placement ----
  designBox_ = new QWidget(body);
  auto* design = new QVBoxLayout(designBox_);
  design->setContentsMargins(0, 0, 0, 0);
  design->setSpacing(10);
  // The choice ids are the enum's own integer values, so the handler can cast an id straight back.
  // An empty choice is passed on as nullopt, which chooseFitMode ignores.
  fit_ = new SidebarDropdownField(QStringLiteral("Fit SVG to Material"),
                                  {{static_cast<int>(SvgFitMode::manual), QStringLiteral("Manual"), {}},
                                   {static_cast<int>(SvgFitMode::both), QStringLiteral("Fit to Material"), {}}},
                                  {}, designBox_);
  fit_->onChanged = [this](std::optional<int> v) {
    model_.chooseFitMode(v ? std::optional<SvgFitMode>(static_cast<SvgFitMode>(*v)) : std::nullopt);
  };
  design->addWidget(fit_);
  margin_ = new SidebarField(
      FieldOptions{QStringLiteral("Fit Margin"), QStringLiteral("mm"),
                   QStringLiteral("Clear space kept between the fitted SVG and the material edges."), false, true},
      designBox_);
  // Comes before the handler is attached, so this placeholder cannot overwrite the document's
  // margin.
  margin_->setText(QStringLiteral("10.0"));
  margin_->onChanged = [this] { model_.updateFitMargin(margin_->text()); };
  design->addWidget(margin_);
  aspect_ = new SidebarSwitchRow(
      QStringLiteral("Preserve Aspect Ratio"), {},
      QStringLiteral("Turn off to stretch the SVG independently along the selected material dimensions."), designBox_);
  aspect_->onToggled = [this](bool on) { model_.setPreserveAspectRatio(on); };
  design->addWidget(aspect_);
  scaleBox_ = new QWidget(designBox_);
  auto* scale = new QVBoxLayout(scaleBox_);
  scale->setContentsMargins(0, 0, 0, 0);
  scaleText_ = new QLabel(scaleBox_);
  scaleText_->setObjectName(QStringLiteral("scaleFactorText"));
  scale->addWidget(captionWithHelp(QStringLiteral("Scale Factor"),
                                   QStringLiteral("Manual scaling multiplier applied to the imported SVG artwork."),
                                   scaleText_, scaleBox_));
  slider_ = new QSlider(Qt::Horizontal, scaleBox_);
  // The stops cover four powers of ten, 50 stops to each, so one stop multiplies the scale by
  // 10^0.02, about 1.047.
  slider_->setRange(0, MaterialSetupModel::kSliderDivisions);
  slider_->setObjectName(QStringLiteral("scaleSlider"));
  // The stop becomes a double before the division, since integer division would give 0 for every
  // stop below the last. Stop 150 gives 0.75, which the model turns into 10^(4 × 0.75 − 2), a
  // scale of 10.
  connect(slider_, &QSlider::valueChanged, this, [this](int stop) {
    if (slider_->signalsBlocked()) return;
    model_.setSliderPosition(static_cast<double>(stop) / MaterialSetupModel::kSliderDivisions);
  });
  scale->addWidget(slider_);
  design->addWidget(scaleBox_);
  // Sits in designBox_ but outside scaleBox_, so it stays visible when refresh hides the scaling
  // controls.
  origin_ = new SidebarSwitchRow(QStringLiteral("Origin Center"), {},
                                 QStringLiteral("Sets the coordinate system origin (X=0, Y=0) to the center of the "
                                                "workpiece sheet instead of the bottom-left corner."),
                                 designBox_);
  origin_->onToggled = [this](bool on) { model_.setOriginCenter(on); };
  design->addWidget(origin_);
  contentLayout()->addWidget(designBox_);

  // ---- Opened program ----
  importedBox_ = new QWidget(body);
  auto* imported = new QVBoxLayout(importedBox_);
  imported->setContentsMargins(0, 0, 0, 0);
  imported->setSpacing(8);
  auto* line = new QFrame(importedBox_);
  line->setFrameShape(QFrame::HLine);
  imported->addWidget(line);
  imported->addWidget(new QLabel(QStringLiteral("Stock"), importedBox_));
  stockX_ = programField(QStringLiteral("Left X"),
                         QStringLiteral("Work coordinate X of the left edge of the stock block."), importedBox_);
  stockY_ = programField(QStringLiteral("Bottom Y"),
                         QStringLiteral("Work coordinate Y of the bottom edge of the stock block."), importedBox_);
  stockZ_ = programField(QStringLiteral("Top Z"),
                         QStringLiteral("Work coordinate Z of the top surface of the stock block."), importedBox_);
  stockX_->setObjectName(QStringLiteral("imported-stock-left-x"));
  stockY_->setObjectName(QStringLiteral("imported-stock-bottom-y"));
  stockZ_->setObjectName(QStringLiteral("imported-stock-top-z"));
  // Each axis is sent alone and the model joins it with the two stored ones. A Z at or above the
  // safe height is dropped there.
  stockX_->onValueChanged = [this](double v) { model_.setStockOrigin(Axis::x, v); };
  stockY_->onValueChanged = [this](double v) { model_.setStockOrigin(Axis::y, v); };
  stockZ_->onValueChanged = [this](double v) { model_.setStockOrigin(Axis::z, v); };
  imported->addWidget(sidebarRow(stockX_, stockY_, importedBox_));
  imported->addWidget(stockZ_);
  knownInitial_ = new QCheckBox(QStringLiteral("Known initial position"), importedBox_);
  // clicked comes from a user's click and not from setChecked, so refresh can tick or clear the
  // box without calling back into the model.
  connect(knownInitial_, &QCheckBox::clicked, this, [this](bool on) { model_.setKnownInitialPosition(on); });
  imported->addWidget(knownInitial_);
  // A box of its own lets refresh hide the three start fields with one call when no start position
  // is known.
  initialBox_ = new QWidget(importedBox_);
  auto* initial = new QVBoxLayout(initialBox_);
  initial->setContentsMargins(0, 0, 0, 0);
  initialX_ = programField(QStringLiteral("Initial X"), {}, initialBox_);
  initialY_ = programField(QStringLiteral("Initial Y"), {}, initialBox_);
  initialZ_ = programField(QStringLiteral("Initial Z"), {}, initialBox_);
  initialX_->setObjectName(QStringLiteral("imported-initial-x"));
  initialY_->setObjectName(QStringLiteral("imported-initial-y"));
  initialZ_->setObjectName(QStringLiteral("imported-initial-z"));
  initialX_->onValueChanged = [this](double v) { model_.setInitialCoordinate(Axis::x, v); };
  initialY_->onValueChanged = [this](double v) { model_.setInitialCoordinate(Axis::y, v); };
  initialZ_->onValueChanged = [this](double v) { model_.setInitialCoordinate(Axis::z, v); };
  initial->addWidget(sidebarRow(initialX_, initialY_, initialBox_));
  initial->addWidget(initialZ_);
  imported->addWidget(initialBox_);
  contentLayout()->addWidget(importedBox_);

  connect(&document_, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  // This first pass leaves a field with focus alone; the queued pass after it overwrites even that
  // one.
  refresh(true);
  // After the first frame the placeholders give way to the document's values.
  QTimer::singleShot(0, this, [this] { syncTexts(true); });
}

// Reads the live document, not shown_. Unless ignoreFocus is set, the field being typed in is
// skipped, as each keystroke can change the document and the refresh that follows would replace
// half-typed text.
void MaterialSetupCard::syncTexts(bool ignoreFocus) {
  const Material& m = model_.settings().material;
  const std::pair<SidebarField*, double> own[] = {{width_, m.width},
                                                  {height_, m.height},
                                                  {thickness_, m.thickness},
                                                  {safeZ_, m.safeZ},
                                                  {margin_, model_.fitMargin()}};
  for (const auto& [field, value] : own) {
    if (auto text = syncedOwnText(field->text(), !ignoreFocus && field->hasInputFocus(), value)) field->setText(*text);
  }
}

// The snapshots are compared by value, so a change signal about something else in the document
// ends at the early return.
void MaterialSetupCard::refresh(bool force) {
  MaterialInputs now = model_.inputs();
  if (!force && shown_ && *shown_ == now) return;
  // Stored before the widgets are touched, so an unforced refresh started from within these
  // updates finds equal inputs and returns.
  shown_ = now;
  syncTexts(false);
  const bool program = model_.isImportedProgram();
  const bool relief = model_.isRelief();
  designBox_->setVisible(!program);
  importedBox_->setVisible(program);
  // For a relief, only the origin switch remains in the design box. Otherwise the mode picks the
  // controls: manual shows the scale slider, a fitted mode shows the margin and the aspect switch.
  fit_->setVisible(!relief);
  fit_->setValue(static_cast<int>(now.fitMode));
  const bool manual = now.fitMode == SvgFitMode::manual;
  margin_->setVisible(!relief && !manual);
  aspect_->setVisible(!relief && !manual);
  aspect_->setChecked(now.preserveAspectRatio);
  scaleBox_->setVisible(!relief && manual);
  const double factor = now.settings.scaleFactor;
  scaleText_->setText(MaterialSetupModel::scaleText(factor));
  {
    // Without the blocker, setValue would emit valueChanged and write the rounded stop back to the
    // document. A factor of 1.5 sits at 0.544 of the track and rounds to stop 109, which reads
    // back as about 1.514, so merely showing the value would alter it.
    const QSignalBlocker block(slider_);
    slider_->setValue(static_cast<int>(
        std::lround(MaterialSetupModel::sliderPosition(factor) * MaterialSetupModel::kSliderDivisions)));
  }
  slider_->setToolTip(MaterialSetupModel::scaleText(factor));
  origin_->setChecked(now.settings.originCenter);
  if (program) {
    // now.imported and program both come from the document's importedGcode, so the optional is
    // filled whenever this branch runs.
    const ImportedGcode& file = *now.imported;
    stockX_->setValue(file.stockOrigin.x);
    stockY_->setValue(file.stockOrigin.y);
    stockZ_->setValue(file.stockOrigin.z);
    knownInitial_->setChecked(file.initial.has_value());
    initialBox_->setVisible(file.initial.has_value());
    if (file.initial) {
      initialX_->setValue(file.initial->x);
      initialY_->setValue(file.initial->y);
      initialZ_->setValue(file.initial->z);
    }
  }
  setSummary(model_.summary());
}

// Runs on an edit of any of the four fields. The three sizes get their refusal shown or cleared
// first, then all texts go to the model, which judges them again before it stores anything.
void MaterialSetupCard::onStockEdited() {
  const std::pair<SidebarField*, StockToolField> sizes[] = {{width_, StockToolField::stockWidth},
                                                            {height_, StockToolField::stockHeight},
                                                            {thickness_, StockToolField::stockThickness}};
  for (const auto& [size, field] : sizes) size->setErrorText(MaterialSetupModel::stockSizeError(field, size->text()));
  model_.updateStock(width_->text(), height_->text(), thickness_->text(), safeZ_->text());
}

}  // namespace carvolane::app::sidebar
