/*
 * Builds the sidebar editor for one cutter and keeps it in step with its ToolSlotModel. The
 * constructor lays out the fixed blocks once, and refresh() then fills them from the model. Edits
 * go the other way: the handlers of the widgets call the model, and none of them calls refresh()
 * itself. A handler that replaces the tool or several of its values sets renew_ before it calls
 * the model, and the next refresh() answers with newly made fields instead of updated ones.
 */
#include "widgets/sidebar/tool_operation_section.hpp"

#include "widgets/inputs/horizontal_scroll_view.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "domain/tools/tool_validation.hpp"
#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/sidebar_style.hpp"
#include "widgets/sidebar/tool_picker.hpp"

namespace carvolane::app::sidebar {

// The list from findChildren is a separate copy, so unparenting inside the loop does not disturb
// it. Direct children are enough, since each takes its own descendants along.
void releaseChildren(QWidget* box) {
  for (QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Hidden before it loses its parent, because a widget without one counts as a window of its
    // own. Unparenting also takes it out of the box's layout at once, so new widgets can go in
    // before the old ones are deleted.
    child->hide();
    child->setParent(nullptr);
    child->deleteLater();
  }
}

namespace {

QLabel* messageBox(const QString& text, const QColor& color, const QString& glyph, QWidget* parent) {
  auto* label = new QLabel(glyph + QStringLiteral("  ") + text, parent);
  label->setWordWrap(true);
  // The single argument fills both %1 marks, so text and border share one colour.
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 6px; padding: 6px; }")
                           .arg(cssColor(color)));
  return label;
}

}  // namespace

