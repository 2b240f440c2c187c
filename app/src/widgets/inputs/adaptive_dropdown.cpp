/*
 * Keeps a combo box in step with a list of entries and one chosen value. The caller's value comes
 * in through setValue and the user's pick through the box's activated signal; both end in chosen_,
 * which showChosen turns into a row. Replacing the entries rebuilds the model and then looks
 * chosen_ up again. The menu's highlight is worked out separately at each opening, from the same
 * chosen value and the field's text.
 */
#include "widgets/inputs/adaptive_dropdown.hpp"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "widgets/inputs/input_style.hpp"
#include "widgets/inputs/themed_style.hpp"

namespace carvolane::app::inputs {

// A chosen value that matches no entry falls through to the text search. The exact pass runs over
// the whole list before the partial one: with labels "Inches" and "Inch", the query "inch" gives
// row 1, where a partial search alone would stop at row 0.
std::optional<int> highlightedEntry(const std::vector<DropdownEntry>& entries, const QVariant& chosen,
                                    const QString& query) {
  if (chosen.isValid()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].value == chosen) return static_cast<int>(i);
    }
  }
  if (query.isEmpty()) return std::nullopt;
  const QString wanted = query.toLower();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].label.toLower() == wanted) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].label.toLower().contains(wanted)) return static_cast<int>(i);
  }
  return std::nullopt;
}

namespace {

// The toolkit's combo box, except that the open menu highlights by the
// dropdown's rule instead of the combo's current row.
class DropdownBox : public QComboBox {
 public:
  explicit DropdownBox(AdaptiveDropdown& owner) : owner_(owner) {}
  void showPopup() override {
    // The base call comes first because it selects the combo's current row in the list; the
    // highlight set afterwards replaces that.
    QComboBox::showPopup();
    const std::optional<int> row = highlightedEntry(owner_.entries(), owner_.chosenValue(), owner_.fieldText());
    QAbstractItemView* list = view();
    if (row) {
      const QModelIndex index = model()->index(*row, 0);
      list->setCurrentIndex(index);
      list->scrollTo(index, QAbstractItemView::PositionAtCenter);
    } else {
      // Both the current index and the selection are cleared, the two things menuHighlight looks
      // at.
      list->setCurrentIndex(QModelIndex());
      list->clearSelection();
    }
  }

 private:
  AdaptiveDropdown& owner_;
};

}  // namespace

AdaptiveDropdown::AdaptiveDropdown(std::vector<DropdownEntry> entries, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  label_ = new QLabel;
  label_->setObjectName(QStringLiteral("dropdownLabel"));
  label_->hide();
  layout->addWidget(label_);
  box_ = new DropdownBox(*this);
  box_->setObjectName(QStringLiteral("dropdownField"));
  box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The size hint follows the minimum length of 6 characters, not the longest label, so a long
  // entry does not widen the field.
  box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box_->setMinimumContentsLength(6);
  layout->addWidget(box_);
  helper_ = new QLabel;
  helper_->setObjectName(QStringLiteral("dropdownHelper"));
  helper_->setWordWrap(true);
  helper_->hide();
  layout->addWidget(helper_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  // The activated signal reports user picks and not setCurrentIndex calls, so showChosen cannot
  // loop back into here. Picking the entry already shown emits selected again.
  connect(box_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    chosen_ = entries_[static_cast<std::size_t>(index)].value;
    // Looks the row up by value, so of two entries with equal values the field shows the first,
    // even if the second was picked.
    showChosen();
    Q_EMIT selected(chosen_);
  });
  refill();
  restyle();
}

void AdaptiveDropdown::setEntries(std::vector<DropdownEntry> entries) {
  entries_ = std::move(entries);
  refill();
}

// Row i of the model is entries_[i]; the activated handler and showChosen both rely on that order.
void AdaptiveDropdown::refill() {
  auto* model = new QStandardItemModel(box_);
  for (const DropdownEntry& entry : entries_) {
    auto* item = new QStandardItem(entry.label);
    // A disabled entry stays visible in the menu but cannot be picked there. A chosen value can
    // still put it in the field.
    if (!entry.enabled) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    model->appendRow(item);
  }
  // The combo box deletes the model it owned before.
  box_->setModel(model);
  // A new model makes the combo pick a row of its own, so the choice is set again. If no entry
  // holds chosen_, the field goes empty but chosen_ is kept, and a later list that has the value
  // shows it again.
  showChosen();
}

