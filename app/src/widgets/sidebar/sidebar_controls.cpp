/*
 * Builds the sidebar's collapsible cards and the controls placed in them: number fields, choice
 * buttons, dropdowns, section headers, switches and paired rows. A user's action reaches the owner
 * through a callback, if one is set, and the owner shows its state again through the setters,
 * which do not call back. The segmented control and the choice grid leave their selection alone on
 * a click until the owner calls setValue, while text boxes, dropdowns and switches change at once.
 * Widgets are created with a Qt parent, which owns them.
 */
#include "widgets/sidebar/sidebar_controls.hpp"

#include <algorithm>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/sidebar_inputs.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

namespace {

QLabel* mutedLabel(const QString& text, QWidget* parent, bool semiBold = false) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  if (semiBold) font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(sidebarColors().muted)));
  return label;
}

// Gives the style sheet for one of four looks: selected or not, filled or outlined. Outlined
// buttons have a 1 px border and 4 px vertical padding in both states, so selecting one does not
// change the room around its label. Unselected filled buttons are bold too, which keeps the
// label's width the same when the selection moves.
QString choiceStyle(bool selected, bool filled) {
  const SidebarColors& c = sidebarColors();
  if (selected && filled) {
    return QStringLiteral(
               "QToolButton { background: %1; color: %2; font-weight: bold; border: none;"
               " border-radius: 6px; padding: 6px 1px; }")
        .arg(cssColor(c.primary), cssColor(c.onPrimary));
  }
  if (selected) {
    return QStringLiteral(
               "QToolButton { background: %1; color: %2; font-weight: bold; border: 1px solid %2;"
               " border-radius: 6px; padding: 4px 1px; }")
        .arg(cssColor(c.primaryTint), cssColor(c.primary));
  }
  return QStringLiteral(
             "QToolButton { background: transparent; color: %1; %2 border: 1px solid %3;"
             " border-radius: 6px; padding: %4; }")
      .arg(cssColor(c.muted), filled ? QStringLiteral("font-weight: bold;") : QString(),
           filled ? QStringLiteral("transparent") : cssColor(c.outline),
           filled ? QStringLiteral("6px 1px") : QStringLiteral("4px 1px"));
}

QToolButton* choiceButton(const SidebarChoice& choice, Qt::ToolButtonStyle style, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(choice.label);
  button->setToolTip(choice.label);
  if (!choice.icon.isNull()) button->setIcon(choice.icon);
  // A choice without an icon falls back to text only, whatever style the caller asked for.
  button->setToolButtonStyle(choice.icon.isNull() ? Qt::ToolButtonTextOnly : style);
  // The ignored width and the minimum of 1 keep a long label from widening the panel; the layout
  // alone decides the button's width, and the tooltip still gives the full label when it is
  // clipped.
  button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  button->setMinimumWidth(1);
  return button;
}

}  // namespace

// ---- SidebarCard ----

SidebarCard::SidebarCard(const QString& title, bool initiallyExpanded, QWidget* parent)
    : QFrame(parent), expanded_(initiallyExpanded) {
  setObjectName(QStringLiteral("sidebarCard"));
  const SidebarColors& c = sidebarColors();
  // The card takes whatever width the sidebar offers, so wide content does not push the panel
  // wider.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 10);
  layout->setSpacing(4);
  header_ = new QToolButton(this);
  header_->setObjectName(QStringLiteral("cardHeader"));
  // An ampersand in a title is text, not a mnemonic.
  header_->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setAutoRaise(true);
  header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header_->setLayoutDirection(Qt::RightToLeft);  // the arrow at the trailing end
  QFont font = header_->font();
  font.setBold(true);
  header_->setFont(font);
  layout->addWidget(header_);
  summaryLabel_ = new QLabel(this);
  summaryLabel_->setObjectName(QStringLiteral("cardSummary"));
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSizeF(font.pointSizeF() * 0.85);
  summaryLabel_->setFont(mono);
  summaryLabel_->setWordWrap(true);
  summaryLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.primary)));
  layout->addWidget(summaryLabel_);
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("cardContent"));
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(0, 6, 0, 0);
  contentLayout_->setSpacing(10);
  layout->addWidget(content_);
  connect(header_, &QToolButton::clicked, this, [this] { toggle(); });
  // Must come last, since it uses the header, the summary label and the content made above. It
  // also sets the arrow and visibility for the initial state.
  applyExpanded();
}

