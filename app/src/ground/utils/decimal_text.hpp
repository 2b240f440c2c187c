#pragma once

// The one reader of numbers that people type into the application's fields.
// It reads the C locale's decimal form only, whatever the desktop's language:
// an optional sign ("+" included), digits with at most one point, an optional
// exponent, blanks around it allowed (around a QString any Unicode space).
// Commas, "nan", "inf", hexadecimal and a value too large for a double are
// unreadable, so every caller falls back to its own default instead of
// letting such a text reach the document.

#include <cstdint>
#include <optional>
#include <string_view>

class QString;

namespace carvolane::app {

std::optional<double> readDecimal(std::string_view text);
std::optional<double> readDecimal(const QString& text);

// A whole number in decimal digits with an optional sign; "3.5" and "1e2"
// are unreadable, as is anything beyond the 64-bit range.
std::optional<std::int64_t> readWholeNumber(std::string_view text);
std::optional<std::int64_t> readWholeNumber(const QString& text);

}  // namespace carvolane::app
