/*
 * Estimates where a cutter would leave stock on a relief and shows the answer on a floating card
 * and, through a builder, on a canvas beneath it. A change of inputs or of the switch goes to
 * schedule(), which drops the old answer and starts a delay; run() then starts the analysis,
 * onAnswer() stores its result or error, and refresh() brings card and canvas in line with the
 * state. A generation number raised by each schedule() ties these steps together: a step that
 * carries an older number is ignored.
 */
#include "widgets/studio/relief_reach_preview.hpp"

#include <algorithm>
#include <utility>

#include "common/number_text.hpp"
#include "domain/studio/relief/relief_service.hpp"
#include "widgets/motion_policy.hpp"
#include "widgets/studio/relief_reach_colors.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QRegion>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvolane::app {

namespace {

// Pixels kept around the card when the control is masked, as a mask cut to the card itself would
// clip the shadow.
constexpr int kShadowMargin = 16;

QString q(const std::string& s) { return QString::fromStdString(s); }
// Cutter sizes: "6.0", "3.175".
QString sizeText(double mm) { return q(text::shortest_real(mm)); }
QString mm2(double mm) { return q(text::fixed(mm, 2)); }

// A missing value is written as "null", so it differs from 0. The comma follows the last number as
// well; reliefReachSignature() relies on that.
void appendNumber(std::string& out, const std::optional<double>& v) {
  out += v ? text::shortest_real(*v) : std::string("null");
  out += ',';
}

// Compares by content, so a fresh copy of the same grid starts no new analysis. The pointer test
// spares comparing all heights when the host passes the same object again; a missing grid equals
// only another missing one.
bool sameGrid(const std::shared_ptr<const ReliefPreview>& a, const std::shared_ptr<const ReliefPreview>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->columns == b->columns && a->rows == b->rows && a->heights == b->heights;
}

// Dark when the application's window colour is darker than its text.
bool appIsDark() {
  const QPalette pal = QApplication::palette();
  return pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
}

// name() gives "#rrggbb", so any alpha in `colour` is lost here.
QString labelStyle(const QColor& colour, int px, bool bold = false) {
  return QStringLiteral("color: %1; font-size: %2px;%3")
      .arg(colour.name())
      .arg(px)
      .arg(bold ? QStringLiteral(" font-weight: 600;") : QString());
}

// Indeterminate while motion is allowed; a still, part-filled bar otherwise.
void makeBusyBar(QProgressBar* bar) {
  // A range of 0 to 0 is Qt's busy display. The policy is asked once, when the card is built; a
  // later change does not reach this bar.
  if (MotionPolicy::animationsEnabled()) {
    bar->setRange(0, 0);
  } else {
    bar->setRange(0, 3);
    bar->setValue(1);
  }
  bar->setTextVisible(false);
}

// A single-shot delay holding one callback: starting it again replaces both the callback and the
// time left, so a burst of starts fires once, with the last callback.
class QtReachDelayTimer final : public ReachDelayTimer {
 public:
  QtReachDelayTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The callback may start the timer again; take it first.
      auto fire = std::move(fire_);
      fire_ = nullptr;
      if (fire) fire();
    });
  }
  void start(int ms, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(ms);
  }
  void cancel() override {
    timer_.stop();
    fire_ = nullptr;
  }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

// The overlay switch: a track with a sliding knob.
class ReachSwitch final : public QAbstractButton {
 public:
  explicit ReachSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Tool reach overlay"));
  }
  QSize sizeHint() const override { return {40, 22}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ReliefReachColors& c = reliefReachColors(appIsDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, 3, 38, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? c.switchOn : c.switchOff);
    p.drawRoundedRect(track, 8, 8);
    // The knob is 12 wide and keeps 2 pixels from the end of the track, which runs from 1 to 39:
    // switched on it starts at 25 and ends at 37, switched off it runs from 3 to 15.
    const double x = isChecked() ? track.right() - 14 : track.left() + 2;
    p.setBrush(c.knob);
    p.drawEllipse(QRectF(x, track.top() + 2, 12, 12));
    if (hasFocus()) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(c.switchOn, 1));
      p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 9, 9);
    }
  }
};

