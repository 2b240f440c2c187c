#pragma once

// Hand-drawn icons start from the same blank: a transparent pixmap of the
// icon's logical size at the screen's pixel ratio, so strokes stay sharp on a
// high-density display.

#include <QPixmap>

namespace carvolane::app {

QPixmap iconCanvas(int size);

}  // namespace carvolane::app
