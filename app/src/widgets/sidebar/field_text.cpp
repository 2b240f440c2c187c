#include "widgets/sidebar/field_text.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "ground/utils/decimal_text.hpp"

namespace carvolane::app::sidebar {

QString plainNumberText(double value) { return QString::fromStdString(text::shortest_real(value)); }

QString formatFieldValue(std::optional<double> value, int decimals) {
  if (!value) return {};
  const double v = *value;
  if (std::isfinite(v) && v == std::round(v)) {
    // -0.0 rounds to itself and is written as 0.
    return QString::fromStdString(text::shortest(v == 0 ? 0.0 : v));
  }
  std::string fixed = text::fixed(v, std::clamp(decimals, 0, 4));
  // Drops the first run of trailing zeros with the point before it, when
  // there is one: 2.5000 -> 2.5, 2.0000 -> 2.
  if (fixed.find('.') != std::string::npos) {
    std::size_t end = fixed.size();
    while (end > 0 && fixed[end - 1] == '0') --end;
    if (end < fixed.size()) {
      if (end > 0 && fixed[end - 1] == '.') --end;
      fixed.erase(end);
    }
  }
  if (fixed.empty() || fixed == "-") return QString::fromStdString(text::shortest(v));
  return QString::fromStdString(fixed);
}

FieldCheck checkFieldText(const QString& text, double min, double max) {
  const std::optional<double> read = readDecimal(text);
  if (!read) return {};
  const double v = *read;
  if (!std::isnan(min) && v < min) return {};
  if (!std::isnan(max) && v > max) return {};
  return {true, v};
}

std::optional<QString> resyncFieldText(const QString& current, bool hasFocus, std::optional<double> previous,
                                       std::optional<double> next, int decimals) {
  if (hasFocus) return std::nullopt;
  const bool same = previous.has_value() == next.has_value() && (!previous || *previous == *next);
  if (same) return std::nullopt;
  // A text that reads as the new value stays as the user wrote it, even with
  // more digits than the field shows by itself.
  const std::optional<double> shown = readDecimal(current);
  if (next && shown && *shown == *next) return std::nullopt;
  QString formatted = formatFieldValue(next, decimals);
  if (formatted == current) return std::nullopt;
  return formatted;
}

}  // namespace carvolane::app::sidebar
