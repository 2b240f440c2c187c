#pragma once

// The G-code writer: a finished toolpath and its operation settings to the
// text of a program in the settings' dialect. It refuses any value or move
// that could make the program unsafe before writing a line, plans the
// program as a list of lines, checks that plan for safety, then renders it.

#include <string>
#include <vector>

#include "common/result.hpp"
#include "gcode/gcode_item.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The program text (each line ending in one line feed), or the sentence that
// says why the toolpath or settings cannot be written.
Result<std::string> write_gcode_program(const std::vector<Move>& moves, const GeneratorSettings& settings);

// write_gcode_program over a toolpath's moves.
Result<std::string> generate_gcode(const Toolpath& toolpath, const GeneratorSettings& settings);

// ---- Steps of the writer, exposed for tests ----

// The planned lines for moves and settings that passed the writer's checks.
std::vector<GcodeItem> plan_gcode_items(const std::vector<Move>& moves, const GeneratorSettings& settings);

// The safety check over a plan: rapids only at safe Z, spindle on before any
// cut and off at the end, and some cutting at all.
Status check_gcode_plan(const std::vector<GcodeItem>& items, double safe_z);

}  // namespace carvolane
