/*
 * Takes over the application's long-lived objects, makes the project and machine controllers on
 * first lookup, and takes them down in a fixed order.
 */
#include "shell/app_context.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/machine/machine_controller.hpp"
#include "controllers/projects/project_controller.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "controllers/viewmodels/app_update_controller.hpp"
#include "controllers/viewmodels/theme_viewmodel.hpp"
#include "services/business/desktop_services.hpp"

namespace carvolane::app {

AppContext::AppContext(Parts parts)
    : coordinator_(std::move(parts.coordinator)),
      desktop_(std::move(parts.desktop)),
      theme_(std::move(parts.theme)),
      studio_(std::move(parts.studio)),
      updates_(std::move(parts.updates)),
      projects_(std::move(parts.makeProjects)),
      machine_(std::move(parts.makeMachine)) {}

// After an earlier release() the resets find empty pointers and do nothing.
AppContext::~AppContext() { release(); }

ProjectController* AppContext::projects() { return projects_.get(); }

machine::MachineController& AppContext::machine() { return *machine_.get(); }

void AppContext::release() {
  // Projects made first (1) and machine second (2) gives 2 > 1, so the machine goes first; one
  // never made counts 0.
  if (machine_.madeAt() > projects_.madeAt()) {
    machine_.reset();
    projects_.reset();
  } else {
    projects_.reset();
    machine_.reset();
  }
  updates_.reset();
  // Goes after the project controller, whose factory was given a reference to it.
  studio_.reset();
}

}  // namespace carvolane::app
