#pragma once

// The bodies of the interface functions, one Prepare per function, grouped by
// the subsystem that answers them.

#include "api/function_table.hpp"

namespace carvolane::api::functions {

// ---- Interface defaults and derived settings ----
Work depth_pass_order_default(wire::WireReader& r);
Work generator_settings_default(wire::WireReader& r);
Work generator_settings_effective_finish_floor_allowance(wire::WireReader& r);
Work generator_settings_effective_finish_stock_allowance(wire::WireReader& r);
Work generator_settings_finishing_enabled(wire::WireReader& r);
Work geometry_settings_from_generator_settings(wire::WireReader& r);
Work path_order_mode_default(wire::WireReader& r);
Work path_routing_default(wire::WireReader& r);
Work pocket_direction_default(wire::WireReader& r);
Work pocket_entry_default(wire::WireReader& r);
Work pocket_strategy_default(wire::WireReader& r);
Work tool_default(wire::WireReader& r);
Work tool_flat_tip_radius(wire::WireReader& r);
Work tool_type_default(wire::WireReader& r);

// ---- Preflight ----
Work preflight_job(wire::WireReader& r);

// ---- G-code writer, interpreter and imported-program review ----
Work generate_gcode(wire::WireReader& r);
Work interpret_gcode(wire::WireReader& r);
Work validate_imported_program(wire::WireReader& r);

// ---- Design input ----
Work parse_svg(wire::WireReader& r);

// ---- Built into the interface ----
Work greet(wire::WireReader& r);
Work init_app(wire::WireReader& r);

}  // namespace carvolane::api::functions
