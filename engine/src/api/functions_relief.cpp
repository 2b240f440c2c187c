#include "api/functions.hpp"
#include "cam/relief/schema.hpp"

namespace carvolane::api::functions {

Work relief_texture_schemas(wire::WireReader& r) {
  return prepare_call(r, []() { return success_reply(carvolane::relief_texture_schemas()); });
}

}  // namespace carvolane::api::functions
