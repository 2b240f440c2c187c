#pragma once

// The rules behind the sidebar's number fields, apart from any widget: how a
// value-mode field writes its value, when a typed text counts as valid, and
// when a rebuild may replace the text. Cards use plainNumberText for their
// own texts and summaries.

#include <limits>
#include <optional>
#include <string>

#include <QString>

namespace carvolane::app::sidebar {

// The shortest decimal that reads back as the value, ".0" kept on whole
// numbers (4.0, 0.15).
QString plainNumberText(double value);

// A value-mode field's text: empty without a value, whole numbers without a
// point, otherwise `decimals` decimals (four unless the field says fewer)
// with trailing zeros and a bare point removed.
QString formatFieldValue(std::optional<double> value, int decimals = 4);

struct FieldCheck {
  bool valid = false;
  double value = 0;  // meaningful only when valid
};

// The trimmed text read as a decimal and checked against the inclusive
// bounds; a NaN bound is not checked.
FieldCheck checkFieldText(const QString& text, double min = -std::numeric_limits<double>::infinity(),
                          double max = std::numeric_limits<double>::infinity());

// What a rebuild with `next` does to a value-mode field's text: nothing while
// focused or when the value did not change, else the formatted value (none
// when the text already reads so, or already reads as that value).
std::optional<QString> resyncFieldText(const QString& current, bool hasFocus, std::optional<double> previous,
                                       std::optional<double> next, int decimals = 4);

}  // namespace carvolane::app::sidebar
