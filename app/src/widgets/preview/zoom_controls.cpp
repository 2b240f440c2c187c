/*
 * Builds a vertical strip of zoom buttons and a slider that drive a shared camera. Buttons and
 * slider write only to the camera; its listener then calls refresh(), which puts the slider where
 * the new zoom belongs. The free functions convert between camera zoom and the slider's log2 scale
 * relative to the home zoom. Because refresh() moves the slider itself, the applying_ flag keeps
 * that move from returning to the camera as user input.
 */
#include "widgets/preview/zoom_controls.hpp"

#include <algorithm>
#include <cmath>

#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/preview/preview_panel_style.hpp"

namespace carvolane::app {

// Multiplies by the step, so equal clicks give equal ratios: 1.0 becomes 1.3, then 1.69, until the
// camera's limit holds it.
double zoomInValue(double zoom) {
  return std::clamp(zoom * kZoomStep, render::Camera::kMinZoom, render::Camera::kMaxZoom);
}

double zoomOutValue(double zoom) {
  return std::clamp(zoom / kZoomStep, render::Camera::kMinZoom, render::Camera::kMaxZoom);
}

// Zoom 2 with a home zoom of 0.5 is a ratio of 4, so the result is 2. The negated comparisons also
// turn NaN arguments into 0.
double zoomSliderValue(double zoom, double homeZoom) {
  if (!(homeZoom > 0) || !(zoom > 0)) return 0;
  const double v = std::log2(zoom / homeZoom);
  // Two infinite arguments pass the first test yet divide to NaN, which std::clamp would let
  // through to the rounding in refresh().
  if (std::isnan(v)) return 0;
  return std::clamp(v, kZoomSliderMin, kZoomSliderMax);
}

// Inverse of zoomSliderValue within the slider's range: value 2 with home 0.5 gives back zoom 2.
// It applies no camera limits itself.
std::optional<double> zoomForSliderValue(double value, double homeZoom) {
  if (!(homeZoom > 0)) return std::nullopt;
  return homeZoom * std::exp2(value);
}

namespace {

// `fixedIcon` false: the caller sets the icon per refresh.
QToolButton* actionButton(panels::PanelIcon icon, const QString& tooltip, QWidget* parent, bool fixedIcon = true) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setMinimumSize(36, 36);
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tooltip);
  // The button shows only an icon, so the tooltip text also serves as its name for assistive
  // tools.
  button->setAccessibleName(tooltip);
  if (fixedIcon) panels::setThemedIcon(button, icon, &panels::PanelPalette::onSurfaceVariant, 20);
  return button;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedSize(24, 1);
  panels::setThemedStyleSheet(line, [](const panels::PanelPalette& colors) {
    return QStringLiteral("background:%1;").arg(colors.outlineVariant.name());
  });
  return line;
}

}  // namespace