// Doubles each ampersand as the constructor does, and title() halves them again. "Cut & Fill" is
// stored as "Cut && Fill" and reads back unchanged; a title that itself holds "&&" is stored with
// four and also survives.
void SidebarCard::setTitle(const QString& title) {
  header_->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

QString SidebarCard::title() const {
  return QString(header_->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void SidebarCard::paintEvent(QPaintEvent*) {
  // Painted here rather than by a style sheet, since the cards give
  // themselves object names of their own.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const SidebarColors& c = sidebarColors();
  painter.setPen(QPen(c.outline, 1));
  painter.setBrush(c.surface);
  // The 1 px pen is centred on the path, so the half-pixel inset keeps the whole outline inside
  // the widget: a card 200 px wide is outlined from 0.5 to 199.5.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// The summary is stored even while the card is open, and appears the next time the card is
// collapsed.
void SidebarCard::setSummary(const QString& summary) {
  summary_ = summary;
  applyExpanded();
}

QString SidebarCard::shownSummary() const { return expanded_ ? QString() : summary_; }

void SidebarCard::toggle() {
  expanded_ = !expanded_;
  if (expanded_) {
    // Children are made anew on opening: a value-mode field forgets what was
    // left typed in it and starts from its owner's current value.
    // The field class has no meta-object of its own, so it is told apart by
    // its C++ type rather than by qobject_cast.
    for (QWidget* child : content_->findChildren<QWidget*>()) {
      auto* field = dynamic_cast<SidebarField*>(child);
      // A field that is not in value mode has no stored value to go back to, so it keeps its text.
      if (field && field->isValueMode()) field->resetFromValue();
    }
  }
  applyExpanded();
}

// Brings the arrow, the content and the summary in line with expanded_ and summary_. Both toggle
// and setSummary end here, so a change to either of those two members must be followed by this
// call.
void SidebarCard::applyExpanded() {
  header_->setArrowType(expanded_ ? Qt::UpArrow : Qt::DownArrow);
  const SidebarColors& c = sidebarColors();
  header_->setStyleSheet(
      QStringLiteral("QToolButton#cardHeader { color: %1; border: none; text-align: left; }").arg(cssColor(c.text)));
  content_->setVisible(expanded_);
  const QString shown = shownSummary();
  // At most two lines, cut with an ellipsis.
  const QFontMetrics metrics(summaryLabel_->font());
  // The 24 is the card's left and right margins of 12 each, and the floor of 120 applies to a very
  // narrow card. At 324 px the line width is 300, so a summary longer than 600 px is cut to 592.
  const int width = std::max(120, this->width() - 24);
  QString elided = shown;
  if (metrics.horizontalAdvance(shown) > width * 2) elided = metrics.elidedText(shown, Qt::ElideRight, width * 2 - 8);
  summaryLabel_->setText(elided);
  // The tooltip carries the full summary, as the label may show only its beginning.
  summaryLabel_->setToolTip(shown);
  summaryLabel_->setVisible(!shown.isEmpty());
}

// ---- SidebarField ----

SidebarField::SidebarField(const FieldOptions& options, QWidget* parent)
    : QWidget(parent), label_(options.label), decimals_(options.decimals) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  QString caption = options.label;
  if (!options.suffix.isEmpty()) caption += QStringLiteral(" (%1)").arg(options.suffix);
  caption_ = mutedLabel(caption, this);
  caption_->setObjectName(QStringLiteral("fieldCaption"));
  top->addWidget(caption_);
  top->addStretch(1);
  layout->addLayout(top);
  editRow_ = new QHBoxLayout;
  editRow_->setSpacing(4);
  edit_ = makeNumberEditor(this, options.allowSign, options.allowDecimal);
  edit_->setAccessibleName(caption);
  editRow_->addWidget(edit_, 1);
  if (!options.tooltip.isEmpty()) editRow_->addWidget(makeHelpButton(options.label, options.tooltip, this));
  layout->addLayout(editRow_);
  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("fieldError"));
  errorLabel_->setWordWrap(true);
  errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(sidebarColors().error)));
  errorLabel_->setVisible(false);
  layout->addWidget(errorLabel_);
  // textEdited fires for the user's typing but not for QLineEdit::setText, so setText, setValue
  // and resetFromValue can change the box without reporting an edit back to the owner.
  connect(edit_, &QLineEdit::textEdited, this, [this] { onUserEdit(); });
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    // Return hands over the text as it stands, without the range check that onUserEdit makes in
    // value mode, so the receiver has to cope with text that is not a valid value.
    if (onSubmitted) onSubmitted(edit_->text());
  });
}

