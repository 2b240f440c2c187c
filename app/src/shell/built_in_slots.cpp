#include "widgets/dashboard/dashboard_slots.hpp"

namespace carvolane::app {

DashboardSlots builtInDashboardSlots() {
  DashboardSlots filled;
  return filled;
}

}  // namespace carvolane::app