// A radar: rings around a centre with a sweep.
QPixmap radarIcon(const QColor& colour, qreal dpr) {
  // Allocated in device pixels, 36 x 36 at a ratio of 2; with the ratio set on the pixmap, the
  // drawing below keeps to 18 x 18 units on any screen.
  QPixmap pm(QSize(18, 18) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 1.4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(9, 9), 7.5, 7.5);
  p.drawEllipse(QPointF(9, 9), 4, 4);
  p.drawLine(QPointF(9, 9), QPointF(14.5, 3.5));
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(9, 9), 1.6, 1.6);
  return pm;
}

// The legend's dot: the highlight's amber-to-red run.
class LegendDot final : public QWidget {
 public:
  explicit LegendDot(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ReliefReachColors& c = reliefReachColors(appIsDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, c.amber);
    g.setColorAt(1, c.red);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, width() - 2, height() - 2));
  }
};

// The floating card: rounded, slightly translucent, raised by a shadow.
class ReachCard final : public QWidget {
 public:
  explicit ReachCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reliefReachCard"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ReliefReachColors& c = reliefReachColors(appIsDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.cardBorder, 1));
    p.setBrush(c.card);
    // The half-pixel inset puts the one-pixel border on pixel centres, so it stays sharp and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

}  // namespace

// The returned function shares ownership of the engine, which therefore lives as long as any copy
// of the function. `engine` must not be null.
ReliefReachAnalyzer defaultReliefReachAnalyzer(std::shared_ptr<const EngineCamBackend> engine) {
  return [engine](const ReliefDefinition& definition, Tool tool) {
    return ReliefService(*engine).analyzeReach(definition, std::move(tool));
  };
}

std::unique_ptr<ReachDelayTimer> makeQtReachDelayTimer() { return std::make_unique<QtReachDelayTimer>(); }

// Writes what the analysis depends on as one bracketed list, with the height image kept beside the
// text. Two things are left out on purpose: the tool's name, since a renamed tool cuts the same,
// and the preview grid, which setInputs() compares itself. A further tool value that affects the
// analysis has to be added here, or changing it would leave the old answer on show.
ReliefReachSignature reliefReachSignature(const ReliefReachInputs& inputs) {
  ReliefReachSignature s;
  s.text.reserve(512);
  s.text += '[';
  if (inputs.definition) {
    const ReliefDesign& design = inputs.definition->definition();
    s.text += design.imagelessText();
    s.text += ',';
    s.text += inputs.definition->machining().text();
    if (design.heightmap()) s.image = design.heightmap()->png;
  } else {
    s.text += "null";
  }
  s.text += ',';
  s.text += inputs.waiting ? "true," : "false,";
  const Tool& t = inputs.tool;
  s.text += std::to_string(static_cast<int>(t.toolType));
  s.text += ',';
  appendNumber(s.text, t.diameter);
  appendNumber(s.text, t.cornerRadius);
  appendNumber(s.text, t.angle);
  appendNumber(s.text, t.fluteLength);
  appendNumber(s.text, t.shaftDiameter);
  appendNumber(s.text, t.maxCutDiameter);
  // Replaces the comma left by the last appendNumber(), so "6.0,null," ends as "6.0,null]".
  s.text.back() = ']';
  return s;
}

// From 520 pixels up the card is 290 wide and ends 74 before the right edge: a width of 800 puts
// it at x = 436. Below 520 it fills the width less 20 on each side: 400 gives x = 20 and a width
// of 360. Its top is at 74 either way, and a tiny area gives a width of 0, never a negative one.
QRect reliefReachCardGeometry(QSize area, int cardHeight) {
  const int w = area.width();
  const bool narrow = w < 520;
  const int right = narrow ? 20 : 74;
  const int cardWidth = narrow ? std::max(0, w - 40) : std::min(290, std::max(0, w - 94));
  return {w - right - cardWidth, 74, cardWidth, std::max(0, cardHeight)};
}

// ---- The control ----

