#pragma once

// The row in the preview's top-right corner: the region-selection toggle,
// the follow-tool toggle and the 2D / 3D / Render switch. It keeps no state;
// the viewport passes the current values and the callbacks on every build.

#include <array>
#include <functional>
#include <string>

#include "controllers/activity_controller.hpp"
#include "domain/models/view_mode.hpp"

#include <QFrame>

namespace carvolane::app::inputs {
class InfoPopup;
}

class QLabel;
class QToolButton;

namespace carvolane::app {

struct ViewportToolbarInputs {
  ViewMode viewMode = ViewMode::view2D;
  bool regionSelectionActive = false;
  std::function<void()> onToggleRegionSelection;  // empty: the region button is disabled
  bool followTool = false;
  std::function<void()> onToggleFollowTool;
  bool renderPreparing = false;
  bool renderUnavailable = false;
  std::function<void(ViewMode)> onViewModeSelected;
};

inline constexpr std::array<ViewMode, 3> kViewModeOrder = {ViewMode::view2D, ViewMode::view3D, ViewMode::view3DRender};

class DocumentController;
class SimulationController;

// True while an opened program is shown without a simulation session: the
// Render option then cannot be chosen.
bool renderOptionUnavailable(const DocumentController& document, const SimulationController& simulation);

// "2D", "3D", "Render".
std::string viewModeLabel(ViewMode mode);
// The first-run step that highlights an option.
FirstRunGuideStep viewModeGuideStep(ViewMode mode);

struct ViewModeOptionState {
  bool selected = false;
  bool loading = false;
  bool disabled = false;  // drawn at 45 % and ignores taps
  bool enabled = true;    // false while the render view is being prepared
  bool operator==(const ViewModeOptionState&) const = default;
  bool acceptsTap() const { return enabled && !disabled; }
};
ViewModeOptionState viewModeOptionState(ViewMode mode, const ViewportToolbarInputs& inputs);

struct PopupText {
  std::string title;
  std::string message;
};
PopupText regionSelectionPopup(bool active);
PopupText followToolPopup(bool on);

class ViewportToolbar : public QFrame {
  Q_OBJECT

 public:
  explicit ViewportToolbar(ViewportToolbarInputs inputs = {}, QWidget* parent = nullptr);

  void setInputs(ViewportToolbarInputs inputs);
  QToolButton* regionButton() const { return region_; }
  QToolButton* followButton() const { return follow_; }
  // The help bubbles of the two buttons.
  inputs::InfoPopup* regionPopup() const { return regionPopup_; }
  inputs::InfoPopup* followPopup() const { return followPopup_; }
  QWidget* viewModeOption(ViewMode mode) const { return options_[static_cast<std::size_t>(mode)]; }
  // Taps an option as the user would.
  void tapViewMode(ViewMode mode);

 private:
  void refresh();

  ViewportToolbarInputs inputs_;
  QToolButton* region_ = nullptr;
  QToolButton* follow_ = nullptr;
  inputs::InfoPopup* regionPopup_ = nullptr;
  inputs::InfoPopup* followPopup_ = nullptr;
  std::array<QWidget*, 3> options_{};
};

}  // namespace carvolane::app
