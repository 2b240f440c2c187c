#pragma once

// Where a transient notice floats so it hides nothing the user has to read
// or press: cards that ask for it (a hint with its button, another notice)
// stay uncovered, the notice moving up above them.

#include <QRect>

class QWidget;

namespace carvolane::app {

// Marks a widget that notices keep clear of while it is visible.
void keepClearOfNotices(QWidget& widget);

// The notice's rectangle in `host`'s coordinates: `wanted`, lifted above
// every visible marked widget inside `host`'s window it would overlap (other
// than `notice` itself), and never above the host's top edge.
QRect noticePlaceAvoidingCards(const QWidget& host, const QWidget* notice, QRect wanted);

}  // namespace carvolane::app
