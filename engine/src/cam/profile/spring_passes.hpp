#pragma once

// The bound on repeated finishing passes. The count arrives as an unsigned
// 32-bit setting; each pass copies a whole ring set, so an unchecked count
// could ask for billions of copies.

#include <cstdint>

#include "common/result.hpp"
#include "types/settings.hpp"

namespace carvolane {

// Refuses a spring-pass count above kMaxFinishSpringPasses while finishing is
// on (the count is not read otherwise).
Status check_finish_spring_passes(const GeneratorSettings& settings);

}  // namespace carvolane
