#pragma once

// The project files' open and save choices as the system's file dialogs.

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "services/projects/project_storage.hpp"

class QWidget;

namespace carvolane::app {

// QFileDialog, window-modal over the view, starting in the folder a project
// was last opened from or saved to.
class QtProjectFileChooser final : public ProjectFileChooser {
 public:
  QCoro::Task<std::optional<std::string>> chooseOpenPath(QWidget* view, std::vector<std::string> extensions) override;
  QCoro::Task<std::optional<std::string>> chooseSavePath(QWidget* view, std::string suggestedName,
                                                         std::string extension) override;
};

}  // namespace carvolane::app
