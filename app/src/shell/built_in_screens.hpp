#pragma once

// The screens, dialogs and rows built into the application, put into the
// shell's parts in one place, so the shell itself and its tests never depend
// on them.

#include "shell/app_providers.hpp"

namespace carvolane::app {

void addBuiltInScreens(AppProviders::Parts& parts);

}  // namespace carvolane::app
