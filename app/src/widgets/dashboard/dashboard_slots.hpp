#pragma once

// The dashboard's frame is made by the shell; what sits in its slots is made
// by the screens that own them. Each screen gives one factory, so the frame
// never depends on a screen and a screen never depends on the frame: a slot
// without a factory shows nothing. A screen gets its collaborators as
// arguments where the slots are filled, never from the frame.

#include <functional>
#include <memory>

class QWidget;

namespace carvolane::app {

class AppContext;
class ReviewPromptService;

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

// A slot's screen over the dashboard's commands. Whoever fills the slots
// binds the collaborators each screen uses, so the dashboard hands down
// nothing else.
using DashboardSlotScreen = std::function<QWidget*(const DashboardSlotCommands&, QWidget* parent)>;

struct DashboardSlots {
  DashboardSlotScreen sidebar;
  DashboardSlotScreen simulationView;
  DashboardSlotScreen topBar;
  DashboardSlotScreen banner;
  DashboardSlotScreen console;
  DashboardSlotScreen commandScope;
};

// The screens built into the application over the context's collaborators;
// filled where the screens are put together, one line per screen.
// The review prompt's counters and store page are `reviews`'.
DashboardSlots builtInDashboardSlots(AppContext& context, std::shared_ptr<ReviewPromptService> reviews);

}  // namespace carvolane::app
