#pragma once

// Which preview the design view shows. The declaration order is the order of
// the view switch.

#include <string>

namespace carvolane::app {

enum class ViewMode { view2D, view3D, view3DRender };

// "ViewMode." followed by the value's name.
std::string viewModeText(ViewMode mode);

// The line views that look at the stock in perspective of its depth.
inline bool isThreeD(ViewMode mode) { return mode != ViewMode::view2D; }

}  // namespace carvolane::app
