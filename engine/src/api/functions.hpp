/*
 * Declares the functions that the table points to, each working in two steps. Calling one only
 * decodes its arguments from the reader; the Work it returns does the computing later. Decoding
 * happens on the caller's thread, while the Work runs there or on a pool worker, depending on the
 * mode given in the table. The Work must therefore own what it needs, because the argument buffer
 * is freed before it runs.
 */
#pragma once

// The bodies of the interface functions, one Prepare per function, grouped by
// the subsystem that answers them.

#include "api/function_table.hpp"

namespace carvolane::api::functions {

// ---- Simulation sessions ----
Work ImportedSimulation_new(wire::WireReader& r);
Work ImportedSimulation_scene_details(wire::WireReader& r);
// All the simulation functions here are asynchronous. Jobs start in queue order, but several
// workers can run them at once, so two calls sent in a row may finish in either order.
Work ImportedSimulation_seek(wire::WireReader& r);
Work SimulationSession_advance_to_time(wire::WireReader& r);
Work SimulationSession_from_operations(wire::WireReader& r);
Work SimulationSession_get_active_move_index(wire::WireReader& r);
Work SimulationSession_get_frame_data(wire::WireReader& r);
Work SimulationSession_get_index_for_time(wire::WireReader& r);
Work SimulationSession_get_scene_details(wire::WireReader& r);
Work SimulationSession_get_total_duration(wire::WireReader& r);
Work SimulationSession_new(wire::WireReader& r);
Work SimulationSession_render_detail(wire::WireReader& r);
Work SimulationSession_reset(wire::WireReader& r);
Work SimulationSession_seek(wire::WireReader& r);
Work SimulationSession_step_forward(wire::WireReader& r);

// ---- Toolpath generation and tool kinds ----
Work generate_routed_toolpath(wire::WireReader& r);
Work generate_toolpath(wire::WireReader& r);
Work get_geometry_diagnostics(wire::WireReader& r);
// The only asynchronous function in this group; the three before it hold the caller's thread until
// they finish.
Work tool_infer_type_from_name(wire::WireReader& r);

// ---- Interface defaults and derived settings ----
Work compile_sketch_design(wire::WireReader& r);
// Everything in this group is asynchronous, even the defaults that read no arguments, so their
// answers arrive as posted replies.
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
// Synchronous like its neighbours in this group. Such a call is stopped through the caller's
// cancel flag, whereas an asynchronous one is stopped by closing its port.
Work interpret_gcode(wire::WireReader& r);
Work validate_imported_program(wire::WireReader& r);

// ---- Design input ----
Work inspect_dxf(wire::WireReader& r);
Work parse_dxf(wire::WireReader& r);
Work parse_svg(wire::WireReader& r);
Work generate_outline_text_svg(wire::WireReader& r);

// ---- Relief carving ----
Work analyze_relief_reach(wire::WireReader& r);
Work generate_relief_operations(wire::WireReader& r);
Work generate_relief_toolpath(wire::WireReader& r);
Work preview_relief(wire::WireReader& r);
Work recommend_relief_settings(wire::WireReader& r);
Work relief_default_definition(wire::WireReader& r);
Work relief_texture_schemas(wire::WireReader& r);
Work validate_relief_job(wire::WireReader& r);

// ---- Built into the interface ----
Work greet(wire::WireReader& r);
// Asynchronous, unlike greet, so it must be called with a port.
Work init_app(wire::WireReader& r);

}  // namespace carvolane::api::functions
