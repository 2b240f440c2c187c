#pragma once

// The text of a generated program in each controller dialect: line templates,
// the Fanuc program frame with its line numbers and parenthesis comments, and
// the cleaning of user text that goes into a comment. Every character here
// reaches the machine, so the templates are fixed strings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gcode/gcode_item.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The name the "Dialect: " header comment shows ("Grbl", "LinuxCNC", ...).
std::string_view dialect_display_name(PostProcessorType dialect);

// One planned line as text, without line end and before the Fanuc rules.
std::string render_gcode_item(const GcodeItem& item, PostProcessorType dialect);
void append_gcode_item(std::string& line, const GcodeItem& item, PostProcessorType dialect);

// Appends one line and its line feed; for Fanuc, numbers code lines from
// `counter` (then adds 10) and turns ";" comments into parenthesis comments.
void emit_gcode_line(std::string& program, std::string_view line, PostProcessorType dialect, std::uint32_t& counter);

// User text made safe inside a comment: one ASCII character per input
// character; line breaks, parentheses and semicolons become spaces, any other
// character outside space..tilde becomes "?".
std::string sanitize_comment_text(std::string_view text);

// The whole program: the dialect's frame around every item in order.
std::string render_gcode_program(const std::vector<GcodeItem>& items, PostProcessorType dialect);

}  // namespace carvolane
