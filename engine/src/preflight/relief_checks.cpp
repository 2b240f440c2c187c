#include "preflight/relief_checks.hpp"

namespace carvolane {

// The relief definition reader is not part of this engine build yet. Until it
// is, no definition can be read, so a relief job is always refused with the
// single unreadable-definition issue and never passes unchecked.
Result<ReliefFacts> read_relief_facts(const std::string& definition) {
  if (definition.empty()) return fail("the definition is empty");
  return fail("relief definitions are not supported by this engine build");
}

// The relief machining, size and budget checks append their issues here.
void check_relief_machining(PreflightRun& /*run*/) {}

}  // namespace carvolane
