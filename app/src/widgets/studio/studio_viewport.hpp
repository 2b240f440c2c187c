#pragma once

// The studio's central preview: the latest build of the selected draft,
// either a vector design as an SVG picture over a millimetre grid (drag to
// pan, wheel or pinch to zoom, Fit) or a relief as the orbiting 3D preview
// with its own zoom. Around it: the size caption, a warning while the
// picture no longer matches the draft, an "Updating…" badge once a build has
// run for 300 ms, a gesture hint and three zoom buttons. With nothing to show
// a centred card says what is going on. It only reads what it is given.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "controllers/studio/studio_builder.hpp"
#include "widgets/studio/studio_timers.hpp"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QTransform>
#include <QWidget>

class QLabel;
class QToolButton;

namespace carvolane::app {

class ReliefPreviewView;
class StudioSession;

struct StudioViewportInputs {
  // The session's latest build; it may be of an older revision.
  std::shared_ptr<const StudioBuildResult> result;
  // The selected draft's item id.
  std::string itemId;
  // No result, a result of another revision, or pending typed inputs.
  bool stale = true;
  bool busy = false;
  bool repeated = false;
  // The session's build or apply error.
  std::optional<std::string> error;
  // Typed input not finished or not valid yet.
  bool pending = false;
};

// What the studio screen passes for the session's present state.
StudioViewportInputs studioViewportInputs(const StudioSession& session);

class StudioViewport : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBusyDelayMs = 300;
  static constexpr double kMinScale = 0.01;
  static constexpr double kMaxScale = 100;
  static constexpr double kMinOrbitZoom = 0.2;
  static constexpr double kMaxOrbitZoom = 5.0;
  static constexpr int kReliefResolution = 240;

  // Null timers: the shared QTimer ones.
  explicit StudioViewport(StudioViewportInputs inputs, std::shared_ptr<StudioTimers> timers = nullptr,
                          QWidget* parent = nullptr);
  ~StudioViewport() override;

  // The screen calls this whenever the session notifies.
  void setInputs(StudioViewportInputs inputs);
  const StudioViewportInputs& inputs() const { return inputs_; }

  // ---- Actions (the zoom buttons and gestures call these) ----
  void fit();
  void zoom(double factor);
  // exp(-dy / 200): scrolling up (dy < 0) zooms in.
  static double scrollToScale(double dy);
  // A scale from the wheel or a pinch over a relief: applied only when
  // finite, above 0 and not 1; answers whether it was taken.
  bool zoomRelief(double scale);

  // ---- State ----
  const QTransform& transform() const { return transform_; }
  // The largest axis scale of the transform.
  double scale() const;
  double orbitZoom() const { return orbitZoom_; }
  bool needsFit() const { return needsFit_; }
  bool showsBusyBadge() const { return showBusyBadge_; }
  // The restyled SVG of the current vector result, once laid out.
  const std::optional<std::string>& displaySvg() const { return displaySvg_; }
  // s = min((W - 64) / w, (H - 64) / h), clamped to 0.01..100.
  static double fitScale(QSize area, double width, double height);

  // ---- Texts shown, for tests and the screen ----
  QString sizeCaption() const;  // empty without a result
  bool showsStaleWarning() const;
  // Why the shown preview cannot be applied, said beside its badge: the
  // build's error or the input still to finish; empty when not stale.
  QString staleReason() const;
  QString cardText() const;      // empty while a result is shown
  QString hintText() const;      // empty without a result
  int hintMaximumWidth() const;  // width - 150, never negative
  QString pictureAccessibleName() const;

  // ---- Parts, for tests and screenshots ----
  ReliefPreviewView* reliefView() const { return relief_; }
  QWidget* reliefNotice() const { return reliefNotice_; }
  QWidget* picture() const { return picture_; }
  QWidget* card() const { return card_; }
  QWidget* badgeRow() const { return badges_; }
  QLabel* hintLabel() const { return hint_; }
  QToolButton* zoomOutButton() const { return zoomOut_; }
  QToolButton* fitButton() const { return fit_; }
  QToolButton* zoomInButton() const { return zoomIn_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Picture;
  friend class Picture;

  void layoutPass();
  void syncBusy();
  void refresh();
  void placeChildren();
  void zoomAbout(QPointF centre, double factor);
  void setTransform(const QTransform& transform);
  const VectorBuildResult* vectorResult() const;
  const SurfaceBuildResult* surfaceResult() const;

  StudioViewportInputs inputs_;
  std::shared_ptr<StudioTimers> timers_;
  QTransform transform_;
  QSize viewportSize_{0, 0};
  bool needsFit_ = true;
  double orbitZoom_ = 1;
  double lastPanZoomScale_ = 1;
  std::optional<std::string> displaySvg_;
  std::shared_ptr<void> busyTimer_;
  bool showBusyBadge_ = false;
  std::optional<QPointF> lastDrag_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QWidget* picture_ = nullptr;  // a Picture
  ReliefPreviewView* relief_ = nullptr;
  QWidget* reliefNotice_ = nullptr;  // in the relief view's place where the display has no OpenGL
  QWidget* card_ = nullptr;
  QLabel* cardIcon_ = nullptr;
  QLabel* cardText_ = nullptr;
  QWidget* badges_ = nullptr;
  QLabel* hint_ = nullptr;
  QToolButton* zoomOut_ = nullptr;
  QToolButton* fit_ = nullptr;
  QToolButton* zoomIn_ = nullptr;
};

}  // namespace carvolane::app
