/*
 * Shows a built design with its grid, badges, message card and zoom buttons. setInputs() stores a
 * snapshot of the session, then syncBusy() arms the delayed badge, layoutPass() settles the fit
 * and the restyled SVG, and refresh() brings the child widgets in line. A vector design is drawn
 * by a child layer from displaySvg_ and placed by transform_, while a relief goes to an OpenGL
 * preview steered by orbitZoom_. Buttons and gestures change one of these two states, depending on
 * the kind of result.
 */
#include "common/number_text.hpp"
#include "controllers/studio/studio_session.hpp"
#include "widgets/render_gl/gl_support.hpp"
#include "widgets/studio/relief_preview_view.hpp"

#include "widgets/studio/studio_colors.hpp"
#include "widgets/studio/studio_icons.hpp"
#include "widgets/studio/studio_svg.hpp"
#include "widgets/studio/studio_viewport.hpp"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>
#include <QWheelEvent>

namespace carvolane::app {
namespace {

constexpr int kEdge = 12;
constexpr int kBadgeGap = 8;
constexpr int kBadgeRowGap = 6;
// Width the hint gives up to the zoom buttons. With buttons of 36 pixels the hint ends at width -
// 138 and the leftmost button starts at width - 132.
constexpr int kHintReserve = 150;
// Beyond this many device pixels a side the picture is drawn for the visible
// part only, at every paint, instead of once for the whole design.
constexpr int kWholePictureLimit = 4096;
// Room around the design so strokes on its edges are not cut off.
constexpr int kPictureMargin = 8;
// Wheel notches (120 eighths of a degree) as scroll deltas: one notch zooms
// by about the zoom buttons' 1.25.
constexpr double kScrollPerNotch = 50;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Draws `svg` into `target` (logical pixels, relative to the image's top
// left) of an image of `size` logical pixels, every colour replaced by the
// tint at the tint's opacity times the colour's own.
QImage renderTinted(QSvgRenderer& renderer, QSize size, const QRectF& target, const QColor& tint, qreal dpr) {
  if (size.isEmpty()) return {};
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  // Set before the painter opens, so that `target` and the fill below are in logical pixels.
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, target);
  // SourceIn keeps the alpha already drawn and takes the colour from the tint, multiplying the two
  // alphas; untouched pixels stay transparent.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), tint);
  return image;
}

class Badge : public QWidget {
 public:
  Badge(QString text, StudioGlyph glyph, bool warning, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    glyph_ = glyph;
    warning_ = warning;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text_);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    setFont(f);
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    const QFontMetrics m(font());
    return {kTextLeft + m.horizontalAdvance(text_) + kTextRight, std::max(26, m.height() + 10)};
  }
  // A reason longer than the view is wide wraps onto more lines: cut short,
  // it would hide what the user has to change.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return std::max(sizeHint().height(), wrapped(w).height() + 10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const StudioColors c = studioColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = warning_ ? c.warning : c.text;
    p.setPen(QPen(warning_ ? c.warning : c.fieldBorder, 1));
    p.setBrush(warning_ ? c.warningFill : c.badgeFill);
    // A one-line badge 26 high gets fully round ends (13); a taller, wrapped one keeps the same
    // corners.
    const double radius = std::min(height() / 2.0, 13.0);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The top offset stops at 6, so on a wrapped badge the icon stays level with the first line
    // instead of moving to the middle.
    p.drawPixmap(10, std::min((height() - 14) / 2, 6),
                 studioGlyph(glyph_, 14, warning_ ? c.warning : c.mutedText, devicePixelRatioF()));
    p.setPen(fg);
    const QRect room(kTextLeft, 0, std::max(0, width() - kTextLeft - kTextRight + 2), height());
    p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text_);
  }

 private:
  static constexpr int kTextLeft = 30;
  static constexpr int kTextRight = 10;
  // The room must match the one paintEvent() uses, or the height measured here would not fit the
  // lines drawn there. The 2 extra pixels are slack, so a badge at its full hint width stays on
  // one line. The huge height leaves the text unbounded downwards.
  QRect wrapped(int w) const {
    const int room = std::max(1, w - kTextLeft - kTextRight + 2);
    return QFontMetrics(font()).boundingRect(QRect(0, 0, room, 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, text_);
  }
  QString text_;
  StudioGlyph glyph_;
  bool warning_;
};

}  // namespace

