#include "api/functions.hpp"
#include "cam/vcarve/generator.hpp"

namespace carvolane::api::functions {

// The preview overlay asks on every edit; a design that cannot be prepared
// shows nothing rather than an error.
Work get_geometry_diagnostics(wire::WireReader& r) {
  return prepare_call<SvgGeometry, GeneratorSettings>(
      r, [](const SvgGeometry& design, const GeneratorSettings& settings) {
        return success_reply(carvolane::vcarve_geometry_diagnostics(design, settings));
      });
}

}  // namespace carvolane::api::functions
