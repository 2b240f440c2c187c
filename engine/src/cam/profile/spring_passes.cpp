/*
 * Turns a spring-pass count above the limit into a failure that names both numbers, and accepts
 * any count while finishing is off.
 */
#include "cam/profile/spring_passes.hpp"

#include <string>

namespace carvolane {

Status check_finish_spring_passes(const GeneratorSettings& settings) {
  if (finishing_enabled(settings) && settings.finishSpringPasses > kMaxFinishSpringPasses) {
    return fail("Finishing supports at most " + std::to_string(kMaxFinishSpringPasses) + " spring passes, not " +
                std::to_string(settings.finishSpringPasses) + ".");
  }
  return ok_status();
}

}  // namespace carvolane
