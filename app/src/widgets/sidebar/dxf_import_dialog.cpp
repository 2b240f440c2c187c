/*
 * Lets the user pick a unit scale and layers for a DXF import, and hands the choice back as
 * options or as nothing. DxfImportModel holds the file's DxfInfo, the chosen scale and the set of
 * ticked layer indices, and derives the dialog's status texts from them. The controls of
 * DxfImportDialog change that model and then call refresh(), which rewrites the widgets from it;
 * the layer list reads the same model by reference. showDxfImportDialog blocks until the dialog
 * ends, either as a window of its own or laid over the caller's window on a dimmed layer.
 */
#include "widgets/sidebar/dxf_import_dialog.hpp"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "ground/utils/excerpt.hpp"
#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app {
namespace sidebar {

// ---- Model ----

DxfImportModel::DxfImportModel(DxfInfo info) : info_(std::move(info)), scale_(info_.unitScale) {
  units_ = {{1.0, QStringLiteral("Millimeters (mm)")},
            {25.4, QStringLiteral("Inches (in)")},
            {10.0, QStringLiteral("Centimeters (cm)")},
            {1000.0, QStringLiteral("Meters (m)")},
            {304.8, QStringLiteral("Feet (ft)")}};
  // The scale from the file must have a row of its own, or chosenUnit() could not find it. The
  // match is exact: 25.4 selects the Inches row, while 0.5 matches none of the five and is
  // appended as a sixth "Drawing units" row.
  if (info_.unitScale) {
    const double scale = *info_.unitScale;
    const bool known =
        std::any_of(units_.begin(), units_.end(), [scale](const DxfUnitEntry& u) { return u.scale == scale; });
    if (!known) {
      units_.push_back({scale, QStringLiteral("Drawing units (") + plainNumberText(scale) + QStringLiteral(" mm)")});
    }
  }
  // The import starts with every layer ticked.
  for (std::size_t i = 0; i < info_.layers.size(); ++i) ticked_.insert(i);
}

// Returns the row of the current scale, or nothing while the file names no unit and none has been
// picked. Comparing doubles exactly works here because scale_ is copied from a unit row or from
// the header value the constructor matched or appended.
std::optional<std::size_t> DxfImportModel::chosenUnit() const {
  if (!scale_) return std::nullopt;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (units_[i].scale == *scale_) return i;
  }
  return std::nullopt;
}

// An index past the end is ignored and the earlier choice stays.
void DxfImportModel::chooseUnit(std::size_t index) {
  if (index < units_.size()) scale_ = units_[index].scale;
}

// Describes what the file says, not what is chosen: the text stays the same after another unit is
// picked.
QString DxfImportModel::unitNote() const {
  if (!info_.unitScale) return QStringLiteral("Units unspecified in file (pick CAD units)");
  return QStringLiteral("Detected from DXF header (") + plainNumberText(*info_.unitScale) +
         QStringLiteral(" mm per unit)");
}

bool DxfImportModel::isTicked(std::size_t layer) const { return ticked_.count(layer) > 0; }

void DxfImportModel::toggleLayer(std::size_t layer) {
  // Keeps indices without a layer out of ticked_. allTicked() compares sizes alone, so one stray
  // index would make its answer wrong.
  if (layer >= info_.layers.size()) return;
  // erase() returns how many entries it removed; 0 means the layer was not ticked, so it is ticked
  // now.
  if (!ticked_.erase(layer)) ticked_.insert(layer);
}

// Equal sizes are enough, since ticked_ is a set of valid layer indices. With no layers both are 0
// and the answer is true.
bool DxfImportModel::allTicked() const { return ticked_.size() == info_.layers.size(); }

QString DxfImportModel::toggleAllLabel() const {
  return allTicked() ? QStringLiteral("Deselect All") : QStringLiteral("Select All");
}

