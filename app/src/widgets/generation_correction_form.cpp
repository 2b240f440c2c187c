/*
 * Shows a form in which the user picks one remedy per setup issue, edits the numbers those
 * remedies change, and sends them to a callback. The picks in choices_ are turned by syncFields()
 * into fields_ and one input row per setting; redraw() then pushes the state of choices_, fields_,
 * applying_ and applyError_ into the widgets. Changing a pick therefore needs syncFields() first
 * and redraw() second, as redraw() expects a row for each field. Typing leads to redraw() alone,
 * which checks the text again. apply() collects the numbers, locks the form through applying_
 * while the callback runs, and unlocks it afterwards.
 */
#include "widgets/generation_correction_form.hpp"

#include <exception>

#include "common/number_text.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include "widgets/inputs/adaptive_numeric_input.hpp"
#include "widgets/inputs/chip_flow.hpp"
#include "widgets/inputs/decimal_text.hpp"
#include "widgets/inputs/input_style.hpp"
#include "widgets/inputs/themed_style.hpp"

namespace carvolane::app {

namespace {

using inputs::css;
using inputs::InputColors;

// Builds the object name from both halves of the key, so two settings on the form never share one:
// slot 1 with parameter 3 gives "correctionField-1-3".
QString keyName(GenerationCorrectionForm::FieldKey key) {
  return QStringLiteral("correctionField-%1-%2").arg(static_cast<int>(key.first)).arg(static_cast<int>(key.second));
}

QLabel* iconLabel(QStyle::StandardPixmap icon, int size) {
  auto* label = new QLabel;
  label->setPixmap(QApplication::style()->standardIcon(icon).pixmap(size, size));
  label->setFixedSize(size, size);
  return label;
}

}  // namespace

// The pattern is tied to the end of the text and relies on the decimals being there. In "100.000"
// it matches ".000" and leaves the zeros of 100 alone; in "2.250" the point is followed by a 2, so
// the match is just the last zero. Run on a text without decimals, it would cut 100 down to 1.
QString GenerationCorrectionForm::formatNumber(double value) {
  QString out = QString::fromStdString(text::fixed(value, 3));
  static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
  const QRegularExpressionMatch match = trailing.match(out);
  if (match.hasMatch()) out.remove(match.capturedStart(), match.capturedLength());
  return out;
}

// Gives an empty text when there is no suggestion, so the placeholder shows and the user has to
// type a number. Otherwise the rounded text is read back with the same parser that later validates
// the field, which tests what the user will see and not the unrounded value.
QString GenerationCorrectionForm::initialText(const CorrectionField& field) {
  if (!field.suggestedValue) return {};
  QString rounded = formatNumber(*field.suggestedValue);
  const std::optional<double> back = inputs::readDecimal(rounded);
  if (back && field.accepts(*back)) return rounded;
  return QString::fromStdString(text::shortest(*field.suggestedValue));
}

// The order in the body matters: choices_ takes its size from fixable_, build() creates the chips
// and the rows layout, syncFields() puts rows into that layout, and redraw() looks those rows up.
// With a null correction there are no issues and no fields, so the apply button stays disabled.
GenerationCorrectionForm::GenerationCorrectionForm(std::shared_ptr<const GenerationCorrection> correction,
                                                   ApplyAction onApply, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent),
      correction_(std::move(correction)),
      onApply_(std::move(onApply)),
      onCancel_(std::move(onCancel)) {
  setObjectName(QStringLiteral("generationCorrectionForm"));
  if (correction_) fixable_ = correction_->fixable();
  // One entry per fixable issue, at the same index. Each starts at remedy 0, which is also the
  // remedy of an issue that gets no card.
  choices_.assign(fixable_.size(), 0);
  build();
  syncFields();
  redraw();
}

GenerationCorrectionForm::~GenerationCorrectionForm() = default;

// Creates the fixed parts of the form once. What depends on state, such as the notice, the error
// box and the button texts, is set by redraw(), and rowsLayout_ stays empty until syncFields()
// fills it.
void GenerationCorrectionForm::build() {
  const inputs::StyleMaker muted = [](const InputColors& c) {
    return QStringLiteral("color: %1;").arg(css(c.mutedText));
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);

  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  inputs::setThemedStyleSheet(divider,
                              [](const InputColors& c) { return QStringLiteral("color: %1;").arg(css(c.border)); });
  layout->addWidget(divider);

  auto* header = new QHBoxLayout;
  auto* tune = new QLabel(QStringLiteral("\u2699"));
  QFont iconFont = tune->font();
  iconFont.setPixelSize(18);
  tune->setFont(iconFont);
  inputs::setThemedStyleSheet(tune,
                              [](const InputColors& c) { return QStringLiteral("color: %1;").arg(css(c.primary)); });
  header->addWidget(tune);
  auto* title = new QLabel(QStringLiteral("Adjust values"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  layout->addLayout(header);

  auto* explanation = new QLabel(QStringLiteral(
      "Suggested values are filled in where they can be derived from your other settings. Review or edit them "
      "before retrying."));
  explanation->setWordWrap(true);
  inputs::setThemedStyleSheet(explanation, muted);
  layout->addWidget(explanation);

  // Sized for all issues before a card is built, because buildRemedyCard() appends to the entry of
  // its issue. An issue without a card keeps an empty entry, so indexes into chips_, fixable_ and
  // choices_ agree.
  chips_.assign(fixable_.size(), {});
  for (std::size_t i = 0; i < fixable_.size(); ++i) {
    // With fewer than two remedies there is nothing to choose, so the issue gets no card and its
    // choice stays 0.
    if (fixable_[i]->remedies.size() >= 2) layout->addWidget(buildRemedyCard(static_cast<int>(i)));
  }

  measureNotice_ = new QFrame;
  measureNotice_->setObjectName(QStringLiteral("measureNotice"));
  // The id selector keeps the border and fill on the frame itself; a bare rule would be inherited
  // by the labels inside it.
  inputs::setThemedStyleSheet(measureNotice_, [](const InputColors& c) {
    return QStringLiteral("#measureNotice { background: %1; border: 1px solid %2; border-radius: 6px; }")
        .arg(css(c.warningFill), css(c.warningBorder));
  });
  auto* notice = new QHBoxLayout(measureNotice_);
  notice->addWidget(iconLabel(QStyle::SP_MessageBoxWarning, 18), 0, Qt::AlignTop);
  auto* noticeText = new QLabel(QStringLiteral(
      "Cutter and stock dimensions must match what is on your machine. Measure them; empty fields cannot be "
      "guessed."));
  noticeText->setWordWrap(true);
  inputs::setThemedStyleSheet(noticeText, [](const InputColors& c) {
    return QStringLiteral("color: %1; background: transparent; border: none;").arg(css(c.warningText));
  });
  notice->addWidget(noticeText, 1);
  layout->addWidget(measureNotice_);

  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setSpacing(10);
  layout->addLayout(rowsLayout_);

  errorBox_ = new QFrame;
  errorBox_->setObjectName(QStringLiteral("applyErrorBox"));
  inputs::setThemedStyleSheet(errorBox_, [](const InputColors& c) {
    return QStringLiteral("#applyErrorBox { border: 1px solid %1; border-radius: 6px; }").arg(css(c.error));
  });
  auto* errorLayout = new QHBoxLayout(errorBox_);
  errorLayout->addWidget(iconLabel(QStyle::SP_MessageBoxCritical, 18), 0, Qt::AlignTop);
  errorText_ = new QLabel;
  errorText_->setObjectName(QStringLiteral("applyError"));
  errorText_->setWordWrap(true);
  inputs::setThemedStyleSheet(
      errorText_, [](const InputColors& c) { return QStringLiteral("color: %1; border: none;").arg(css(c.error)); });
  errorLayout->addWidget(errorText_, 1);
  layout->addWidget(errorBox_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
  cancelButton_->setObjectName(QStringLiteral("correctionCancel"));
  cancelButton_->setFlat(true);
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    // Also checked here although redraw() disables the button while applying, so the callback
    // never runs during an apply.
    if (onCancel_ && !applying_) onCancel_();
  });
  buttons->addWidget(cancelButton_);
  spinner_ = new QProgressBar;
  // An empty range makes the bar a busy indicator, as the duration is not known.
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(18, 6);
  spinner_->hide();
  buttons->addWidget(spinner_);
  // "&&" shows one ampersand; a single one would mark a mnemonic.
  applyButton_ = new QPushButton(QStringLiteral("Apply && retry"));
  applyButton_->setObjectName(QStringLiteral("correctionApply"));
  applyButton_->setDefault(true);
  inputs::setThemedStyleSheet(applyButton_, [](const InputColors& c) {
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border-radius: 6px; padding: 6px 14px; font-weight: bold; }"
               "QPushButton:disabled { background: %3; color: %4; }")
        .arg(css(c.primary), css(c.onPrimary), css(inputs::tint(c.mutedText, 60)), css(c.mutedText));
  });
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // task object.
  connect(applyButton_, &QPushButton::clicked, this, [this] { apply(); });
  buttons->addWidget(applyButton_);
  layout->addLayout(buttons);
}