ToolOperationSection::ToolOperationSection(ToolSlotModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  const SidebarColors& c = sidebarColors();
  presetButton_ = new ToolActivePresetButton(this);
  layout->addWidget(presetButton_);
  preview_ = new ToolBitPreview(this);
  layout->addWidget(preview_);
  pending_ = new QLabel(QStringLiteral("Complete the invalid tool fields before generating."), this);
  pending_->setObjectName(QStringLiteral("toolPendingNotice"));
  pending_->setWordWrap(true);
  pending_->setStyleSheet(QStringLiteral("color: %1; font-size: 12pt;").arg(cssColor(c.error)));
  layout->addWidget(pending_);

  geometry_ = new QWidget(this);
  auto* geometry = new QVBoxLayout(geometry_);
  geometry->setContentsMargins(0, 0, 0, 0);
  geometry->setSpacing(10);
  kind_ = new SidebarDropdownField(QStringLiteral("Tool Type"), {}, {}, geometry_);
  kind_->onChanged = [this](std::optional<int> v) {
    // An empty selection names no tool kind, so the model is left as it is.
    if (!v) return;
    // Set before the model call, so that a refresh run from inside that call already makes the
    // fields anew.
    renew_ = true;
    model_.changeKind(static_cast<ToolType>(*v));
  };
  geometry->addWidget(kind_);
  geometryRows_ = new QWidget(geometry_);
  auto* rows = new QVBoxLayout(geometryRows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(10);
  geometry->addWidget(geometryRows_);
  auto* flutesRow = new QHBoxLayout;
  flutesRow->addWidget(new QLabel(QStringLiteral("Flutes"), geometry_));
  flutesRow->addStretch(1);
  flutes_ = new SidebarSegmentedControl({{1, QStringLiteral("1"), {}},
                                         {2, QStringLiteral("2"), {}},
                                         {3, QStringLiteral("3"), {}},
                                         {4, QStringLiteral("4"), {}}},
                                        true, geometry_);
  // Four segments of 34 px and 6 px over for the control as a whole, 142 px.
  flutes_->setFixedWidth(4 * 34 + 6);
  // A tap reports its count even when it is the one selected.
  for (int n = 1; n <= 4; ++n) {
    connect(flutes_->button(n), &QAbstractButton::clicked, this, [this, n] { model_.setFlutes(n); });
  }
  flutesRow->addWidget(flutes_);
  geometry->addLayout(flutesRow);
  layout->addWidget(geometry_);

  cutting_ = new QWidget(this);
  auto* cutting = new QVBoxLayout(cutting_);
  cutting->setContentsMargins(0, 0, 0, 0);
  cutting->setSpacing(10);
  auto* line = new QFrame(cutting_);
  line->setFrameShape(QFrame::HLine);
  cutting->addWidget(line);
  // Made without a parent because the scroll view below takes it as its content.
  materials_ = new QWidget;
  materials_->setObjectName(QStringLiteral("materialChips"));
  new QHBoxLayout(materials_);
  materials_->layout()->setContentsMargins(0, 0, 0, 0);
  // Chips that fit show as a plain row; more of them run on past the edge
  // and the wheel over the row moves them sideways. A scrollbar squeezed
  // under the chips only hid half of them.
  auto* chipScroll = new inputs::HorizontalScrollView(materials_, cutting_);
  chipScroll->setObjectName(QStringLiteral("materialChipRow"));
  chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  cutting->addWidget(chipScroll);
  cuttingFields_ = new QWidget(cutting_);
  new QVBoxLayout(cuttingFields_);
  cuttingFields_->layout()->setContentsMargins(0, 0, 0, 0);
  cutting->addWidget(cuttingFields_);
  chipload_ = new QLabel(cutting_);
  chipload_->setObjectName(QStringLiteral("chiploadText"));
  cutting->addWidget(chipload_);
  messages_ = new QWidget(cutting_);
  new QVBoxLayout(messages_);
  messages_->layout()->setContentsMargins(0, 0, 0, 0);
  cutting->addWidget(messages_);
  layout->addWidget(cutting_);

  footer_ = new QVBoxLayout;
  footer_->setContentsMargins(0, 0, 0, 0);
  footer_->setSpacing(10);
  layout->addLayout(footer_);
  // Runs last because it writes to the widgets made above. built_ is still empty here, so this
  // first pass makes the fields.
  refresh();
}

// Null for a field the present tool does not show. The pointer holds only until the next
// rebuild(), which replaces the fields.
SidebarField* ToolOperationSection::field(ToolOperationField which) const {
  auto it = fields_.find(which);
  return it == fields_.end() ? nullptr : it->second;
}

// What decides whether the fields can stay: while kind, lock, hidden cutting data and preset id
// are all equal, refresh() only hands the fields new values.
ToolOperationSection::Shape ToolOperationSection::shape() const {
  const ToolSetup setup = model_.setup();
  return Shape{model_.tool().toolType, model_.lockedMatch(), model_.hideCuttingData(), setup.presetId};
}

// Makes one field and enters it in fields_, where updateValues() and pick() find it again. Bounds
// and quick picks are read once, here, so a change to them shows only after a rebuild.
SidebarField* ToolOperationSection::makeField(const ToolFieldSpec& spec, QWidget* parent) {
  const ToolOperationField which = spec.field;
  const FieldBounds range = model_.bounds(which);
  // The shank's keyboard never offers a sign; the others do below a zero minimum.
  const bool sign = which != ToolOperationField::shaftDiameter && range.min < 0;
  auto* f = new SidebarField(FieldOptions{spec.label, spec.unit, spec.help, sign, true, spec.decimals}, parent);
  f->setValueRange(range.min, range.max);
  // The value goes in before the handlers are attached, so filling the field cannot reach the
  // model as an edit.
  f->setValue(spec.value);
  f->onPendingChanged = [this, which](bool pending) { model_.setFieldPending(which, pending); };
  f->onValueChanged = [this, which](double v) { model_.updateField(which, v); };
  const std::vector<QuickPick> picks = which == ToolOperationField::shaftDiameter
                                           ? shankPicks()
                                           : quickPicks(which, model_.tool().toolType, range.min, range.max);
  if (!picks.empty() || which == ToolOperationField::diameter) {
    auto* arrow = new QToolButton(f);
    arrow->setArrowType(Qt::DownArrow);
    arrow->setToolTip(spec.label);
    auto* menu = new QMenu(arrow);
    for (const QuickPick& p : picks) {
      const double v = p.value;
      menu->addAction(p.label, this, [this, which, v] { pick(which, v); });
    }
    arrow->setMenu(menu);
    arrow->setPopupMode(QToolButton::InstantPopup);
    f->setSuffixWidget(arrow);
  }
  fields_[which] = f;
  return f;
}

void ToolOperationSection::pick(ToolOperationField which, double value) {
  renew_ = true;
  // The picked value replaces whatever unfinished text the field held, so its pending mark is
  // taken off first.
  model_.setFieldPending(which, false);
  model_.updateField(which, value);
  // A pick replaces the text even of a focused field.
  if (SidebarField* f = field(which)) {
    // The field is looked up only after the model was told, since a refresh run by that call would
    // have put a new one in the map.
    f->setValue(value);
    f->resetFromValue();
  }
}

void ToolOperationSection::rebuild() {
  // Emptied first, as its pointers lead to widgets that are about to be released.
  fields_.clear();
  releaseChildren(geometryRows_);
  auto* rows = static_cast<QVBoxLayout*>(geometryRows_->layout());
  for (const auto& row : model_.geometryRows()) {
    // A row is either one field at full width or a pair side by side. Whatever is not a single is
    // read as row[0] and row[1], so it must hold two.
    if (row.size() == 1) {
      rows->addWidget(makeField(row.front(), geometryRows_));
    } else {
      rows->addWidget(sidebarRow(makeField(row[0], nullptr), makeField(row[1], nullptr), geometryRows_));
    }
  }
  releaseChildren(cuttingFields_);
  // Two of these share a row and the third gets its own, so the model has to supply at least
  // three.
  const auto cuts = model_.cuttingFields();
  auto* cut = static_cast<QVBoxLayout*>(cuttingFields_->layout());
  cut->addWidget(sidebarRow(makeField(cuts[0], nullptr), makeField(cuts[1], nullptr), cuttingFields_));
  cut->addWidget(makeField(cuts[2], cuttingFields_));
}

void ToolOperationSection::rebuildChips() {
  releaseChildren(materials_);
  // Released chips leave the layout by themselves, but the stretch at the end is no widget and
  // would pile up with each rebuild.
  QLayoutItem* stretch = nullptr;
  while ((stretch = materials_->layout()->takeAt(0)) != nullptr) delete stretch;
  auto* chips = static_cast<QHBoxLayout*>(materials_->layout());
  const SidebarColors& c = sidebarColors();
  if (const ToolPreset* preset = model_.preset()) {
    const std::optional<std::string> chosen = model_.setup().material;
    for (const auto& [key, data] : preset->presets()) {
      auto* chip = new QToolButton(materials_);
      chip->setText(formatPresetMaterialLabel(key));
      chip->setToolTip(QString::fromStdString(key));
      // With no material chosen this is false for each chip, as an empty optional equals no key.
      const bool selected = chosen == key;
      chip->setStyleSheet(selected ? QStringLiteral("QToolButton { background: %1; color: %2; font-weight: bold;"
                                                    " border: 1px solid %2; border-radius: 12px; padding: 3px 10px; }")
                                         .arg(cssColor(c.primaryTint), cssColor(c.primary))
                                   : QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 12px;"
                                                    " padding: 3px 10px; }")
                                         .arg(cssColor(c.outline)));
      // A copy, so the handler does not depend on the preset's own data staying in place.
      const std::string k = key;
      connect(chip, &QToolButton::clicked, this, [this, k, selected] {
        // Tapping the chosen chip clears the material without asking for new fields, while another
        // material has them made anew. The flag is fixed when the chip is made, which is enough
        // because each refresh remakes the chips.
        if (selected) {
          model_.changeMaterial(std::nullopt);
        } else {
          renew_ = true;
          model_.changeMaterial(k);
        }
      });
      chips->addWidget(chip);
    }
  }
  chips->addStretch(1);
}