// A partial selection is filled up first: with 2 of 5 layers ticked, one press ticks all 5 and the
// next clears them.
void DxfImportModel::toggleAll() {
  if (allTicked()) {
    ticked_.clear();
  } else {
    for (std::size_t i = 0; i < info_.layers.size(); ++i) ticked_.insert(i);
  }
}

QString DxfImportModel::countText() const {
  if (info_.layers.empty()) return QStringLiteral("No layers found in this DXF file.");
  return QString::number(ticked_.size()) + QStringLiteral(" of ") + QString::number(info_.layers.size()) +
         QStringLiteral(" layers selected");
}

namespace {

// Gives the singular noun when `one` is true. The return after the switch is reached only by a
// value that none of the cases lists.
QString skippedNoun(DxfSkipped what, bool one) {
  switch (what) {
    case DxfSkipped::zeroLengthLine:
      return one ? QStringLiteral("zero-length line") : QStringLiteral("zero-length lines");
    case DxfSkipped::zeroLengthArc: return one ? QStringLiteral("zero-length arc") : QStringLiteral("zero-length arcs");
    case DxfSkipped::zeroLengthCircle:
      return one ? QStringLiteral("zero-length circle") : QStringLiteral("zero-length circles");
    case DxfSkipped::zeroLengthEllipse:
      return one ? QStringLiteral("zero-length ellipse") : QStringLiteral("zero-length ellipses");
    case DxfSkipped::zeroLengthPolyline:
      return one ? QStringLiteral("zero-length polyline") : QStringLiteral("zero-length polylines");
    case DxfSkipped::attributeDefinition:
      return one ? QStringLiteral("attribute definition") : QStringLiteral("attribute definitions");
    case DxfSkipped::attribute: return one ? QStringLiteral("attribute") : QStringLiteral("attributes");
  }
  return QStringLiteral("entities");
}

}  // namespace

// Gives one line for each of the first five skip entries, then a line for the rest: 8 entries make
// five lines and "and 3 more". With nothing skipped the text is empty, and the dialog hides its
// label.
QString DxfImportModel::skippedText() const {
  // A drawing can hold thousands of layers; a few lines say what happens.
  constexpr std::size_t kShown = 5;
  QStringList lines;
  const auto& skipped = info_.skipped;
  for (std::size_t i = 0; i < skipped.size() && i < kShown; ++i) {
    const DxfSkipCount& s = skipped[i];
    lines << QString::number(s.count) + QStringLiteral(" ") + skippedNoun(s.what, s.count == 1) +
                 QStringLiteral(" skipped on ") + displayName(s.layer);
  }
  if (skipped.size() > kShown) {
    lines << QStringLiteral("and ") + QString::number(skipped.size() - kShown) + QStringLiteral(" more");
  }
  return lines.join(QLatin1Char('\n'));
}

// Lists the refused entity types on one layer, matched by layer name, with a count only above one:
// three of TEXT and one of HATCH give "TEXT ×3, HATCH". An empty result means nothing on the layer
// is refused; refusedWarning() and the layer rows rely on that.
QString DxfImportModel::refusedText(std::size_t layer) const {
  if (layer >= info_.layers.size()) return {};
  QStringList kinds;
  for (const DxfRefusedCount& r : info_.refused) {
    if (r.layer != info_.layers[layer]) continue;
    QString kind = QString::fromStdString(r.type);
    if (r.count > 1) kind += QStringLiteral(" \u00d7") + QString::number(r.count);
    kinds << kind;
  }
  return kinds.join(QStringLiteral(", "));
}