// Needs a valid index into fixable_ and a chips_ already sized to match. The chips get their
// remedy index as id in the group and in their click handler, so a click arrives in choose() as
// the pair of issue and remedy.
QWidget* GenerationCorrectionForm::buildRemedyCard(int issue) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("remedyCard-%1").arg(issue));
  inputs::setThemedStyleSheet(card, [issue](const InputColors& c) {
    return QStringLiteral("#remedyCard-%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
        .arg(issue)
        .arg(css(c.surface), css(c.border));
  });
  auto* layout = new QVBoxLayout(card);
  auto* message = new QLabel(QString::fromStdString(fixable_[static_cast<std::size_t>(issue)]->message));
  message->setWordWrap(true);
  message->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
  layout->addWidget(message);
  auto* chipRow = new QWidget;
  auto* flow = new inputs::ChipFlow(chipRow);
  auto* group = new QButtonGroup(card);
  // Exclusive, so clicking the checked chip again cannot leave the issue without a remedy.
  group->setExclusive(true);
  const std::vector<Remedy>& remedies = fixable_[static_cast<std::size_t>(issue)]->remedies;
  for (std::size_t r = 0; r < remedies.size(); ++r) {
    // Labels are data and may hold an ampersand, which is doubled here to be shown as a character
    // instead of marking a shortcut.
    auto* chip =
        new QPushButton(QString::fromStdString(remedies[r].label).replace(QLatin1Char('&'), QStringLiteral("&&")));
    chip->setObjectName(QStringLiteral("remedyChip-%1-%2").arg(issue).arg(r));
    chip->setCheckable(true);
    inputs::setThemedStyleSheet(chip, [](const InputColors& c) {
      return QStringLiteral(
                 "QPushButton { border: 1px solid %1; border-radius: 12px; padding: 4px 12px; background: %2; color: "
                 "%3; }"
                 "QPushButton:checked { background: %4; border-color: %5; }"
                 "QPushButton:disabled { color: %6; }")
          .arg(css(c.border), css(c.raised), css(c.text), css(inputs::tint(c.primary, 60)), css(c.primary),
               css(c.mutedText));
    });
    group->addButton(chip, static_cast<int>(r));
    flow->addWidget(chip);
    chips_[static_cast<std::size_t>(issue)].push_back(chip);
    // Uses clicked, which setChecked() does not emit, so the setChecked() calls in redraw() do not
    // come back into choose().
    connect(chip, &QPushButton::clicked, this, [this, issue, r] { choose(issue, static_cast<int>(r)); });
  }
  layout->addWidget(chipRow);
  return card;
}

