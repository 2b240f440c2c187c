/*
 * Compiles the text of a sketch document and replies with the compiled result or the compiler's
 * message.
 */
#include "api/functions.hpp"
#include "design/sketch_design/compiler.hpp"

namespace carvolane::api::functions {

Work compile_sketch_design(wire::WireReader& r) {
  return prepare_call<std::string>(
      r, [](const std::string& document) { return result_reply(carvolane::sketch::compile_sketch_design(document)); });
}

}  // namespace carvolane::api::functions
