#include "api/handles.hpp"

namespace carvolane::api {

std::uint64_t next_handle_order() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1) + 1;
}

// Never destroyed, so that a release from a late thread at process exit
// finds its registry intact.
HandleRegistry<SimulationSession>& simulation_session_registry() {
  static auto* registry = new HandleRegistry<SimulationSession>();
  return *registry;
}

HandleRegistry<ImportedSimulation>& imported_simulation_registry() {
  static auto* registry = new HandleRegistry<ImportedSimulation>();
  return *registry;
}

}  // namespace carvolane::api
