#pragma once

// The two modal questions the project controller asks, behind an interface
// so tests (and headless runs) can answer without a window. The window's
// dialogs are widgets/projects/project_dialogs.hpp.

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

class QWidget;

namespace carvolane::app {

enum class UnsavedChangesAction { cancel, discard, save };

class ProjectDialogs {
 public:
  virtual ~ProjectDialogs() = default;
  virtual QCoro::Task<UnsavedChangesAction> showUnsavedChangesDialog(QWidget* view, std::string projectName) = 0;
  // The entered name, trimmed and never empty; none when cancelled.
  virtual QCoro::Task<std::optional<std::string>> showProjectNameDialog(QWidget* view, std::string initialName,
                                                                        std::optional<std::string> suggestedName) = 0;
};

}  // namespace carvolane::app
