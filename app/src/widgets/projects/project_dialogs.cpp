/*
 * Asks the user what to do with unsaved changes and what to call a project, and hands each answer
 * back through a coroutine. The QtProjectDialogs methods create a dialog, open it without
 * blocking, wait for its finished signal, read the stored answer and then schedule the dialog's
 * deletion. Each dialog records its answer in a member before calling accept(), since that call
 * emits the signal the coroutine waits for. Closing a dialog any other way leaves the member at
 * its initial value, which means cancel or no name.
 */
#include "widgets/projects/project_dialogs.hpp"
#include "ground/utils/excerpt.hpp"
#include "widgets/dialog_barrier.hpp"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace carvolane::app {

namespace {

const QRegularExpression& forbiddenCharsRegex() {
  // Built once, on first use, and shared by later calls. Four backslashes in the source become two
  // in the pattern, which match a single one, so "a/b" and "a\b" both match while "a-b" doesn't.
  static const QRegularExpression regex(QStringLiteral("[/\\\\:*?\"<>|]"));
  return regex;
}

// Fills the caller's row with an icon and a title that takes the spare width. The row must still
// be added to the dialog's layout by the caller.
QLabel* titleRow(QStyle::StandardPixmap icon, const QString& text, QWidget* parent, QHBoxLayout* row) {
  auto* mark = new QLabel(parent);
  mark->setPixmap(parent->style()->standardIcon(icon).pixmap(22, 22));
  auto* title = new QLabel(text, parent);
  title->setObjectName(QStringLiteral("dialogTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
  row->addWidget(mark);
  row->addWidget(title, 1);
  return title;
}

}  // namespace

bool hasForbiddenFileNameCharacters(const QString& name) { return forbiddenCharsRegex().match(name).hasMatch(); }

// The buttons start without a parent; adding their row to the dialog's layout gives them one, and
// with it an owner.
UnsavedChangesDialog::UnsavedChangesDialog(const QString& projectName, QWidget* parent)
    : QDialog(parent),
      cancel_(new QPushButton(tr("Cancel"))),
      discard_(new QPushButton(tr("Discard Changes"))),
      save_(new QPushButton(tr("Save Project"))) {
  setWindowTitle(tr("Unsaved Changes"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  titleRow(QStyle::SP_MessageBoxWarning, tr("Unsaved Changes"), this, head);
  layout->addLayout(head);
  auto* text =
      new QLabel(QStringLiteral("You have unsaved changes in \"%1\". Would you like to save them before continuing?")
                     .arg(projectName));
  text->setObjectName(QStringLiteral("unsavedChangesText"));
  // Plain text keeps a project name containing markup, such as "<b>", from being rendered as
  // formatting.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(discard_);
  buttons->addWidget(save_);
  // Red that reads at 4.5:1 on the button in either theme: deep on light,
  // pale on dark.
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  discard_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(dark ? "#FFB4AB" : "#B3261E"));
  // As the default button, Save answers the Enter key unless another button has the focus.
  save_->setDefault(true);
  save_->setAutoDefault(true);
  layout->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, [this] { choose(UnsavedChangesAction::cancel); });
  connect(discard_, &QPushButton::clicked, this, [this] { choose(UnsavedChangesAction::discard); });
  connect(save_, &QPushButton::clicked, this, [this] { choose(UnsavedChangesAction::save); });
}

// All three buttons end in accept(), Cancel included, so the dialog's result code doesn't tell the
// choices apart; callers must read action().
void UnsavedChangesDialog::choose(UnsavedChangesAction action) {
  action_ = action;
  accept();
}

// Sets up the widgets first and connects the signals last, then runs onTextChanged() once by hand
// to bring the button, note, counter and suggestion in line with the initial text.
ProjectNameDialog::ProjectNameDialog(const QString& initialName, const QString& suggestedName, QWidget* parent)
    : QDialog(parent),
      field_(new QLineEdit(initialName.left(kProjectNameMaxLength))),
      note_(new QLabel),
      counter_(new QLabel),
      suggestedName_(suggestedName),
      setName_(new QPushButton(tr("Set Name"))),
      cancel_(new QPushButton(tr("Cancel"))),
      error_(new QLabel) {
  setWindowTitle(tr("Set Project Name"));
  setModal(true);
  setMaximumWidth(420);
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  titleRow(QStyle::SP_FileDialogContentsView, tr("Set Project Name"), this, head);
  layout->addLayout(head);
  layout->addWidget(new QLabel(tr("Project Name")));
  field_->setObjectName(QStringLiteral("project-name-input"));
  field_->setMaxLength(kProjectNameMaxLength);
  field_->setClearButtonEnabled(true);
  // Enabling the clear button makes QLineEdit add a child action for it, so this loop has to come
  // after that call to find it.
  for (QAction* action : field_->findChildren<QAction*>()) action->setToolTip(tr("Clear"));
  layout->addWidget(field_);
  auto* under = new QHBoxLayout;
  note_->setObjectName(QStringLiteral("project-name-note"));
  note_->setWordWrap(true);
  note_->setTextFormat(Qt::PlainText);
  note_->setText(QStringLiteral("Note: / \\ : * ? \" < > | will be sanitized in file exports"));
  note_->setStyleSheet(QStringLiteral("color: palette(placeholder-text); font-size: 12px;"));
  under->addWidget(note_, 1);
  counter_->setObjectName(QStringLiteral("project-name-counter"));
  counter_->setStyleSheet(QStringLiteral("color: palette(placeholder-text); font-size: 12px;"));
  under->addWidget(counter_, 0, Qt::AlignRight | Qt::AlignTop);
  layout->addLayout(under);
  error_->setObjectName(QStringLiteral("project-name-error"));
  error_->setStyleSheet(QStringLiteral("color: #d32f2f"));
  error_->hide();
  layout->addWidget(error_);
  // A blank suggestion creates no row at all, leaving suggestionRow_ and suggestion_ null; code
  // that uses them has to check.
  if (!suggestedName.trimmed().isEmpty()) {
    suggestionRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(suggestionRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Suggested:"), suggestionRow_));
    suggestion_ = new QPushButton(suggestionRow_);
    suggestion_->setObjectName(QStringLiteral("project-name-suggestion"));
    suggestion_->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    // The label is cut to 260 pixels for display only. The tooltip shows the whole name, and a
    // click copies from suggestedName_, not from the button's text.
    suggestion_->setText(QFontMetrics(suggestion_->font()).elidedText(suggestedName, Qt::ElideRight, 260));
    suggestion_->setToolTip(suggestedName);
    row->addWidget(suggestion_);
    row->addStretch(1);
    layout->addWidget(suggestionRow_);
    connect(suggestion_, &QPushButton::clicked, this, [this] {
      // Cut to the same limit as typed text. Setting the text fires textChanged, so the counter
      // and the other widgets update without further calls.
      field_->setText(suggestedName_.left(kProjectNameMaxLength));
      field_->selectAll();
      field_->setFocus();
    });
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancel_->setObjectName(QStringLiteral("project-name-cancel"));
  setName_->setObjectName(QStringLiteral("project-name-submit"));
  buttons->addWidget(cancel_);
  buttons->addWidget(setName_);
  setName_->setDefault(true);
  layout->addLayout(buttons);
  field_->selectAll();
  field_->setFocus();
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(setName_, &QPushButton::clicked, this, &ProjectNameDialog::onSetName);
  connect(field_, &QLineEdit::returnPressed, this, &ProjectNameDialog::onSetName);
  connect(field_, &QLineEdit::textChanged, this, &ProjectNameDialog::onTextChanged);
  onTextChanged();
}

// Judges the name by its trimmed text, the form onSetName() stores, so spaces alone leave the
// button disabled.
void ProjectNameDialog::onTextChanged() {
  const QString trimmed = field_->text().trimmed();
  setName_->setEnabled(!trimmed.isEmpty());
  note_->setVisible(hasForbiddenFileNameCharacters(trimmed));
  // Counts the untrimmed text because the field's length limit applies to it: two spaces, "Box"
  // and one more space show 6/80.
  counter_->setText(
      QStringLiteral("%1/%2").arg(QString::number(field_->text().size()), QString::number(kProjectNameMaxLength)));
  // Hides the suggestion once the field already holds it, ignoring spaces at either end.
  if (suggestionRow_ != nullptr) suggestionRow_->setVisible(suggestedName_.trimmed() != trimmed);
}

void ProjectNameDialog::onSetName() {
  const QString trimmed = field_->text().trimmed();
  // Enter in the field reaches this method through returnPressed even while the button is
  // disabled, so an empty name has to be refused here too.
  if (trimmed.isEmpty()) {
    error_->setText(tr("Project name cannot be empty."));
    error_->show();
    return;
  }
  error_->hide();
  // Stored before accept(), because the waiting coroutine reads name() once the dialog has
  // finished. Forbidden characters are kept; they only trigger the note.
  name_ = trimmed.toStdString();
  accept();
}

QCoro::Task<UnsavedChangesAction> QtProjectDialogs::showUnsavedChangesDialog(QWidget* view, std::string projectName) {
  QPointer<UnsavedChangesDialog> dialog = new UnsavedChangesDialog(displayName(projectName), view);
  // The dialog must outlive its closing, since action() is read afterwards; deleteLater() below
  // frees it instead.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // QPointer turns null if the dialog was destroyed in the meantime, for example along with its
  // parent, and that counts as cancel.
  if (!dialog) co_return UnsavedChangesAction::cancel;
  const UnsavedChangesAction action = dialog->action();
  dialog->deleteLater();
  co_return action;
}

QCoro::Task<std::optional<std::string>> QtProjectDialogs::showProjectNameDialog(
    QWidget* view, std::string initialName, std::optional<std::string> suggestedName) {
  // A missing suggestion is passed as an empty string, which the dialog treats as having none.
  QPointer<ProjectNameDialog> dialog = new ProjectNameDialog(QString::fromStdString(initialName),
                                                             QString::fromStdString(suggestedName.value_or("")), view);
  openOverWindow(dialog);
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog) co_return std::optional<std::string>{};
  // Holds a value only if onSetName() accepted one; after Cancel or Escape it is still empty.
  std::optional<std::string> name = dialog->name();
  dialog->deleteLater();
  co_return name;
}

}  // namespace carvolane::app