// Looks only at ticked layers, so deselecting the marked ones empties the text and hides the
// warning.
QString DxfImportModel::refusedWarning() const {
  constexpr std::size_t kShown = 3;
  QStringList layers;
  std::size_t total = 0;
  for (std::size_t i = 0; i < info_.layers.size(); ++i) {
    if (!ticked_.count(i) || refusedText(i).isEmpty()) continue;
    // The count goes up for every affected layer, but only the first three are named. With five,
    // the text has three names and "and 2 more".
    if (++total <= kShown) layers << displayName(info_.layers[i]);
  }
  if (total == 0) return {};
  QString named = layers.join(QStringLiteral(", "));
  if (total > kShown) named += QStringLiteral(" and ") + QString::number(total - kShown) + QStringLiteral(" more");
  return QStringLiteral("The import refuses the entities marked on ") + named +
         QStringLiteral(" (text, dimensions, hatches, splines and solids are not supported). Deselect ") +
         (total == 1 ? QStringLiteral("that layer") : QStringLiteral("those layers")) +
         QStringLiteral(" or export its geometry as 2D lines, arcs, circles, ellipses or polylines.");
}

// Needs at least one layer in the file; a file without layers gets its own message instead of
// being told to select one.
bool DxfImportModel::showsNoneTickedError() const { return !info_.layers.empty() && ticked_.empty(); }

// Refused entities do not count here: the warning appears, yet Import stays enabled.
bool DxfImportModel::canImport() const { return scale_.has_value() && !ticked_.empty() && !holdsNoDrawing(); }

// Gives nothing unless canImport() holds, which also ensures scale_ has a value before it is read
// below.
std::optional<DxfImportOptions> DxfImportModel::result() const {
  if (!canImport()) return std::nullopt;
  DxfImportOptions options;
  options.unitScale = *scale_;
  // Walking the file's layers instead of the ticked set gives the options the layer names in file
  // order.
  for (std::size_t i = 0; i < info_.layers.size(); ++i) {
    if (ticked_.count(i)) options.layers.push_back(info_.layers[i]);
  }
  return options;
}

// ---- Layer rows ----

class DxfLayerListModel : public QAbstractListModel {
 public:
  // Keeps no copy of the rows. Answers come straight from the DxfImportModel, so views must be
  // told through reload() when it changes.
  DxfLayerListModel(DxfImportModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {}
  // The list is flat: a valid parent is a row, and rows have no children.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(model_.info().layers.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= model_.info().layers.size()) return {};
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole: {
        // The tooltip repeats the row's text, so a long name or refusal list that is cut off can
        // still be read in full.
        const QString refused = model_.refusedText(row);
        const QString name = displayName(model_.info().layers[row]);
        return refused.isEmpty() ? name : name + QStringLiteral("  \u26a0 refused: ") + refused;
      }
      case Qt::CheckStateRole: return model_.isTicked(row) ? Qt::Checked : Qt::Unchecked;
      case Qt::FontRole: {
        QFont font = QApplication::font();
        if (model_.isTicked(row)) font.setWeight(QFont::DemiBold);
        return font;
      }
      default: return {};
    }
  }
  // Rows are not selectable, and this model has no setData(): ticks are changed by the row
  // delegate through the dialog's callback.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
  }
  // Nothing is stored here, so an empty reset is enough to make the view ask for all rows again.
  void reload() {
    beginResetModel();
    endResetModel();
  }

 private:
  DxfImportModel& model_;
};

namespace {

// A press anywhere on a row ticks or unticks its layer.
class LayerRowDelegate : public QStyledItemDelegate {
 public:
  LayerRowDelegate(std::function<void(int)> toggle, QObject* parent)
      : QStyledItemDelegate(parent), toggle_(std::move(toggle)) {}
  // Toggles on the release of the left button, wherever in the row it lands. Presses and double
  // clicks are reported as handled, and the base version is not called, so its own check box
  // handling, which goes through setData(), does not run.
  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex& index) override {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      toggle_(index.row());
      return true;
    }
    return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Rows are at least 30 pixels high; the dialog counts on the same 30 when it works out the
    // list's minimum height.
    return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(0, 30));
  }

 private:
  std::function<void(int)> toggle_;
};

