#include "widgets/dashboard/dashboard_slots.hpp"

#include "widgets/dashboard/dashboard_simulation_view.hpp"
#include "widgets/dashboard/sequential_simulation_banner.hpp"

namespace carvolane::app {

DashboardSlots builtInDashboardSlots() {
  DashboardSlots filled;
  filled.simulationView = createDashboardSimulationView;
  filled.banner = createSequentialSimulationBanner;
  return filled;
}

}  // namespace carvolane::app