// Keeps the widgets and hands each its current value; a spec without a field in the map is passed
// over.
void ToolOperationSection::updateValues() {
  for (const auto& row : model_.geometryRows()) {
    for (const ToolFieldSpec& spec : row) {
      if (SidebarField* f = field(spec.field)) f->setValue(spec.value);
    }
  }
  for (const ToolFieldSpec& spec : model_.cuttingFields()) {
    if (SidebarField* f = field(spec.field)) f->setValue(spec.value);
  }
}

void ToolOperationSection::refresh() {
  const Shape now = shape();
  // A typed value that leaves the Shape alone keeps the fields, and with them the one being typed
  // in. Going from unlocked to locked makes the Shape differ, so the fields are rebuilt even
  // without renew_.
  if (renew_ || !built_ || !(*built_ == now)) {
    renew_ = false;
    built_ = now;
    rebuild();
  } else {
    updateValues();
  }
  rebuildChips();
  const ToolPreset* preset = model_.preset();
  presetButton_->setSlot(model_.tool(), model_.setup(), model_.libraryTypes(),
                         [this](const Tool& tool, const ToolSetup& setup) {
                           renew_ = true;
                           model_.applyPreset(tool, setup);
                         });
  std::function<void()> relock;
  // Without a preset there is nothing to return to, so the preview gets an empty function.
  if (preset) {
    relock = [this] {
      renew_ = true;
      model_.relock();
    };
  }
  preview_->setTool(
      model_.tool(), model_.setup().flutes, model_.lockedMatch(), [this] { model_.customize(); }, std::move(relock));
  pending_->setVisible(model_.hasPendingFields());
  std::vector<SidebarChoice> kinds;
  // A kind travels through the dropdown as its integer value and is cast back to ToolType in
  // onChanged.
  for (ToolType k : model_.kindsOffered()) kinds.push_back({static_cast<int>(k), toolKindLabel(k), {}});
  kind_->setItems(kinds);
  kind_->setValue(static_cast<int>(model_.shownKind()));
  geometry_->setVisible(!model_.lockedMatch());
  flutes_->setValue(model_.setup().flutes);
  cutting_->setVisible(!model_.hideCuttingData());
  // The chips sit in the scroll view's viewport, so two parents up is the scroll view itself.
  // Hiding that leaves no empty strip when there is no preset or it lists no materials.
  materials_->parentWidget()->parentWidget()->setVisible(preset && !preset->presets().empty());
  // The check runs on each refresh, even with the cutting block hidden; its messages sit inside
  // that block and are hidden along with it.
  const ToolValidation check = ToolValidation::check(model_.tool(), model_.setup().flutes);
  chipload_->setText(QStringLiteral("⏲  Chipload: <b style=\"font-family: monospace\">") + model_.chiploadText() +
                     QStringLiteral("</b>"));
  releaseChildren(messages_);
  {
    QLayoutItem* item = nullptr;
    while ((item = messages_->layout()->takeAt(0)) != nullptr) delete item;
  }
  const SidebarColors& c = sidebarColors();
  // Errors are added before warnings, so they stand on top.
  for (const std::string& e : check.errors) {
    messages_->layout()->addWidget(messageBox(QString::fromStdString(e), c.error, QStringLiteral("⛔"), messages_));
  }
  for (const std::string& w : check.warnings) {
    messages_->layout()->addWidget(messageBox(QString::fromStdString(w), c.warning, QStringLiteral("⚠"), messages_));
  }
}

}  // namespace carvolane::app::sidebar
