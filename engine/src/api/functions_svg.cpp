#include "api/functions.hpp"
#include "design/svg/svg_import.hpp"

namespace carvolane::api::functions {

Work parse_svg(wire::WireReader& r) {
  return prepare_call<std::string, double>(r, [](std::string text, double closure_threshold) {
    return result_reply(carvolane::parse_svg(text, closure_threshold));
  });
}

}  // namespace carvolane::api::functions
