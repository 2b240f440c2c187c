#pragma once

// The main window's saved placement: what is written to the preferences and
// how a stored value is judged before it is applied. The stored bytes come
// from a file the user can edit, so nothing here trusts them.
//
// Stored value: one show byte (1 normal, 3 maximised) followed by the bytes
// of QWidget::saveGeometry(), whose own maximised and full-screen bytes are
// rewritten to agree with the show byte.

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>

namespace carvolane::host {

inline constexpr const char* kPlacementKey = "Window/PlacementV1";

// Where and how large the window is made, in logical pixels; also where a
// window without a usable saved placement is shown.
inline constexpr int kCreationX = 10;
inline constexpr int kCreationY = 10;
inline constexpr int kCreationWidth = 1280;
inline constexpr int kCreationHeight = 800;

enum class PlacementShow : std::uint8_t { normal = 1, maximized = 3 };

struct SavedPlacement {
  PlacementShow show = PlacementShow::normal;
  QRect normal;         // the window's rectangle when not maximised
  QByteArray geometry;  // ready for QWidget::restoreGeometry()
};

// The value to store for a window in `state` whose saveGeometry() gave
// `geometry`. A minimised window is stored as maximised when it was maximised
// before it was minimised, else as normal; full screen is stored as normal.
// Empty when the geometry bytes are not ones this codec can read back (then
// nothing is saved).
QByteArray encodePlacement(Qt::WindowStates state, const QByteArray& geometry);

// A stored value that can be applied, or nothing: empty, too short or too
// long, not Qt's geometry record, an empty or inverted rectangle, or
// coordinates beyond any real desktop. Any show byte but maximised restores
// normal, so the window never starts minimised.
std::optional<SavedPlacement> decodePlacement(const QByteArray& stored);

// Whether enough of `normal` lies on one of the screens' available areas for
// the user to reach its title bar.
bool placementReachable(const QRect& normal, const QList<QRect>& availableScreens);

// The window rectangle (without its frame) that keeps a window framed by
// `frame` inside `available`: the same rectangle when it fits; otherwise
// smaller by what reaches past the area, then moved no further than needed to
// lie in it. A frame larger than the area leaves at least one pixel.
QRect fitInto(const QRect& window, const QMargins& frame, const QRect& available);

}  // namespace carvolane::host
