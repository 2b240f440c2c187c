/*
 * Lets the user pick a project file to open or a path to save to, returning the path through a
 * coroutine, or nothing on cancel. Both choosers configure a QFileDialog and pass it to
 * runDialog(), which opens it, waits, and disposes of it. They share the "project" folder key, so
 * a choice made in one sets the key the other reads its starting folder from.
 */
#include "widgets/projects/project_file_chooser.hpp"

#include <QFileDialog>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include "services/last_used_folder.hpp"

namespace carvolane::app {

namespace {

// Extensions come without a dot: "abc" and "xyz" give the pattern list "*.abc *.xyz".
QString filterFor(const std::vector<std::string>& extensions) {
  QStringList patterns;
  for (const std::string& e : extensions) patterns << QStringLiteral("*.") + QString::fromStdString(e);
  return QStringLiteral("Carvolane projects (%1)").arg(patterns.join(' '));
}

// Takes charge of the dialog's lifetime, so callers must not touch it after the wait.
QCoro::Task<std::optional<std::string>> runDialog(QPointer<QFileDialog> dialog) {
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog) co_return std::optional<std::string>{};
  std::optional<std::string> chosen;
  // A cancelled dialog skips this block, leaving the remembered folder unchanged.
  if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
    chosen = dialog->selectedFiles().front().toStdString();
    rememberUsedFolder(QStringLiteral("project"), dialog->selectedFiles().front());
  }
  dialog->deleteLater();
  co_return chosen;
}

}  // namespace

QCoro::Task<std::optional<std::string>> QtProjectFileChooser::chooseOpenPath(QWidget* view,
                                                                             std::vector<std::string> extensions) {
  QPointer<QFileDialog> dialog = new QFileDialog(view, QStringLiteral("Open Project"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDirectory(lastUsedFolder(QStringLiteral("project")));
  dialog->setNameFilter(filterFor(extensions));
  std::optional<std::string> chosen = co_await runDialog(dialog);
  co_return chosen;
}

QCoro::Task<std::optional<std::string>> QtProjectFileChooser::chooseSavePath(QWidget* view, std::string suggestedName,
                                                                             std::string extension) {
  QPointer<QFileDialog> dialog = new QFileDialog(view, QStringLiteral("Save Project"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(lastUsedFolder(QStringLiteral("project")));
  dialog->setNameFilter(filterFor({extension}));
  // Added when the typed name has no suffix, so "part" with extension "abc" comes back as
  // "part.abc".
  dialog->setDefaultSuffix(QString::fromStdString(extension));
  dialog->selectFile(QString::fromStdString(suggestedName));
  std::optional<std::string> chosen = co_await runDialog(dialog);
  co_return chosen;
}

}  // namespace carvolane::app
