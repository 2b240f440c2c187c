#pragma once

// Keeps the mouse wheel for scrolling in a scrolling panel: a combo box,
// spin field or slider inside it takes wheel steps only while it has the
// keyboard focus; otherwise the step scrolls the panel, as a user moving
// down the panel expects, and no setting changes under the pointer.
//
// Use: `guardScrollWheel(area)` once per scrolling panel; fields added to it
// later are covered too. A field of our own that steps its value with the
// wheel says so with `markWheelValueField(field)`.

class QAbstractScrollArea;
class QWidget;

namespace carvolane::app {

void guardScrollWheel(QAbstractScrollArea* area);
void markWheelValueField(QWidget* field);

}  // namespace carvolane::app
