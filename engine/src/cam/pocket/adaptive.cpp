#include "cam/pocket/adaptive.hpp"

namespace carvolane {

Result<Rings> adaptive_clear_region(const AdaptiveContext&, const Rings&, const Rings&, const Rings&) {
  return fail(kAdaptiveUnavailable);
}

}  // namespace carvolane