// Ignores calls while applying, since the values already sent belong to the current fields, and
// ignores indexes out of range, so choices_ holds valid remedies for fieldsFor().
void GenerationCorrectionForm::choose(int issue, int remedy) {
  if (applying_ || issue < 0 || issue >= static_cast<int>(fixable_.size())) return;
  const auto count = static_cast<int>(fixable_[static_cast<std::size_t>(issue)]->remedies.size());
  if (remedy < 0 || remedy >= count) return;
  if (choices_[static_cast<std::size_t>(issue)] == remedy) {
    redraw();  // the exclusive chip group keeps its one chip checked
    return;
  }
  choices_[static_cast<std::size_t>(issue)] = remedy;
  syncFields();
  redraw();
}

// Creates the widgets of one setting and fills in just its starting text; label, unit, current
// value and hint are left to redraw(). The row has no parent until syncFields() adds it to
// rowsLayout_.
GenerationCorrectionForm::Row GenerationCorrectionForm::makeRow(const CorrectionField& field) {
  Row row;
  row.widget = new QWidget;
  auto* layout = new QVBoxLayout(row.widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* labelLine = new QHBoxLayout;
  row.label = new QLabel;
  QFont bold = row.label->font();
  bold.setBold(true);
  row.label->setFont(bold);
  labelLine->addWidget(row.label);
  row.current = new QLabel;
  row.current->setObjectName(QStringLiteral("currentValueChip"));
  QFont small = row.current->font();
  small.setPixelSize(11);
  row.current->setFont(small);
  inputs::setThemedStyleSheet(row.current, [](const InputColors& c) {
    return QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 1px 8px;")
        .arg(css(c.surface), css(c.mutedText));
  });
  labelLine->addWidget(row.current);
  labelLine->addStretch(1);
  layout->addLayout(labelLine);

  auto* entry = new QHBoxLayout;
  row.edit = new QLineEdit;
  row.edit->setObjectName(keyName({field.slot, field.param}));
  row.edit->setText(initialText(field));
  row.input = new inputs::AdaptiveNumericInput(row.edit, {.signKey = false, .decimalKey = true});
  entry->addWidget(row.input, 1);
  row.unit = new QLabel;
  inputs::setThemedStyleSheet(row.unit,
                              [](const InputColors& c) { return QStringLiteral("color: %1;").arg(css(c.mutedText)); });
  entry->addWidget(row.unit);
  layout->addLayout(entry);
  row.support = new QLabel;
  row.support->setWordWrap(true);
  row.support->setFont(small);
  layout->addWidget(row.support);
  // Connected after setText() above. At that moment fields_ already lists the setting but rows_
  // does not hold it yet, so a redraw() started by the starting text would throw at rows_.at().
  connect(row.edit, &QLineEdit::textChanged, this, [this] { redraw(); });
  return row;
}

// Matches rows to the new fields by slot and parameter. Rows still wanted move to kept with their
// typed text, what is left in rows_ is dropped, and missing rows are made new. With fields A and B
// before and B and C after, B keeps its text, A goes and C starts from its suggestion.
void GenerationCorrectionForm::syncFields() {
  fields_ = correction_ ? correction_->fieldsFor(choices_) : std::vector<CorrectionField>{};
  std::map<FieldKey, Row> kept;
  for (const CorrectionField& field : fields_) {
    const FieldKey key{field.slot, field.param};
    if (auto found = rows_.find(key); found != rows_.end()) {
      kept.emplace(key, found->second);
      rows_.erase(found);
    }
  }
  // Dropped fields go once the current event is done, so nothing still being
  // delivered (the chip's click, a numpad key) refers to a deleted field.
  for (auto& [key, row] : rows_) {
    rowsLayout_->removeWidget(row.widget);
    // Deletion comes later, so without hiding, the row would stay visible outside the layout until
    // then.
    row.widget->hide();
    row.widget->deleteLater();
  }
  rows_ = std::move(kept);
  for (const CorrectionField& field : fields_) {
    const FieldKey key{field.slot, field.param};
    if (!rows_.count(key)) rows_.emplace(key, makeRow(field));
  }
  // Lay the rows out in the order of the fields.
  for (auto& [key, row] : rows_) rowsLayout_->removeWidget(row.widget);
  // rows_ is sorted by key, not by field order, so the widgets are taken out and added again by
  // walking fields_. The lookup cannot miss, as the loop above made a row for each field.
  for (const CorrectionField& field : fields_) rowsLayout_->addWidget(rows_.at({field.slot, field.param}).widget);
}

QLineEdit* GenerationCorrectionForm::edit(FieldKey key) const {
  const auto found = rows_.find(key);
  return found == rows_.end() ? nullptr : found->second.edit;
}

inputs::AdaptiveNumericInput* GenerationCorrectionForm::input(FieldKey key) const {
  const auto found = rows_.find(key);
  return found == rows_.end() ? nullptr : found->second.input;
}

// Text that cannot be read as a number counts as an error just like a number the field refuses,
// and both give the same hint. An index past the end gives none, which here does not mean valid.
std::optional<QString> GenerationCorrectionForm::error(std::size_t index) const {
  if (index >= fields_.size()) return std::nullopt;
  const CorrectionField& field = fields_[index];
  const QLineEdit* text = edit({field.slot, field.param});
  const std::optional<double> value = text ? inputs::readDecimal(text->text()) : std::nullopt;
  if (value && field.accepts(*value)) return std::nullopt;
  return QString::fromStdString(field.rangeHint());
}

bool GenerationCorrectionForm::isValid() const {
  // No fields means nothing to apply, so an empty form counts as invalid, which keeps the apply
  // button disabled.
  if (fields_.empty()) return false;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (error(i)) return false;
  }
  return true;
}

