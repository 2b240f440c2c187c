/*
 * Builds the two modal forms that ask for a jog target in work coordinates and a feed, and checks
 * what was typed. Both constructors fill the fields with starting values and keep pointers to the
 * fields and their error labels. The jog button runs submit(), which sets or clears the message
 * under each field, and stores the target and accepts the dialog only when no message is left.
 * result() therefore stays empty after a cancel. No move is sent from here.
 */
#include "widgets/machine/jog_dialogs.hpp"

#include "widgets/machine/machine_inputs.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvolane::app::machine_screen {

namespace {

// The explicit hide() matters: without it, showing the dialog would also show this empty label,
// since Qt shows children that were not hidden on purpose.
QLabel* errorLabel() {
  auto* label = new QLabel;
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(machineColors().danger)));
  label->hide();
  return label;
}

// An empty message hides the label, so the same call both reports an error and clears an old one.
// The label must already sit in the dialog's layout, because a visible label without a parent
// would open as its own window.
void showMessage(QLabel* label, const QString& message) {
  label->setText(message);
  label->setVisible(!message.isEmpty());
}

// Enter in a field must not press a dialog button by itself.
QPushButton* plainButton(const QString& text, const QString& name) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in a field
  // would then click one of them.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

// ---- jog to position ------------------------------------------------------------------

JogToPositionDialog::JogToPositionDialog(AxisPosition work, double feed, QWidget* parent)
    : QDialog(parent), work_(work) {
  setObjectName(QStringLiteral("jogToPositionDialog"));
  setWindowTitle(QStringLiteral("Jog to Work Position"));
  setModal(true);
  setFixedWidth(380 + 24);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Jog to Work Position"));
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  title->setFont(bold);
  layout->addWidget(title);
  auto* explanation = new QLabel(QStringLiteral(
      "Move in a straight line to target coordinates in active work coordinates (G54). Verify clearance before "
      "starting."));
  explanation->setWordWrap(true);
  layout->addWidget(explanation);

  // Index order is x, y, z, feed; fields_, messages_ and submit() rely on it, with 3 meaning the
  // feed.
  const char* labels[] = {"X", "Y", "Z", "Feed"};
  const double values[] = {work.x, work.y, work.z, feed};
  auto* grid = new QGridLayout;
  inputs::AdaptiveNumericInput* targetInputs[4] = {};
  for (int i = 0; i < 4; ++i) {
    const bool isFeed = i == 3;
    const QString label = QString::fromLatin1(labels[i]);
    // The sign key is left out for the feed, which has to be positive; all four fields take a
    // decimal point.
    auto* input = numberInput(QStringLiteral("jog-target-") + label.toLower(), {!isFeed, true});
    targetInputs[i] = input;
    QLineEdit* field = input->field();
    field->setFont(monospaceFont());
    // The text shown is also what submit() reads, so an untouched field yields the rounded value:
    // an x of 12.34567 is shown and returned as 12.346.
    field->setText(fixedText(values[i], isFeed ? 0 : 3));
    field->setToolTip(label);
    fields_[static_cast<std::size_t>(i)] = field;
    messages_[static_cast<std::size_t>(i)] = errorLabel();
    messages_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("jog-message-") + label.toLower());
    auto* cell = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(input, 1);
    row->addWidget(new QLabel(isFeed ? QStringLiteral("mm/min") : QStringLiteral("mm")));
    cell->addLayout(row);
    cell->addWidget(messages_[static_cast<std::size_t>(i)]);
    // The axes fill row 0, columns 0 to 2. The feed goes in row 1, column 0, and the two chips
    // span the columns beside it.
    if (isFeed) grid->addLayout(cell, 1, 0, 1, 1);
    else grid->addLayout(cell, 0, i);
  }
  auto* chips = new QHBoxLayout;
  auto* current = plainButton(QStringLiteral("\u2316 Current"), QStringLiteral("jog-current"));
  auto* zero = plainButton(QStringLiteral("\u2205 Zero"), QStringLiteral("jog-zero"));
  connect(current, &QPushButton::clicked, this, &JogToPositionDialog::setCurrent);
  connect(zero, &QPushButton::clicked, this, &JogToPositionDialog::setZero);
  chips->addWidget(current);
  chips->addWidget(zero);
  grid->addLayout(chips, 1, 1, 1, 2);
  layout->addLayout(grid);
  // Enter submits from the feed field only.
  connect(fields_[3], &QLineEdit::returnPressed, this, &JogToPositionDialog::submit);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = plainButton(QStringLiteral("Cancel"), QStringLiteral("cancel-jog-to-position"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto* jog = plainButton(QStringLiteral("\u25b6 Jog"), QStringLiteral("confirm-jog-to-position"));
  connect(jog, &QPushButton::clicked, this, &JogToPositionDialog::submit);
  buttons->addWidget(jog);
  layout->addLayout(buttons);
  // The keypad opens under the buttons: below the field it covered Feed and
  // Cancel.
  for (inputs::AdaptiveNumericInput* input : targetInputs) input->setNumpadAnchor(jog);
  // Room a keypad makes the dialog grow by stays below the buttons.
  layout->addStretch(1);
}

// Uses isHidden() rather than isVisible(), so a message can be read even while the dialog itself
// is not on screen.
QString JogToPositionDialog::message(int index) const {
  QLabel* label = messages_[static_cast<std::size_t>(index)];
  return label->isHidden() ? QString() : label->text();
}

void JogToPositionDialog::submit() {
  bool valid = true;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // Runs for all four fields without stopping at the first bad one, so each shows its own
    // message and a corrected field loses its old one.
    const QString message = jogTargetMessage(fields_[i]->text(), i == 3);
    showMessage(messages_[i], message);
    valid = valid && message.isEmpty();
  }
  if (!valid) return;
  // Dereferencing is sound here because jogTargetMessage() returns an empty message only when
  // readNumber() gave a value for the same text.
  result_ = JogTarget{*readNumber(fields_[0]->text()), *readNumber(fields_[1]->text()), *readNumber(fields_[2]->text()),
                      *readNumber(fields_[3]->text())};
  accept();
}

