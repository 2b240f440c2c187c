#pragma once

// The one reader of numbers that people type into the application's fields.
// It reads the C locale only, whatever the desktop's language: "1,5" is not a
// number, "1.5" is, on every desktop.

#include <optional>

#include <QStringView>

namespace carvolane::app::inputs {

// A finite decimal number: an optional sign, digits with at most one point
// (".5" and "5." included) and an optional exponent ("1e3"). Surrounding
// white space is skipped; anything else (a comma, a second point, a unit,
// "inf", "nan", non-ASCII digits, a value too large for a double) gives none.
std::optional<double> readDecimal(QStringView text);

}  // namespace carvolane::app::inputs