// The dimmed layer over the calling window that holds the dialog: a press on
// it, outside the dialog, closes the dialog as "Cancel".
class Scrim : public QWidget {
 public:
  explicit Scrim(QWidget* window) : QWidget(window) {
    setGeometry(window->rect());
    // The filter lets the layer follow the window's resizes, which a child outside a layout would
    // not do by itself.
    window->installEventFilter(this);
  }
  // Set after construction, because the dialog needs this layer as its parent first; until then
  // the handlers below test for null.
  QDialog* dialog = nullptr;

 protected:
  // Painted, not styled: a style sheet's background would reach the dialog
  // and every label in it, leaving them see-through over the view.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 110)); }
  void mousePressEvent(QMouseEvent* event) override {
    // A press that the dialog leaves unhandled is passed up to this parent, so the position must
    // be tested. Both sides are in this widget's coordinates, as geometry() is relative to the
    // parent.
    if (dialog && !dialog->geometry().contains(event->position().toPoint())) dialog->reject();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      // Only the position is adjusted; the dialog keeps its size. The top edge never goes above 0:
      // a dialog 520 high in a window 300 high would otherwise start at -110, with its title out
      // of reach.
      if (dialog) dialog->move((width() - dialog->width()) / 2, std::max(0, (height() - dialog->height()) / 2));
    }
    // Returning false lets the window handle the event as well.
    return false;
  }
};

}  // namespace

// ---- Dialog ----

