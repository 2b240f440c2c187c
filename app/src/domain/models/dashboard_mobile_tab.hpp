#pragma once

// The two pages of the dashboard's compact layout.

namespace carvolane::app {

enum class DashboardMobileTab { simulation, gcodeConsole };

}  // namespace carvolane::app