// Brings the widgets in line with the state and can be called repeatedly. It runs on each text
// change, so it must never set the text of an edit itself: that would move the cursor and could
// call it again without end.
void GenerationCorrectionForm::redraw() {
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    for (std::size_t r = 0; r < chips_[i].size(); ++r) {
      // An exclusive group ignores unchecking its checked chip, but checking another releases it,
      // so the result is right whichever of the two the loop reaches first.
      chips_[i][r]->setChecked(static_cast<int>(r) == choices_[i]);
      chips_[i][r]->setEnabled(!applying_);
    }
  }
  bool measuring = false;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const CorrectionField& field = fields_[i];
    // One field with the flag is enough to show the notice for the whole form.
    measuring = measuring || field.secondFlag;
    Row& row = rows_.at({field.slot, field.param});
    const QString label = QString::fromStdString(field.label());
    const QString unit = QString::fromUtf8(SettingParamLabel::unit(field.param).data(),
                                           static_cast<qsizetype>(SettingParamLabel::unit(field.param).size()));
    row.label->setText(label);
    if (field.currentValue) {
      row.current->setText(QStringLiteral("Current: ") + formatNumber(*field.currentValue) +
                           (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit));
      row.current->show();
    } else {
      row.current->hide();
    }
    row.edit->setPlaceholderText(QStringLiteral("Enter ") + label.toLower());
    row.edit->setEnabled(!applying_);
    row.input->setInputEnabled(!applying_);
    row.unit->setText(unit);
    row.unit->setVisible(!unit.isEmpty());
    const std::optional<QString> problem = error(i);
    row.support->setText(QString::fromStdString(field.rangeHint()));
    // While the field is wrong, the hint is held to two text lines plus 2 pixels: with a line
    // spacing of 14 that is 30. Otherwise the cap is lifted again.
    row.support->setMaximumHeight(problem ? row.support->fontMetrics().lineSpacing() * 2 + 2 : QWIDGETSIZE_MAX);
    const bool wrong = problem.has_value();
    // The flag is captured by value, so the style function does not depend on this loop's
    // variables once the pass is over.
    inputs::setThemedStyleSheet(row.support, [wrong](const InputColors& c) {
      return QStringLiteral("color: %1;").arg(css(wrong ? c.error : c.mutedText));
    });
    inputs::setThemedStyleSheet(row.edit, [wrong](const InputColors& c) {
      return QStringLiteral(
                 "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                 " padding: 6px 8px; } QLineEdit:focus { border: 2px solid %4; }")
          .arg(css(c.surface), css(c.text), css(wrong ? c.error : c.border), css(wrong ? c.error : c.primary));
    });
    row.edit->setProperty("rangeError", problem.has_value());
  }
  measureNotice_->setVisible(measuring);
  errorBox_->setVisible(applyError_.has_value());
  errorText_->setText(applyError_.value_or(QString()));
  cancelButton_->setEnabled(!applying_);
  applyButton_->setEnabled(!applying_ && isValid());
  applyButton_->setText(applying_ ? QStringLiteral("Applying\u2026") : QStringLiteral("Apply && retry"));
  spinner_->setVisible(applying_);
}

