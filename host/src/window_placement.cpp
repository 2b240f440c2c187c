#include "window_placement.hpp"

#include <algorithm>
#include <cstring>

namespace carvolane::host {

namespace {

// QWidget::saveGeometry() since Qt 5.15: magic, version 3.x, frame and normal
// rectangles, screen number, maximised and full-screen bytes, screen width,
// current geometry; all big-endian. Later minor versions may append fields.
constexpr std::uint32_t kGeometryMagic = 0x01D9D0CB;
constexpr std::uint16_t kGeometryMajor = 3;
constexpr qsizetype kGeometryMinSize = 66;
constexpr qsizetype kMaximizedOffset = 44;
constexpr qsizetype kFullScreenOffset = 45;
// Far larger than any record Qt writes; a longer value is not one.
constexpr qsizetype kGeometryMaxSize = 1024;
// Keeps every width and height computation far from overflow.
constexpr std::int32_t kCoordinateLimit = 1 << 20;
// A title bar's worth of the window must be on a screen.
constexpr int kReachableMargin = 48;

std::uint32_t readU32(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::uint16_t readU16(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::int32_t readI32(const char* at) {
  const std::uint32_t u = readU32(at);
  std::int32_t v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// QDataStream writes a QRect as left, top, right, bottom (inclusive).
std::optional<QRect> readRect(const char* at) {
  const std::int32_t c[4] = {readI32(at), readI32(at + 4), readI32(at + 8), readI32(at + 12)};
  for (const std::int32_t v : c)
    if (v < -kCoordinateLimit || v > kCoordinateLimit) return std::nullopt;
  if (c[2] < c[0] || c[3] < c[1]) return std::nullopt;  // empty or inverted
  return QRect(QPoint(c[0], c[1]), QPoint(c[2], c[3]));
}

// The normal rectangle of a readable geometry record.
std::optional<QRect> readGeometry(const QByteArray& geometry) {
  if (geometry.size() < kGeometryMinSize || geometry.size() > kGeometryMaxSize) return std::nullopt;
  const char* d = geometry.constData();
  if (readU32(d) != kGeometryMagic || readU16(d + 4) != kGeometryMajor) return std::nullopt;
  if (!readRect(d + 8)) return std::nullopt;  // frame
  return readRect(d + 24);
}

QByteArray withShow(PlacementShow show, QByteArray geometry) {
  geometry[kMaximizedOffset] = show == PlacementShow::maximized ? 1 : 0;
  geometry[kFullScreenOffset] = 0;
  geometry.prepend(static_cast<char>(show));
  return geometry;
}

}  // namespace

QByteArray encodePlacement(Qt::WindowStates state, const QByteArray& geometry) {
  if (!readGeometry(geometry)) return {};
  // Qt keeps the maximised bit while a maximised window is minimised, which
  // is exactly "restore to maximised".
  const PlacementShow show = state.testFlag(Qt::WindowMaximized) && !state.testFlag(Qt::WindowFullScreen)
                                 ? PlacementShow::maximized
                                 : PlacementShow::normal;
  return withShow(show, geometry);
}

std::optional<SavedPlacement> decodePlacement(const QByteArray& stored) {
  if (stored.isEmpty()) return std::nullopt;
  const QByteArray geometry = stored.mid(1);
  const std::optional<QRect> normal = readGeometry(geometry);
  if (!normal) return std::nullopt;
  SavedPlacement out;
  out.show = static_cast<std::uint8_t>(stored[0]) == static_cast<std::uint8_t>(PlacementShow::maximized)
                 ? PlacementShow::maximized
                 : PlacementShow::normal;
  out.normal = *normal;
  out.geometry = withShow(out.show, geometry).mid(1);
  return out;
}

bool placementReachable(const QRect& normal, const QList<QRect>& availableScreens) {
  for (const QRect& screen : availableScreens) {
    const QRect shared = screen.intersected(normal);
    if (shared.width() >= std::min(kReachableMargin, normal.width()) &&
        shared.height() >= std::min(kReachableMargin, normal.height()))
      return true;
  }
  return false;
}

QRect fitInto(const QRect& window, const QMargins& frame, const QRect& available) {
  if (available.isEmpty()) return window;
  const int frameWidth = frame.left() + frame.right();
  const int frameHeight = frame.top() + frame.bottom();
  const int width = std::max(1, std::min(window.width(), available.width() - frameWidth));
  const int height = std::max(1, std::min(window.height(), available.height() - frameHeight));
  // Where the frame starts, kept as it is while the frame fits there.
  const int outerLeft = std::clamp(window.x() - frame.left(), available.left(),
                                   std::max(available.left(), available.right() + 1 - (width + frameWidth)));
  const int outerTop = std::clamp(window.y() - frame.top(), available.top(),
                                  std::max(available.top(), available.bottom() + 1 - (height + frameHeight)));
  return {outerLeft + frame.left(), outerTop + frame.top(), width, height};
}

}  // namespace carvolane::host
