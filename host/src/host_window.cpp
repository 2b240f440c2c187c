#include "host_window.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include "services/business/preferences_store.hpp"
#include "shell/application_root.hpp"
#include "window_placement.hpp"

namespace carvolane::host {

namespace {

// A move is a stream of events while the user drags; the placement is
// written once the window has been still this long.
constexpr int kMoveSettleMs = 300;
// How often and how long the window manager's frame is waited for.
constexpr int kFramePollMs = 50;
constexpr int kFramePolls = 100;

QList<QRect> availableScreens() {
  QList<QRect> out;
  for (const QScreen* screen : QGuiApplication::screens()) out.append(screen->availableGeometry());
  return out;
}

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

QByteArray SettingsPlacementStore::read() {
  return app::openPreferencesStore()->value(QLatin1String(kPlacementKey)).toByteArray();
}

void SettingsPlacementStore::write(const QByteArray& value) {
  app::openPreferencesStore()->setValue(QLatin1String(kPlacementKey), value);
}

HostWindow::HostWindow(std::unique_ptr<app::ApplicationRoot> root, PlacementStore& store, QWidget* parent)
    : QMainWindow(parent), store_(store), root_(root.get()) {
  setWindowTitle(QStringLiteral("Carvolane"));
  setWindowIcon(QIcon(QStringLiteral(":/assets/app_icon.svg")));
  move(kCreationX, kCreationY);
  resize(kCreationWidth, kCreationHeight);
  setCentralWidget(root.release());

  moveSettle_.setSingleShot(true);
  moveSettle_.setInterval(kMoveSettleMs);
  connect(&moveSettle_, &QTimer::timeout, this, &HostWindow::onMoveSettled);
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { savePlacement(); });

  // The root's first frame: once its layout has run, the queued call shows
  // the window already in place, so it never jumps.
  ensurePolished();
  if (layout() != nullptr) layout()->activate();
  QMetaObject::invokeMethod(this, &HostWindow::restorePlacement, Qt::QueuedConnection);
}

HostWindow::~HostWindow() = default;

void HostWindow::restorePlacement() {
  if (tracking_) return;
  if (!applySaved()) {
    move(kCreationX, kCreationY);
    resize(kCreationWidth, kCreationHeight);
    showNormal();
    fitOnceFramed();
  }
  tracking_ = true;
  emit placementRestored();
}

void HostWindow::fitOnceFramed() {
  // On a screen little larger than the window the frame pushes its bottom,
  // where the dashboard keeps its send and export buttons, off the screen.
  // The frame's size is the window manager's answer, known once it has
  // framed the window; without a frame (no window manager) nothing changes.
  if (fitToFrame()) return;
  auto* poll = new QTimer(this);
  poll->setInterval(kFramePollMs);
  connect(poll, &QTimer::timeout, this, [this, poll, polls = 0]() mutable {
    if (!fitToFrame() && ++polls < kFramePolls) return;
    poll->stop();
    poll->deleteLater();
  });
  poll->start();
}

bool HostWindow::fitToFrame() {
  const QWindow* handle = windowHandle();
  const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
  if (frame.isNull()) return false;
  const QScreen* on = screen();
  if (on == nullptr || isMaximized() || isFullScreen() || isMinimized()) return true;
  const QRect fitted = fitInto(geometry(), frame, on->availableGeometry());
  if (fitted == geometry()) return true;
  if (!onWayland()) move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
  resize(fitted.size());
  return true;
}

bool HostWindow::applySaved() {
  const std::optional<SavedPlacement> saved = decodePlacement(store_.read());
  if (!saved) return false;
  const bool maximized = saved->show == PlacementShow::maximized;
  if (onWayland()) {
    // The compositor places windows; only the size and the state are ours.
    resize(saved->normal.size());
  } else {
    if (!placementReachable(saved->normal, availableScreens())) return false;
    if (!restoreGeometry(saved->geometry)) return false;
  }
  if (maximized) showMaximized();
  else showNormal();
  known_ = Known{static_cast<int>(saved->show), saved->normal};
  return true;
}

void HostWindow::savePlacement() {
  if (!tracking_) return;
  moveSettle_.stop();
  const QByteArray value = encodePlacement(windowState(), saveGeometry());
  const std::optional<SavedPlacement> meaning = decodePlacement(value);
  if (!meaning) return;
  const Known now{static_cast<int>(meaning->show), meaning->normal};
  if (known_ == now) return;
  store_.write(value);
  known_ = now;
}

void HostWindow::onMoveSettled() { savePlacement(); }

void HostWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  savePlacement();
}

void HostWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (tracking_) moveSettle_.start();
}

void HostWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimising changes no size, yet it is what the next start must know.
  if (event->type() == QEvent::WindowStateChange) savePlacement();
}

void HostWindow::closeEvent(QCloseEvent* event) {
  // Saved first: the application may keep the window open, and the user
  // may then end the session from elsewhere.
  savePlacement();
  if (root_ != nullptr && !root_->confirmClose()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace carvolane::host