QString SidebarField::text() const { return edit_->text(); }
QString SidebarField::caption() const { return caption_->text(); }
bool SidebarField::hasInputFocus() const { return edit_->hasFocus(); }

// An empty optional removes the message and the red border; an optional holding an empty string
// still counts as an error and draws the border. The empty style sheet gives the box back its
// ordinary look.
void SidebarField::setErrorText(const std::optional<QString>& error) {
  error_ = error;
  errorLabel_->setText(error.value_or(QString()));
  errorLabel_->setVisible(error.has_value());
  const SidebarColors& c = sidebarColors();
  edit_->setStyleSheet(error ? QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 3px; }")
                                   .arg(cssColor(c.error))
                             : QString());
}

void SidebarField::setSuffixWidget(QWidget* widget) {
  widget->setParent(this);
  // After the text box and any earlier suffix, before the help icon.
  editRow_->insertWidget(1 + suffixCount_++, widget);
}

void SidebarField::setText(const QString& text) {
  // QLineEdit::setText moves the cursor to the end and clears the undo history, so an owner that
  // echoes the text back after each keystroke must not cause a rewrite.
  if (edit_->text() != text) edit_->setText(text);
}

// Also switches the field to value mode: from then on edits go to onPendingChanged and
// onValueChanged instead of onChanged. Text already in the box is not checked against the new
// range until the next edit.
void SidebarField::setValueRange(double min, double max) {
  valueMode_ = true;
  min_ = min;
  max_ = max;
}

void SidebarField::setValue(std::optional<double> value) {
  valueMode_ = true;
  // The first value is shown unconditionally, as there is no earlier one to compare the text with.
  // A separate flag is needed because an empty optional is itself a possible value.
  if (!valueSet_) {
    valueSet_ = true;
    value_ = value;
    edit_->setText(formatFieldValue(value, decimals_));
    return;
  }
  // Needs both the old and the new value, so value_ may be overwritten only afterwards. It is then
  // updated even when the text is left alone, and resetFromValue can later show the newest value.
  const std::optional<QString> replacement = resyncFieldText(edit_->text(), hasInputFocus(), value_, value, decimals_);
  value_ = value;
  if (replacement) edit_->setText(*replacement);
}

void SidebarField::resetFromValue() { edit_->setText(formatFieldValue(value_, decimals_)); }

// Acts as if the user had typed the text: setting it does not emit textEdited, so the edit is
// reported by hand.
void SidebarField::typeText(const QString& text) {
  edit_->setText(text);
  onUserEdit();
}

// Outside value mode the owner is only told that the text changed and reads it itself. In value
// mode each edit first reports whether the text is still pending, then passes on a value if the
// check succeeded; a text that fails leaves the owner with the last value it received.
void SidebarField::onUserEdit() {
  if (!valueMode_) {
    if (onChanged) onChanged();
    return;
  }
  const FieldCheck check = checkFieldText(edit_->text(), min_, max_);
  if (onPendingChanged) onPendingChanged(!check.valid);
  if (check.valid && onValueChanged) onValueChanged(check.value);
}

// ---- SidebarSegmentedControl ----

SidebarSegmentedControl::SidebarSegmentedControl(const std::vector<SidebarChoice>& choices, bool filled,
                                                 QWidget* parent)
    : QWidget(parent), choices_(choices), filled_(filled) {
  setObjectName(QStringLiteral("segmentedControl"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  for (const SidebarChoice& choice : choices_) {
    QToolButton* button = choiceButton(choice, Qt::ToolButtonTextBesideIcon, this);
    // Copied so that the handler holds the number itself, not a reference to the loop's choice.
    const int v = choice.value;
    connect(button, &QToolButton::clicked, this, [this, v] {
      // A click on the selected segment is ignored. Otherwise value_ stays as it is, so if the
      // owner declines the change the old segment remains highlighted and a further click asks
      // again.
      if (v == value_) return;
      if (onChanged) onChanged(v);
    });
    // Each segment's share follows its label as the selected state draws it
    // (bold): equal shares clip the longer labels in a narrow panel.
    QFont bold = button->font();
    bold.setBold(true);
    const int iconWidth = choice.icon.isNull() ? 0 : button->iconSize().width() + 4;
    // The stretch factor is the wanted width in pixels: a 40 px label gives 44 without an icon,
    // and 64 with a 16 px icon. Only the ratio between the segments matters, as the buttons ignore
    // their own width.
    layout->addWidget(button, QFontMetrics(bold).horizontalAdvance(choice.label) + iconWidth + 4);
    buttons_.push_back(button);
  }
  restyle();
}

void SidebarSegmentedControl::setValue(int value) {
  if (value_ == value) return;
  value_ = value;
  restyle();
}

// Relies on buttons_ having the same order as choices_; returns null for a value that no choice
// has.
QAbstractButton* SidebarSegmentedControl::button(int value) const {
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    if (choices_[i].value == value) return buttons_[i];
  }
  return nullptr;
}

// A value_ that matches no choice leaves every segment unselected. The "selected" property only
// exposes the state; the style sheets do not refer to it, so setting it after them does no harm.
void SidebarSegmentedControl::restyle() {
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    const bool selected = choices_[i].value == value_;
    buttons_[i]->setStyleSheet(choiceStyle(selected, filled_));
    buttons_[i]->setProperty("selected", selected);
  }
}