// The design's picture, in a layer of its own: moved and resized with the
// transform, and drawn from a kept image, so a pan does not draw the SVG.
class StudioViewport::Picture : public QWidget {
 public:
  explicit Picture(StudioViewport* owner) : QWidget(owner), owner_(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  // Has to follow every change of displaySvg_: paintEvent() parses the SVG only when there is no
  // renderer, and would go on showing the old one.
  void drop() {
    renderer_.reset();
    whole_ = {};
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const auto& svg = owner_->displaySvg_;
    if (!svg) return;
    if (!renderer_) {
      renderer_ = std::make_unique<QSvgRenderer>(QByteArray::fromStdString(*svg));
      whole_ = {};
    }
    // An unusable renderer is kept until drop(), so bad SVG is not parsed again at every paint.
    if (!renderer_->isValid()) return;
    const QColor tint = studioColors().primary;
    const qreal dpr = devicePixelRatioF();
    const QSize logical = size();
    // Takes off the margin that placeChildren() added around the mapped design.
    const QRectF design(kPictureMargin, kPictureMargin, logical.width() - 2 * kPictureMargin,
                        logical.height() - 2 * kPictureMargin);
    QPainter painter(this);
    // The limit counts device pixels: on a screen of ratio 2 it is reached at 2048 logical pixels.
    if (logical.width() * dpr <= kWholePictureLimit && logical.height() * dpr <= kWholePictureLimit) {
      // A pan only moves the widget and passes this test unchanged; a new size, tint or pixel
      // ratio needs a new image.
      if (whole_.isNull() || wholeSize_ != logical || wholeTint_ != tint || whole_.devicePixelRatio() != dpr) {
        whole_ = renderTinted(*renderer_, logical, design, tint, dpr);
        wholeSize_ = logical;
        wholeTint_ = tint;
      }
      painter.drawImage(QPointF(0, 0), whole_);
      return;
    }
    // Deep zoom: only what is exposed, drawn now.
    const QRect exposed = event->rect();
    // The whole design is shifted so that the exposed corner falls on the image's origin. With
    // (300, 200) exposed, a design at (8, 8) is drawn at (-292, -192), and the image's bounds cut
    // off the rest.
    const QImage part = renderTinted(*renderer_, exposed.size(), design.translated(-exposed.topLeft()), tint, dpr);
    painter.drawImage(exposed.topLeft(), part);
  }

 private:
  StudioViewport* owner_;
  std::unique_ptr<QSvgRenderer> renderer_;
  QImage whole_;
  QSize wholeSize_;
  QColor wholeTint_;
};

StudioViewportInputs studioViewportInputs(const StudioSession& session) {
  StudioViewportInputs in;
  in.result = session.result();
  in.itemId = session.draft().itemId();
  // Having no result counts as stale too, so code that warns about an old preview must also check
  // that there is one.
  in.stale = !in.result || in.result->revision() != session.revision() || session.hasPendingInputs();
  in.busy = session.isBuilding();
  in.repeated = session.draft().repeated();
  in.error = session.error();
  in.pending = session.hasPendingInputs();
  return in;
}

StudioViewport::StudioViewport(StudioViewportInputs inputs, std::shared_ptr<StudioTimers> timers, QWidget* parent)
    : QWidget(parent), timers_(timers ? std::move(timers) : realStudioTimers()) {
  // Promises Qt that paintEvent() covers every pixel, which its surface fill does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setMinimumSize(0, 0);
  picture_ = new Picture(this);
  picture_->hide();

  card_ = new QWidget(this);
  // The style sheet in refresh() selects the card by this name, so the border does not spread to
  // the labels inside.
  card_->setObjectName(QStringLiteral("studioViewportCard"));
  card_->setAttribute(Qt::WA_StyledBackground);
  auto* cardLayout = new QHBoxLayout(card_);
  cardLayout->setContentsMargins(16, 12, 16, 12);
  cardLayout->setSpacing(10);
  cardIcon_ = new QLabel(card_);
  cardText_ = new QLabel(card_);
  cardText_->setWordWrap(true);
  cardText_->setMaximumWidth(360);
  cardLayout->addWidget(cardIcon_);
  cardLayout->addWidget(cardText_, 1);

  badges_ = new QWidget(this);
  badges_->setAttribute(Qt::WA_TransparentForMouseEvents);

  hint_ = new QLabel(this);
  hint_->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto button = [this](const QString& tip) {
    auto* b = new QToolButton(this);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setMinimumSize(36, 36);
    b->setAutoRaise(false);
    b->setIconSize(QSize(20, 20));
    return b;
  };
  zoomOut_ = button(QStringLiteral("Zoom out"));
  fit_ = button(QStringLiteral("Fit"));
  zoomIn_ = button(QStringLiteral("Zoom in"));
  connect(fit_, &QToolButton::clicked, this, [this] { fit(); });
  // 0.8 and 1.25 are reciprocals, so one step out and one step in cancel unless a limit was hit.
  connect(zoomOut_, &QToolButton::clicked, this, [this] { zoom(0.8); });
  connect(zoomIn_, &QToolButton::clicked, this, [this] { zoom(1.25); });

  inputs_ = std::move(inputs);
  // The order matters: layoutPass() reads inputs_, and refresh() reads the busy badge and the zoom
  // the two calls before it have settled.
  syncBusy();
  layoutPass();
  refresh();
}

StudioViewport::~StudioViewport() {
  *alive_ = false;
  // Releasing the handle cancels a badge still waiting to appear.
  busyTimer_.reset();
}

void StudioViewport::setInputs(StudioViewportInputs inputs) {
  const bool sameResult = inputs.result == inputs_.result;
  const bool busyChanged = inputs.busy != inputs_.busy;
  // Only a different result discards the restyled SVG; a change of busy, stale or error text keeps
  // the picture as it is.
  if (!sameResult) {
    displaySvg_.reset();
    static_cast<Picture*>(picture_)->drop();
  }
  // Compared before the old inputs are overwritten. Another item, a switch of repeat or a first
  // result asks for a fit; other edits to the same design keep the user's pan and zoom.
  if (inputs.itemId != inputs_.itemId || inputs.repeated != inputs_.repeated || !inputs_.result) needsFit_ = true;
  inputs_ = std::move(inputs);
  // Inputs that arrive while a build is still running do not restart the delay.
  if (busyChanged) syncBusy();
  layoutPass();
  refresh();
}

const VectorBuildResult* StudioViewport::vectorResult() const {
  return inputs_.result ? inputs_.result->vector() : nullptr;
}
const SurfaceBuildResult* StudioViewport::surfaceResult() const {
  return inputs_.result ? inputs_.result->surface() : nullptr;
}

// Being exponential, scrolls add up: many small deltas zoom as far as one large one, and opposite
// ones cancel. A delta of -50 gives e^0.25, about 1.28.
double StudioViewport::scrollToScale(double dy) { return std::exp(dy * -0.005); }

double StudioViewport::fitScale(QSize area, double width, double height) {
  // Leaves 32 pixels free on each side. A 400 x 300 design in an 864 x 664 view gives min(800 /
  // 400, 600 / 300) = 2.
  double s = std::min((area.width() - 64) / width, (area.height() - 64) / height);
  // A design of zero width and height divides to infinity. A view smaller than the margins gives a
  // negative scale, which the clamp handles.
  if (!std::isfinite(s)) s = kMinScale;
  return std::clamp(s, kMinScale, kMaxScale);
}

double StudioViewport::scale() const {
  // The transforms built here scale both axes alike, so the two lengths agree and either is the
  // number of pixels per millimetre.
  return std::max(std::hypot(transform_.m11(), transform_.m12()), std::hypot(transform_.m21(), transform_.m22()));
}

void StudioViewport::layoutPass() {
  const QSize area = size();
  // A resized view gives up the user's pan and zoom and restyles the SVG, since the stroke width
  // depends on the fitted scale.
  if (area != viewportSize_) {
    viewportSize_ = area;
    needsFit_ = true;
    displaySvg_.reset();
    static_cast<Picture*>(picture_)->drop();
  }
  // A stale result is not fitted; needsFit_ stays set until the fresh one arrives.
  if (needsFit_ && inputs_.result && !inputs_.stale) fit();
  if (const auto* vector = vectorResult(); vector && !displaySvg_) {
    const double s = fitScale(viewportSize_, vector->width(), vector->height());
    // Strokes are 1.5 pixels wide at the fitted scale: with s = 2 they are 0.75 in the design.
    // They use the fit and not the current zoom, so zooming in thickens them with the design and
    // needs no new SVG.
    displaySvg_ = studioDisplaySvg(vector->svg(), 1.5 / s);
    static_cast<Picture*>(picture_)->drop();
  }
}

void StudioViewport::fit() {
  if (!inputs_.result || viewportSize_.width() <= 0 || viewportSize_.height() <= 0) return;
  if (surfaceResult()) {
    orbitZoom_ = 1;
    needsFit_ = false;
    if (relief_) relief_->setZoom(orbitZoom_);
    return;
  }
  const double w = inputs_.result->width(), h = inputs_.result->height();
  const double s = fitScale(viewportSize_, w, h);
  // Centres the design: 400 x 300 at scale 2 in an 864 x 664 view is moved by (32, 32).
  setTransform(QTransform(s, 0, 0, s, (viewportSize_.width() - w * s) / 2, (viewportSize_.height() - h * s) / 2));
  // The Fit button also works on a stale vector result, but the request is then kept, so the next
  // fresh result is fitted again.
  if (!inputs_.stale) needsFit_ = false;
}

void StudioViewport::zoom(double factor) {
  if (surfaceResult()) {
    orbitZoom_ = std::clamp(orbitZoom_ * factor, kMinOrbitZoom, kMaxOrbitZoom);
    // Without OpenGL there is no relief view; the zoom is still kept, and refresh() hands it over
    // with the inputs.
    if (relief_) relief_->setZoom(orbitZoom_);
    return;
  }
  zoomAbout(QPointF(viewportSize_.width() / 2.0, viewportSize_.height() / 2.0), factor);
}

// Takes a ratio to the current zoom, not an absolute zoom. Returns false when the ratio is
// unusable or changes nothing.
bool StudioViewport::zoomRelief(double value) {
  if (!std::isfinite(value) || value <= 0 || value == 1) return false;
  zoom(value);
  return true;
}

void StudioViewport::zoomAbout(QPointF centre, double factor) {
  const double current = scale();
  // Written as a negated comparison so that a NaN scale is turned away too.
  if (!(current > 0) || !std::isfinite(factor) || factor <= 0) return;
  const double next = std::clamp(factor * current, kMinScale, kMaxScale);
  // Taken from the clamped scale: at a limit the ratio is 1 and the design stays put instead of
  // drifting around `centre`.
  const double ratio = next / current;
  // QTransform applies the left factor first: move `centre` to the origin, scale, move back. With
  // centre 100 and ratio 2, an edge at 40 goes to -60, -120 and then -20, while the point at 100
  // stays.
  setTransform(transform_ * QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(ratio, ratio) *
               QTransform::fromTranslate(centre.x(), centre.y()));
}

void StudioViewport::setTransform(const QTransform& transform) {
  transform_ = transform;
  placeChildren();
  update();
}

void StudioViewport::syncBusy() {
  // Releases the timer of an earlier build first, so its action cannot show the badge for this
  // state.
  busyTimer_.reset();
  if (inputs_.busy) {
    std::weak_ptr<bool> alive = alive_;
    // The badge appears only when a build outlasts the delay; a quick one ends first and releases
    // the timer.
    busyTimer_ = timers_->singleShot(kBusyDelayMs, [this, alive] {
      if (auto a = alive.lock(); !a || !*a) return;
      showBusyBadge_ = true;
      refresh();
    });
  } else {
    // Does not repaint by itself; both callers run refresh() afterwards.
    showBusyBadge_ = false;
  }
}

// ---- Texts ----

QString StudioViewport::sizeCaption() const {
  if (!inputs_.result) return {};
  const auto size = [](double width, double height) {
    return qs(text::fixed(width, 1)) + QStringLiteral(" × ") + qs(text::fixed(height, 1)) + QStringLiteral(" mm");
  };
  if (const auto* surface = surfaceResult())
    return size(surface->width(), surface->height()) + QStringLiteral(" · Depth ") +
           qs(text::fixed(surface->depth(), 1)) + QStringLiteral(" mm");
  // A repeat becomes the stock at its canvas size, so that is what it
  // measures. A single design is placed and cut by what it draws, which its
  // layout box can exceed: a hexagon 100 across its corners is 86.6 wide.
  if (inputs_.repeated) return QStringLiteral("Canvas ") + size(inputs_.result->width(), inputs_.result->height());
  const VectorBuildResult* vector = inputs_.result->vector();
  return vector ? size(vector->drawnWidth(), vector->drawnHeight())
                : size(inputs_.result->width(), inputs_.result->height());
}

bool StudioViewport::showsStaleWarning() const { return inputs_.stale && !inputs_.busy && inputs_.result; }

QString StudioViewport::staleReason() const {
  if (!showsStaleWarning()) return {};
  // The build's error goes before the unfinished input when both are set.
  if (inputs_.error) return qs(*inputs_.error);
  if (inputs_.pending) return QStringLiteral("Finish or correct the highlighted input.");
  return {};
}

QString StudioViewport::cardText() const {
  // Empty text is what hides the card in refresh(). Without a result, a running build goes before
  // an error, and an error before the prompt.
  if (inputs_.result) return {};
  if (inputs_.busy) return QStringLiteral("Building preview…");
  if (inputs_.error) return qs(*inputs_.error);
  return QStringLiteral("Choose a design");
}

QString StudioViewport::hintText() const {
  if (!inputs_.result) return {};
  return surfaceResult() ? QStringLiteral("Drag to orbit · Pinch or scroll to zoom")
                         : QStringLiteral("Drag to pan · Scroll to zoom");
}

int StudioViewport::hintMaximumWidth() const { return std::max(0, width() - kHintReserve); }

QString StudioViewport::pictureAccessibleName() const {
  const auto* vector = vectorResult();
  if (!vector) return {};
  return QStringLiteral("Design preview, ") + qs(text::shortest_real(vector->width())) + QStringLiteral(" by ") +
         qs(text::shortest_real(vector->height())) + QStringLiteral(" millimeters");
}

// ---- Building the parts ----

void StudioViewport::refresh() {
  const StudioColors c = studioColors();
  const auto* surface = surfaceResult();

  if (surface) {
    ReliefPreviewViewInputs in;
    in.preview = surface->preview();
    in.width = surface->width();
    in.height = surface->height();
    in.zoom = orbitZoom_;
    in.resolution = kReliefResolution;
    // The view reports a ratio and the viewport applies it, so orbitZoom_ stays the one record of
    // the zoom.
    in.onZoom = [this](double ratio) { zoomRelief(ratio); };
    if (!render::gl::openGlAvailable()) {
      if (!reliefNotice_) {
        reliefNotice_ = render::gl::makeNoOpenGlNotice(this);
        reliefNotice_->lower();
        reliefNotice_->show();
      }
      reliefNotice_->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(c.mutedText)));
    } else if (!relief_) {
      relief_ = new ReliefPreviewView(std::move(in), this);
      // The relief view covers the whole viewport and gets wheel and pinch events first; the
      // filter brings them back here.
      relief_->installEventFilter(this);
      // Goes below its siblings so that badges, card, hint and buttons stay on top.
      relief_->lower();
      relief_->show();
    } else {
      relief_->setInputs(std::move(in));
    }
  } else {
    delete relief_;
    relief_ = nullptr;
    delete reliefNotice_;
    reliefNotice_ = nullptr;
  }

  picture_->setVisible(vectorResult() != nullptr);
  picture_->setAccessibleName(pictureAccessibleName());
  picture_->update();

  // Badges: made anew, they are few.
  for (QWidget* old : badges_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete old;
  if (inputs_.result) new Badge(sizeCaption(), surface ? StudioGlyph::terrain : StudioGlyph::ruler, false, badges_);
  if (showsStaleWarning()) {
    new Badge(QStringLiteral("Previous preview · not ready to apply"), StudioGlyph::history, true, badges_);
    if (const QString why = staleReason(); !why.isEmpty()) new Badge(why, StudioGlyph::error, true, badges_);
  }
  if (showBusyBadge_) new Badge(QStringLiteral("Updating…"), StudioGlyph::progress, false, badges_);
  // Widgets added to a parent already on screen stay hidden until shown.
  for (QWidget* b : badges_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) b->show();

  const QString card = cardText();
  card_->setVisible(!card.isEmpty());
  if (!card.isEmpty()) {
    // Follows the order in cardText(): while busy, the text is the progress message and must not
    // take the error's icon or colours.
    const bool error = !inputs_.busy && inputs_.error;
    const StudioGlyph glyph = inputs_.busy ? StudioGlyph::progress : error ? StudioGlyph::error : StudioGlyph::mosaic;
    cardIcon_->setPixmap(studioGlyph(glyph, 22, error ? c.error : c.primary, devicePixelRatioF()));
    cardText_->setText(card);
    cardText_->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(error ? c.error : c.text)));
    card_->setStyleSheet(
        QStringLiteral("#studioViewportCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(inputs::css(c.badgeFill), inputs::css(error ? c.error : c.fieldBorder)));
  }

  hint_->setVisible(inputs_.result != nullptr);
  hint_->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(c.mutedText)));

  zoomOut_->setIcon(studioGlyphIcon(StudioGlyph::zoomOut, 20, c.text));
  fit_->setIcon(studioGlyphIcon(StudioGlyph::fit, 20, c.text));
  zoomIn_->setIcon(studioGlyphIcon(StudioGlyph::zoomIn, 20, c.text));

  // Comes last because placing measures the new badges and card text, and skips a hidden card.
  placeChildren();
  update();
}

