/*
 * Sets text in the given font as SVG outlines and replies with the result or the error message.
 */
#include "api/functions.hpp"
#include "design/outline_text/outline_text.hpp"

namespace carvolane::api::functions {

Work generate_outline_text_svg(wire::WireReader& r) {
  // Three doubles stand side by side here, so swapping two of them would compile unnoticed; this
  // list, the lambda's parameters and the call must keep one order.
  return prepare_call<std::vector<std::uint8_t>, std::string, double, double, double, std::optional<double>,
                      std::string>(
      r, [](const std::vector<std::uint8_t>& font, const std::string& text, double letterHeight, double letterSpacing,
            double lineSpacing, std::optional<double> maxWidth, const std::string& alignment) {
        return result_reply(
            carvolane::outline_text_svg(font, text, letterHeight, letterSpacing, lineSpacing, maxWidth, alignment));
      });
}

}  // namespace carvolane::api::functions