ReliefReachPreview::ReliefReachPreview(ReachCanvasBuilder builder, ReliefReachInputs inputs,
                                       ReliefReachAnalyzer analyze, QWidget* parent,
                                       std::unique_ptr<ReachDelayTimer> timer)
    : QWidget(parent),
      builder_(std::move(builder)),
      inputs_(std::move(inputs)),
      analyze_(std::move(analyze)),
      timer_(timer ? std::move(timer) : makeQtReachDelayTimer()) {
  setObjectName(QStringLiteral("reliefReachPreview"));
  signature_ = reliefReachSignature(inputs_);
  build();
  updateCanvas();
  // Shows the state without scheduling anything: the first analysis waits for a change of the
  // inputs or of the switch.
  refresh();
}

ReliefReachPreview::~ReliefReachPreview() {
  // A running analysis finds a newer generation and is ignored.
  timer_->cancel();
  ++generation_;
}

bool ReliefReachPreview::isDark() const { return appIsDark(); }

// The labels hold style sheets and the icon a finished pixmap, so a new palette reaches them only
// through this method. Card, switch and legend dot look up their colours each time they paint.
void ReliefReachPreview::restyle() {
  const ReliefReachColors& c = reliefReachColors(isDark());
  icon_->setPixmap(radarIcon(c.text, devicePixelRatioF()));
  title_->setStyleSheet(labelStyle(c.text, 13, true));
  toolLabel_->setStyleSheet(labelStyle(c.text, 12));
  waitingLabel_->setStyleSheet(labelStyle(c.muted, 12));
  errorLabel_->setStyleSheet(labelStyle(c.error, 12));
  legendText_->setStyleSheet(labelStyle(c.text, 12));
  figures_->setStyleSheet(labelStyle(c.text, 12, true));
  spacing_->setStyleSheet(labelStyle(c.muted, 11));
  update();
}

void ReliefReachPreview::build() {
  card_ = new ReachCard(this);
  auto* box = new QVBoxLayout(card_);
  box->setContentsMargins(14, 10, 12, 12);
  box->setSpacing(8);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  icon_ = new QLabel(card_);
  titleRow->addWidget(icon_);
  title_ = new QLabel(QStringLiteral("Tool reach overlay"), card_);
  titleRow->addWidget(title_, 1);
  details_ = new QToolButton(card_);
  details_->setObjectName(QStringLiteral("reliefReachDetails"));
  details_->setAutoRaise(true);
  connect(details_, &QToolButton::clicked, this, &ReliefReachPreview::toggleCollapsed);
  titleRow->addWidget(details_);
  switch_ = new ReachSwitch(card_);
  switch_->setObjectName(QStringLiteral("reliefReachSwitch"));
  // toggled is emitted for setChecked() from code as well, hence the signal blocker in refresh().
  connect(switch_, &QAbstractButton::toggled, this, &ReliefReachPreview::setOverlayEnabled);
  titleRow->addWidget(switch_);
  box->addLayout(titleRow);

  // Holds everything below the title row, so refresh() can fold it away with one call.
  detailsBox_ = new QWidget(card_);
  auto* details = new QVBoxLayout(detailsBox_);
  details->setContentsMargins(0, 0, 0, 0);
  details->setSpacing(6);
  const auto label = [this] {
    auto* l = new QLabel(detailsBox_);
    // Wrapped text makes the card's height depend on its width, which place() takes into account.
    l->setWordWrap(true);
    return l;
  };
  toolLabel_ = label();
  details->addWidget(toolLabel_);
  waitingLabel_ = label();
  waitingLabel_->setText(QStringLiteral("Waiting for valid surface settings\u2026"));
  details->addWidget(waitingLabel_);
  progress_ = new QProgressBar(detailsBox_);
  makeBusyBar(progress_);
  progress_->setFixedHeight(4);
  details->addWidget(progress_);
  errorLabel_ = label();
  errorLabel_->setObjectName(QStringLiteral("reliefReachError"));
  details->addWidget(errorLabel_);

  result_ = new QWidget(detailsBox_);
  auto* result = new QVBoxLayout(result_);
  result->setContentsMargins(0, 0, 0, 0);
  result->setSpacing(6);
  auto* legendRow = new QHBoxLayout;
  legendRow->setSpacing(6);
  legendRow->addWidget(new LegendDot(result_));
  legendText_ = new QLabel(QStringLiteral("Amber to red: potentially unreachable"), result_);
  legendRow->addWidget(legendText_, 1);
  result->addLayout(legendRow);
  figures_ = new QLabel(result_);
  result->addWidget(figures_);
  spacing_ = new QLabel(result_);
  spacing_->setWordWrap(true);
  result->addWidget(spacing_);
  details->addWidget(result_);
  box->addWidget(detailsBox_);
  // Must come last, as it touches every label made above.
  restyle();
}

