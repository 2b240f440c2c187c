/*
 * Decodes and re-encodes one scalar at a time, so a cut falls between scalars.
 */
#include "common/excerpt.hpp"

#include "common/unicode.hpp"

namespace carvolane::text {

std::string excerpt(std::string_view value, std::size_t max_scalars) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t shown = 0; pos < value.size(); ++shown) {
    // Reached only with input left: exactly max_scalars scalars get no ellipsis.
    if (shown == max_scalars) return out + "\u2026";
    unicode::append_utf8(out, unicode::next_scalar(value, pos));
  }
  return out;
}

}  // namespace carvolane::text
