#pragma once

// What the machine screen needs from outside the machine controller: the
// file chooser, the dashboard's G-code import and the router. Each has a
// desktop default; tests put their own in.

#include "domain/models/imported_gcode.hpp"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace carvolane::app {
class DashboardCoordinator;
}

namespace carvolane::app::machine_screen {

struct MachineScreenServices {
  // A chosen G-code file's path, or none when the user cancelled.
  std::function<QCoro::Task<std::optional<QString>>(QWidget* over)> chooseGcodeFile;
  // Opens the program as the dashboard's document; yes on success.
  std::function<QCoro::Task<bool>(ImportedGcode file)> importGcode;
  // Where the dashboard's preview stopped reading the program it holds
  // ("Line 12: …"), or none when it read it to the end.
  std::function<std::optional<QString>()> previewLimit;
  // Opens a route by path ("/", "/machine").
  std::function<void(const char* path)> navigate;
  // Goes back when the router can; empty: go to "/".
  std::function<bool()> back;
  // The bell's notification preferences over the screen.
  std::function<void(QWidget* over)> openNotificationSettings;
};

// The file dialog limited to nc, gcode, tap and cnc.
QCoro::Task<std::optional<QString>> chooseGcodeFileWithDialog(QWidget* over);

// Fills what is empty: the file dialog, and the coordinator's importGcode
// and preview limit when a coordinator is given.
MachineScreenServices withDefaults(MachineScreenServices services, std::shared_ptr<DashboardCoordinator> coordinator);

}  // namespace carvolane::app::machine_screen
