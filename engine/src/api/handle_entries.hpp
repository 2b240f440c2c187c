#pragma once

// The retain and release exports' work on the two handle registries. Kept
// apart from the exports so that the registries' templates are compiled into
// the engine core, whose symbols stay out of the library's dynamic table.

#include <cstdint>

namespace carvolane::api {

// A correct application passes only registered ids; any other is ignored.
// Nothing thrown inside leaves these.
void retain_simulation_session(std::uint64_t id) noexcept;
void release_simulation_session(std::uint64_t id) noexcept;
void retain_imported_simulation(std::uint64_t id) noexcept;
void release_imported_simulation(std::uint64_t id) noexcept;

}  // namespace carvolane::api
