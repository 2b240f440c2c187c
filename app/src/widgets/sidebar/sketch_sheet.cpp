/*
 * Lets the user draw freehand strokes, set a size and a degree of simplification, and hand the
 * resulting SVG to a sink. Pointer events on the canvas and edits in the controls go into one
 * SketchSheetModel; its changed signal makes the sheet read everything back and refresh canvas,
 * fields, preview and buttons. A layer over the window holds the sheet, sizes it to its content
 * and animates it. Closing runs from the sheet through its onClose callback to the layer, which
 * then deletes itself and the sheet with it.
 */
#include "widgets/sidebar/sketch_sheet.hpp"
#include "controllers/dashboard_coordinator.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QSvgRenderer>
#include <QTabletEvent>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

#include "widgets/inputs/scroll_wheel_guard.hpp"
#include "widgets/motion_policy.hpp"
#include "widgets/sidebar/shape_selection/grid_background_painter.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

namespace {

// The slider counts in whole steps while the model holds a fraction: step 350 stands for 0.35.
constexpr int kSliderSteps = 1000;
constexpr int kPreviewInset = 16;

QLabel* sectionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 0.85);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(sidebarColors().muted)));
  return label;
}

QToolButton* iconButton(const QString& glyph, const QString& tooltip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(glyph);
  button->setToolTip(tooltip);
  button->setAutoRaise(true);
  button->setMinimumSize(32, 32);
  return button;
}

}  // namespace

// The sink holds the coordinator weakly, so an open sheet does not keep it alive. If the
// coordinator is gone when the sketch is used, the design is dropped without a message.
SketchDesignSink coordinatorSketchSink(std::weak_ptr<DashboardCoordinator> coordinator) {
  return [coordinator = std::move(coordinator)](SketchDesign design) {
    auto live = coordinator.lock();
    if (!live) return;
    // The coordinator shows the import's progress and failures itself.
    auto task =
        live->loadGeneratedDesign(std::move(design.filename), std::move(design.svg), design.state.toJson(), "sketch");
    // The handler does nothing with the result but carries the shared pointer, which keeps the
    // coordinator alive until the import ends. The application is the context because the sheet is
    // already closed by then.
    QCoro::connect(std::move(task), qApp, [live](const DesignImportResult&) {});
  };
}

// ---- SketchCanvas ----

