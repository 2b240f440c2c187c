#pragma once

// The console as the dashboard places it: a GCodeViewer fed from the
// coordinator's controllers, rebuilt when the document or the generation
// output changes or a simulation session comes or goes.

#include <functional>
#include <memory>

#include "widgets/dashboard/dashboard_slots.hpp"
#include "widgets/gcode_viewer/gcode_viewer.hpp"

class QWidget;

namespace carvolane::app {

class ConsoleServices;
class DashboardCoordinator;

struct GcodeConsoleHooks {
  // The dashboard's send routine. Without it the console shows no send button.
  std::function<void()> sendToMachine;
  // The review prompt's export count, started after a written export; none
  // counts nothing.
  std::function<void()> recordExportForReview;
  // Dialogs, notices and clipboard; the real ones when null.
  std::shared_ptr<ConsoleServices> services;
};

// The inputs the dashboard gives the console for the coordinator's current
// state. The program text and moves are shared with the generation result,
// never copied; an opened program's text is copied once and kept while it is
// unchanged (`previousText` is the one handed out last).
GcodeViewerInputs gcodeViewerInputsFrom(const std::shared_ptr<DashboardCoordinator>& coordinator,
                                        const GcodeConsoleHooks& hooks,
                                        const std::shared_ptr<const std::string>& previousText);

// The dashboard's console slot.
QWidget* createGcodeConsole(DashboardCoordinator& coordinator, QWidget* parent, GcodeConsoleHooks hooks);

}  // namespace carvolane::app