void StudioViewport::placeChildren() {
  const int w = width(), h = height();
  if (relief_) relief_->setGeometry(rect());
  if (reliefNotice_) reliefNotice_->setGeometry(rect());

  if (const auto* vector = vectorResult()) {
    // Rounds outwards to whole pixels, then adds the margin. A 400 x 300 design at scale 2, moved
    // by (32, 32), gives a picture at (24, 24) of 816 x 616.
    const QRectF mapped = transform_.mapRect(QRectF(0, 0, vector->width(), vector->height()));
    picture_->setGeometry(
        mapped.toAlignedRect().adjusted(-kPictureMargin, -kPictureMargin, kPictureMargin, kPictureMargin));
  }

  // Wrapping row of badges.
  int x = 0, y = 0, rowHeight = 0;
  const int available = std::max(0, w - 2 * kEdge);
  for (QWidget* b : badges_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QSize hint = b->sizeHint();
    const int bw = std::min(hint.width(), available);
    // The first badge of a row never wraps, so one as wide as the view gets a row to itself. With
    // 300 available, badges of 180 and 140 need 188 + 140 = 328, and the second moves to the next
    // row.
    if (x > 0 && x + bw > available) {
      x = 0;
      y += rowHeight + kBadgeRowGap;
      rowHeight = 0;
    }
    const int bh = b->hasHeightForWidth() ? b->heightForWidth(bw) : hint.height();
    b->setGeometry(x, y, bw, bh);
    x += bw + kBadgeGap;
    rowHeight = std::max(rowHeight, bh);
  }
  badges_->setGeometry(kEdge, kEdge, available, y + rowHeight);
  badges_->raise();

  if (card_->isVisible()) {
    const QSize hint = card_->sizeHint();
    const int cw = std::min(hint.width(), std::max(0, w - 2 * kEdge));
    // heightForWidth() is negative for a layout whose height does not depend on its width; the
    // hint's height serves then.
    const int ch = card_->heightForWidth(cw) > 0 ? card_->heightForWidth(cw) : hint.height();
    card_->setGeometry((w - cw) / 2, (h - ch) / 2, cw, ch);
    card_->raise();
  }

  const int buttonSide = std::max(36, zoomIn_->sizeHint().height());
  int bx = w - kEdge - buttonSide;
  // Placed from the right edge inwards, so they read zoom out, fit, zoom in from left to right.
  for (QToolButton* b : {zoomIn_, fit_, zoomOut_}) {
    b->setGeometry(bx, h - kEdge - buttonSide, buttonSide, buttonSide);
    b->raise();
    bx -= buttonSide + 6;
  }

  const int hintWidth = hintMaximumWidth();
  const QFontMetrics metrics(hint_->font());
  // Set here and not in refresh(), because the shortened text depends on the current width.
  hint_->setText(metrics.elidedText(hintText(), Qt::ElideRight, hintWidth));
  const int hintHeight = metrics.height();
  hint_->setGeometry(kEdge, h - kEdge - hintHeight, hintWidth, hintHeight);
  hint_->raise();
}

