#pragma once

// What each key of the tablet numpad does to a field's text and selection,
// and where the numpad floats beside its field. Plain functions, so the
// rules are checked without a window.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace carvolane::app::inputs {

// A field's text with its selection; start == end is a caret. A negative end
// means the field has no usable selection (it never had focus).
struct NumpadText {
  QString text;
  int selectionStart = -1;
  int selectionEnd = -1;
  bool operator==(const NumpadText&) const = default;
};

namespace numpad {

inline constexpr int kWidth = 252;
inline constexpr int kHeight = 286;
inline constexpr int kMargin = 8;  // from the field and from the safe area

// Both ends clamped into the text and ordered; without a usable selection a
// caret at the end.
NumpadText boundedSelection(const NumpadText& value);

// The selection replaced by `inserted`, the caret after it. No length limit
// and no check of where a digit goes.
NumpadText insert(const NumpadText& value, const QString& inserted);
// "0." into an empty field (or after a lone "-"), else "."; nothing when the
// point is not allowed or the text left after removing the selection has one.
NumpadText insertDecimal(const NumpadText& value, bool allowed);
// Adds or removes a leading "-"; the caret goes to the end. Ignores the
// selection; nothing when the sign is not allowed.
NumpadText toggleSign(const NumpadText& value, bool allowed);
// Removes the selection, or the character before the caret.
NumpadText backspace(const NumpadText& value);
NumpadText clear(const NumpadText& value);

// The numpad's top-left corner in overlay coordinates for a field occupying
// `field` in an overlay of `overlay` size with the given safe-area insets:
// below the field when it fits, else above; always inside the safe area by
// kMargin, and at its top-left margin when the overlay is too small.
QPoint place(const QRect& field, const QSize& overlay, const QMargins& insets = {});

}  // namespace numpad
}  // namespace carvolane::app::inputs
