#pragma once

// The column of zoom buttons and the zoom slider on the preview's right edge,
// acting on the viewport's camera directly. The slider shows the zoom against
// the camera's home zoom on a log2 scale from 1/8 to 32 times, and follows
// every zoom change, whatever made it.

#include <functional>
#include <optional>

#include "domain/render_engine/camera.hpp"

#include <QFrame>

class QSlider;
class QToolButton;

namespace carvolane::app {

inline constexpr double kZoomStep = 1.3;
inline constexpr double kZoomSliderMin = -3;
inline constexpr double kZoomSliderMax = 5;
// Slider positions per unit of log2 zoom.
inline constexpr int kZoomSliderResolution = 1000;

double zoomInValue(double zoom);
double zoomOutValue(double zoom);
// log2(zoom / home) clamped to -3..5; 0 when either is not positive.
double zoomSliderValue(double zoom, double homeZoom);
// home x 2^v, or none when the home zoom is not positive.
std::optional<double> zoomForSliderValue(double value, double homeZoom);

struct ZoomControlsInputs {
  double materialWidth = 0;   // mm
  double materialHeight = 0;  // mm
  bool showRenderSettingsButton = false;
  bool renderSettingsOpen = false;
  std::function<void()> onToggleRenderSettings;
  double materialThickness = 0;  // mm
  bool threeD = false;           // Fit shows the angled view's whole block
};

class ZoomControls : public QFrame {
  Q_OBJECT

 public:
  // The camera must outlive the controls (the viewport owns both).
  ZoomControls(render::Camera* camera, ZoomControlsInputs inputs, QWidget* parent = nullptr);
  ~ZoomControls() override;

  void setInputs(ZoomControlsInputs inputs);

  void zoomIn();
  void zoomOut();
  void resetZoom();
  QSlider* slider() const { return slider_; }
  QToolButton* renderSettingsButton() const { return settings_; }

 private:
  void refresh();
  void onSliderMoved(int position);

  render::Camera* camera_ = nullptr;
  render::Observable::ListenerId listener_ = 0;
  ZoomControlsInputs inputs_;
  QSlider* slider_ = nullptr;
  QToolButton* settings_ = nullptr;
  QWidget* settingsDivider_ = nullptr;
  bool applying_ = false;
};

}  // namespace carvolane::app
