// Feeds arbitrary text to the G-code interpreter and its review. Neither may
// throw; the program must be consistent: valid exactly when there is no
// diagnostic, every motion finite and inside the extents, and every
// diagnostic an error.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gcode_import/interpreter.hpp"
#include "gcode_import/program_check.hpp"

namespace {

using namespace carvolane;

bool finite(const ProgramPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool inside(const ProgramPoint& p, const ProgramPoint& lo, const ProgramPoint& hi) {
  return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ImportedProgram p = interpret_gcode(text, std::nullopt);
  if (p.valid != p.diagnostics.empty()) std::abort();
  if (p.motions.size() > kMaxProgramMotions) std::abort();
  if (!std::isfinite(p.totalDuration)) std::abort();
  for (const ProgramMotion& m : p.motions) {
    if (!finite(m.from) || !finite(m.to) || !std::isfinite(m.duration) || m.duration < 0) std::abort();
    if (!inside(m.from, p.minExtent, p.maxExtent) || !inside(m.to, p.minExtent, p.maxExtent)) std::abort();
    if (m.line == 0) std::abort();
  }
  for (const ProgramDiagnostic& d : p.diagnostics) {
    if (!d.isError || d.message.empty()) std::abort();
  }
  ProgramSetup setup;
  setup.stockWidth = 100;
  setup.stockHeight = 100;
  setup.stockThickness = 10;
  setup.safeZ = 5;
  setup.tool.diameter = 6;
  setup.tool.fluteLength = 20;
  if (check_imported_program(p, setup).size() > kMaxProgramFindings + 3) std::abort();
  return 0;
}