void ReliefReachPreview::setInputs(ReliefReachInputs inputs) {
  // Signature and grid are compared before the moves below, which overwrite the old inputs and
  // empty the new ones.
  ReliefReachSignature next = reliefReachSignature(inputs);
  const bool differs = !(next == signature_) || !sameGrid(inputs_.preview, inputs.preview);
  inputs_ = std::move(inputs);
  signature_ = std::move(next);
  if (differs) {
    schedule();
  } else if (toolLabel_->text() != toolLine()) {
    // A renamed tool; the host sends its inputs again on every camera move,
    // which otherwise changes nothing here.
    refresh();
  }
}

// Switching off goes through schedule() too: that raises the generation, so an analysis still
// running is ignored, and forgets the result. Switching on again therefore analyses afresh.
void ReliefReachPreview::setOverlayEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  schedule();
}

// Only a matter of display: the result and any running analysis are kept.
void ReliefReachPreview::toggleCollapsed() {
  collapsed_ = !collapsed_;
  refresh();
}

// Each call cancels the delay of the one before, so a quick run of changes leads to a single
// analysis of the last state.
void ReliefReachPreview::schedule() {
  timer_->cancel();
  // Raised even if nothing is started below, so that a late answer for the old inputs cannot
  // appear.
  const std::int64_t number = ++generation_;
  reach_.reset();
  error_.reset();
  busy_ = false;
  if (enabled_ && !inputs_.waiting && inputs_.definition && analyze_) {
    // Busy from the start of the delay, not only from run(), so the progress bar shows at once.
    busy_ = true;
    // The inputs as they are now; later changes schedule again.
    timer_->start(kReliefReachDelayMs, [this, number, definition = *inputs_.definition, tool = inputs_.tool] {
      run(number, definition, tool);
    });
  }
  refresh();
}

void ReliefReachPreview::run(std::int64_t number, ReliefDefinition definition, Tool tool) {
  if (number != generation_) return;
  // With `this` as the context object, QCoro does not call back once the control has been
  // destroyed.
  QCoro::connect(analyze_(std::move(definition), std::move(tool)), this,
                 [this, number](const EngineResult<ReliefReach>& answer) { onAnswer(number, answer); });
}

void ReliefReachPreview::onAnswer(std::int64_t number, const EngineResult<ReliefReach>& answer) {
  // Checked again because the inputs can change while the analysis runs: if it began as number 4
  // and a change has made it 5, answer 4 is dropped, and busy_ stays as set for 5.
  if (number != generation_) return;
  busy_ = false;
  if (answer) {
    reach_ = *answer;
  } else {
    error_ = q(answer.text());
  }
  refresh();
}

// The pointer leads into reach_, so it holds only until schedule() empties that or a new answer
// arrives.
const ReliefReach* ReliefReachPreview::shownReach() const {
  return enabled_ && !inputs_.waiting && reach_ ? &*reach_ : nullptr;
}

// Finishing settings in the definition take precedence over the tool of the inputs. Without a
// definition, or with none set in it, the line names the tool.
QString ReliefReachPreview::toolLine() const {
  const std::optional<ReliefFinishing>* finishing =
      inputs_.definition ? &inputs_.definition->machining().finishing : nullptr;
  if (finishing && *finishing) {
    const ReliefFinishing& f = **finishing;
    return QStringLiteral("Finishing: ") + sizeText(f.value("diameter")) + QStringLiteral(" mm \u00b7 ") +
           (f.value("taper_angle") > 0 ? QStringLiteral("tapered ball nose") : QStringLiteral("ball nose"));
  }
  // Once there is a result, this is the tool it was calculated for.
  const Tool& tool = reach_ ? reach_->tool : inputs_.tool;
  return QStringLiteral("Tool Settings: ") + q(tool.name) + QStringLiteral(" \u00b7 ") + sizeText(tool.diameter) +
         QStringLiteral(" mm");
}

