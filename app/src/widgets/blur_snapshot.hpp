#pragma once

// A blurred still of what lies under an overlay. Taken once when the overlay
// opens: a live blur would re-render the page under it on every frame.

#include <QImage>

class QWidget;

namespace carvolane::app {

// `source` as drawn now, blurred with a Gaussian of about `sigma` px; an
// empty image when the widget has no size.
QImage blurredSnapshot(QWidget* source, double sigma);

}  // namespace carvolane::app
