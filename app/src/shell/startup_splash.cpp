/*
 * Shows a timed animation while start-up runs, then swaps in the application or an error page.
 * Three inputs arrive in no fixed order: the initialiser's outcome, the animation's clocks and its
 * first paint. Each is recorded and followed by a call to prepare or settle, which return early
 * until their own conditions hold, so whichever comes last does the work. prepare builds the
 * application hidden in the stacked layout; settle makes the final choice and moves page_ away
 * from loading, after which both do nothing.
 */
#include "shell/startup_splash.hpp"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "widgets/motion_policy.hpp"

namespace carvolane::app {

namespace {

QColor pageBackground(bool light) { return light ? QColor(0xFFF4F4F6u) : QColor(0xFF121214u); }

// The seed colours of the two themes, faint.
QColor glowColour(bool light) {
  return light ? QColor::fromRgbF(0.0f, 184.0f / 255.0f, 212.0f / 255.0f, 0.09f)
               : QColor::fromRgbF(0.0f, 229.0f / 255.0f, 1.0f, 0.08f);
}

QColor mutedText(bool light) { return light ? QColor(0xFF48484Au) : QColor(0xFFD8D8DDu); }

void paintGlow(QPainter& painter, const QRect& area, bool light) {
  painter.fillRect(area, pageBackground(light));
  // The centre is taken from the width and height alone, so the area has to start at 0,0, as a
  // widget's rect() does. The outer stop keeps the glow's hue with zero alpha, so the light thins
  // out into the background already painted.
  QRadialGradient gradient(QPointF(0.5 * area.width(), 0.42 * area.height()), 280.0);
  QColor glow = glowColour(light);
  gradient.setColorAt(0.0, glow);
  glow.setAlphaF(0.0f);
  gradient.setColorAt(1.0, glow);
  painter.fillRect(area, gradient);
}

// HexArgb carries the colour's alpha into the style sheet; the plain name() would drop it.
QString labelStyle(const QColor& colour, int pixelSize, bool bold) {
  return QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
      .arg(colour.name(QColor::HexArgb))
      .arg(pixelSize)
      .arg(bold ? 600 : 400);
}

// A page that paints only its background; the splash's glow when `glow`.
class BackgroundPage final : public QWidget {
 public:
  BackgroundPage(bool light, bool glow, QWidget* parent) : QWidget(parent), light_(light), glow_(glow) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (glow_) paintGlow(painter, rect(), light_);
    else painter.fillRect(rect(), pageBackground(light_));
  }

 private:
  bool light_;
  bool glow_;
};

// The error-outline mark: a ring with an exclamation mark.
class ErrorMark final : public QWidget {
 public:
  ErrorMark(bool light, QWidget* parent) : QWidget(parent), colour_(light ? QColor(0xFFD32F2Fu) : QColor(0xFFEF5350u)) {
    setFixedSize(56, 56);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour_, 4.0);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(4, 4, 48, 48));
    // A point takes its shape from the pen, so the round cap turns it into a 5 px dot below the
    // stroke.
    pen.setCapStyle(Qt::RoundCap);
    pen.setWidthF(5.0);
    painter.setPen(pen);
    painter.drawLine(QPointF(28, 16), QPointF(28, 31));
    painter.drawPoint(QPointF(28, 40));
  }

 private:
  QColor colour_;
};

}  // namespace

// ---- The animation ----

SplashAnimation::SplashAnimation(bool isLight, QWidget* parent) : QWidget(parent), isLight_(isLight) {
  // The size is fixed because paintEvent draws at absolute coordinates and does not scale.
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_TranslucentBackground);
}

void SplashAnimation::setProgress(double progress) {
  progress_ = std::clamp(progress, 0.0, 1.0);
  update();
}

