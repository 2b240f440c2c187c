/*
 * Runs a file dialog from a coroutine: open it, suspend until it finishes, read the choice, then
 * schedule its deletion.
 */
#include "widgets/file_dialog_choice.hpp"

#include <QCoro/QCoroSignal>
#include <QFileDialog>

#include "services/last_used_folder.hpp"

namespace carvolane::app {

QCoro::Task<std::optional<QString>> chooseFileWith(QPointer<QFileDialog> dialog, QString purpose) {
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // Null here means the dialog was destroyed during the wait, so nothing is left to read or
  // delete.
  if (!dialog) co_return std::optional<QString>{};
  std::optional<QString> chosen;
  if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
    chosen = dialog->selectedFiles().constFirst();
    if (!purpose.isEmpty()) rememberUsedFolder(purpose, *chosen);
  }
  dialog->deleteLater();
  co_return chosen;
}

}  // namespace carvolane::app