// Restores the position passed in when the dialog was built, not a live one, and leaves the feed
// as typed.
void JogToPositionDialog::setCurrent() {
  fields_[0]->setText(fixedText(work_.x, 3));
  fields_[1]->setText(fixedText(work_.y, 3));
  fields_[2]->setText(fixedText(work_.z, 3));
}

void JogToPositionDialog::setZero() {
  for (std::size_t i = 0; i < 3; ++i) fields_[i]->setText(QStringLiteral("0.000"));
}

// ---- single axis ----------------------------------------------------------------------

SingleAxisJogDialog::SingleAxisJogDialog(const QString& axis, double position, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("singleAxisJogDialog"));
  setWindowTitle(singleAxisTitle(axis));
  setModal(true);
  setFixedWidth(320 + 24);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(singleAxisTitle(axis));
  title->setObjectName(QStringLiteral("singleAxisTitle"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  auto* row = new QHBoxLayout;
  // Kept until the jog button exists, because the keypads are anchored to that button, which is
  // created after the fields.
  inputs::AdaptiveNumericInput* axisInputs[2] = {};
  const QString labels[] = {axis + QStringLiteral(" Target (mm)"), QStringLiteral("Feed (mm/m)")};
  for (int i = 0; i < 2; ++i) {
    auto* cell = new QVBoxLayout;
    cell->addWidget(new QLabel(labels[i]));
    auto* input =
        numberInput(i == 0 ? QStringLiteral("singleAxisTarget") : QStringLiteral("singleAxisFeed"), {i == 0, true});
    axisInputs[i] = input;
    QLineEdit* field = input->field();
    field->setFont(monospaceFont());
    cell->addWidget(input);
    messages_[static_cast<std::size_t>(i)] = errorLabel();
    cell->addWidget(messages_[static_cast<std::size_t>(i)]);
    row->addLayout(cell, 1);
    (i == 0 ? target_ : feed_) = field;
  }
  // Has to follow the loop, since target_ and feed_ are null until it assigns them.
  target_->setText(fixedText(position, 3));
  feed_->setText(QStringLiteral("500"));
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = plainButton(QStringLiteral("Cancel"), QStringLiteral("cancel-single-axis"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto* jog = plainButton(QStringLiteral("Jog"), QStringLiteral("confirm-single-axis"));
  connect(jog, &QPushButton::clicked, this, &SingleAxisJogDialog::submit);
  buttons->addWidget(jog);
  layout->addLayout(buttons);
  for (inputs::AdaptiveNumericInput* input : axisInputs) input->setNumpadAnchor(jog);
  // Room a keypad makes the dialog grow by stays below the buttons.
  layout->addStretch(1);
}

QString SingleAxisJogDialog::message(int index) const {
  QLabel* label = messages_[static_cast<std::size_t>(index)];
  return label->isHidden() ? QString() : label->text();
}

// Checks both texts before returning, so a bad target and a bad feed are marked together. Both
// values are present once the two messages are empty, which lets readNumber() be dereferenced
// below.
void SingleAxisJogDialog::submit() {
  const QString targetMessage = singleAxisMessage(target_->text(), false);
  const QString feedMessage = singleAxisMessage(feed_->text(), true);
  showMessage(messages_[0], targetMessage);
  showMessage(messages_[1], feedMessage);
  if (!targetMessage.isEmpty() || !feedMessage.isEmpty()) return;
  result_ = SingleAxisTarget{*readNumber(target_->text()), *readNumber(feed_->text())};
  accept();
}

}  // namespace carvolane::app::machine_screen