void SplashAnimation::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor first = isLight_ ? QColor(0xFF171F2Cu) : QColor(0xFFF1F5F9u);
  const QColor second = isLight_ ? QColor(0xFF00BFFFu) : QColor(0xFF00FF88u);

  // A router bit tracing a groove: the bit comes down, then cuts a wave.
  const double cut = std::clamp((progress_ - 0.1) / 0.6, 0.0, 1.0);
  // The full wave runs one and a half periods from x 40 to 240 around y 150. At i = 8 the angle is
  // a quarter turn, giving x 73.3 and y 168; y grows downwards, so that is a dip on screen.
  QPainterPath groove;
  const double left = 40.0;
  const double right = kWidth - 40.0;
  const double baseY = 150.0;
  groove.moveTo(left, baseY);
  for (int i = 1; i <= 48; ++i) {
    const double x = left + (right - left) * i / 48.0;
    groove.lineTo(x, baseY + 18.0 * std::sin(i / 48.0 * 6.2831853 * 1.5));
  }
  QPen groovePen(second, 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(groovePen);
  // cut is 0 until progress 0.1 and 1 from 0.7 on. At progress 0.28 it is 0.3, so ceil(28.8) = 29
  // of the 96 steps are drawn; rounding up keeps the groove from ending short of the bit.
  if (cut > 0.0) {
    const QPainterPath& whole = groove;
    QPainterPath part;
    const int steps = 96;
    const int shown = static_cast<int>(std::ceil(cut * steps));
    part.moveTo(whole.pointAtPercent(0.0));
    for (int i = 1; i <= shown; ++i) part.lineTo(whole.pointAtPercent(std::min(1.0, double(i) / steps)));
    painter.drawPath(part);
  }
  const QPointF tip = groove.pointAtPercent(cut);
  // The bit starts 70 px above the groove and lands at progress 0.1, just when cut leaves 0; at
  // 0.05 it still hangs 35 px up. Until it lands, tip stays at the groove's left end.
  const double drop = std::clamp(progress_ / 0.1, 0.0, 1.0);
  const QPointF bit(tip.x(), tip.y() - 70.0 * (1.0 - drop));
  painter.setPen(QPen(first, 3.0));
  painter.setBrush(first);
  // Shank and flute are both placed from the bit's point: the flute covers the lowest 20 px and
  // the shank the 42 px above it.
  painter.drawRoundedRect(QRectF(bit.x() - 9.0, bit.y() - 62.0, 18.0, 42.0), 4.0, 4.0);
  QPainterPath flute;
  flute.moveTo(bit.x() - 6.0, bit.y() - 20.0);
  flute.lineTo(bit.x() + 6.0, bit.y() - 20.0);
  flute.lineTo(bit.x(), bit.y());
  flute.closeSubpath();
  painter.drawPath(flute);

  // The name fades in once the groove is cut: its first part, then its second.
  const double nameIn = std::clamp((progress_ - 0.65) / 0.35, 0.0, 1.0);
  QFont font = painter.font();
  font.setPixelSize(40);
  font.setWeight(QFont::Bold);
  painter.setFont(font);
  const QString head = QStringLiteral("Carvo");
  const QString tail = QStringLiteral("lane");
  const QFontMetricsF metrics(font);
  const double total = metrics.horizontalAdvance(head + tail);
  const double x0 = (kWidth - total) / 2.0;
  const double y = 250.0;
  // Each half of nameIn fades in one part: at progress 0.825 nameIn is 0.5, so the first part is
  // fully opaque and the second still invisible.
  QColor a = first;
  a.setAlphaF(static_cast<float>(std::clamp(nameIn * 2.0, 0.0, 1.0)));
  QColor b = second;
  b.setAlphaF(static_cast<float>(std::clamp(nameIn * 2.0 - 1.0, 0.0, 1.0)));
  painter.setPen(a);
  painter.drawText(QPointF(x0, y), head);
  painter.setPen(b);
  painter.drawText(QPointF(x0 + metrics.horizontalAdvance(head), y), tail);
}

// ---- The splash ----

