#pragma once

// The real preview panels for the dashboard's simulation view: the viewport's
// floating panels (readout, toolbar, zoom, render settings, legend, geometry
// diagnostics) and the column's banner, playback panel and statistics bar.
// Each viewport panel re-reads the viewport's last build after every build
// and sends what the user does straight to the viewport's state.

#include <memory>

#include "widgets/dashboard/dashboard_simulation_view.hpp"

namespace carvolane::app {

class DashboardCoordinator;

// The viewport's panels over the coordinator's controllers. The factories
// borrow them: they run only while the simulation view holds the coordinator.
DashboardViewportPanels dashboardViewportPanels(DashboardCoordinator& coordinator);

// Everything the simulation view places besides the viewport itself.
DashboardSimulationParts dashboardSimulationParts(DashboardCoordinator& coordinator);

}  // namespace carvolane::app
