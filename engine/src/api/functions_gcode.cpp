/*
 * Writes G-code from a toolpath, interprets G-code text, and checks an imported program against a
 * setup. Generation can answer with an error message; the other two encode a plain value, so
 * whatever they find wrong with a program has to be carried inside that value.
 */
#include "api/functions.hpp"
#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"
#include "gcode_import/program_check.hpp"

namespace carvolane::api::functions {

Work generate_gcode(wire::WireReader& r) {
  return prepare_call<Toolpath, GeneratorSettings>(r, [](const Toolpath& toolpath, const GeneratorSettings& settings) {
    return result_reply(carvolane::generate_gcode(toolpath, settings));
  });
}

Work interpret_gcode(wire::WireReader& r) {
  return prepare_call<std::string, std::optional<ProgramPoint>>(
      r, [](const std::string& text, std::optional<ProgramPoint> start) {
        // An absent start is passed on as an empty optional, which leaves the starting point to
        // the interpreter.
        return success_reply(carvolane::interpret_gcode(text, start));
      });
}

Work validate_imported_program(wire::WireReader& r) {
  return prepare_call<ImportedProgram, ProgramSetup>(r, [](const ImportedProgram& program, const ProgramSetup& setup) {
    return success_reply(carvolane::validate_imported_program(program, setup));
  });
}

}  // namespace carvolane::api::functions
