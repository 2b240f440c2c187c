/*
 * Holds the fixed table that links each function id to its name, call mode and argument reader,
 * and looks entries up by id. The lookup is plain indexing, which works only because the ids run
 * from 1 without gaps in table order. Checks at compile time hold the table to that order, to
 * ascending names and to the expected split between the two modes, so a misplaced row stops the
 * build instead of sending calls to the wrong function.
 */
#include "api/function_table.hpp"

#include "api/functions.hpp"

namespace carvolane::api {

namespace {

using enum CallMode;
namespace f = functions;

// Ids follow the byte order of the names; fixed together with the interface hash.
constexpr std::array<FunctionEntry, kFunctionCount> kTable = {{
    {1, "ImportedSimulation_new", async, &f::ImportedSimulation_new},
    {2, "ImportedSimulation_scene_details", async, &f::ImportedSimulation_scene_details},
    {3, "ImportedSimulation_seek", async, &f::ImportedSimulation_seek},
    {4, "SimulationSession_advance_to_time", async, &f::SimulationSession_advance_to_time},
    {5, "SimulationSession_from_operations", async, &f::SimulationSession_from_operations},
    {6, "SimulationSession_get_active_move_index", async, &f::SimulationSession_get_active_move_index},
    {7, "SimulationSession_get_frame_data", async, &f::SimulationSession_get_frame_data},
    {8, "SimulationSession_get_index_for_time", async, &f::SimulationSession_get_index_for_time},
    {9, "SimulationSession_get_scene_details", async, &f::SimulationSession_get_scene_details},
    {10, "SimulationSession_get_total_duration", async, &f::SimulationSession_get_total_duration},
    {11, "SimulationSession_new", async, &f::SimulationSession_new},
    {12, "SimulationSession_render_detail", async, &f::SimulationSession_render_detail},
    {13, "SimulationSession_reset", async, &f::SimulationSession_reset},
    {14, "SimulationSession_seek", async, &f::SimulationSession_seek},
    {15, "SimulationSession_step_forward", async, &f::SimulationSession_step_forward},
    {16, "analyze_relief_reach", sync, &f::analyze_relief_reach},
    {17, "compile_sketch_design", async, &f::compile_sketch_design},
    {18, "depth_pass_order_default", async, &f::depth_pass_order_default},
    {19, "generate_gcode", sync, &f::generate_gcode},
    {20, "generate_outline_text_svg", sync, &f::generate_outline_text_svg},
    {21, "generate_relief_operations", sync, &f::generate_relief_operations},
    {22, "generate_relief_toolpath", sync, &f::generate_relief_toolpath},
    {23, "generate_routed_toolpath", sync, &f::generate_routed_toolpath},
    {24, "generate_toolpath", sync, &f::generate_toolpath},
    {25, "generator_settings_default", async, &f::generator_settings_default},
    {26, "generator_settings_effective_finish_floor_allowance", async,
     &f::generator_settings_effective_finish_floor_allowance},
    {27, "generator_settings_effective_finish_stock_allowance", async,
     &f::generator_settings_effective_finish_stock_allowance},
    {28, "generator_settings_finishing_enabled", async, &f::generator_settings_finishing_enabled},
    {29, "geometry_settings_from_generator_settings", async, &f::geometry_settings_from_generator_settings},
    {30, "get_geometry_diagnostics", sync, &f::get_geometry_diagnostics},
    {31, "greet", sync, &f::greet},
    {32, "init_app", async, &f::init_app},
    {33, "inspect_dxf", sync, &f::inspect_dxf},
    {34, "interpret_gcode", sync, &f::interpret_gcode},
    {35, "parse_dxf", sync, &f::parse_dxf},
    {36, "parse_svg", sync, &f::parse_svg},
    {37, "path_order_mode_default", async, &f::path_order_mode_default},
    {38, "path_routing_default", async, &f::path_routing_default},
    {39, "pocket_direction_default", async, &f::pocket_direction_default},
    {40, "pocket_entry_default", async, &f::pocket_entry_default},
    {41, "pocket_strategy_default", async, &f::pocket_strategy_default},
    {42, "preflight_job", sync, &f::preflight_job},
    {43, "preview_relief", sync, &f::preview_relief},
    {44, "recommend_relief_settings", sync, &f::recommend_relief_settings},
    {45, "relief_default_definition", sync, &f::relief_default_definition},
    {46, "relief_texture_schemas", sync, &f::relief_texture_schemas},
    {47, "tool_default", async, &f::tool_default},
    {48, "tool_flat_tip_radius", async, &f::tool_flat_tip_radius},
    {49, "tool_infer_type_from_name", async, &f::tool_infer_type_from_name},
    {50, "tool_type_default", async, &f::tool_type_default},
    {51, "validate_imported_program", sync, &f::validate_imported_program},
    {52, "validate_relief_job", sync, &f::validate_relief_job},
}};

// The rule find_function depends on: the entry at index i has id i + 1, so generate_gcode with id
// 19 must sit at index 18.
constexpr bool ids_run_without_gaps() {
  // The loop covers kFunctionCount entries, including ones left without a row. If the count were
  // raised to 53 with no row added, the last entry would keep its default id 0 where 53 is
  // expected, and the check would fail.
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (kTable[i].id != static_cast<std::int32_t>(i + 1)) return false;
  }
  return true;
}
// Compares neighbours only, which is enough for the whole table because the order is transitive.
// The strict comparison also rejects a name listed twice.
constexpr bool names_ascend() {
  for (std::size_t i = 1; i < kTable.size(); ++i) {
    // string_view compares byte by byte, so capitals come before small letters. That is why
    // SimulationSession_step_forward (15) precedes analyze_relief_reach (16).
    if (!(kTable[i - 1].name < kTable[i].name)) return false;
  }
  return true;
}
// Counts the rows of one mode, for the compile-time check of the split.
constexpr int count_mode(CallMode mode) {
  int n = 0;
  for (const FunctionEntry& e : kTable) n += e.mode == mode ? 1 : 0;
  return n;
}
static_assert(ids_run_without_gaps());
// A new function therefore takes the id its name demands, and every later id moves up by one. A
// name falling between greet (31) and init_app (32) would become 32 and push init_app to 33, so
// callers built on the old numbers would reach other functions.
static_assert(names_ascend(), "ids follow the byte order of the names");
// The two counts add up to the 52 rows. Changing the mode of a single row breaks both, a reminder
// that callers must switch too: call_sync and call_async each refuse an entry of the other mode.
static_assert(count_mode(sync) == 20 && count_mode(async) == 32);

}  // namespace

// The table has static storage, so this reference and the pointers given by find_function stay
// valid while the library is loaded.
const std::array<FunctionEntry, kFunctionCount>& function_table() { return kTable; }

// An unknown id is not an error here. The null goes on to the call functions, which free the
// argument buffer and answer with a reply naming the id.
const FunctionEntry* find_function(std::int32_t id) {
  // Tested before the subtraction, since id 0 would otherwise index before the table. The accepted
  // ids 1 to 52 map to indexes 0 to 51.
  if (id < 1 || id > kFunctionCount) return nullptr;
  return &kTable[static_cast<std::size_t>(id - 1)];
}

}  // namespace carvolane::api