void AdaptiveDropdown::setValue(const QVariant& value) {
  // Compares with the caller's last value, not with chosen_: after setValue(1.0) and a user pick
  // of 25.4, another setValue(1.0) changes nothing. Validity is compared too, so a step between
  // "nothing chosen" and a valid value is not skipped.
  if (value == configured_ && value.isValid() == configured_.isValid()) return;
  configured_ = value;
  chosen_ = value;
  showChosen();
}

void AdaptiveDropdown::showChosen() {
  // Row -1 leaves the combo without a current entry, which is when the hint text shows.
  int row = -1;
  if (chosen_.isValid()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].value == chosen_) {
        row = static_cast<int>(i);
        break;
      }
    }
  }
  box_->setCurrentIndex(row);
}

QString AdaptiveDropdown::fieldText() const { return box_->currentIndex() >= 0 ? box_->currentText() : QString(); }

void AdaptiveDropdown::setLabel(const QString& label) {
  label_->setText(label);
  label_->setVisible(!label.isEmpty());
}

void AdaptiveDropdown::setHintText(const QString& hint) { box_->setPlaceholderText(hint); }

void AdaptiveDropdown::setHelperText(const QString& helper) {
  helper_->setText(helper);
  helper_->setVisible(!helper.isEmpty());
}

void AdaptiveDropdown::setInputEnabled(bool enabled) { box_->setEnabled(enabled); }

void AdaptiveDropdown::setFieldWidth(std::optional<int> width) {
  if (width) {
    setFixedWidth(*width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  } else {
    // Undoes both limits that setFixedWidth sets.
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

void AdaptiveDropdown::setMenuHeight(std::optional<int> height) {
  // Turns pixels into a row count using an estimated row height: a font height of 17 gives 25, so
  // a height of 200 shows 8 rows. A height below one row still shows one; no height means 10.
  const int row = std::max(1, box_->fontMetrics().height() + 8);
  box_->setMaxVisibleItems(height ? std::max(1, *height / row) : 10);
}

void AdaptiveDropdown::setDense(bool dense) {
  dense_ = dense;
  restyle();
}

void AdaptiveDropdown::openMenu() {
  // showPopup does not itself check whether the box is enabled, so the check is made here.
  if (box_->isEnabled()) box_->showPopup();
}

bool AdaptiveDropdown::isMenuOpen() const { return box_->view()->isVisible(); }

std::optional<int> AdaptiveDropdown::menuHighlight() const {
  const QModelIndex index = box_->view()->currentIndex();
  if (!index.isValid() || !box_->view()->selectionModel()->isSelected(index)) return std::nullopt;
  return index.row();
}

QComboBox* AdaptiveDropdown::box() const { return box_; }

void AdaptiveDropdown::restyle() {
  const int padding = dense_ ? 4 : 8;
  // The padding is captured by value, so a change of density takes effect only through another
  // call of restyle.
  setThemedStyleSheet(box_, [padding](const InputColors& c) {
    // combobox-popup: 0 opens the menu as a list below the field rather than
    // over it.
    return QStringLiteral(
               "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
               " padding: %4px 10px; combobox-popup: 0; }"
               "QComboBox:focus, QComboBox:on { border: 2px solid %5; }"
               "QComboBox:disabled { color: %6; }"
               "QComboBox QAbstractItemView { background: %7; color: %2; border: 1px solid %3;"
               " selection-background-color: %8; selection-color: %2; outline: 0; }"
               "QComboBox QAbstractItemView::item { min-height: 28px; }"
               "QComboBox QAbstractItemView::item:hover { background: %9; }"
               "QComboBox QAbstractItemView::item:selected { background: %8; }")
        .arg(css(c.surface), css(c.text), css(c.border), QString::number(padding), css(c.primary),
             css(tint(c.mutedText, 140)), css(c.raised), css(tint(c.primary, 90)), css(tint(c.primary, 30)));
  });
  QFont small = label_->font();
  small.setPixelSize(11);
  label_->setFont(small);
  helper_->setFont(small);
  const StyleMaker muted = [](const InputColors& c) { return QStringLiteral("color: %1;").arg(css(c.mutedText)); };
  setThemedStyleSheet(label_, muted);
  setThemedStyleSheet(helper_, muted);
}

}  // namespace carvolane::app::inputs