DxfImportDialog::DxfImportDialog(DxfInfo info, QWidget* parent) : QDialog(parent), model_(std::move(info)) {
  setObjectName(QStringLiteral("dxfImportDialog"));
  setWindowTitle(QStringLiteral("Import DXF"));
  setModal(true);
  const SidebarColors& c = sidebarColors();
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  body->setMaximumWidth(420);
  auto* layout = new QVBoxLayout(body);
  auto* titleRow = new QHBoxLayout;
  auto* titleIcon = new QLabel(body);
  titleIcon->setPixmap(style()->standardIcon(QStyle::SP_DialogOpenButton).pixmap(22, 22));
  titleRow->addWidget(titleIcon);
  auto* title = new QLabel(QStringLiteral("Import DXF"), body);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  title->setFont(titleFont);
  titleRow->addWidget(title, 1);
  layout->addLayout(titleRow);

  std::vector<SidebarChoice> units;
  for (std::size_t i = 0; i < model_.units().size(); ++i) {
    // Each choice carries its row index as value, which onChanged hands to chooseUnit() unchanged.
    units.push_back({static_cast<int>(i), model_.units()[i].label, {}});
  }
  units_ = new SidebarDropdownField(QStringLiteral("Drawing Units"), units, {}, body);
  units_->setObjectName(QStringLiteral("dxf-units-dropdown"));
  units_->comboBox()->setPlaceholderText(QStringLiteral("Select units"));
  units_->onChanged = [this](std::optional<int> v) {
    // An empty value leaves the model's unit alone, and refresh() then sets the field from the
    // model again.
    if (v) model_.chooseUnit(static_cast<std::size_t>(*v));
    refresh();
  };
  layout->addWidget(units_);
  note_ = new QLabel(body);
  note_->setObjectName(QStringLiteral("dxfUnitNote"));
  note_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.muted)));
  note_->setWordWrap(true);
  layout->addWidget(note_);

  auto* header = new QHBoxLayout;
  auto* layersTitle = new QLabel(QStringLiteral("Model-Space Layers"), body);
  QFont bold = layersTitle->font();
  bold.setWeight(QFont::DemiBold);
  layersTitle->setFont(bold);
  header->addWidget(layersTitle, 1);
  toggleAll_ = new QPushButton(body);
  toggleAll_->setObjectName(QStringLiteral("dxf-toggle-all-layers"));
  toggleAll_->setFlat(true);
  toggleAll_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(cssColor(c.primary)));
  connect(toggleAll_, &QPushButton::clicked, this, [this] {
    model_.toggleAll();
    refresh();
  });
  header->addWidget(toggleAll_);
  layout->addLayout(header);
  count_ = new QLabel(body);
  count_->setObjectName(QStringLiteral("dxfLayerCount"));
  layout->addWidget(count_);

  frame_ = new QFrame(body);
  frame_->setObjectName(QStringLiteral("dxfLayerFrame"));
  frame_->setMaximumHeight(180);
  auto* frameLayout = new QVBoxLayout(frame_);
  frameLayout->setContentsMargins(1, 1, 1, 1);
  layers_ = new DxfLayerListModel(model_, this);
  list_ = new QListView(frame_);
  list_->setObjectName(QStringLiteral("dxfLayerList"));
  list_->setModel(layers_);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setItemDelegate(new LayerRowDelegate(
      [this](int row) {
        model_.toggleLayer(static_cast<std::size_t>(row));
        refresh();
      },
      list_));
  list_->setVerticalScrollBarPolicy(model_.info().layers.size() > 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  // Room for the rows, up to a limit: 2 layers ask for 60 pixels, while 10 would need 300 and get
  // 178, the frame's maximum of 180 less its two 1-pixel margins.
  list_->setMinimumHeight(
      std::min<int>(178, 30 * static_cast<int>(std::max<std::size_t>(1, model_.info().layers.size()))));
  frameLayout->addWidget(list_);
  noLayers_ = new QLabel(QStringLiteral("No layers found in file."), frame_);
  noLayers_->setObjectName(QStringLiteral("dxfNoLayers"));
  noLayers_->setAlignment(Qt::AlignCenter);
  noLayers_->setMinimumHeight(60);
  empty_ = new QLabel(QStringLiteral("This file holds no drawing: its model space has no geometry to import."), body);
  empty_->setObjectName(QStringLiteral("dxfEmptyFile"));
  empty_->setWordWrap(true);
  frameLayout->addWidget(noLayers_);
  layout->addWidget(frame_);
  layout->addWidget(empty_);
  noneTicked_ = new QLabel(QStringLiteral("Please select at least one layer to import."), body);
  noneTicked_->setObjectName(QStringLiteral("dxfNoneTicked"));
  noneTicked_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.error)));
  layout->addWidget(noneTicked_);
  // Set once and left alone by refresh(), since skipped entities depend on the file and not on the
  // ticks or the unit.
  skipped_ = new QLabel(model_.skippedText(), body);
  skipped_->setObjectName(QStringLiteral("dxfSkipped"));
  skipped_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.muted)));
  skipped_->setWordWrap(true);
  skipped_->setVisible(!model_.skippedText().isEmpty());
  layout->addWidget(skipped_);
  refused_ = new QLabel(body);
  refused_->setObjectName(QStringLiteral("dxfRefused"));
  refused_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.error)));
  refused_->setWordWrap(true);
  layout->addWidget(refused_);
  layout->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  // The buttons sit outside the scroll area, so they stay in view when the body is scrolled.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("dxf-import-cancel"));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel_);
  import_ = new QPushButton(QStringLiteral("Import"), this);
  import_->setObjectName(QStringLiteral("dxf-import-submit"));
  import_->setDefault(true);
  import_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px; padding: 6px 16px; }"
                     " QPushButton:disabled { background: %3; color: %4; }")
          .arg(cssColor(c.primary), cssColor(c.onPrimary), cssColor(c.outline), cssColor(c.muted)));
  connect(import_, &QPushButton::clicked, this, [this] {
    // The options are stored before accept(), because accepting ends the caller's event loop and
    // the caller reads them next.
    options_ = model_.result();
    if (options_) accept();
  });
  buttons->addWidget(import_);
  outer->addLayout(buttons);
  resize(440, 520);
  // Fills the texts and visibilities left open above, so the first view follows the same rules as
  // later ones.
  refresh();
}