StartupSplash::StartupSplash(ThemeMode themeMode, const StartupInitializer& initialize,
                             std::shared_ptr<SplashTimers> timers, QWidget* parent)
    : QWidget(parent),
      isLight_(themeMode == ThemeMode::light),
      timers_(timers ? std::move(timers) : realSplashTimers()) {
  pages_ = new QStackedLayout(this);
  pages_->setContentsMargins(0, 0, 0, 0);
  // An empty stacked layout makes its first widget current, so the loading page shows at once. It
  // stays at index 0, which settle relies on to remove it.
  pages_->addWidget(buildLoadingPage());

  // Counts from before the initialiser is called. Normally the animation's own end comes first,
  // and finish then drops this handle.
  fallback_ = timers_->singleShot(kFallbackMs, [this] { finish(); });

  // A task that is already done can run this callback inside the constructor; it then just stores
  // the outcome, as neither the first paint nor the animation's end has happened. With this as
  // context, the callback is not run for a splash that has been destroyed.
  QCoro::connect(initialize(), this, [this](const StartupOutcome& outcome) {
    outcome_ = outcome;
    prepare();
    settle();
  });

  // Without motion nothing is built ahead: finish marks the animation done at once, so prepare
  // stays out and settle builds the application as soon as the outcome is in.
  if (!MotionPolicy::animationsEnabled()) {
    animation_->setProgress(1.0);
    finish();
  } else {
    drive_ = new QVariantAnimation(this);
    drive_->setStartValue(0.0);
    drive_->setEndValue(1.0);
    drive_->setDuration(kAnimationMs);
    connect(drive_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { animation_->setProgress(value.toDouble()); });
    drive_->start();
    buildFrom_ = timers_->singleShot(kBuildFromMs, [this] {
      buildTimeReached_ = true;
      prepare();
    });
    // The end of the animation is the timers' to say, so tests decide it.
    animationEnd_ = timers_->singleShot(kAnimationMs, [this] {
      if (drive_ != nullptr) drive_->stop();
      if (animation_ != nullptr) animation_->setProgress(1.0);
      finish();
    });
  }
}

// The timers' actions capture this, so their handles are released first, which cancels whatever is
// still pending.
StartupSplash::~StartupSplash() {
  fallback_.reset();
  animationEnd_.reset();
  buildFrom_.reset();
}

