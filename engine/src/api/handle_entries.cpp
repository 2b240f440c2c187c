#include "api/handle_entries.hpp"

#include "api/handles.hpp"

namespace carvolane::api {

namespace {

// Registry work needs no call handler; a failure (a lock that cannot be
// taken) leaves the count as it was.
template <class F>
void guarded_handle_entry(F&& work) noexcept {
  try {
    work();
  } catch (...) {
  }
}

}  // namespace

void retain_simulation_session(std::uint64_t id) noexcept {
  guarded_handle_entry([&] { simulation_session_registry().retain(id); });
}
void release_simulation_session(std::uint64_t id) noexcept {
  guarded_handle_entry([&] { simulation_session_registry().release(id); });
}
void retain_imported_simulation(std::uint64_t id) noexcept {
  guarded_handle_entry([&] { imported_simulation_registry().retain(id); });
}
void release_imported_simulation(std::uint64_t id) noexcept {
  guarded_handle_entry([&] { imported_simulation_registry().release(id); });
}

}  // namespace carvolane::api
