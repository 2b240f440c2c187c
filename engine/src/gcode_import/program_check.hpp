#pragma once

// The safety review of an opened program against the machine setup the user
// confirmed: the stock and where it sits in program coordinates, the safe
// height and the installed tool. The review never fails; every problem is a
// finding with the source line it concerns (0 for the whole program).

#include <cstddef>
#include <vector>

#include "common/result.hpp"
#include "types/program.hpp"

namespace carvolane {

// Findings about the setup and single motions stop at this many; the
// unresolved-program finding and the closing findings are always added.
inline constexpr std::size_t kMaxProgramFindings = 100;

// The stock, safe Z and tool of a setup are usable, or the sentence why not.
Status validate_program_setup(const ProgramSetup& setup);

// The findings of the review, in the order found.
std::vector<ProgramDiagnostic> check_imported_program(const ImportedProgram& program, const ProgramSetup& setup);

// The review as the call interface offers it.
std::vector<ProgramDiagnostic> validate_imported_program(const ImportedProgram& program, const ProgramSetup& setup);

}  // namespace carvolane