SketchCanvas::SketchCanvas(SketchSheetModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("sketch-canvas"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Makes layouts ask for a height that matches the width they give, so the canvas can keep its
  // proportions.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMinimumSize(160, 120);
  setCursor(Qt::CrossCursor);
}

// Strokes come from the model as fractions of the canvas, so they are scaled to the current size
// on each paint: x = 0.25 on a canvas 400 wide lands at 100. A resize therefore needs no change to
// the stored points.
void SketchCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const SidebarColors& c = sidebarColors();
  const QRectF r = rect();
  QPainterPath frame;
  frame.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(frame, c.surface);
  // Keeps guides and strokes inside the rounded corners. The clip is lifted again before the
  // border is drawn, which would otherwise lose part of its line.
  painter.setClipPath(frame);

  QColor guide = c.outline;
  guide.setAlphaF(0.45f);
  painter.setPen(QPen(guide, 1));
  // Seven lines each way divide the canvas into eight by eight cells.
  for (int i = 1; i < 8; ++i) {
    const double x = r.width() * i / 8.0, y = r.height() * i / 8.0;
    painter.drawLine(QPointF(x, 0), QPointF(x, r.height()));
    painter.drawLine(QPointF(0, y), QPointF(r.width(), y));
  }

  const std::vector<SketchStroke> strokes = model_.displayStrokes();
  if (strokes.empty()) {
    painter.setPen(c.muted);
    QFont font = painter.font();
    // A band 80 high around the middle: the symbol sits at the bottom of its upper 40, the text
    // starts 44 down.
    const QRectF hint(0, r.height() / 2 - 40, r.width(), 80);
    font.setPointSizeF(font.pointSizeF() * 2.2);
    painter.setFont(font);
    painter.drawText(hint.adjusted(0, 0, 0, -40), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("☝"));
    painter.setFont(this->font());
    painter.drawText(hint.adjusted(0, 44, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Draw freehand paths here"));
  }
  QPen pen(c.primary, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const SketchStroke& stroke : strokes) {
    if (stroke.empty()) continue;
    // A tap leaves a single point, and a path with nothing but a starting point draws no line, so
    // a small ring with the stroke's pen stands for it.
    if (stroke.size() == 1) {
      painter.drawEllipse(QPointF(stroke[0].x * r.width(), stroke[0].y * r.height()), 1.25, 1.25);
      continue;
    }
    QPainterPath path(QPointF(stroke[0].x * r.width(), stroke[0].y * r.height()));
    for (std::size_t i = 1; i < stroke.size(); ++i) path.lineTo(stroke[i].x * r.width(), stroke[i].y * r.height());
    painter.drawPath(path);
  }
  painter.setClipping(false);
  painter.setPen(QPen(c.outline, 1));
  painter.drawPath(frame);
}

void SketchCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The stroke starts at the first point of contact, with no drag threshold.
  pressed_ = true;
  // The canvas size goes along with every position, since the position alone says nothing about
  // where on the sketch the point lies.
  model_.startStroke(event->position(), size());
  event->accept();
}

void SketchCanvas::mouseMoveEvent(QMouseEvent* event) {
  // While the button is held Qt keeps sending moves to this widget even outside its edges, so
  // positions may be negative or beyond the size.
  if (!pressed_) return;
  model_.extendStroke(event->position(), size());
  event->accept();
}

void SketchCanvas::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button during a stroke does not end it; only the left one does.
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  pressed_ = false;
  model_.finishStroke();
  event->accept();
}

void SketchCanvas::tabletEvent(QTabletEvent* event) {
  switch (event->type()) {
    case QEvent::TabletPress:
      pressed_ = true;
      model_.startStroke(event->position(), size());
      break;
    case QEvent::TabletMove:
      // A hovering pen also sends moves; without a press before them they add no points.
      if (pressed_) model_.extendStroke(event->position(), size());
      break;
    case QEvent::TabletRelease:
      if (pressed_) {
        pressed_ = false;
        model_.finishStroke();
      }
      break;
    default: return;
  }
  // Accepted, so no mouse event is made from it and the pen draws once.
  event->accept();
}

// ---- SketchPreviewBox ----

SketchPreviewBox::SketchPreviewBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sketch-preview"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMinimumSize(120, 80);
}

// Takes over a new preview. An invalid one leaves the SVG empty, which is what makes paintEvent
// show the message instead, and gives the box a square shape.
void SketchPreviewBox::setPreview(const SketchPreview& preview) {
  const double ratio = preview.valid ? preview.aspectRatio : 1.0;
  svg_ = preview.valid ? QByteArray::fromStdString(SketchSheetModel::themedSvg(preview.svg, preview.width,
                                                                               preview.height, sidebarColors().primary))
                       : QByteArray();
  message_ = preview.valid ? QString() : preview.error;
  // Telling the layout about a new shape sets off a fresh layout pass and, through it, the sheet's
  // height animation, so it is done only when the ratio really differs.
  if (ratio != ratio_) {
    ratio_ = ratio;
    updateGeometry();
  }
  update();
}

// The ratio is width over height: a box 300 wide with ratio 1.5 asks for 200. It must not be zero.
int SketchPreviewBox::heightForWidth(int width) const { return static_cast<int>(std::lround(width / ratio_)); }

void SketchPreviewBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const SidebarColors& c = sidebarColors();
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(frame, c.surface);
  painter.setClipPath(frame);
  QColor grid = c.outline;
  grid.setAlphaF(0.5f);
  GridBackgroundPainter(grid).paint(painter, size());
  if (!svg_.isEmpty()) {
    QSvgRenderer renderer(svg_);
    const QRectF area = QRectF(rect()).adjusted(kPreviewInset, kPreviewInset, -kPreviewInset, -kPreviewInset);
    // The drawing grows or shrinks to the largest size that fits, then is centred. In a box of 300
    // by 200 the area is 268 by 168, so a square drawing becomes 168 by 168 with 50 free on either
    // side.
    QSizeF fitted = renderer.viewBoxF().size().scaled(area.size(), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted));
  } else {
    const QRectF area = QRectF(rect()).adjusted(12, 12, -12, -12);
    painter.setPen(c.error);
    QFont icon = painter.font();
    icon.setPointSizeF(icon.pointSizeF() * 1.8);
    painter.setFont(icon);
    const QFontMetricsF metrics(font());
    const double lines = 2 * metrics.lineSpacing();
    // The symbol's box starts 34 above the text and is 30 high, which leaves a gap of 4 between
    // them.
    const QRectF iconRect(area.left(), area.center().y() - lines / 2 - 34, area.width(), 30);
    painter.drawText(iconRect, Qt::AlignCenter, QStringLiteral("⚠"));
    painter.setFont(font());
    painter.setPen(c.text);
    const QRectF textRect(area.left(), area.center().y() - lines / 2, area.width(), lines);
    // The message may wrap onto two lines, so it is shortened to about twice the width of one; the
    // 8 taken off allow for space lost at the line break.
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     metrics.elidedText(message_, Qt::ElideRight, area.width() * 2 - 8));
  }
  painter.setClipping(false);
  painter.setPen(QPen(c.outline, 1));
  painter.drawPath(frame);
}

// ---- SketchStudioBottomSheet ----