// ---- SidebarChoiceGrid ----

SidebarChoiceGrid::SidebarChoiceGrid(const std::vector<SidebarChoice>& choices, QWidget* parent)
    : QWidget(parent), choices_(choices) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(6);
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    QToolButton* button = choiceButton(choices_[i], Qt::ToolButtonTextUnderIcon, this);
    button->setIconSize(QSize(22, 22));
    button->setMinimumHeight(52);
    const int v = choices_[i].value;
    connect(button, &QToolButton::clicked, this, [this, v] {
      if (v == value_) return;
      if (onChanged) onChanged(v);
    });
    // Fills rows of three from the left: the fifth choice, index 4, goes to row 1, column 1.
    grid->addWidget(button, static_cast<int>(i / 3), static_cast<int>(i % 3));
    buttons_.push_back(button);
  }
  // Equal stretch keeps the columns even, since the buttons offer no width of their own.
  for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
  restyle();
}

void SidebarChoiceGrid::setValue(int value) {
  if (value_ == value) return;
  value_ = value;
  restyle();
}

QAbstractButton* SidebarChoiceGrid::button(int value) const {
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    if (choices_[i].value == value) return buttons_[i];
  }
  return nullptr;
}

void SidebarChoiceGrid::restyle() {
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    const bool selected = choices_[i].value == value_;
    buttons_[i]->setStyleSheet(choiceStyle(selected, false));
    buttons_[i]->setProperty("selected", selected);
  }
}

// ---- SidebarDropdownField ----

SidebarDropdownField::SidebarDropdownField(const QString& label, const std::vector<SidebarChoice>& items,
                                           const QString& tooltip, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* caption = mutedLabel(label, this);
  caption->setObjectName(QStringLiteral("fieldCaption"));
  caption->setVisible(!label.isEmpty());
  layout->addWidget(caption);
  auto* row = new QHBoxLayout;
  combo_ = makeChoiceBox(this);
  combo_->setAccessibleName(label);
  row->addWidget(combo_, 1);
  if (!tooltip.isEmpty()) row->addWidget(makeHelpButton(label, tooltip, this));
  layout->addLayout(row);
  // Filled before the signal is connected. As items_ is still empty, there is no current value to
  // restore, and the dropdown starts with nothing selected rather than on its first item.
  setItems(items);
  // activated comes from a user's choice, not from setCurrentIndex, and also when the same item is
  // picked again. The box already shows the new item when onChanged runs.
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    if (!onChanged) return;
    if (index < 0 || index >= static_cast<int>(items_.size())) {
      onChanged(std::nullopt);
      return;
    }
    onChanged(items_[static_cast<std::size_t>(index)].value);
  });
}

void SidebarDropdownField::setItems(const std::vector<SidebarChoice>& items) {
  // Read before items_ is replaced, because the index refers to the old list. The selection is
  // then restored by value: an item that moves from row 0 to row 2 stays selected, and one that is
  // gone leaves the box empty.
  const std::optional<int> current = value();
  const QSignalBlocker block(combo_);
  items_ = items;
  combo_->clear();
  for (const SidebarChoice& item : items_) combo_->addItem(item.icon, item.label);
  setValue(current);
}

