#pragma once

// How far an SVG picture's outlines reach, in its own user units: the box of
// the geometry itself, strokes not counted, transforms applied. A layout box
// can be larger than what is drawn in it (a hexagon 100 across its corners
// is 86.6 wide in a 100 square), and a design is cut, fitted and placed by
// what is drawn.

#include <optional>
#include <string_view>

#include <QRectF>

namespace carvolane::app {

// None when the text is not a picture QtSvg can read, or draws nothing.
std::optional<QRectF> svgDrawnExtent(std::string_view svg);

}  // namespace carvolane::app