SketchStudioBottomSheet::SketchStudioBottomSheet(StudioController& studio, SketchDesignSink sink,
                                                 std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(studio), sink_(std::move(sink)), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("sketch-sheet"));
  const SidebarColors& c = sidebarColors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 20);
  column->setSpacing(12);

  // ---- Header ----
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Sketch to SVG"), this);
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
  titleFont.setBold(true);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  reset_ = iconButton(QStringLiteral("↺"), QStringLiteral("Reset Defaults"), this);
  reset_->setObjectName(QStringLiteral("reset-sketch-defaults-btn"));
  close_ = iconButton(QStringLiteral("✕"), QStringLiteral("Close"), this);
  close_->setObjectName(QStringLiteral("close-sketch-sheet"));
  header->addWidget(reset_);
  header->addWidget(close_);
  column->addLayout(header);
  auto* lead = new QLabel(
      QStringLiteral("Draw freehand paths and convert to SVG vectors. This replaces the current design."), this);
  lead->setWordWrap(true);
  lead->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.muted)));
  column->addWidget(lead);

  // ---- Drawing surface ----
  drawing_ = new QWidget(this);
  auto* drawingColumn = new QVBoxLayout(drawing_);
  drawingColumn->setContentsMargins(0, 0, 0, 0);
  auto* drawingHeader = new QHBoxLayout;
  drawingHeader->addWidget(sectionLabel(QStringLiteral("SKETCH CANVAS"), drawing_), 1);
  undo_ = iconButton(QStringLiteral("↶"), QStringLiteral("Undo last stroke"), drawing_);
  undo_->setObjectName(QStringLiteral("undo-sketch-stroke"));
  clear_ = iconButton(QStringLiteral("🗑"), QStringLiteral("Clear sketch"), drawing_);
  clear_->setObjectName(QStringLiteral("clear-sketch"));
  drawingHeader->addWidget(undo_);
  drawingHeader->addWidget(clear_);
  drawingColumn->addLayout(drawingHeader);
  canvas_ = new SketchCanvas(model_, drawing_);
  drawingColumn->addWidget(canvas_);
  drawingColumn->addStretch(1);

  // ---- Settings and preview ----
  settings_ = new QWidget(this);
  auto* settingsColumn = new QVBoxLayout(settings_);
  settingsColumn->setContentsMargins(0, 0, 0, 0);
  settingsColumn->setSpacing(8);
  settingsColumn->addWidget(sectionLabel(QStringLiteral("CANVAS DIMENSIONS"), settings_));
  auto* sizes = new QHBoxLayout;
  // The two flags refuse a sign and allow decimals. Both fields run in text mode, so the model
  // gets the text as typed and judges it.
  width_ = new SidebarField(FieldOptions{QStringLiteral("Width"), QStringLiteral("mm"), {}, false, true}, settings_);
  width_->setObjectName(QStringLiteral("sketch-width"));
  height_ = new SidebarField(FieldOptions{QStringLiteral("Height"), QStringLiteral("mm"), {}, false, true}, settings_);
  height_->setObjectName(QStringLiteral("sketch-height"));
  sizes->addWidget(width_, 1);
  sizes->addWidget(height_, 1);
  settingsColumn->addLayout(sizes);
  auto* simplifyRow = new QHBoxLayout;
  simplifyRow->addWidget(sectionLabel(QStringLiteral("SIMPLIFY"), settings_), 1);
  simplifyValue_ = new QLabel(settings_);
  simplifyValue_->setObjectName(QStringLiteral("sketch-simplify-value"));
  simplifyRow->addWidget(simplifyValue_);
  settingsColumn->addLayout(simplifyRow);
  slider_ = new QSlider(Qt::Horizontal, settings_);
  slider_->setObjectName(QStringLiteral("sketch-simplify"));
  slider_->setRange(0, kSliderSteps);
  settingsColumn->addWidget(slider_);
  auto* previewRow = new QHBoxLayout;
  previewRow->addWidget(sectionLabel(QStringLiteral("SVG PREVIEW"), settings_));
  auto* info = new QLabel(QStringLiteral("ⓘ"), settings_);
  info->setToolTip(QStringLiteral("Paths are converted to smoothed SVG centerline vectors."));
  previewRow->addWidget(info);
  previewRow->addStretch(1);
  settingsColumn->addLayout(previewRow);
  preview_ = new SketchPreviewBox(settings_);
  settingsColumn->addWidget(preview_);
  summary_ = new QLabel(settings_);
  summary_->setObjectName(QStringLiteral("sketch-summary"));
  summary_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  summary_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.muted)));
  settingsColumn->addWidget(summary_);
  settingsColumn->addStretch(1);

  // Stays empty here; relayout() puts the drawing and settings halves into it, side by side or
  // stacked.
  body_ = new QBoxLayout(QBoxLayout::TopToBottom);
  body_->setSpacing(16);
  column->addLayout(body_);

  use_ = new QPushButton(QStringLiteral("〰  USE SVG"), this);
  use_->setObjectName(QStringLiteral("use-sketch"));
  use_->setMinimumHeight(44);
  QFont useFont = use_->font();
  useFont.setBold(true);
  use_->setFont(useFont);
  use_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 10px; }"
                     "QPushButton:disabled { background: %3; color: %4; }")
          .arg(cssColor(c.primary), cssColor(c.onPrimary), cssColor(c.secondaryContainer), cssColor(c.muted)));
  column->addWidget(use_);

  // Belongs to no layout: showNotice() places it by hand so that it floats over the content
  // without moving it.
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("sketch-notice"));
  notice_->setWordWrap(true);
  notice_->setMaximumWidth(400);
  notice_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px; padding: 10px; }")
                             .arg(cssColor(c.error)));
  notice_->hide();

  connect(reset_, &QToolButton::clicked, this, [this] { model_.resetToDefaults(); });
  connect(close_, &QToolButton::clicked, this, [this] { closeSheet(); });
  connect(undo_, &QToolButton::clicked, this, [this] { model_.undo(); });
  connect(clear_, &QToolButton::clicked, this, [this] { model_.clear(); });
  width_->onChanged = [this] { model_.setWidthText(width_->text()); };
  height_->onChanged = [this] { model_.setHeightText(height_->text()); };
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    const double s = static_cast<double>(value) / kSliderSteps;
    // Loading sets the slider too; only the user's movement edits.
    if (std::lround(model_.simplification() * kSliderSteps) != value) model_.setSimplification(s);
  });
  connect(use_, &QPushButton::clicked, this, [this] { useSketch(); });
  connect(&model_, &SketchSheetModel::changed, this, [this] { redraw(); });

  model_.loadFromStudio();
  // Called directly so that every control shows the loaded state whether or not loading signalled
  // a change.
  redraw();
  relayout();
}

