#pragma once

// The dashboard's frame is made by the shell; what sits in its slots is made
// by the screens that own them. Each screen gives one factory, so the frame
// never depends on a screen and a screen never depends on the frame: a slot
// without a factory shows nothing.

#include <functional>
#include <memory>

class QWidget;

namespace carvolane::machine {
class MachineController;
}

namespace carvolane::app {

class AppUpdateController;
class DashboardCoordinator;
class ProjectController;
class ReviewPromptService;
class StudioController;
class ToolCatalog;

// What the dashboard does for the screens in its slots. The dashboard sets
// every one it can carry out; the others do nothing, so a screen calls them
// without asking first.
struct DashboardSlotCommands {
  // Opens a route by path ("/machine", "/help", ...).
  std::function<void(const char* path)> navigate = [](const char*) {};
  // The dashboard's own file import (chooser, then SVG, DXF or G-code by
  // name) and its send to the machine.
  std::function<void()> importFile = [] {};
  std::function<void()> sendToMachine = [] {};
  // The console's G-code export (stale check, save dialog, notices); it
  // does nothing until the console is made.
  std::function<void()> exportGcode = [] {};
  // The settings dialog over `from`.
  std::function<void(QWidget* from)> openSettings = [](QWidget*) {};
};

// What a slot's screen may use. Pointers may be null where the part is
// absent (tests, a start-up that failed to make it); a screen shows what it
// can without them.
struct DashboardContext {
  std::shared_ptr<DashboardCoordinator> coordinator;
  machine::MachineController* machine = nullptr;
  ProjectController* projects = nullptr;
  const ToolCatalog* catalog = nullptr;
  // The update check (banner, top-bar button, menu items); it has no service
  // in a build without update configuration.
  AppUpdateController* updates = nullptr;
  // The design sheets' kept states (text, sketch) and the studio's drafts.
  StudioController* studio = nullptr;
  // Opens a route by path ("/machine", "/help", ...); empty in tests.
  std::function<void(const char* path)> navigate = [](const char*) {};
  // The dashboard's own file import (chooser, then SVG, DXF or G-code by
  // name) and its send to the machine; empty where there is no dashboard.
  std::function<void()> importFile = [] {};
  std::function<void()> sendToMachine = [] {};
  // The console's G-code export (stale check, save dialog, notices); set
  // once the console is made, empty without one.
  std::function<void()> exportGcode;
  // The settings dialog over `from`; empty where there is no theme to set.
  std::function<void(QWidget* from)> openSettings;
};

using DashboardSlotFactory = std::function<QWidget*(const DashboardContext&, QWidget* parent)>;

struct DashboardSlots {
  DashboardSlotFactory sidebar;
  DashboardSlotFactory simulationView;
  DashboardSlotFactory topBar;
  DashboardSlotFactory banner;
  DashboardSlotFactory console;
  DashboardSlotFactory commandScope;
};

// The factories of every screen built into the application; filled where the
// screens are put together, one line per screen.
// The review prompt's counters and store page are `reviews`'.
DashboardSlots builtInDashboardSlots(std::shared_ptr<ReviewPromptService> reviews);

}  // namespace carvolane::app