// No value, or one that no item has, clears the selection. The loop does not stop at a match, so
// among items with equal values the last is selected, whereas choose() takes the first.
void SidebarDropdownField::setValue(std::optional<int> value) {
  const QSignalBlocker block(combo_);
  int index = -1;
  for (std::size_t i = 0; value && i < items_.size(); ++i) {
    if (items_[i].value == *value) index = static_cast<int>(i);
  }
  combo_->setCurrentIndex(index);
}

std::optional<int> SidebarDropdownField::value() const {
  const int index = combo_->currentIndex();
  if (index < 0 || index >= static_cast<int>(items_.size())) return std::nullopt;
  return items_[static_cast<std::size_t>(index)].value;
}

// Stands in for a user's pick: setCurrentIndex does not emit activated, so it is emitted here to
// run the same handler. An unknown value does nothing.
void SidebarDropdownField::choose(int value) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].value == value) {
      combo_->setCurrentIndex(static_cast<int>(i));
      emit combo_->activated(static_cast<int>(i));
      return;
    }
  }
}

// ---- Headers ----

SidebarSectionHeader::SidebarSectionHeader(const QString& title, const QString& info, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* label = mutedLabel(title, this, true);
  label->setObjectName(QStringLiteral("sectionTitle"));
  layout->addWidget(label);
  layout->addWidget(makeHelpButton(title, info, this));
  layout->addStretch(1);
}

SidebarLabeledSection::SidebarLabeledSection(const QString& title, const QString& info, QWidget* child, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(new SidebarSectionHeader(title, info, this));
  // The section takes the child over and deletes it along with itself.
  child->setParent(this);
  layout->addWidget(child);
}

// ---- Switch row ----

SidebarSwitchRow::SidebarSwitchRow(const QString& caption, const QString& subtitle, const QString& info,
                                   QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* top = new QHBoxLayout;
  auto* title = new QLabel(caption, this);
  title->setObjectName(QStringLiteral("switchCaption"));
  top->addWidget(title);
  if (!info.isEmpty()) top->addWidget(makeHelpButton(caption, info, this));
  top->addStretch(1);
  texts->addLayout(top);
  subtitle_ = mutedLabel(subtitle, this);
  subtitle_->setWordWrap(true);
  subtitle_->setVisible(!subtitle.isEmpty());
  texts->addWidget(subtitle_);
  layout->addLayout(texts, 1);
  box_ = new QCheckBox(this);
  box_->setAccessibleName(caption);
  layout->addWidget(box_);
  // clicked reports the user's action with the box already in its new state; a change made through
  // setChecked does not emit it.
  connect(box_, &QCheckBox::clicked, this, [this](bool checked) {
    if (onToggled) onToggled(checked);
  });
}

void SidebarSwitchRow::setChecked(bool checked) {
  const QSignalBlocker block(box_);
  box_->setChecked(checked);
}

bool SidebarSwitchRow::isChecked() const { return box_->isChecked(); }

void SidebarSwitchRow::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  // Hidden when empty, so that the row keeps no blank line under its caption.
  subtitle_->setVisible(!subtitle.isEmpty());
}

namespace {

// Two fields side by side while both captions fit in half the width; one
// above the other in a narrower panel (the compact layout's drawer), where
// side by side they would lose the end of their captions.
class PairRow final : public QWidget {
 public:
  PairRow(QWidget* left, QWidget* right, QWidget* parent) : QWidget(parent), left_(left), right_(right) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    left->setParent(this);
    right->setParent(this);
    layout_->addWidget(left, 1);
    layout_->addWidget(right, 1);
    // Lets the surrounding layout make the row narrower than both fields need side by side;
    // otherwise the width at which they stack might never be reached.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The two fields share the width equally, so the wider one's minimum counts twice. With
    // minimums of 90 and 120 and a spacing of 8, the row needs 248 px; at 247 the fields are
    // stacked.
    const int need = std::max(left_->minimumSizeHint().width(), right_->minimumSizeHint().width());
    const auto direction = 2 * need + layout_->spacing() <= width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Set only on a real change, so that ordinary resizing does not invalidate the layout each
    // time.
    if (layout_->direction() != direction) layout_->setDirection(direction);
  }

 private:
  QWidget* left_;
  QWidget* right_;
  QBoxLayout* layout_;
};

}  // namespace

// Callers get a plain QWidget, as the row rearranges itself and needs no further calls.
QWidget* sidebarRow(QWidget* left, QWidget* right, QWidget* parent) { return new PairRow(left, right, parent); }

}  // namespace carvolane::app::sidebar