SketchStudioBottomSheet::~SketchStudioBottomSheet() = default;

void SketchStudioBottomSheet::setWindowWidth(int width) {
  const bool wide = width > kWideWindow;
  // The direction is changed only when the width crosses the limit, so an ordinary window resize
  // does not rebuild the layout.
  if (wide == sideBySide_ && body_->count() > 0) return;
  sideBySide_ = wide;
  relayout();
}

// Takes both halves out and adds them again, since their stretch depends on the direction. Side by
// side they share the width 6 to 4: of 1000 with a spacing of 16, about 590 and 394. On the first
// call neither is in the layout yet and the removals do nothing.
void SketchStudioBottomSheet::relayout() {
  body_->removeWidget(drawing_);
  body_->removeWidget(settings_);
  body_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  body_->addWidget(drawing_, sideBySide_ ? 6 : 0);
  body_->addWidget(settings_, sideBySide_ ? 4 : 0);
}

// Brings every control in line with the model; it is the one path from model to widgets and runs
// after each change. It can be repeated freely, because it sets fields and slider only where they
// differ.
void SketchStudioBottomSheet::redraw() {
  // The text the user is typing already equals the model's, so the field is left alone and its
  // cursor does not jump.
  if (width_->text() != model_.widthText()) width_->setText(model_.widthText());
  if (height_->text() != model_.heightText()) height_->setText(model_.heightText());
  const int steps = static_cast<int>(std::lround(model_.simplification() * kSliderSteps));
  if (slider_->value() != steps) slider_->setValue(steps);
  simplifyValue_->setText(QString::number(std::lround(model_.simplification() * 100)) + QStringLiteral("%"));
  undo_->setEnabled(model_.hasStrokes());
  clear_->setEnabled(model_.hasStrokes());
  last_ = model_.preview();
  preview_->setPreview(last_);
  summary_->setText(last_.summary());
  use_->setEnabled(last_.valid);
  canvas_->update();
}

// Asks the model for the finished design. On failure the sheet stays open with a notice, so the
// strokes are not lost; on success it closes first and then passes the design on.
void SketchStudioBottomSheet::useSketch() {
  if (closed_) return;
  auto design = model_.useSketch();
  if (!design) {
    showNotice(design.error().empty() ? QStringLiteral("Invalid sketch.") : QString::fromStdString(design.error()));
    return;
  }
  // Copied to the stack before closing, because the closing callback is free to destroy this sheet
  // and its members.
  SketchDesignSink sink = sink_;
  closeSheet();
  // The sheet may be gone now; the sink holds what it needs.
  if (sink) sink(std::move(design).value());
}

// Closes once only. The flag is set before any call leaves this method, so a callback that comes
// back here returns at once.
void SketchStudioBottomSheet::closeSheet() {
  if (closed_) return;
  closed_ = true;
  model_.close();
  if (onClose_) {
    // Moved out of the member before the call: the callback may destroy the sheet, and a function
    // must not be destroyed while it runs.
    auto close = std::move(onClose_);
    close();
  }
}

