/*
 * Parses SVG text with a closure threshold and replies with the design or the parser's message.
 */
#include "api/functions.hpp"
#include "design/svg/svg_import.hpp"

#include <string>
#include <utility>

namespace carvolane::api::functions {

Work parse_svg(wire::WireReader& r) {
  return prepare_call<std::string, double>(r, [](std::string text, double closure_threshold) {
    // The text is moved into the parser, and the design is freed piece by piece while the reply is
    // written.
    return consumed_result_reply(carvolane::parse_owned_svg(std::move(text), closure_threshold));
  });
}

}  // namespace carvolane::api::functions