// ---- Painting: ground and millimetre grid ----

void StudioViewport::paintEvent(QPaintEvent*) {
  const StudioColors c = studioColors();
  QPainter p(this);
  p.setClipRect(rect());
  p.fillRect(rect(), c.surface);
  const double s = scale();
  const double W = width(), H = height();
  // Also protects the loops below: with a scale of 0 the first would never end.
  if (!(s > 0) || !std::isfinite(s)) return;
  // Picks a power of ten in millimetres whose lines lie 24 to 240 pixels apart. At scale 2, 10 mm
  // is only 20 pixels, so the step becomes 100 mm or 200 pixels; at scale 30, 10 mm is 300 pixels,
  // so it becomes 1 mm.
  double a = 10;
  while (a * s < 24) a *= 10;
  while (a * s > 240) a /= 10;
  const double step = a * s;
  const double tx = transform_.dx(), ty = transform_.dy();
  // First grid line at or after the view's edge that is in step with the design's origin. fmod
  // keeps the sign, so an origin at -30 with a step of 200 gives -30 and then 170.
  auto start = [step](double t) {
    double r = std::fmod(t, step);
    if (r < 0) r += step;
    return r;
  };
  QColor minor = c.outlineVariant;
  minor.setAlphaF(0.6f);
  p.setPen(QPen(minor, 0.5));
  for (double x = start(tx); x < W; x += step) p.drawLine(QPointF(x, 0), QPointF(x, H));
  for (double y = start(ty); y < H; y += step) p.drawLine(QPointF(0, y), QPointF(W, y));
  QColor origin = c.outlineVariant;
  origin.setAlphaF(0.9f);
  p.setPen(QPen(origin, 1));
  // The lines through the design's own zero are drawn stronger, and only while they are in view.
  if (tx >= 0 && tx <= W) p.drawLine(QPointF(tx, 0), QPointF(tx, H));
  if (ty >= 0 && ty <= H) p.drawLine(QPointF(0, ty), QPointF(W, ty));
}