// Runs up to the co_await in one go: guard, lock, clear the old error, collect the values. The
// lock is set before redraw() so that the fields and chips are disabled while the action runs, and
// a second click ends at the guard.
QCoro::Task<> GenerationCorrectionForm::apply() {
  if (applying_ || !isValid()) co_return;
  applying_ = true;
  applyError_.reset();
  redraw();
  std::vector<CorrectionValue> values;
  values.reserve(fields_.size());
  for (const CorrectionField& field : fields_) {
    // isValid() has just read every field.
    values.push_back(
        CorrectionValue{field.slot, field.param, *inputs::readDecimal(edit({field.slot, field.param})->text())});
  }
  // The action and the guard live in this frame: the form may go while the
  // values are being applied.
  const ApplyAction action = onApply_;
  const QPointer<GenerationCorrectionForm> self(this);
  bool failed = false;
  // A missing action is treated as a failure, so the user sees the error text instead of a retry
  // that does nothing.
  if (!action) {
    failed = true;
  } else {
    try {
      // Called inside the try so that an exception thrown by the call itself is handled like one
      // thrown while waiting.
      QCoro::Task<Status> task = action(std::move(values));
      const Status status = co_await std::move(task);
      failed = !status.ok();
    } catch (const std::exception&) {
      failed = true;
    }
  }
  // The form may have been deleted during the wait; from here on members are used, so this test
  // has to come first.
  if (!self) co_return;
  // The fixed text is shown whatever the cause, and the status or exception is not passed on. The
  // typed values stay in place for another try.
  if (failed) applyError_ = QString::fromLatin1(kApplyFailure);
  // Unlocked after success as well as failure, and before redraw(), which reads the flag to enable
  // the inputs again.
  applying_ = false;
  redraw();
}

}  // namespace carvolane::app