// Brings the widgets in line with the model. Each handler that changes the model has to call it,
// as the model sends no signals.
void DxfImportDialog::refresh() {
  const SidebarColors& c = sidebarColors();
  const std::optional<std::size_t> unit = model_.chosenUnit();
  units_->setValue(unit ? std::optional<int>(static_cast<int>(*unit)) : std::nullopt);
  note_->setText(model_.unitNote());
  const bool hasLayers = !model_.info().layers.empty();
  toggleAll_->setVisible(hasLayers);
  toggleAll_->setText(model_.toggleAllLabel());
  count_->setText(model_.countText());
  list_->setVisible(hasLayers);
  noLayers_->setVisible(!hasLayers);
  empty_->setVisible(model_.holdsNoDrawing());
  const bool none = model_.showsNoneTickedError();
  // The selector names the frame because QListView and QLabel are QFrames too; a rule for plain
  // QFrame would draw the border around them as well.
  frame_->setStyleSheet(QStringLiteral("QFrame#dxfLayerFrame { border: 1px solid %1; border-radius: 6px; }")
                            .arg(cssColor(none ? c.error : c.outline)));
  noneTicked_->setVisible(none);
  const QString refused = model_.refusedWarning();
  refused_->setText(refused);
  refused_->setVisible(!refused.isEmpty());
  import_->setEnabled(model_.canImport());
  // Resetting the list can lose its scroll position, so it is read before and restored after;
  // otherwise ticking a layer far down could make the list jump.
  const int scroll = list_->verticalScrollBar()->value();
  layers_->reload();
  list_->verticalScrollBar()->setValue(scroll);
}

}  // namespace sidebar

// Returns the chosen options, or nothing when the dialog is cancelled or the window goes away
// while it is open. Without a parent it runs as an ordinary modal dialog.
std::optional<DxfImportOptions> showDxfImportDialog(QWidget* parent, const DxfInfo& info) {
  if (!parent) {
    sidebar::DxfImportDialog dialog(info);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.options();
  }
  // Shown inside the calling window over a dimmed layer, so a press beside
  // the dialog reaches that layer and closes it.
  QWidget* window = parent->window();
  // Owned by the window, and in turn the owner of the dialog, so removing this layer removes both.
  auto* scrim = new sidebar::Scrim(window);
  auto* dialog = new sidebar::DxfImportDialog(info, scrim);
  // Drops the window flag a QDialog has by default, so it is placed inside the layer as a plain
  // child. Changing flags hides a widget, so this comes before show().
  dialog->setWindowFlags(Qt::Widget);
  // The window around the screens need not carry the theme; the
  // application's palette does, and the dialog's texts are made for it.
  dialog->setPalette(QApplication::palette());
  // A child widget does not paint its own background by default; without this the dimmed window
  // would show through.
  dialog->setAutoFillBackground(true);
  // Leaves 32 pixels of the window free where it can: a 1200 by 800 window gives 440 by 520, and a
  // 400 by 400 one gives 368 by 368. A window 250 wide still gets the minimum width of 280.
  dialog->resize(std::min(440, std::max(280, window->width() - 32)),
                 std::min(520, std::max(240, window->height() - 32)));
  scrim->dialog = dialog;
  dialog->move((scrim->width() - dialog->width()) / 2, std::max(0, (scrim->height() - dialog->height()) / 2));
  scrim->show();
  scrim->raise();
  dialog->show();
  dialog->setFocus();
  QEventLoop loop;
  // finished is sent for both accept and reject, so Import, Cancel and a press beside the dialog
  // all end the wait.
  QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  // If the window is destroyed meanwhile, finished may never come; this connection ends the loop
  // in that case.
  QObject::connect(scrim, &QObject::destroyed, &loop, &QEventLoop::quit);
  QPointer<sidebar::Scrim> alive(scrim);
  loop.exec();
  std::optional<DxfImportOptions> result;
  // A null pointer here means the layer is gone and the dialog with it, so `dialog` may be read
  // only inside this branch.
  if (alive) {
    if (dialog->result() == QDialog::Accepted) result = dialog->options();
    // Removes the dialog too, once control is back in an event loop; the result has been taken
    // from it by then.
    alive->deleteLater();
  }
  return result;
}

}  // namespace carvolane::app