void StudioViewport::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutPass();
  // Needed even after layoutPass(), which moves no children when it does not fit.
  placeChildren();
}

// ---- Gestures ----

void StudioViewport::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !vectorResult()) {
    event->ignore();
    return;
  }
  lastDrag_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void StudioViewport::mouseMoveEvent(QMouseEvent* event) {
  if (!lastDrag_ || !(event->buttons() & Qt::LeftButton)) {
    event->ignore();
    return;
  }
  const QPointF delta = event->position() - *lastDrag_;
  // Moved on at each event, so every step adds only the distance since the last one.
  lastDrag_ = event->position();
  // Multiplied on the right, the shift comes after the scaling and is in pixels: the design
  // follows the pointer at any zoom.
  setTransform(transform_ * QTransform::fromTranslate(delta.x(), delta.y()));
}

void StudioViewport::mouseReleaseEvent(QMouseEvent* event) {
  lastDrag_.reset();
  unsetCursor();
  event->accept();
}

void StudioViewport::wheelEvent(QWheelEvent* event) {
  // A trackpad reports pixels, a wheel eighths of a degree.
  const double dy = !event->pixelDelta().isNull() ? -double(event->pixelDelta().y())
                                                  : -event->angleDelta().y() / 120.0 * kScrollPerNotch;
  const double value = scrollToScale(dy);
  // A purely sideways scroll has dy = 0 and so a factor of 1; it is left for the parent.
  if (!std::isfinite(value) || value <= 0 || value == 1) {
    event->ignore();
    return;
  }
  if (surfaceResult()) {
    zoomRelief(value);
  } else {
    zoomAbout(event->position(), value);
  }
  event->accept();
}