void SketchStudioBottomSheet::showNotice(const QString& text) {
  notice_->setText(text);
  notice_->adjustSize();
  // Centred, with its lower edge 76 above the sheet's. The button at its minimum height of 44 and
  // the margin of 20 below it take 64, which leaves 12 between button and notice.
  notice_->move((width() - notice_->width()) / 2, height() - notice_->height() - 76);
  notice_->raise();
  notice_->show();
  QPointer<QLabel> guard(notice_);
  // The label is the timer's context, so nothing fires once the label is gone.
  QTimer::singleShot(kNoticeMs, notice_, [guard] {
    if (guard) guard->hide();
  });
}

void SketchStudioBottomSheet::changeEvent(QEvent* event) {
  // The preview's SVG has the primary colour written into it, so a repaint alone would keep the
  // old one; it has to be made again.
  if (event->type() == QEvent::PaletteChange) redraw();
  QWidget::changeEvent(event);
}

// ---- The host ----

namespace {

// Over the whole window: the dimmed page, and the sheet rising from the
// bottom edge with curved top corners.
class SketchSheetLayer final : public QWidget {
 public:
  // Builds the frame, drag-handle bar, scroll area and sheet, then measures and shows them. The
  // layer is a child of the window but in no layout, so it follows the window's size through an
  // event filter.
  SketchSheetLayer(StudioController& studio, SketchDesignSink sink, QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("sketch-sheet-layer"));
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("sketch-sheet-frame"));
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(0);
    auto* handle = new QWidget(frame_);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(cssColor(sidebarColors().outline)));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    scroll_ = new QScrollArea(frame_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    guardScrollWheel(scroll_);
    QPointer<SketchSheetLayer> self(this);
    sheet_ = new SketchStudioBottomSheet(studio, std::move(sink), [self] {
      // Deleted later, not at once: closing usually starts in a click on a widget inside this
      // layer, which must still exist when its handler returns.
      if (self) self->deleteLater();
    });
    sheet_->setAutoFillBackground(false);
    scroll_->setWidget(sheet_);
    layout->addWidget(scroll_);
    frame_->installEventFilter(this);
    sheet_->installEventFilter(this);
    window->installEventFilter(this);
    setGeometry(window->rect());
    // The width comes before the height is measured, since it decides whether the halves are
    // stacked, and with that how tall the sheet is.
    sheet_->setWindowWidth(width());
    shownHeight_ = targetHeight();
    relayoutFrame();
    show();
    raise();
    slideIn();
  }
  SketchStudioBottomSheet* sheet() const { return sheet_; }

 protected:
  // Watches three widgets: the window for its size, the sheet for changes in its layout, and the
  // frame to paint its background. The events are not consumed, so each widget still handles its
  // own.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      sheet_->setWindowWidth(width());
      // Taken over directly, without easing, so the sheet keeps up with the window while it is
      // being resized.
      shownHeight_ = targetHeight();
      relayoutFrame();
    } else if (watched == sheet_ && event->type() == QEvent::LayoutRequest) {
      resizeToContent();
    } else if (watched == frame_ && event->type() == QEvent::Paint) {
      QPainter painter(frame_);
      painter.setRenderHint(QPainter::Antialiasing);
      const QRectF r = frame_->rect();
      QPainterPath shape;
      // The shape reaches 24 below the frame, more than the corner radius of 20, so the lower
      // corners fall outside and only the top ones look round.
      shape.addRoundedRect(r.adjusted(0, 0, 0, 24), 20, 20);
      painter.fillPath(shape, sidebarColors().background);
    }
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 127));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Accepted everywhere, so a press never reaches the page behind; one outside the frame also
    // closes the sheet.
    event->accept();
    if (!frame_->geometry().contains(event->position().toPoint())) sheet_->closeSheet();
  }

 private:
  int frameWidth() const {
    return width() > SketchStudioBottomSheet::kWideWindow ? std::min(width(), SketchStudioBottomSheet::kMaxWideWidth)
                                                          : width();
  }
  // What the content asks for, within the window.
  int targetHeight() const {
    const int w = frameWidth();
    // A widget whose height does not depend on its width answers -1, and its size hint is used
    // instead.
    const int wanted = sheet_->heightForWidth(w) > 0 ? sheet_->heightForWidth(w) : sheet_->sizeHint().height();
    // The extra 16 cover the frame's top margin of 10 and the handle's 4. In a window 800 high,
    // content of 500 gives 516, while 900 is held at 736 and scrolls.
    return std::min(wanted + 16, static_cast<int>(height() * 0.92));
  }
  void relayoutFrame() {
    const int w = frameWidth();
    const int h = shownHeight_ > 0 ? shownHeight_ : targetHeight();
    // The slide pushes the frame down by a share of its own height: with 800, a frame of 500 and a
    // slide of 0.5, its top is at 550. At 1 it lies just below the window, at 0 it rests on the
    // bottom edge.
    frame_->setGeometry((width() - w) / 2, height() - h + static_cast<int>(std::lround(slide_ * h)), w, h);
  }
  // A change of the content's height (the preview's shape, the layout)
  // eases the sheet to its new height.
  void resizeToContent() {
    const int target = targetHeight();
    // Layout requests can arrive several times for one change; those that ask for the height
    // already shown or already being approached must not restart the animation.
    if (target == shownHeight_ || (resize_ != nullptr && resize_->endValue().toInt() == target)) return;
    const int duration = MotionPolicy::durationMs(kResizeMs);
    // The last animated height remains in shownHeight_, so the next animation carries on from
    // there without a jump.
    if (resize_ != nullptr) resize_->stop();
    if (duration <= 0 || shownHeight_ <= 0) {
      shownHeight_ = target;
      relayoutFrame();
      return;
    }
    resize_ = new QVariantAnimation(this);
    resize_->setStartValue(shownHeight_);
    resize_->setEndValue(target);
    resize_->setDuration(duration);
    resize_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(resize_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      shownHeight_ = v.toInt();
      relayoutFrame();
    });
    resize_->start(QAbstractAnimation::DeleteWhenStopped);
  }

  // Rises from the bottom edge; in place at once under reduced motion.
  void slideIn() {
    const int duration = MotionPolicy::durationMs(kSlideInMs);
    if (duration <= 0) return;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      slide_ = v.toDouble();
      relayoutFrame();
    });
    // Moved out of view before the animation starts, so the sheet is not seen in its final place
    // first.
    slide_ = 1.0;
    relayoutFrame();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  }

  static constexpr int kSlideInMs = 320;
  static constexpr int kResizeMs = 250;
  // Share of the frame's height still hidden below the window's edge, from 1 down to 0.
  double slide_ = 0.0;
  // The height in use now, which during an animation lies between the old and the new target.
  int shownHeight_ = 0;
  // The animation deletes itself when it stops; the guarded pointer then turns null, so the checks
  // in resizeToContent() hold.
  QPointer<QVariantAnimation> resize_;

  QWidget* frame_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  SketchStudioBottomSheet* sheet_ = nullptr;
};

}  // namespace

// Opens the sheet over the top-level window that contains the given widget, or returns null if
// there is none. The layer owns the returned sheet and deletes it after closing, so callers must
// not delete it or keep a plain pointer past that. The studio must outlive the sheet.
SketchStudioBottomSheet* openSketchSheet(StudioController& studio, SketchDesignSink sink, QWidget* window) {
  QWidget* top = window != nullptr ? window->window() : nullptr;
  if (top == nullptr) return nullptr;
  auto* layer = new SketchSheetLayer(studio, std::move(sink), top);
  return layer->sheet();
}

}  // namespace carvolane::app::sidebar
