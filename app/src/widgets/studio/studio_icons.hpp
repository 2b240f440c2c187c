#pragma once

// The studio's small line icons, drawn with QPainter so they follow the
// theme colour they are given: the catalogue's item icons by resource name
// and the viewport's badge, card and zoom-button glyphs.

#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace carvolane::app {

enum class StudioGlyph {
  ruler,
  terrain,
  history,
  progress,
  mosaic,
  error,
  zoomIn,
  zoomOut,
  fit,
  search,
  searchOff,
  check
};

QPixmap studioGlyph(StudioGlyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1);
QIcon studioGlyphIcon(StudioGlyph glyph, int size, const QColor& color);

// A catalogue icon ("studio/shape", "studio/lattice", "studio/relief",
// "studio/image", a motif's own name…); unknown names get the shape icon.
QPixmap studioItemIcon(std::string_view name, int size, const QColor& color, qreal devicePixelRatio = 1);

}  // namespace carvolane::app
