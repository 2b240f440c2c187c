#include "widgets/preview/preview_panel_controls.hpp"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "widgets/preview/preview_panel_style.hpp"

namespace carvolane::app::panels {

// ---- PanelSwitch ----

PanelSwitch::PanelSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
}

void PanelSwitch::setScale(double scale) {
  scale_ = scale;
  updateGeometry();
  update();
}

QSize PanelSwitch::sizeHint() const { return QSize(qRound(40 * scale_), qRound(22 * scale_)); }

void PanelSwitch::paintEvent(QPaintEvent*) {
  const PanelPalette colors = panelPalette();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = sizeHint();
  const QRectF box((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  const QColor on = onColor_.value_or(colors.primary);
  QColor track = isChecked() ? on : colors.outlineVariant;
  if (isChecked()) track.setAlphaF(0.4);
  if (!isEnabled()) track.setAlphaF(track.alphaF() * 0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(track);
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const double r = box.height() / 2 - 2 * scale_;
  const double cx = isChecked() ? box.right() - box.height() / 2 : box.left() + box.height() / 2;
  p.setBrush(isChecked() ? on : colors.onSurfaceVariant);
  p.drawEllipse(QPointF(cx, box.center().y()), r, r);
}

// ---- PanelSpinner ----

PanelSpinner::PanelSpinner(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("panelSpinner"));
}

void PanelSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double pen = std::max(1.5, width() / 7.0);
  p.setPen(QPen(panelPalette().primary, pen, Qt::SolidLine, Qt::RoundCap));
  const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  p.drawArc(box, -angle_ * 16, 270 * 16);
}

void PanelSpinner::showEvent(QShowEvent*) {
  if (animationsEnabled() && !timerId_) timerId_ = startTimer(40);
}

void PanelSpinner::hideEvent(QHideEvent*) {
  if (timerId_) killTimer(timerId_);
  timerId_ = 0;
}

void PanelSpinner::timerEvent(QTimerEvent*) {
  angle_ = (angle_ + 30) % 360;
  update();
}

// ---- InfoBubble ----

InfoBubble::InfoBubble(const QString& title, const QString& message, QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("infoBubble"));
  setAttribute(Qt::WA_TranslucentBackground);
  const PanelPalette colors = panelPalette();
  setStyleSheet(QStringLiteral("QLabel{color:%1;background:transparent;}").arg(colors.onSurface.name()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(4);
  auto* heading = new QLabel(title, this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  auto* text = new QLabel(message, this);
  text->setWordWrap(true);
  text->setMaximumWidth(260);
  layout->addWidget(heading);
  layout->addWidget(text);
}

void InfoBubble::paintEvent(QPaintEvent*) {
  const PanelPalette colors = panelPalette();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colors.outlineVariant, 1));
  p.setBrush(colors.surface);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

namespace {

// Watches one target: hover opens the bubble, leaving closes it, a click (or
// a press held for 500 ms) toggles it.
class PopupWatcher : public QObject {
 public:
  PopupWatcher(QWidget* target, PopupTrigger trigger, PopupPlacement placement)
      : QObject(target), target_(target), trigger_(trigger), placement_(placement) {
    setObjectName(QStringLiteral("infoPopupWatcher"));
    target->installEventFilter(this);
  }
  ~PopupWatcher() override { close(); }

  void open() {
    if (bubble_) return;
    bubble_ = new InfoBubble(target_->property("infoTitle").toString(),
                             target_->property("infoMessage").toString(), target_->window());
    bubble_->adjustSize();
    const QRect r = target_->rect();
    QPoint anchor = placement_ == PopupPlacement::belowRight
                        ? target_->mapToGlobal(QPoint(r.right() - bubble_->width(), r.bottom() + 6))
                        : target_->mapToGlobal(QPoint(r.center().x() - bubble_->width() / 2, r.bottom() + 6));
    if (const QScreen* screen = target_->screen()) {
      const QRect area = screen->availableGeometry();
      anchor.setX(std::clamp(anchor.x(), area.left(), std::max(area.left(), area.right() - bubble_->width())));
      if (anchor.y() + bubble_->height() > area.bottom()) {
        anchor.setY(target_->mapToGlobal(QPoint(0, 0)).y() - 6 - bubble_->height());
      }
    }
    bubble_->move(anchor);
    bubble_->show();
  }
  void close() {
    if (bubble_) bubble_->deleteLater();
    bubble_ = nullptr;
  }
  InfoBubble* bubble() const { return bubble_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Enter:
        open();
        break;
      case QEvent::Leave:
      case QEvent::Hide:
        close();
        break;
      case QEvent::MouseButtonPress:
        pressed_.start();
        break;
      case QEvent::MouseButtonRelease:
        if (trigger_ == PopupTrigger::hoverOrClick) {
          bubble_ ? close() : open();
        } else if (pressed_.isValid() && pressed_.elapsed() >= 500) {
          open();
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* target_;
  PopupTrigger trigger_;
  PopupPlacement placement_;
  QPointer<InfoBubble> bubble_;
  QElapsedTimer pressed_;
};

// The watcher has no meta-object of its own; it is found by its name.
PopupWatcher* watcherOf(QWidget* target) {
  if (!target) return nullptr;
  return static_cast<PopupWatcher*>(
      target->findChild<QObject*>(QStringLiteral("infoPopupWatcher"), Qt::FindDirectChildrenOnly));
}

}  // namespace

void attachInfoPopup(QWidget* target, const QString& title, const QString& message, PopupTrigger trigger,
                     PopupPlacement placement) {
  updateInfoPopup(target, title, message);
  if (!watcherOf(target)) new PopupWatcher(target, trigger, placement);
}

void updateInfoPopup(QWidget* target, const QString& title, const QString& message) {
  target->setProperty("infoTitle", title);
  target->setProperty("infoMessage", message);
  if (PopupWatcher* watcher = watcherOf(target); watcher && watcher->bubble()) {
    watcher->close();
    watcher->open();
  }
}

InfoBubble* openInfoBubble(QWidget* target) {
  PopupWatcher* watcher = watcherOf(target);
  return watcher ? watcher->bubble() : nullptr;
}

void showInfoPopup(QWidget* target) {
  if (PopupWatcher* watcher = watcherOf(target)) watcher->open();
}

}  // namespace carvolane::app::panels