QString ReliefReachPreview::figuresText() const {
  if (!reach_) return {};
  return QStringLiteral("Estimated stock left > ") + mm2(reach_->stockLeftThreshold) + QStringLiteral(" mm\n") +
         QStringLiteral("Maximum: ") + mm2(reach_->maximumStockLeft) + QStringLiteral(" mm");
}

QString ReliefReachPreview::spacingText() const {
  if (!reach_) return {};
  return QStringLiteral("Sample spacing: ") + mm2(reach_->sampleSpacing) +
         QStringLiteral(" mm. Conservative geometry estimate; excludes stepover, holder and fixture clearance.");
}

// Derives everything visible from the current state, so a method that changes the state need only
// call this at its end.
void ReliefReachPreview::refresh() {
  {
    // Keeps this change from coming back through toggled as if the user had pressed the switch.
    const QSignalBlocker block(switch_);
    switch_->setChecked(enabled_);
  }
  details_->setVisible(enabled_);
  details_->setArrowType(collapsed_ ? Qt::DownArrow : Qt::UpArrow);
  details_->setToolTip(collapsed_ ? QStringLiteral("Expand details") : QStringLiteral("Collapse details"));
  detailsBox_->setVisible(enabled_ && !collapsed_);
  toolLabel_->setText(toolLine());
  // The first that applies: waiting, busy, the error, the result.
  const bool waiting = inputs_.waiting;
  const bool running = !waiting && busy_;
  const bool failed = !waiting && !running && error_.has_value();
  // If none of the four holds, for example with no definition and so no analysis, the card shows
  // just the tool line in its details.
  const bool done = !waiting && !running && !failed && reach_.has_value();
  waitingLabel_->setVisible(waiting);
  progress_->setVisible(running);
  errorLabel_->setVisible(failed);
  if (failed) errorLabel_->setText(*error_);
  result_->setVisible(done);
  figures_->setText(figuresText());
  spacing_->setText(spacingText());
  updateCanvas();
  // After the texts and visibilities, because both change the height the card needs.
  place();
  emit changed();
}

// Asks the builder for a canvas only when the result on show has changed. The generation
// identifies the result, as each one gets at most one answer, and -1 stands for no result. While
// there is no canvas the builder is asked on each call.
void ReliefReachPreview::updateCanvas() {
  const ReliefReach* shown = shownReach();
  const std::int64_t shownGeneration = shown ? generation_ : -1;
  if (shownGeneration == canvasGeneration_ && canvas_) return;
  canvasGeneration_ = shownGeneration;
  if (!builder_) return;
  // The builder may return the canvas it was given or a different one. It must not keep `shown`
  // beyond its next call, because schedule() empties reach_ before that.
  QWidget* next = builder_(canvas_, shown, this);
  if (next != canvas_) {
    if (canvas_) canvas_->deleteLater();
    canvas_ = next;
    if (canvas_) {
      // setParent() hides a widget even if it was visible, so show() has to follow. The canvas
      // then belongs to this control.
      canvas_->setParent(this);
      canvas_->show();
    }
  }
  if (canvas_) canvas_->lower();
}

void ReliefReachPreview::place() {
  if (canvas_) canvas_->setGeometry(rect());
  // The height of 0 is a placeholder: only the width is wanted here, to ask the card how tall its
  // wrapped text makes it at that width.
  const QRect probe = reliefReachCardGeometry(size(), 0);
  const int h = card_->hasHeightForWidth() ? card_->heightForWidth(probe.width()) : card_->sizeHint().height();
  card_->setGeometry(reliefReachCardGeometry(size(), std::max(h, card_->minimumSizeHint().height())));
  card_->raise();
  // Without a canvas the host draws beneath: presses beside the card (and
  // its shadow) go through to it.
  if (canvas_) {
    clearMask();
  } else {
    setMask(QRegion(card_->geometry().adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin)));
  }
}

void ReliefReachPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

bool ReliefReachPreview::event(QEvent* event) {
  // The card grows and shrinks with its content; it has no layout above it.
  if (event->type() == QEvent::LayoutRequest) place();
  // The light or dark choice follows the application's palette, so the stored styles have to be
  // made again.
  if (event->type() == QEvent::ApplicationPaletteChange) restyle();
  return QWidget::event(event);
}

}  // namespace carvolane::app
