#pragma once

// The floating card of the render view: the stock's material look, the
// simulated stock's resolution and the render engine's debug overlays. It
// keeps nothing itself; every value is read from the dashboard's controllers
// and every change goes to them, so it shows the same each time it opens.

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "domain/models/material_type.hpp"

#include <QFrame>

class QLabel;

namespace carvolane::app {

class DashboardCoordinator;
class DocumentController;
class PreviewController;
class SimulationController;

namespace inputs {
class AdaptiveDropdown;
}
namespace panels {
class PanelSwitch;
}  // namespace panels

// The entry label of a material: its appearance preset's name.
std::string materialEntryLabel(MaterialType type);
inline constexpr std::array<std::pair<int, const char*>, 4> kTileResolutionEntries = {
    std::pair{64, "512 px"}, std::pair{128, "1024 px"}, std::pair{256, "2048 px"}, std::pair{512, "4096 px"}};

// The six overlay switches under the master switch, in the order shown.
enum class RenderOverlay { normals, heightmap, stepHeatmap, depthMap, wireframe, dirtyTiles };
inline constexpr std::array<RenderOverlay, 6> kRenderOverlays = {RenderOverlay::normals,     RenderOverlay::heightmap,
                                                                 RenderOverlay::stepHeatmap, RenderOverlay::depthMap,
                                                                 RenderOverlay::wireframe,   RenderOverlay::dirtyTiles};
std::string renderOverlayLabel(RenderOverlay overlay);
bool renderOverlayValue(const PreviewController& preview, RenderOverlay overlay);
void setRenderOverlayValue(PreviewController& preview, RenderOverlay overlay, bool value);

class RenderSettingsPanel : public QFrame {
  Q_OBJECT

 public:
  RenderSettingsPanel(DashboardCoordinator& coordinator, std::function<void()> onClose, QWidget* parent = nullptr);

  inputs::AdaptiveDropdown* materialField() const { return material_; }
  inputs::AdaptiveDropdown* resolutionField() const { return resolution_; }
  // False while the session is rebuilt: a choice then is not acted on.
  bool resolutionAcceptsChoice() const { return resolutionAcceptsChoice_; }
  QWidget* busyIndicator() const { return busy_; }
  panels::PanelSwitch* masterSwitch() const { return master_; }
  panels::PanelSwitch* overlaySwitch(RenderOverlay overlay) const {
    return overlays_[static_cast<std::size_t>(overlay)];
  }
  QWidget* overlayRow(RenderOverlay overlay) const { return overlayRows_[static_cast<std::size_t>(overlay)]; }

 private:
  void refresh();

  DashboardCoordinator& coordinator_;
  PreviewController& preview_;
  SimulationController& simulation_;
  DocumentController& document_;
  std::function<void()> onClose_;
  inputs::AdaptiveDropdown* material_ = nullptr;
  inputs::AdaptiveDropdown* resolution_ = nullptr;
  bool resolutionAcceptsChoice_ = true;
  QWidget* busy_ = nullptr;
  panels::PanelSwitch* master_ = nullptr;
  std::array<panels::PanelSwitch*, 6> overlays_{};
  std::array<QWidget*, 6> overlayRows_{};
};

}  // namespace carvolane::app