bool StudioViewport::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* native = static_cast<QNativeGestureEvent*>(event);
    switch (native->gestureType()) {
      case Qt::BeginNativeGesture: lastPanZoomScale_ = 1; return true;
      case Qt::ZoomNativeGesture: {
        // Qt gives each step's change; the cumulative scale is kept here.
        const double k = lastPanZoomScale_ * (1 + native->value());
        // Equals 1 plus this step's change: a value of 0.1 zooms by 1.1.
        const double ratio = k / lastPanZoomScale_;
        lastPanZoomScale_ = k;
        if (surfaceResult()) {
          zoomRelief(ratio);
        } else if (std::isfinite(ratio) && ratio > 0) {
          zoomAbout(native->position(), ratio);
        }
        return true;
      }
      default: break;
    }
  }
  return QWidget::event(event);
}

bool StudioViewport::eventFilter(QObject* watched, QEvent* event) {
  if (watched == relief_ && relief_) {
    if (event->type() == QEvent::Wheel) {
      wheelEvent(static_cast<QWheelEvent*>(event));
      // An accepted wheel event stops here, so the preview does not zoom a second time.
      return event->isAccepted();
    }
    if (event->type() == QEvent::NativeGesture) {
      // The preview still learns that a trackpad gesture began, so it leaves
      // the pinch to this viewport.
      if (static_cast<QNativeGestureEvent*>(event)->gestureType() == Qt::BeginNativeGesture) relief_->beginScale(true);
      // The parameter hides the member function of the same name, hence `this->`.
      return this->event(event);
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace carvolane::app
