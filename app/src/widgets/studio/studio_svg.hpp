#pragma once

// The studio's restyling of design pictures: uniform strokes for the
// viewport, square padded thumbnails for the library, and one theme colour
// for every fill and stroke.

#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace carvolane::app {

// The document with the root's "stroke-width", and that of every element
// that already has one, set to `strokeWidth`; elements without the attribute
// inherit the root's. None when `svg` is not well-formed XML.
std::optional<std::string> studioDisplaySvg(std::string_view svg, double strokeWidth);

// A square picture of a design `width` x `height` mm: strokes of
// max(width, height) / 40 * 1.5, the view box grown to a square of its larger
// side plus 10 % and centred on the design. None for text that is not
// well-formed XML, or a view box without four numbers or not above zero.
std::optional<std::string> studioThumbnailSvg(std::string_view svg, double width, double height);

// Draws an SVG picture in one colour: every resolved colour becomes the tint,
// at the tint's opacity times the colour's own.
class StudioSvgColorMapper {
 public:
  explicit StudioSvgColorMapper(QColor tint) : tint_(tint) {}

  const QColor& tint() const { return tint_; }
  // The colour the picture shows in place of `resolved`.
  QColor map(const QColor& resolved) const;
  // The picture fitted into `size` device pixels (aspect kept, centred) on a
  // transparent ground; a null image for text the renderer refuses or a
  // size beyond 4096 pixels a side.
  QImage render(const QByteArray& svg, QSize size, qreal devicePixelRatio = 1) const;

  // Equal mappers draw equal pictures, so a picture may be reused.
  bool operator==(const StudioSvgColorMapper& other) const { return tint_ == other.tint_; }

 private:
  QColor tint_;
};

}  // namespace carvolane::app
