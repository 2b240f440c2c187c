#pragma once

// Small line pictures for the sidebar's choices, drawn in the theme's text
// colour so they suit light and dark alike.

#include <QIcon>

namespace carvolane::app::sidebar {

enum class ChoicePicture {
  onPath,
  outside,
  inside,
  concentric,
  spiral,
  raster,
  adaptive,
  morph,
  inlayPocket,
  inlayPlug
};

QIcon choiceIcon(ChoicePicture picture);

}  // namespace carvolane::app::sidebar
