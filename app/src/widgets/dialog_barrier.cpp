#include "widgets/dialog_barrier.hpp"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace carvolane::app {

namespace {

constexpr int kMargin = 24;
constexpr int kRadius = 12;
// The dim of a dismissible dialog's background: black at 54 %.
const QColor kDim(0, 0, 0, 138);

// The first control of the dialog that takes the focus by Tab.
void focusFirstIn(QDialog* dialog) {
  for (QWidget* w = dialog->nextInFocusChain(); w != nullptr && w != dialog; w = w->nextInFocusChain()) {
    if (dialog->isAncestorOf(w) && w->isVisibleTo(dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  dialog->setFocus(Qt::OtherFocusReason);
}

class DialogBarrier final : public QWidget {
 public:
  DialogBarrier(QWidget* window, QDialog* dialog)
      : QWidget(window),
        window_(window),
        dialog_(dialog),
        home_(dialog->parentWidget()),
        homeFlags_(dialog->windowFlags()) {
    setObjectName(QStringLiteral("dialogBarrier"));
    setProperty("carvolaneDialog", QVariant::fromValue<QObject*>(dialog));
    setAttribute(Qt::WA_NoMousePropagation);
    window->installEventFilter(this);
    dialog->setParent(window, Qt::Widget);
    dialog->installEventFilter(this);
    dialog->setAutoFillBackground(true);
    connect(dialog, &QDialog::finished, this, &DialogBarrier::finish);
    connect(dialog, &QObject::destroyed, this, &QObject::deleteLater);
    connect(qApp, &QApplication::focusChanged, this, &DialogBarrier::keepFocus);
  }

  void open() {
    setGeometry(window_->rect());
    show();
    raise();
    dialog_->open();
    place();
    dialog_->raise();
    if (QWidget* chosen = dialog_->focusWidget(); chosen != nullptr && chosen != dialog_) {
      chosen->setFocus(Qt::OtherFocusReason);
    } else {
      focusFirstIn(dialog_);
    }
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (dialog_ && !dialog_->geometry().contains(event->position().toPoint())) dialog_->reject();
  }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kDim);
    if (!dialog_) return;
    // The card's rounded frame, drawn just outside the dialog's own area.
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(dialog_->geometry()).adjusted(-6, -6, 6, 6), kRadius, kRadius);
    p.fillPath(card, dialog_->palette().color(QPalette::Window));
    p.setPen(QPen(dialog_->palette().color(QPalette::Mid), 1));
    p.drawPath(card);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) place();
    // The dialog's layout may settle its size after it is shown.
    if (watched == dialog_ && event->type() == QEvent::Resize) centre();
    return QWidget::eventFilter(watched, event);
  }

 private:
  // Centred in the window at its preferred size, never past the window.
  void place() {
    if (!window_ || !dialog_) return;
    setGeometry(window_->rect());
    const QRect room = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    QSize size =
        dialog_->size().isValid() && dialog_->testAttribute(Qt::WA_Resized) ? dialog_->size() : dialog_->sizeHint();
    size = size.expandedTo(dialog_->minimumSizeHint()).boundedTo(dialog_->maximumSize());
    // Cut to the window, never below what the dialog's layout needs.
    size = size.boundedTo(room.size()).expandedTo(dialog_->minimumSizeHint());
    dialog_->resize(size);
    centre();
  }

  void centre() {
    if (!dialog_) return;
    const QRect room = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QSize size = dialog_->size();
    const QPoint at(room.left() + (room.width() - size.width()) / 2,
                    std::max(room.top(), room.top() + (room.height() - size.height()) / 2));
    if (dialog_->pos() != at) dialog_->move(at);
    update();
  }

  void keepFocus(QWidget* old, QWidget* now) {
    if (!dialog_ || !dialog_->isVisible() || now == nullptr || QApplication::activePopupWidget() != nullptr) return;
    if (now == dialog_ || dialog_->isAncestorOf(now) || now->window() != window_) return;
    // The focus left the dialog for the window beneath: back it goes.
    if (old != nullptr && dialog_->isAncestorOf(old)) {
      old->setFocus(Qt::OtherFocusReason);
    } else {
      focusFirstIn(dialog_);
    }
  }

  void finish() {
    hide();
    if (window_) window_->removeEventFilter(this);
    if (dialog_) {
      dialog_->removeEventFilter(this);
      // Back home, hidden, so whoever waits on the dialog still reads it.
      dialog_->setParent(home_, homeFlags_);
    }
    deleteLater();
  }

  QPointer<QWidget> window_;
  QPointer<QDialog> dialog_;
  QPointer<QWidget> home_;
  Qt::WindowFlags homeFlags_;
};

}  // namespace

void openOverWindow(QDialog* dialog) {
  if (dialog == nullptr) return;
  QWidget* parent = dialog->parentWidget();
  QWidget* window = parent != nullptr ? parent->window() : nullptr;
  // A window too small to hold the dialog beside a margin gets it as a
  // window of its own, which can stick out.
  const QSize room = window != nullptr ? window->size() - QSize(2 * kMargin, 2 * kMargin) : QSize();
  const QSize needed = dialog->minimumSizeHint();
  if (window == nullptr || needed.width() > room.width() || needed.height() > room.height()) {
    dialog->open();
    return;
  }
  auto* barrier = new DialogBarrier(window, dialog);
  barrier->open();
}

QWidget* dialogBarrierOf(const QDialog* dialog) {
  if (dialog == nullptr || dialog->parentWidget() == nullptr) return nullptr;
  for (QWidget* barrier :
       dialog->parentWidget()->findChildren<QWidget*>(QStringLiteral("dialogBarrier"), Qt::FindDirectChildrenOnly)) {
    if (barrier->property("carvolaneDialog").value<QObject*>() == dialog && barrier->isVisible()) return barrier;
  }
  return nullptr;
}

}  // namespace carvolane::app
