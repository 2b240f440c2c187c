/*
 * Shows the application's pages as a stack with the dashboard at the bottom. Standard pages live
 * in a stacked widget; slide-up pages and bottom sheets are layers laid over it as direct children
 * of the router. Navigation resolves the location, asks the top page for leave with a close event,
 * removes entries, pushes the new one and then emits changed(). Entry and widget are handled
 * together: an entry without a layer belongs to the stacked widget, one with a layer goes when
 * that layer is deleted.
 */
#include "shell/router.hpp"

#include <QCloseEvent>
#include <QCoreApplication>

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

#include "views/not_found_view.hpp"
#include "widgets/blur_snapshot.hpp"
#include "widgets/motion_policy.hpp"

namespace carvolane::app {

namespace {

constexpr double kSheetBlurSigma = 12.0;
constexpr int kSheetRadius = 20;

bool paletteIsDark(const QWidget* widget) { return widget->palette().color(QPalette::Window).lightness() < 128; }

// A layer above the standard pages that arrives from below. `slide` is the
// share of its travel still to go: 1 fully below, 0 in place.
class SlidingLayer : public QWidget {
 public:
  using QWidget::QWidget;
  // Lays out at once, so each animation step moves the content without waiting for a resize.
  void setSlide(double slide) {
    slide_ = slide;
    relayout();
  }
  double slide() const { return slide_; }
  virtual void relayout() = 0;

 private:
  double slide_ = 0.0;
};

class SlideUpLayer final : public SlidingLayer {
 public:
  SlideUpLayer(QWidget* content, QWidget* parent) : SlidingLayer(parent), content_(content) {
    content_->setParent(this);
    content_->setAutoFillBackground(true);
  }
  void relayout() override {
    // The content keeps its full size and is only shifted: at height 800 and slide 0.25 its top is
    // at 200.
    content_->setGeometry(0, static_cast<int>(std::lround(slide() * height())), width(), height());
  }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  QWidget* content_;
};

class SheetLayer final : public SlidingLayer {
 public:
  SheetLayer(QWidget* content, int maxWidth, QImage backdrop, std::function<void()> onBarrier, QWidget* parent)
      : SlidingLayer(parent), maxWidth_(maxWidth), backdrop_(std::move(backdrop)), onBarrier_(std::move(onBarrier)) {
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("bottomSheet"));
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, kSheetRadius / 2, 0, 0);
    content->setParent(frame_);
    layout->addWidget(content);
    // The frame is a plain QWidget, so its rounded background is painted from this layer's event
    // filter.
    frame_->installEventFilter(this);
  }
  QWidget* frame() const { return frame_; }

  void relayout() override {
    const int w = std::min(maxWidth_, width());
    const int maxH = static_cast<int>(height() * Router::kSheetHeightShare);
    const int wanted = frame_->sizeHint().height();
    // The sheet takes the height it asks for, between 240 and `maxH`. With `maxH` 600 a wish of
    // 100 gives 240 and one of 900 gives 600. The inner min keeps the lower bound from passing the
    // upper one, which std::clamp does not allow: with `maxH` 200 both are 200.
    const int h = std::clamp(wanted, std::min(240, maxH), maxH);
    const int x = (width() - w) / 2;
    // At slide 1 the top edge lies on the window's bottom edge. Height 800, sheet 400 and slide
    // 0.5 give 800 - 400 + 200 = 600.
    const int y = height() - h + static_cast<int>(std::lround(slide() * h));
    frame_->setGeometry(x, y, w, h);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!backdrop_.isNull()) painter.drawImage(rect(), backdrop_);
    // The dimming follows the slide: alpha 0 while the sheet is fully below, 64 halfway and 127 in
    // place.
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(127 * (1.0 - slide())))));
  }

  void mousePressEvent(QMouseEvent* event) override {
    // Presses that the sheet's own widgets ignore travel up to this layer too, so the position
    // decides whether the tap was beside the sheet.
    if (!frame_->geometry().contains(event->position().toPoint()) && onBarrier_) {
      event->accept();
      onBarrier_();
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == frame_ && event->type() == QEvent::Paint) {
      QPainter painter(frame_);
      painter.setRenderHint(QPainter::Antialiasing);
      const bool dark = paletteIsDark(this);
      QColor fill = palette().color(QPalette::Base);
      fill.setAlphaF(dark ? 0.90f : 0.92f);
      const QRectF r = frame_->rect();
      QPainterPath shape;
      // Rounded at the top, square where the sheet meets the window's edge.
      shape.moveTo(r.left(), r.bottom() + 1);
      shape.lineTo(r.left(), r.top() + kSheetRadius);
      shape.quadTo(r.topLeft(), QPointF(r.left() + kSheetRadius, r.top()));
      shape.lineTo(r.right() + 1 - kSheetRadius, r.top());
      shape.quadTo(QPointF(r.right() + 1, r.top()), QPointF(r.right() + 1, r.top() + kSheetRadius));
      shape.lineTo(r.right() + 1, r.bottom() + 1);
      shape.closeSubpath();
      painter.fillPath(shape, fill);
      // Lets the paint event go on as usual; the content, a child of the frame, is drawn over this
      // fill.
      return false;
    }
    return SlidingLayer::eventFilter(watched, event);
  }

 private:
  int maxWidth_;
  QImage backdrop_;
  std::function<void()> onBarrier_;
  QWidget* frame_;
};

