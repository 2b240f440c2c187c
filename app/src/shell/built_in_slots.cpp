#include "widgets/dashboard/dashboard_slots.hpp"

#include "widgets/dashboard/dashboard_simulation_view.hpp"
#include "widgets/dashboard/sequential_simulation_banner.hpp"
#include "widgets/sidebar/cut_settings_sidebar.hpp"

namespace carvolane::app {

DashboardSlots builtInDashboardSlots() {
  DashboardSlots filled;
  filled.simulationView = createDashboardSimulationView;
  filled.banner = createSequentialSimulationBanner;
  filled.sidebar = createCutSettingsSidebar;
  return filled;
}

}  // namespace carvolane::app
