/*
 * Asks two questions about a project in modal dialogs: what to do with unsaved changes, and what
 * to name the project. A coroutine opens each dialog as a child of the caller's view and suspends
 * until it finishes, so the event loop keeps running. The dialog's handlers store the answer
 * before closing it, and the resumed coroutine reads that stored answer, not the dialog's result
 * code.
 */
#include "services/project_dialogs.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace carvolane::app {

UnsavedChangesDialog::UnsavedChangesDialog(const QString& projectName, QWidget* parent)
    : QDialog(parent),
      cancel_(new QPushButton(tr("Cancel"))),
      discard_(new QPushButton(tr("Discard Changes"))),
      save_(new QPushButton(tr("Save Project"))) {
  setWindowTitle(tr("Unsaved Changes"));
  setModal(true);
  auto* text = new QLabel(tr("\"%1\" has unsaved changes. Do you want to save them before continuing?").arg(projectName));
  text->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(discard_);
  buttons->addWidget(save_);
  // Return picks the choice that loses no work.
  save_->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  // The buttons were made without a parent; adding their row to the dialog's layout makes the
  // dialog own them.
  layout->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, [this] { choose(UnsavedChangesAction::cancel); });
  connect(discard_, &QPushButton::clicked, this, [this] { choose(UnsavedChangesAction::discard); });
  connect(save_, &QPushButton::clicked, this, [this] { choose(UnsavedChangesAction::save); });
}

// All three buttons, Cancel included, close through accept(), so only action_ tells them apart. It
// is set first because accept() emits finished, which the waiting coroutine resumes on.
void UnsavedChangesDialog::choose(UnsavedChangesAction action) {
  action_ = action;
  accept();
}

ProjectNameDialog::ProjectNameDialog(const QString& initialName, const QString& suggestedName, QWidget* parent)
    : QDialog(parent),
      field_(new QLineEdit(initialName)),
      setName_(new QPushButton(tr("Set Name"))),
      cancel_(new QPushButton(tr("Cancel"))),
      error_(new QLabel) {
  setWindowTitle(tr("Set Project Name"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Project name")));
  layout->addWidget(field_);
  // An absent suggestion arrives here as an empty string, so it gets no button, just like a blank
  // one.
  if (!suggestedName.trimmed().isEmpty()) {
    suggestion_ = new QPushButton(tr("Use \"%1\"").arg(suggestedName));
    suggestion_->setFlat(true);
    layout->addWidget(suggestion_);
    // The name is captured by value, since the reference parameter may be gone by the time of the
    // click.
    connect(suggestion_, &QPushButton::clicked, this, [this, suggestedName] {
      field_->setText(suggestedName);
      onSetName();
    });
  }
  error_->setStyleSheet(QStringLiteral("color: #d32f2f"));
  error_->hide();
  layout->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(setName_);
  setName_->setDefault(true);
  layout->addLayout(buttons);
  field_->selectAll();
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(setName_, &QPushButton::clicked, this, &ProjectNameDialog::onSetName);
  connect(field_, &QLineEdit::returnPressed, this, &ProjectNameDialog::onSetName);
}

// Typed and suggested names both pass through here: "  Oak sign " is stored as "Oak sign", while "
// " shows the error and keeps the dialog open.
void ProjectNameDialog::onSetName() {
  const QString trimmed = field_->text().trimmed();
  if (trimmed.isEmpty()) {
    error_->setText(tr("Project name cannot be empty."));
    error_->show();
    return;
  }
  name_ = trimmed.toStdString();
  accept();
}

QCoro::Task<UnsavedChangesAction> QtProjectDialogs::showUnsavedChangesDialog(QWidget* view, std::string projectName) {
  QPointer<UnsavedChangesDialog> dialog = new UnsavedChangesDialog(QString::fromStdString(projectName), view);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // The view may have deleted its child dialog during the wait; the pointer is then null and the
  // answer is to cancel.
  if (!dialog) co_return UnsavedChangesAction::cancel;
  const UnsavedChangesAction action = dialog->action();
  dialog->deleteLater();
  co_return action;
}

QCoro::Task<std::optional<std::string>> QtProjectDialogs::showProjectNameDialog(
    QWidget* view, std::string initialName, std::optional<std::string> suggestedName) {
  QPointer<ProjectNameDialog> dialog = new ProjectNameDialog(
      QString::fromStdString(initialName), QString::fromStdString(suggestedName.value_or("")), view);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog) co_return std::optional<std::string>{};
  std::optional<std::string> name = dialog->name();
  // Deletion waits for the event loop, as this may still be running inside the dialog's own
  // finished signal.
  dialog->deleteLater();
  co_return name;
}

}  // namespace carvolane::app