QWidget* StartupSplash::buildLoadingPage() {
  auto* page = new BackgroundPage(isLight_, true, this);
  page->setObjectName(QStringLiteral("splashLoadingPage"));
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  animation_ = new SplashAnimation(isLight_, page);
  animation_->installEventFilter(this);
  column->addWidget(animation_, 0, Qt::AlignHCenter);
  loadingLine_ = new QLabel(QStringLiteral("Loading Carvolane\u2026"), page);
  loadingLine_->setObjectName(QStringLiteral("splashLoadingLine"));
  loadingLine_->setStyleSheet(labelStyle(mutedText(isLight_), 15, false));
  loadingLine_->setAlignment(Qt::AlignCenter);
  // Keeps its place so the animation does not jump when it appears.
  QSizePolicy keep = loadingLine_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  loadingLine_->setSizePolicy(keep);
  loadingLine_->hide();
  column->addWidget(loadingLine_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return page;
}

QWidget* StartupSplash::buildErrorPage() {
  auto* page = new BackgroundPage(isLight_, false, this);
  page->setObjectName(QStringLiteral("startupError"));
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  column->addWidget(new ErrorMark(isLight_, page), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  // Wrapped lines in a column of their own, so each gets the height its
  // text needs at that width.
  auto* texts = new QWidget(page);
  texts->setFixedWidth(560);
  auto* textColumn = new QVBoxLayout(texts);
  textColumn->setContentsMargins(0, 0, 0, 0);
  auto* message = new QLabel(QStringLiteral("Carvolane could not start. Please restart the app."), texts);
  message->setObjectName(QStringLiteral("startupErrorMessage"));
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  message->setStyleSheet(labelStyle(isLight_ ? QColor(0xFF1C1C1Eu) : QColor(Qt::white), 17, true));
  textColumn->addWidget(message);
  textColumn->addSpacing(8);
  // What went wrong, so the user can quote it; muted, and selectable.
  errorDetail_ = new QLabel(texts);
  errorDetail_->setObjectName(QStringLiteral("startupErrorDetail"));
  errorDetail_->setAlignment(Qt::AlignCenter);
  errorDetail_->setWordWrap(true);
  // Error text can hold angle brackets or ampersands; plain text shows them as they are instead of
  // reading them as markup.
  errorDetail_->setTextFormat(Qt::PlainText);
  errorDetail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  errorDetail_->setStyleSheet(labelStyle(mutedText(isLight_), 13, false));
  textColumn->addWidget(errorDetail_);
  column->addWidget(texts, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return page;
}

// Worked out from state, not from the label, so it still answers after settle has cleared
// loadingLine_.
bool StartupSplash::loadingLineVisible() const { return page_ == Page::loading && animationFinished_; }

QString StartupSplash::errorDetail() const { return errorDetail_ != nullptr ? errorDetail_->text() : QString(); }

// Reached from the end timer, the fallback, or the constructor when motion is off, and may run
// more than once; the two flags make a repeat harmless. animationDone_ has to be set before
// settle, which returns without it. animationFinished_ follows settle, so the loading line appears
// only if the page is still loading.
void StartupSplash::finish() {
  if (!animationDone_) {
    animationDone_ = true;
    // This can run inside the fallback's own action, which the real timers allow for by deleting
    // the timer later.
    fallback_.reset();
  }
  // A finished start-up goes straight to the application: the loading line
  // is for a start-up that is still running.
  settle();
  if (!animationFinished_) {
    animationFinished_ = true;
    if (page_ == Page::loading && loadingLine_ != nullptr) {
      loadingLine_->show();
      emit changed();
    }
  }
}

// A filter sees the event before the widget does, so nothing is painted yet when it runs; hence
// prepare is put off to a later turn of the event loop. Later paints are ignored, and the base
// call lets the event pass on.
bool StartupSplash::eventFilter(QObject* watched, QEvent* event) {
  if (!animationOnScreen_ && watched == animation_ && event->type() == QEvent::Paint) {
    animationOnScreen_ = true;
    // After this paint has reached the screen.
    QTimer::singleShot(0, this, [this] { prepare(); });
  }
  return QWidget::eventFilter(watched, event);
}

void StartupSplash::prepare() {
  // Once the animation is over, settle builds and shows it in one go.
  if (page_ != Page::loading || !outcome_ || animationDone_ || !animationOnScreen_ || !buildTimeReached_ ||
      prepared_ != nullptr || prepareFailed_)
    return;
  // An outcome with an error or no factory is left for settle to report, so a failure also waits
  // for the end of the animation.
  if (outcome_->error || !outcome_->makeApplication) return;
  prepared_ = outcome_->makeApplication(this);
  if (prepared_ == nullptr) {
    // Remembered so that settle shows the failure instead of calling the factory a second time.
    prepareFailed_ = true;
    return;
  }
  // Not the current page of the stack, so it stays hidden.
  pages_->addWidget(prepared_);
}

void StartupSplash::settle() {
  if (page_ != Page::loading || !outcome_ || !animationDone_) return;
  const StartupOutcome outcome = *outcome_;
  if (outcome.error || !outcome.makeApplication) {
    showFailure(outcome.error.value_or("The application could not be made."));
    return;
  }
  // After an attempt in prepare its result is taken as it is, null included; the factory is called
  // here only if prepare never got that far, for example when the outcome came after the
  // animation's end.
  application_ = prepared_ != nullptr || prepareFailed_ ? prepared_ : outcome.makeApplication(this);
  prepared_ = nullptr;
  if (application_ == nullptr) {
    showFailure("The application could not be made.");
    return;
  }
  page_ = Page::started;
  // A prepared application is already in the stack; one made just now is not.
  if (pages_->indexOf(application_) < 0) pages_->addWidget(application_);
  pages_->setCurrentWidget(application_);
  // The splash's own page and animation are done with.
  QWidget* loading = pages_->widget(0);
  pages_->removeWidget(loading);
  loading->deleteLater();
  // Must come before animation_ is cleared: the valueChanged handler uses that pointer without
  // checking it.
  if (drive_ != nullptr) drive_->stop();
  fallback_.reset();
  animationEnd_.reset();
  buildFrom_.reset();
  if (animation_ != nullptr) animation_->removeEventFilter(this);
  // Both widgets go with the loading page once the event loop deletes it; clearing the pointers
  // now lets the null checks elsewhere skip them.
  animation_ = nullptr;
  loadingLine_ = nullptr;
  emit changed();
}

// With page_ set to failed, a late timer or paint can no longer bring up the application.
// buildErrorPage creates errorDetail_, so it has to run before the text is set. The loading page
// stays hidden in the stack, which keeps animation_ valid for an end timer that fires afterwards.
void StartupSplash::showFailure(const std::string& error) {
  std::fprintf(stderr, "Carvolane could not start: %s\n", error.c_str());
  std::fflush(stderr);
  page_ = Page::failed;
  errorPage_ = buildErrorPage();
  errorDetail_->setText(QString::fromStdString(error));
  pages_->addWidget(errorPage_);
  pages_->setCurrentWidget(errorPage_);
  if (drive_ != nullptr) drive_->stop();
  emit changed();
}

void StartupSplash::paintEvent(QPaintEvent*) {
  // The application paints its own background in its own theme.
  if (page_ == Page::started) return;
  QPainter painter(this);
  painter.fillRect(rect(), pageBackground(isLight_));
}

}  // namespace carvolane::app
