#pragma once

// Waiting for a file dialog without a nested event loop: the dialog is
// opened window-modal and the coroutine resumes when it finishes.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

class QFileDialog;

namespace carvolane::app {

// Opens `dialog` and waits for it. The first file the user chose, its folder
// remembered for `purpose` when one is named (see last_used_folder.hpp); none
// when the dialog was cancelled or deleted while open. The dialog is deleted
// later.
QCoro::Task<std::optional<QString>> chooseFileWith(QPointer<QFileDialog> dialog, QString purpose = {});

}  // namespace carvolane::app
