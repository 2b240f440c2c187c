#include "widgets/inputs/decimal_text.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace carvolane::app::inputs {

std::optional<double> readDecimal(QStringView text) {
  const QStringView trimmed = text.trimmed();
  // Long enough for any double written out in full; longer text is not
  // something a person typed as a number.
  if (trimmed.isEmpty() || trimmed.size() > 400) return std::nullopt;
  std::string ascii;
  ascii.reserve(static_cast<std::size_t>(trimmed.size()));
  for (const QChar ch : trimmed) {
    const char16_t u = ch.unicode();
    const bool allowed = (u >= '0' && u <= '9') || u == '.' || u == '+' || u == '-' || u == 'e' || u == 'E';
    if (!allowed) return std::nullopt;
    ascii.push_back(static_cast<char>(u));
  }
  std::size_t start = 0;
  if (ascii[0] == '+') start = 1;  // from_chars takes no plus sign
  else if (ascii[0] == '-') start = 1;
  // The mantissa must begin with a digit or a point, so no second sign and no
  // exponent without digits before it.
  if (start >= ascii.size() || !(ascii[start] == '.' || (ascii[start] >= '0' && ascii[start] <= '9'))) {
    return std::nullopt;
  }
  const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  const char* last = ascii.data() + ascii.size();
  double value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace carvolane::app::inputs