// When the motion policy gives no duration, the layer jumps to its end and `done` runs before this
// function returns, so callers must be ready for both. Otherwise the animation is a child of the
// layer and is deleted with it, in which case `done` may not run at all.
void animateSlide(SlidingLayer* layer, double from, double to, int ms, QEasingCurve::Type curve,
                  std::function<void()> done) {
  const int duration = MotionPolicy::durationMs(ms);
  if (duration <= 0) {
    layer->setSlide(to);
    if (done) done();
    return;
  }
  auto* animation = new QVariantAnimation(layer);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(duration);
  animation->setEasingCurve(curve);
  QObject::connect(animation, &QVariantAnimation::valueChanged, layer,
                   [layer](const QVariant& v) { layer->setSlide(v.toDouble()); });
  QObject::connect(animation, &QVariantAnimation::finished, layer, [done = std::move(done)] {
    if (done) done();
  });
  layer->setSlide(from);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// Puts the dashboard in as the first entry and as widget 0 of the stacked widget; the rest of the
// class counts on both. Its factory is handed the router while the stack is still empty, so it may
// keep the reference but must not navigate yet.
Router::Router(RoutePages pages, QWidget* parent)
    : QWidget(parent), pages_(std::move(pages)), stack_widget_(new QStackedWidget(this)) {
  setObjectName(QStringLiteral("router"));
  const RouteMatch root = resolveRoute(QStringLiteral("/"));
  QWidget* dashboard = makePage(root, stack_widget_);
  stack_widget_->addWidget(dashboard);
  stack_.push_back(Entry{root, dashboard, nullptr});
}

// Gives a page in every case: a route without a factory, or a factory that returns nullptr, ends
// in the not-found page with the path in it. Layer pages are asked for without a parent, because
// the layer adopts them.
QWidget* Router::makePage(const RouteMatch& match, QWidget* parent) {
  auto close = [this] { closePage(); };
  const QString& name = match.name;
  QWidget* page = nullptr;
  if (name == QStringLiteral("dashboard")) page = pages_.dashboard ? pages_.dashboard(*this, parent) : nullptr;
  else if (name == QStringLiteral("help")) page = pages_.help ? pages_.help(*this, parent) : nullptr;
  else if (name == QStringLiteral("download")) page = pages_.download ? pages_.download(*this, parent) : nullptr;
  else if (name == QStringLiteral("machine")) page = pages_.machine ? pages_.machine(*this, parent) : nullptr;
  else if (name == QStringLiteral("shapes") || name == QStringLiteral("relief"))
    page = pages_.studio ? pages_.studio(*this, match.studioOutput, match.studioKind, parent) : nullptr;
  if (page != nullptr) return page;
  return new NotFoundView(match.path, close, parent);
}

bool Router::topPageLets() {
  if (stack_.size() <= 1) return true;
  QWidget* page = stack_.back().content;
  if (page == nullptr) return true;
  // A page with work to save (the studio) refuses and closes itself once
  // its own guard has run.
  QCloseEvent event;
  // Sent straight to the page instead of calling close(), so the page is only asked and not
  // hidden. The event starts out accepted, so a page that leaves it alone agrees. The dashboard is
  // not asked, as it is not removed.
  QCoreApplication::sendEvent(page, &event);
  return event.isAccepted();
}

// The page is asked before anything is taken away, so a refusal leaves the stack as it was and
// emits nothing. Only the top page is asked; those beneath it go with it. Going to the location
// already shown builds its page anew.
void Router::go(const QString& location) {
  const RouteMatch match = resolveRoute(location);
  if (!topPageLets()) return;
  // Every child sits right above the dashboard: take away whatever is there.
  while (stack_.size() > 1) removeTop(false);
  if (match.name == QStringLiteral("dashboard")) {
    stack_.front().match = match;
    emit changed();
    return;
  }
  pushEntry(match);
  emit changed();
}

void Router::pushEntry(const RouteMatch& match) {
  Entry entry{match, nullptr, nullptr};
  if (match.kind == PageKind::standard) {
    entry.content = makePage(match, stack_widget_);
    stack_widget_->addWidget(entry.content);
    stack_widget_->setCurrentWidget(entry.content);
  } else if (match.kind == PageKind::slideUp) {
    entry.content = makePage(match, nullptr);
    auto* layer = new SlideUpLayer(entry.content, this);
    layer->setGeometry(rect());
    layer->show();
    layer->raise();
    entry.layer = layer;
    animateSlide(layer, 1.0, 0.0, kSlideInMs, QEasingCurve::OutCubic, {});
  } else {
    // Taken before the sheet's layer exists, so the picture holds the page beneath and not the
    // sheet itself.
    const QImage backdrop = blurredSnapshot(this, kSheetBlurSigma);
    entry.content = makePage(match, nullptr);
    auto* layer = new SheetLayer(
        entry.content, match.maxWidth, backdrop, [this] { closePage(); }, this);
    layer->setGeometry(rect());
    layer->show();
    layer->raise();
    entry.layer = layer;
    animateSlide(layer, 1.0, 0.0, kSlideInMs, QEasingCurve::OutCubic, {});
  }
  // Entered last: while the page's factory runs, the top of the stack is still the page beneath.
  stack_.push_back(entry);
}

void Router::pop() {
  if (!canPop()) return;
  if (!topPageLets()) return;
  removeTop(true);
  emit changed();
}

// Used by pages that want to leave without knowing how they were reached; with nothing to pop they
// end at the dashboard.
void Router::closePage() {
  if (canPop()) pop();
  else goNamed(QStringLiteral("dashboard"));
}

// Needs at least two entries, since it reads the new top after removing the old one.
void Router::removeTop(bool animate) {
  Entry entry = stack_.back();
  stack_.pop_back();
  if (entry.layer == nullptr) {
    stack_widget_->removeWidget(entry.content);
    entry.content->deleteLater();
    // If the new top is itself a layer, the dashboard, widget 0, is put beneath it.
    stack_widget_->setCurrentWidget(stack_.back().layer == nullptr ? stack_.back().content : stack_widget_->widget(0));
    return;
  }
  auto* layer = static_cast<SlidingLayer*>(entry.layer);
  // The page is no longer the router's; it goes once it has slid away.
  layer->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPointer<QWidget> guard(layer);
  if (!animate) {
    // Hidden at once because deleteLater() waits for the event loop, while go() may take the
    // snapshot for a new sheet right after this.
    layer->hide();
    layer->deleteLater();
    return;
  }
  animateSlide(layer, layer->slide(), 1.0, kSlideOutMs, QEasingCurve::InCubic, [guard] {
    if (guard) guard->deleteLater();
  });
}

QWidget* Router::currentSheet() const {
  const Entry& top = stack_.back();
  if (top.match.kind != PageKind::bottomSheet || top.layer == nullptr) return nullptr;
  // The cast holds because pushEntry() gives a bottom sheet no other kind of layer.
  return static_cast<SheetLayer*>(top.layer)->frame();
}

void Router::resizeEvent(QResizeEvent*) { layoutLayers(); }

void Router::layoutLayers() {
  stack_widget_->setGeometry(rect());
  for (const Entry& entry : stack_) {
    // No layout manages the layers, so they are fitted by hand; each one's own resizeEvent() then
    // places its content, keeping the slide it has reached.
    if (entry.layer != nullptr) entry.layer->setGeometry(rect());
  }
}

}  // namespace carvolane::app