ZoomControls::ZoomControls(render::Camera* camera, ZoomControlsInputs inputs, QWidget* parent)
    : QFrame(parent), camera_(camera), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("zoomControls"));
  panels::setThemedStyleSheet(this, [](const panels::PanelPalette& colors) {
    QColor fill = colors.surface;
    fill.setAlphaF(0.85);
    // HexArgb keeps the alpha channel, which the plain colour name would drop. The selector
    // matches the object name set above, so the child widgets don't inherit the border and fill.
    return QStringLiteral("QFrame#zoomControls{background:%1;border:1px solid %2;border-radius:22px;}")
        .arg(fill.name(QColor::HexArgb), colors.outlineVariant.name());
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 6, 4, 6);
  column->setSpacing(2);
  column->setAlignment(Qt::AlignHCenter);
  auto* in = actionButton(panels::PanelIcon::add, QStringLiteral("Zoom In"), this);
  in->setObjectName(QStringLiteral("zoomIn"));
  connect(in, &QToolButton::clicked, this, &ZoomControls::zoomIn);
  column->addWidget(in, 0, Qt::AlignHCenter);
  slider_ = new QSlider(Qt::Vertical, this);
  slider_->setObjectName(QStringLiteral("zoomSlider"));
  slider_->setFixedHeight(140);
  // QSlider holds integers, so -3..5 is stored as -3000..5000, in steps of a thousandth of a
  // doubling.
  slider_->setRange(static_cast<int>(kZoomSliderMin * kZoomSliderResolution),
                    static_cast<int>(kZoomSliderMax * kZoomSliderResolution));
  connect(slider_, &QSlider::valueChanged, this, &ZoomControls::onSliderMoved);
  column->addWidget(slider_, 0, Qt::AlignHCenter);
  auto* out = actionButton(panels::PanelIcon::remove, QStringLiteral("Zoom Out"), this);
  out->setObjectName(QStringLiteral("zoomOut"));
  connect(out, &QToolButton::clicked, this, &ZoomControls::zoomOut);
  column->addWidget(out, 0, Qt::AlignHCenter);
  column->addWidget(divider(this), 0, Qt::AlignHCenter);
  auto* reset = actionButton(panels::PanelIcon::fullscreenExit, QStringLiteral("Reset Zoom"), this);
  reset->setObjectName(QStringLiteral("resetZoom"));
  connect(reset, &QToolButton::clicked, this, &ZoomControls::resetZoom);
  column->addWidget(reset, 0, Qt::AlignHCenter);
  settingsDivider_ = divider(this);
  column->addWidget(settingsDivider_, 0, Qt::AlignHCenter);
  settings_ = actionButton(panels::PanelIcon::settingsOutlined, QStringLiteral("Toggle Render Settings"), this, false);
  settings_->setObjectName(QStringLiteral("toggleRenderSettings"));
  connect(settings_, &QToolButton::clicked, this, [this] {
    if (inputs_.onToggleRenderSettings) inputs_.onToggleRenderSettings();
  });
  column->addWidget(settings_, 0, Qt::AlignHCenter);
  // The listener captures this, so its id is kept for the destructor to unregister it.
  if (camera_) listener_ = camera_->addListener([this] { refresh(); });
  panels::followTheme(this, [this] { refresh(); });
  refresh();
}

ZoomControls::~ZoomControls() {
  if (camera_) camera_->removeListener(listener_);
}

void ZoomControls::setInputs(ZoomControlsInputs inputs) {
  inputs_ = std::move(inputs);
  refresh();
}

void ZoomControls::zoomIn() {
  if (camera_) camera_->setZoom(zoomInValue(camera_->zoom()));
}

void ZoomControls::zoomOut() {
  if (camera_) camera_->setZoom(zoomOutValue(camera_->zoom()));
}

// Fits to the material size from the latest inputs; setInputs() alone doesn't move the camera.
void ZoomControls::resetZoom() {
  if (camera_) {
    camera_->fitStock(0, 0, inputs_.materialWidth, inputs_.materialHeight, inputs_.materialThickness, inputs_.threeD);
  }
}

// Position 1000 means value 1, twice the home zoom. Without a positive home zoom there is no
// result and the camera stays as it is.
void ZoomControls::onSliderMoved(int position) {
  if (applying_ || !camera_) return;
  const std::optional<double> zoom =
      zoomForSliderValue(static_cast<double>(position) / kZoomSliderResolution, camera_->homeZoom());
  if (zoom) camera_->setZoom(*zoom);
}

void ZoomControls::refresh() {
  const double value = camera_ ? zoomSliderValue(camera_->zoom(), camera_->homeZoom()) : 0.0;
  // setValue() emits valueChanged synchronously. Unguarded, a camera at 64 times home would show
  // as 5000, the slider's end, and be pulled back to 32 times.
  applying_ = true;
  slider_->setValue(static_cast<int>(std::lround(value * kZoomSliderResolution)));
  applying_ = false;
  const panels::PanelPalette colors = panels::panelPalette();
  settingsDivider_->setVisible(inputs_.showRenderSettingsButton);
  settings_->setVisible(inputs_.showRenderSettingsButton);
  if (inputs_.renderSettingsOpen) panels::setIconIfChanged(settings_, panels::PanelIcon::settings, colors.primary, 20);
  else panels::setIconIfChanged(settings_, panels::PanelIcon::settingsOutlined, colors.onSurfaceVariant, 20);
  settings_->setProperty("open", inputs_.renderSettingsOpen);
}

}  // namespace carvolane::app
