#pragma once

// The program from its arguments to its exit code: the arguments are taken
// before Qt sees them, a missing display is named in one line, the platform
// plug-ins are registered, the root is made and the main window runs.

#include <functional>
#include <memory>

#include "shell/application_root.hpp"

namespace carvolane::host {

class HostWindow;

using RootFactory = std::function<std::unique_ptr<app::ApplicationRoot>(app::ApplicationStart)>;

// 0 after a normal end; 1 without a display, or when the root or the window
// cannot be made. `windowMade`, when given, sees the window before it is
// shown.
int runHost(int argc, char** argv, const RootFactory& makeRoot,
            const std::function<void(HostWindow&)>& windowMade = {});

}  // namespace carvolane::host
