/*
 * Works out a field's next text and selection for a keypad press, and the point where the keypad
 * is drawn. Each edit takes a value and returns a new one, so nothing is shared between calls. The
 * position-dependent edits first pass the selection through boundedSelection(), which lets them
 * slice the text without range checks of their own. An edit that is refused hands back its input
 * unchanged.
 */
#include "widgets/inputs/numpad_editing.hpp"

#include <algorithm>

namespace carvolane::app::inputs::numpad {

// A backwards selection is put in order: with "1234", start 9 and end 1 become 1 and 4.
NumpadText boundedSelection(const NumpadText& value) {
  const int length = static_cast<int>(value.text.size());
  NumpadText out = value;
  if (value.selectionStart >= 0 && value.selectionEnd >= 0) {
    const int a = std::clamp(value.selectionStart, 0, length);
    const int b = std::clamp(value.selectionEnd, 0, length);
    out.selectionStart = std::min(a, b);
    out.selectionEnd = std::max(a, b);
  } else {
    out.selectionStart = out.selectionEnd = length;
  }
  return out;
}

NumpadText insert(const NumpadText& value, const QString& inserted) {
  const NumpadText s = boundedSelection(value);
  NumpadText out;
  out.text = s.text.left(s.selectionStart) + inserted + s.text.mid(s.selectionEnd);
  out.selectionStart = out.selectionEnd = s.selectionStart + static_cast<int>(inserted.size());
  return out;
}

// The point is looked for in what survives the replacement, so "1.5" fully selected becomes "0.",
// while "1.5" with a bare caret stays as it is.
NumpadText insertDecimal(const NumpadText& value, bool allowed) {
  if (!allowed) return value;
  const NumpadText s = boundedSelection(value);
  const QString rest = s.text.left(s.selectionStart) + s.text.mid(s.selectionEnd);
  if (rest.contains(QLatin1Char('.'))) return value;
  const bool bare = rest.isEmpty() || rest == QLatin1String("-");
  return insert(value, bare ? QStringLiteral("0.") : QStringLiteral("."));
}

NumpadText toggleSign(const NumpadText& value, bool allowed) {
  if (!allowed) return value;
  NumpadText out;
  out.text = value.text.startsWith(QLatin1Char('-')) ? value.text.mid(1) : QStringLiteral("-") + value.text;
  out.selectionStart = out.selectionEnd = static_cast<int>(out.text.size());
  return out;
}

NumpadText backspace(const NumpadText& value) {
  NumpadText s = boundedSelection(value);
  int from = s.selectionStart;
  const int to = s.selectionEnd;
  if (from == to) {
    // At the start of the text there is nothing to delete, and a further step would make the index
    // -1.
    if (from == 0) return s;
    --from;
  }
  NumpadText out;
  out.text = s.text.left(from) + s.text.mid(to);
  out.selectionStart = out.selectionEnd = from;
  return out;
}

NumpadText clear(const NumpadText&) { return NumpadText{QString(), 0, 0}; }

// A field at top 500, 40 high, in an 800 high overlay without insets would need 540 + 8 + 286 =
// 834, past 792, so the numpad goes to 500 - 286 - 8 = 206.
QPoint place(const QRect& field, const QSize& overlay, const QMargins& insets) {
  const int W = overlay.width();
  const int H = overlay.height();
  const int minLeft = insets.left() + kMargin;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires; the same holds for maxTop.
  const int maxLeft = std::max(minLeft, W - insets.right() - kMargin - kWidth);
  const int left = std::clamp(field.left(), minLeft, maxLeft);

  // QRect's bottom() is the last pixel row; the edge below the field is one further.
  const int fieldBottom = field.top() + field.height();
  int top = fieldBottom + kMargin;
  if (fieldBottom + kMargin + kHeight > H - insets.bottom() - kMargin) top = field.top() - kHeight - kMargin;
  const int minTop = insets.top() + kMargin;
  const int maxTop = std::max(minTop, H - insets.bottom() - kMargin - kHeight);
  return {left, std::clamp(top, minTop, maxTop)};
}

}  // namespace carvolane::app::inputs::numpad
