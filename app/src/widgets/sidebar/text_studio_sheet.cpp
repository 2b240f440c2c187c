/*
 * Builds the text sheet, places it over a window and ties its widgets to a text studio model.
 * Widget edits go to the model's setters, the model answers with changed(), and one refresh writes
 * the model's whole state back into the widgets. The layout switches between one and two columns
 * by the width available. Font picking and design import are coroutines that can outlast the
 * sheet, so they check a guarded pointer before touching it again. Closing syncs the model once
 * and then emits a signal, on which the overlay, or a sheet without a window, deletes itself.
 */
#include "widgets/sidebar/text_studio_sheet.hpp"

#include <algorithm>

#include "widgets/inputs/scroll_wheel_guard.hpp"
#include "widgets/motion_policy.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace carvolane::app {

namespace {

using sidebar::SidebarChoice;
using sidebar::SidebarDropdownField;
using sidebar::SidebarField;
using sidebar::SidebarSwitchRow;

// The width must exceed this, so a window of exactly 760 still gets one column.
constexpr int kTwoColumnWidth = 760;
constexpr int kMaxSheetWidth = 900;
// Counted in UTF-16 units, as QString does, so a character outside the basic plane uses two of the
// 120.
constexpr int kMaxTextLength = 120;

const char* sampleText(CncTextFont font) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a font is added.
  switch (font) {
    case CncTextFont::technical: return "CUT 01";
    case CncTextFont::wide: return "WIDE";
    case CncTextFont::slanted: return "AXIS";
    case CncTextFont::compact: return "ID 42";
    case CncTextFont::classic: return "CLASSIC";
    case CncTextFont::script: return "SCRIPT";
    case CncTextFont::gothic: return "GOTHIC";
  }
  return "";
}

// The font's sample drawn in the preview colour, fitted into 80 x 24.
QIcon fontSample(CncTextFont font, const QColor& color) {
  CncTextSpec spec;
  spec.text = sampleText(font);
  spec.font = font;
  spec.alignment = CncTextAlignment::left;
  spec.letterHeight = 9;
  spec.letterSpacing = 0.7;
  spec.lineSpacing = 0;
  // The pixmap has 160 x 48 real pixels at a ratio of 2, so the painting below works in 80 x 24
  // logical units and stays sharp on dense screens.
  QPixmap picture(80 * 2, 24 * 2);
  picture.setDevicePixelRatio(2);
  picture.fill(Qt::transparent);
  const auto svg = spec.toSvg();
  // A failed drawing leaves the picture transparent, so the entry keeps its label and the usual
  // icon space.
  if (svg.ok()) {
    const std::string coloured = recolourStrokeSvg(*svg, textSheetColorHex(color), spec.svgWidth(), spec.svgHeight());
    QSvgRenderer renderer(QByteArray::fromStdString(coloured));
    QSizeF size = renderer.defaultSize();
    // Grows or shrinks the drawing to fit: one of 40 x 10 becomes 80 x 20 and is then placed 2
    // units down, which centres it vertically while it stays at the left edge.
    size.scale(80, 24, Qt::KeepAspectRatio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, (24 - size.height()) / 2), size));
  }
  return QIcon(picture);
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 0.85);
  label->setFont(f);
  label->setStyleSheet(
      QStringLiteral("color: %1; letter-spacing: 1px;").arg(sidebar::cssColor(sidebar::sidebarColors().muted)));
  return label;
}

QToolButton* segment(const QString& glyph, const QString& tip, const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(glyph);
  b->setToolTip(tip);
  b->setObjectName(name);
  b->setCheckable(true);
  // Exclusive among checkable siblings under the same parent. The mode buttons sit in the settings
  // widget and the alignment buttons in a row widget of their own, so the two sets do not uncheck
  // each other.
  b->setAutoExclusive(true);
  b->setMinimumSize(44, 34);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const auto& c = sidebar::sidebarColors();
  b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; padding: 4px; }"
                                  "QToolButton:checked { background: %2; color: %3; border-color: %4; }")
                       .arg(sidebar::cssColor(c.outline), sidebar::cssColor(c.primaryTint), sidebar::cssColor(c.text),
                            sidebar::cssColor(c.primary)));
  return b;
}

// The framed preview: the grid, then the drawing scaled to fit, or the
// message. Its height follows its width by the drawing's proportions.
class TextPreviewArea : public QFrame {
 public:
  explicit TextPreviewArea(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("text-preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setObjectName(QStringLiteral("text-preview-message"));
    layout->addWidget(message_);
    resizing_.setEasingCurve(QEasingCurve::InOutCubic);
    // Each animation step fixes a new height, so the layout around the area moves along with it.
    QObject::connect(&resizing_, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) { setFixedHeight(value.toInt()); });
  }

  QLabel* message() const { return message_; }

  // Hides QWidget::show() for callers that hold this type; the area itself becomes visible
  // together with its parent.
  void show(const TextSheetPreview& preview, const QColor& gridLine) {
    gridLine_ = gridLine;
    if (preview.hasDrawing()) {
      renderer_.load(QByteArray::fromStdString(preview.svg));
      // Limits how flat or tall the area gets. A 300 x 20 line has a ratio of 15, which is held to
      // 2.7, so at 400 wide the area is 148 high and the drawing is centred in it. A zero height
      // falls back to 1.6 and avoids the division.
      ratio_ = preview.height > 0 ? std::clamp(preview.width / preview.height, 0.75, 2.7) : 1.6;
      message_->hide();
      drawing_ = true;
    } else {
      drawing_ = false;
      ratio_ = 1.6;
      // The full message is kept, because the cut depends on the width and is made again after a
      // resize.
      messageText_ = preview.message.value_or(QString());
      showMessage();
      message_->setStyleSheet(QStringLiteral("color: %1;").arg(sidebar::cssColor(sidebar::sidebarColors().warning)));
      message_->show();
    }
    fitHeight();
    update();
  }

  // Layouts in a scroll area do not ask for height-for-width, so the area
  // sets its own height from its width; a change of proportions eases over
  // 250 ms unless motion is reduced.
  void fitHeight() {
    // A width below 160, the minimum hint, counts as 160, so a widget that is not laid out yet
    // gets a usable height.
    const int h = heightForWidth(std::max(width(), 160));
    // Compares with the height being aimed at, not the current one, so repeated refreshes during
    // an animation do not restart it.
    if (h == targetHeight_) return;
    targetHeight_ = h;
    resizing_.stop();
    const int ms = MotionPolicy::durationMs(250);
    // A hidden area takes its height at once, so the sheet does not open in the middle of an
    // animation.
    if (ms == 0 || !isVisible()) {
      setFixedHeight(h);
      return;
    }
    // Starts from the present height, so a change that interrupts a running animation continues
    // without a jump.
    resizing_.setStartValue(height());
    resizing_.setEndValue(h);
    resizing_.setDuration(ms);
    resizing_.start();
  }

  // At most two lines, the rest cut with an ellipsis, once the width is known.
  void showMessage() {
    QString shown = messageText_;
    // Before the area is shown its width means little, so the full text is set and the next resize
    // while visible cuts it. At 300 wide the room is (300 - 40) * 2 = 520 pixels, two lines'
    // worth.
    if (isVisible() && width() > 100) {
      shown = QFontMetrics(message_->font()).elidedText(messageText_, Qt::ElideRight, (width() - 40) * 2);
    }
    message_->setText(QStringLiteral("⚠\n") + shown);
  }

  bool hasHeightForWidth() const override { return true; }
  // At the default ratio of 1.6 a width of 400 gives 250. The floor of 90 takes over for narrow
  // areas, at 2.7 below a width of 243.
  int heightForWidth(int w) const override { return std::max(90, static_cast<int>(w / ratio_)); }
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }
  QSize minimumSizeHint() const override { return {160, 90}; }
  double ratio() const { return ratio_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    // Reacts to width only. The height is set by fitHeight itself, so answering height changes too
    // would feed the animation's own steps back into it.
    if (event->size().width() != event->oldSize().width()) fitHeight();
    if (!drawing_) showMessage();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels, so it is drawn crisp and
    // not smeared over two.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(frame, 12, 12);
    // Keeps the background, grid and drawing inside the rounded corners.
    painter.setClipPath(clip);
    painter.fillRect(rect(), palette().base());
    painter.setPen(QPen(gridLine_, 1));
    for (int x = 15; x < width(); x += 15) painter.drawLine(x, 0, x, height());
    for (int y = 15; y < height(); y += 15) painter.drawLine(0, y, width(), y);
    // An SVG the renderer cannot load leaves just the grid.
    if (drawing_ && renderer_.isValid()) {
      QSizeF size = renderer_.defaultSize();
      const QRectF room = QRectF(rect()).adjusted(14, 14, -14, -14);
      size.scale(room.size(), Qt::KeepAspectRatio);
      renderer_.render(&painter, QRectF(room.center() - QPointF(size.width() / 2, size.height() / 2), size));
    }
    // The border runs along the clip path itself, so with clipping on its outer half would be cut
    // away.
    painter.setClipping(false);
    painter.setPen(QPen(sidebar::sidebarColors().outline, 1));
    painter.drawRoundedRect(frame, 12, 12);
  }

 private:
  QLabel* message_ = nullptr;
  QString messageText_;
  QVariantAnimation resizing_;
  int targetHeight_ = 0;
  QSvgRenderer renderer_;
  QColor gridLine_;
  double ratio_ = 1.6;
  bool drawing_ = false;
};

// The dimmed layer over the window that holds the sheet at its bottom.
class TextSheetOverlay : public QWidget {
 public:
  TextSheetOverlay(QWidget* window, TextStudioBottomSheet* sheet) : QWidget(window), sheet_(sheet) {
    setObjectName(QStringLiteral("text-sheet-overlay"));
    // Makes the overlay the sheet's owner, so deleting the overlay deletes both. Changing the
    // parent also hides a widget, which is why the sheet has to be shown after this.
    sheet_->setParent(this);
    // A child widget does not follow its parent's size without a layout, so the overlay watches
    // the window for resizes.
    window->installEventFilter(this);
    // Comes before place(), which works from the overlay's own width and height.
    setGeometry(window->rect());
    place();
  }

  void place() {
    const int w = width();
    // Passes the full window width, before the sheet is limited to its maximum, and before the
    // geometry change so that the columns are settled when the resize arrives.
    sheet_->setAvailableWidth(w);
    // A window 1200 wide gives a sheet of 900 starting at x = 150; one of 700 is filled from edge
    // to edge.
    const int sheetWidth = w > kTwoColumnWidth ? std::min(w, kMaxSheetWidth) : w;
    // Takes 92 percent of the height, so 800 gives 736 and leaves 64 dimmed above. The sheet keeps
    // at least 200, unless the window itself is lower than that.
    const int h = std::min(height(), std::max(200, static_cast<int>(height() * 0.92)));
    sheet_->setGeometry((w - sheetWidth) / 2, height() - h, sheetWidth, h);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      place();
    }
    // Returning false lets the window handle its own resize as usual.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Presses that the sheet's widgets leave unhandled travel up to the overlay as well, so the
    // position decides whether the dimmed part was hit.
    if (!sheet_->geometry().contains(event->position().toPoint())) sheet_->close();
  }

 private:
  TextStudioBottomSheet* sheet_;
};

QCoro::Task<std::optional<std::string>> dialogFontPath(QWidget* view) {
  const QString path = QFileDialog::getOpenFileName(view, QStringLiteral("Choose Font"), QString(),
                                                    QStringLiteral("Font files (*.ttf *.otf *.ttc)"));
  // Cancelling the dialog gives an empty path, which is passed on as no choice and not as an
  // error.
  if (path.isEmpty()) co_return std::optional<std::string>();
  co_return std::optional<std::string>(path.toStdString());
}

}  // namespace

// The sets are function statics, so the returned reference stays valid for the rest of the
// program.
const TextSheetColors& textSheetColors(bool dark) {
  static const TextSheetColors light{QColor(0xe5, 0x73, 0x73), Qt::white, QColor(0x79, 0x74, 0x7e, 128),
                                     QColor(0xff, 0xff, 0xff), QColor(0xc4, 0xc4, 0xc8)};
  static const TextSheetColors darkColors{QColor(0xe5, 0x73, 0x73), Qt::white, QColor(0x93, 0x8f, 0x99, 128),
                                          QColor(0x24, 0x26, 0x2b), QColor(0x5a, 0x5c, 0x62)};
  return dark ? darkColors : light;
}

TextStudioSheetServices textStudioSheetServices(DashboardCoordinator& coordinator, StudioController& studio) {
  TextStudioSheetServices services{studio};
  // A weak pointer keeps the sheet from prolonging the coordinator's life. It works only when the
  // coordinator is owned by a shared_ptr; otherwise lock() gives nothing and the import ends as
  // superseded.
  std::weak_ptr<DashboardCoordinator> weak = coordinator.weak_from_this();
  services.useDesign = [weak](std::string filename, std::string svg, json::Json hint,
                              std::string type) -> QCoro::Task<DesignImportResult> {
    // Captures belong to the lambda object, which can be destroyed with the sheet while the import
    // is still waiting, so the weak pointer is read before the first co_await. The locked pointer
    // lives in the coroutine frame and keeps the coordinator alive until the load is done.
    auto target = weak.lock();
    if (!target) co_return DesignImportResult{DesignImportStatus::superseded, std::nullopt};
    QCoro::Task<DesignImportResult> loading =
        target->loadGeneratedDesign(std::move(filename), std::move(svg), std::move(hint), std::move(type));
    DesignImportResult result = co_await std::move(loading);
    co_return result;
  };
  return services;
}

TextStudioBottomSheet::TextStudioBottomSheet(TextStudioSheetServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("text-studio-sheet"));
  if (!services_.chooseFontFile) services_.chooseFontFile = dialogFontPath;
  model_ = new TextStudioModel(services_.studio.get(), this, services_.fontLoader, services_.engine);
  // Done before the signal is connected, so the rebuild it may cause does not reach widgets that
  // do not exist yet.
  model_->setPreviewColor(sidebar::sidebarColors().primary);
  build();
  // refresh() touches nearly every widget, so the connection has to wait for build().
  connect(model_, &TextStudioModel::changed, this, &TextStudioBottomSheet::refresh);
  // The model's earlier changed() signals had no listener, so the first fill is made by hand.
  refresh();
}

TextStudioBottomSheet::~TextStudioBottomSheet() = default;

QWidget* TextStudioBottomSheet::fontDropdown() const { return fontField_; }

// Creates every widget once. Four groups, the settings, preview, alignment row and use section,
// are made without a place in the layout; arrange() at the end puts them into body_ and can move
// them later without rebuilding anything.
void TextStudioBottomSheet::build() {
  const auto& c = sidebar::sidebarColors();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  outer->addWidget(scroll);
  guardScrollWheel(scroll);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turned it on; the sheet paints its own surface
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(10);

  auto* handle = new QFrame(content);
  handle->setFixedSize(40, 5);
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(sidebar::cssColor(textSheetColors(sidebar::isDarkTheme()).handle)));
  column->addWidget(handle, 0, Qt::AlignHCenter);

  auto* titleRow = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Create CNC Text"), content);
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPointSizeF(tf.pointSizeF() * 1.35);
  title->setFont(tf);
  titleRow->addWidget(title, 1);
  auto* reset = new QToolButton(content);
  reset->setObjectName(QStringLiteral("reset-text-defaults-btn"));
  reset->setText(QStringLiteral("↺"));
  reset->setToolTip(QStringLiteral("Reset Defaults"));
  reset->setAutoRaise(true);
  connect(reset, &QToolButton::clicked, this, [this] { model_->resetToDefaults(); });
  auto* closeButton = new QToolButton(content);
  closeButton->setObjectName(QStringLiteral("close-text-sheet"));
  closeButton->setText(QStringLiteral("✕"));
  closeButton->setToolTip(QStringLiteral("Close"));
  closeButton->setAutoRaise(true);
  connect(closeButton, &QToolButton::clicked, this, &TextStudioBottomSheet::close);
  titleRow->addWidget(reset);
  titleRow->addWidget(closeButton);
  column->addLayout(titleRow);

  description_ = new QLabel(content);
  description_->setWordWrap(true);
  description_->setStyleSheet(QStringLiteral("color: %1;").arg(sidebar::cssColor(c.muted)));
  column->addWidget(description_);

  // ---- Settings group ----
  settings_ = new QWidget(content);
  auto* s = new QVBoxLayout(settings_);
  s->setContentsMargins(0, 0, 0, 0);
  s->setSpacing(8);
  s->addWidget(heading(QStringLiteral("TEXT CONTENT"), settings_));
  auto* textCaption = new QLabel(QStringLiteral("Text"), settings_);
  s->addWidget(textCaption);
  textEdit_ = new QPlainTextEdit(settings_);
  textEdit_->setObjectName(QStringLiteral("text-content"));
  textEdit_->setAccessibleName(QStringLiteral("Text"));
  textEdit_->setInputMethodHints(Qt::ImhUppercaseOnly);
  textEdit_->setTabChangesFocus(true);
  const QFontMetrics fm(textEdit_->font());
  // Room for two lines; longer text scrolls inside the editor.
  textEdit_->setFixedHeight(fm.lineSpacing() * 2 + 18);
  s->addWidget(textEdit_);
  counter_ = new QLabel(settings_);
  counter_->setAlignment(Qt::AlignRight);
  counter_->setStyleSheet(QStringLiteral("color: %1;").arg(sidebar::cssColor(c.muted)));
  s->addWidget(counter_);
  connect(textEdit_, &QPlainTextEdit::textChanged, this, [this] {
    QString text = textEdit_->toPlainText();
    if (text.size() > kMaxTextLength) {
      // Typing past the limit keeps the first 120 characters.
      text.truncate(kMaxTextLength);
      // The cut can fall inside a surrogate pair. If the 120th unit is the first half of one, it
      // is dropped too and 119 units remain, instead of an invalid half character.
      if (text.back().isHighSurrogate()) text.chop(1);
      // Without the blocker, setPlainText would enter this handler again. The cursor is then moved
      // by hand, since replacing the text sends it to the start.
      const QSignalBlocker block(textEdit_);
      textEdit_->setPlainText(text);
      textEdit_->moveCursor(QTextCursor::End);
    }
    // The refresh this sets off finds the editor already holding the same text and leaves the
    // cursor alone.
    model_->setText(text);
  });

  s->addWidget(heading(QStringLiteral("TEXT MODE"), settings_));
  auto* modeRow = new QHBoxLayout;
  strokeMode_ = segment(QStringLiteral("〰 Stroke"), QStringLiteral("Open centerline paths for engraving."),
                        QStringLiteral("text-mode-stroke"), settings_);
  outlineMode_ =
      segment(QStringLiteral("▢ Outline"), QStringLiteral("Closed font paths for profile or pocket cutting."),
              QStringLiteral("text-mode-outline"), settings_);
  // Uses clicked and not toggled, because refresh() also checks these buttons and clicked is not
  // emitted for that, so no loop arises.
  connect(strokeMode_, &QToolButton::clicked, this, [this] { model_->setMode(CncTextMode::stroke); });
  connect(outlineMode_, &QToolButton::clicked, this, [this] { model_->setMode(CncTextMode::outline); });
  modeRow->addWidget(strokeMode_);
  modeRow->addWidget(outlineMode_);
  s->addLayout(modeRow);

  s->addWidget(heading(QStringLiteral("FONT FAMILY"), settings_));
  std::vector<SidebarChoice> fonts;
  fonts.reserve(kCncTextFonts.size());
  // Each entry's id is the enum value, which the change handler casts back to a font.
  for (CncTextFont f : kCncTextFonts) {
    fonts.push_back(
        {static_cast<int>(f), QString::fromUtf8(CncTextFontDetails::label(f).data()), fontSample(f, c.primary)});
  }
  fontField_ = new SidebarDropdownField(QStringLiteral("Font"), fonts,
                                        QStringLiteral("Centerline stroke font used for engraving."), settings_);
  fontField_->setObjectName(QStringLiteral("text-font-dropdown"));
  fontField_->comboBox()->setIconSize(QSize(80, 24));
  for (int i = 0; i < fontField_->comboBox()->count(); ++i) {
    // Relies on the combo box listing the fonts in the order of kCncTextFonts, since the index
    // serves both.
    fontField_->comboBox()->setItemData(
        i, QStringLiteral("text-font-") + QString::fromUtf8(name(kCncTextFonts[static_cast<std::size_t>(i)]).data()),
        Qt::AccessibleDescriptionRole);
  }
  fontField_->onChanged = [this](std::optional<int> value) {
    if (value) model_->setFont(static_cast<CncTextFont>(*value));
  };
  s->addWidget(fontField_);
  outlineFontBox_ = new QWidget(settings_);
  auto* ob = new QVBoxLayout(outlineFontBox_);
  ob->setContentsMargins(0, 0, 0, 0);
  fontName_ = new QLabel(outlineFontBox_);
  fontName_->setObjectName(QStringLiteral("outline-font-name"));
  fontName_->setFrameShape(QFrame::StyledPanel);
  fontName_->setMargin(8);
  fontName_->setStyleSheet(
      QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 6px;").arg(sidebar::cssColor(c.outline)));
  ob->addWidget(fontName_);
  chooseFont_ = new QPushButton(QStringLiteral("⤒  CHOOSE FONT"), outlineFontBox_);
  chooseFont_->setObjectName(QStringLiteral("outline-font-picker"));
  // The click starts the coroutine. Nothing is done with its end here, as chooseFont() updates the
  // model or shows a notice itself, so the continuation is empty.
  connect(chooseFont_, &QPushButton::clicked, this, [this] { QCoro::connect(chooseFont(), this, [] {}); });
  ob->addWidget(chooseFont_);
  s->addWidget(outlineFontBox_);

  s->addWidget(heading(QStringLiteral("LAYOUT"), settings_));
  const auto field = [this](const QString& label, const QString& key, const QString& help) {
    sidebar::FieldOptions options;
    options.label = label;
    options.suffix = QStringLiteral("mm");
    options.tooltip = help;
    // Signs and decimals may be typed freely; whether a value is acceptable is decided when the
    // model builds its spec, and the preview then shows the reason.
    options.allowSign = true;
    options.allowDecimal = true;
    auto* f = new SidebarField(options, settings_);
    f->setObjectName(key);
    f->editor()->setObjectName(key + QStringLiteral("-input"));
    return f;
  };
  height_ = field(QStringLiteral("Letter height"), QStringLiteral("text-height"), {});
  tracking_ = field(QStringLiteral("Tracking"), QStringLiteral("text-tracking"), {});
  lineSpacing_ = field(QStringLiteral("Line spacing"), QStringLiteral("text-line-spacing"), {});
  // Hands over the text as typed and not a number, so the model can keep a half-finished entry and
  // refresh() does not rewrite it under the user.
  height_->onChanged = [this] { model_->setLetterHeightText(height_->text()); };
  tracking_->onChanged = [this] { model_->setTrackingText(tracking_->text()); };
  lineSpacing_->onChanged = [this] { model_->setLineSpacingText(lineSpacing_->text()); };
  s->addWidget(height_);
  s->addWidget(sidebar::sidebarRow(tracking_, lineSpacing_, settings_));

  fit_ = new SidebarSwitchRow(QStringLiteral("FIT TO WIDTH"), QString(), QString(), settings_);
  fit_->setObjectName(QStringLiteral("text-fit-width"));
  fit_->box()->setObjectName(QStringLiteral("text-fit-width-switch"));
  fit_->onToggled = [this](bool on) { model_->setFitToWidth(on); };
  s->addWidget(fit_);
  maxWidth_ = field(QStringLiteral("Maximum width"), QStringLiteral("text-max-width"),
                    QStringLiteral("Scales the complete text layout down to fit this width."));
  maxWidth_->onChanged = [this] { model_->setMaxWidthText(maxWidth_->text()); };
  s->addWidget(maxWidth_);

  // ---- Preview ----
  previewColumn_ = new QWidget(content);
  auto* p = new QVBoxLayout(previewColumn_);
  p->setContentsMargins(0, 0, 0, 0);
  auto* previewHead = new QHBoxLayout;
  previewHead->addWidget(heading(QStringLiteral("PREVIEW"), previewColumn_));
  previewInfo_ = new QToolButton(previewColumn_);
  previewInfo_->setText(QStringLiteral("ⓘ"));
  previewInfo_->setAutoRaise(true);
  previewInfo_->setObjectName(QStringLiteral("text-preview-info"));
  previewHead->addWidget(previewInfo_);
  previewHead->addStretch(1);
  p->addLayout(previewHead);
  auto* area = new TextPreviewArea(previewColumn_);
  // The area's class is local to this file, so it is kept under a more general type and cast back
  // in refresh().
  previewArea_ = area;
  previewMessage_ = area->message();
  p->addWidget(area);
  sizeLabel_ = new QLabel(previewColumn_);
  sizeLabel_->setObjectName(QStringLiteral("text-size"));
  fittedLabel_ = new QLabel(previewColumn_);
  fittedLabel_->setObjectName(QStringLiteral("text-fitted"));
  fittedLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(sidebar::cssColor(c.primary)));
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(sizeLabel_);
  sizeRow->addStretch(1);
  sizeRow->addWidget(fittedLabel_);
  p->addLayout(sizeRow);

  alignmentRow_ = new QWidget(content);
  auto* ar = new QHBoxLayout(alignmentRow_);
  ar->setContentsMargins(0, 0, 0, 0);
  const char* alignNames[] = {"text-align-left", "text-align-center", "text-align-right"};
  const char* alignTips[] = {"Align left", "Align center", "Align right"};
  const char* alignGlyphs[] = {"⇤", "↔", "⇥"};
  // The index doubles as the enum value, so CncTextAlignment must number left, center and right as
  // 0, 1 and 2, in the order of these arrays.
  for (int i = 0; i < 3; ++i) {
    align_[i] = segment(QString::fromUtf8(alignGlyphs[i]), QString::fromLatin1(alignTips[i]),
                        QString::fromLatin1(alignNames[i]), alignmentRow_);
    connect(align_[i], &QToolButton::clicked, this,
            [this, i] { model_->setAlignment(static_cast<CncTextAlignment>(i)); });
    ar->addWidget(align_[i]);
  }

  useSection_ = new QWidget(content);
  auto* u = new QVBoxLayout(useSection_);
  u->setContentsMargins(0, 0, 0, 0);
  auto* readyRow = new QHBoxLayout;
  readinessIcon_ = new QLabel(useSection_);
  readiness_ = new QLabel(useSection_);
  readiness_->setObjectName(QStringLiteral("text-readiness"));
  readiness_->setWordWrap(true);
  readyRow->addWidget(readinessIcon_, 0, Qt::AlignTop);
  readyRow->addWidget(readiness_, 1);
  u->addLayout(readyRow);
  notes_ = new QLabel(useSection_);
  notes_->setObjectName(QStringLiteral("text-notes"));
  notes_->setWordWrap(true);
  notes_->setStyleSheet(QStringLiteral("color: %1;").arg(sidebar::cssColor(c.warning)));
  u->addWidget(notes_);
  use_ = new QPushButton(QStringLiteral("T  USE TEXT"), useSection_);
  use_->setObjectName(QStringLiteral("use-text"));
  use_->setMinimumHeight(44);
  use_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 10px; font-weight: bold; }"
                     "QPushButton:disabled { background: %3; color: %4; }")
          .arg(sidebar::cssColor(c.primary), sidebar::cssColor(c.onPrimary), sidebar::cssColor(c.outline),
               sidebar::cssColor(c.muted)));
  connect(use_, &QPushButton::clicked, this, [this] { QCoro::connect(useText(), this, [] {}); });
  u->addWidget(use_);

  // The direction is only a start value; arrange() sets the real one.
  body_ = new QBoxLayout(QBoxLayout::TopToBottom);
  body_->setSpacing(18);
  column->addLayout(body_);
  column->addStretch(1);

  // A child of the sheet and not of the scrolled content, so it floats above the scroll area and
  // stays put while scrolling. No layout holds it, hence the positions computed by hand.
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("text-sheet-notice"));
  notice_->setFixedWidth(400);
  notice_->setWordWrap(true);
  notice_->setAlignment(Qt::AlignCenter);
  const auto& sc = textSheetColors(sidebar::isDarkTheme());
  notice_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 10px;")
                             .arg(sidebar::cssColor(sc.noticeBackground), sidebar::cssColor(sc.noticeText)));
  notice_->hide();
  // Runs last, because it needs body_ and all four groups.
  arrange();
}

// Called by whatever hosts the sheet. Until then the width is 0, which stands for unknown, and the
// sheet goes by its own width.
void TextStudioBottomSheet::setAvailableWidth(int width) {
  availableWidth_ = width;
  arrange();
}

void TextStudioBottomSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Once a host has given a width, only the host's calls decide the columns.
  if (availableWidth_ == 0) arrange();
  // Keeps a visible notice centred, 16 pixels above the bottom edge.
  if (notice_->isVisible()) notice_->move((width() - notice_->width()) / 2, height() - notice_->height() - 16);
}

void TextStudioBottomSheet::arrange() {
  const int window = availableWidth_ > 0 ? availableWidth_ : width();
  const bool two = window > kTwoColumnWidth;
  // Nothing to do while the column count stays the same. The count test lets the first call
  // through, when the body is still empty.
  if (two == twoColumn_ && body_->count() > 0) return;
  // The body is now emptied and filled again. Deleting a layout item, or the nested right-hand
  // layout, does not delete the widgets in it; those belong to the content widget and are placed
  // anew.
  twoColumn_ = two;
  while (body_->count() > 0) delete body_->takeAt(0);
  if (two) {
    body_->setDirection(QBoxLayout::LeftToRight);
    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    right->addWidget(previewColumn_);
    right->addWidget(alignmentRow_);
    right->addWidget(useSection_);
    // Takes up the spare height, so the right column stays at the top beside the taller settings.
    right->addStretch(1);
    body_->addWidget(settings_, 1);
    body_->addLayout(right, 1);
  } else {
    body_->setDirection(QBoxLayout::TopToBottom);
    // In one column the preview leads, so it is seen before the long list of settings, and the use
    // button comes last.
    body_->addWidget(previewColumn_);
    body_->addWidget(alignmentRow_);
    body_->addWidget(settings_);
    body_->addWidget(useSection_);
  }
}

// Copies the full model state into the widgets after every change, whatever caused it. Values are
// written so that they do not come back as new edits: by comparing first, by blocking signals, or
// because the handler listens to clicks only.
void TextStudioBottomSheet::refresh() {
  const TextStudioModel& m = *model_;
  const bool stroke = m.mode() == CncTextMode::stroke;
  description_->setText(stroke ? QStringLiteral("Create centerline lettering that is ready for CNC engraving. "
                                                "This replaces the current design.")
                               : QStringLiteral("Create closed font outlines for profile or pocket cutting. "
                                                "This replaces the current design."));
  // Text just typed already matches the model. Replacing it anyway would move the cursor and clear
  // the undo history, so this runs only for changes from elsewhere, such as a reset.
  if (textEdit_->toPlainText() != m.text()) {
    const QSignalBlocker block(textEdit_);
    textEdit_->setPlainText(m.text());
    textEdit_->moveCursor(QTextCursor::End);
  }
  counter_->setText(QStringLiteral("%1/%2").arg(m.text().size()).arg(kMaxTextLength));
  strokeMode_->setChecked(stroke);
  outlineMode_->setChecked(!stroke);
  fontField_->setVisible(stroke);
  fontField_->setValue(static_cast<int>(m.font()));
  outlineFontBox_->setVisible(!stroke);
  fontName_->setText(m.outlineFontData() ? m.outlineFontName() : QStringLiteral("Loading default font…"));
  for (auto [f, text] : {std::pair{height_, &m.letterHeightText()},
                         {tracking_, &m.trackingText()},
                         {lineSpacing_, &m.lineSpacingText()},
                         {maxWidth_, &m.maxWidthText()}}) {
    // The field being typed in already equals the model and is left alone; the others are
    // rewritten only when a load or reset changed them.
    if (f->text() != *text) f->setText(*text);
  }
  fit_->setChecked(m.fitToWidth());
  maxWidth_->setVisible(m.fitToWidth());
  // Going from left to right, the first call tries to uncheck the checked button, which an
  // exclusive set ignores; checking the right one afterwards releases it. The result is the same
  // in whichever order the buttons come.
  for (int i = 0; i < 3; ++i) align_[i]->setChecked(static_cast<int>(m.alignment()) == i);

  const TextSheetPreview& p = m.preview();
  previewInfo_->setToolTip(stroke ? QStringLiteral("Open centerline strokes for engraving.")
                                  : QStringLiteral("Closed font outlines for profile or pocket cutting."));
  // The cast holds because build() stores a TextPreviewArea in this member.
  static_cast<TextPreviewArea*>(previewArea_)->show(p, textSheetColors(sidebar::isDarkTheme()).gridLine);
  sizeLabel_->setText(p.sizeText);
  sizeLabel_->setVisible(p.hasDrawing());
  fittedLabel_->setText(p.fittedText);
  // Fitting is reported for stroke text only; the outline branch of the model leaves this text
  // empty.
  fittedLabel_->setVisible(p.hasDrawing() && stroke && !p.fittedText.isEmpty());
  const bool ready = p.hasDrawing() && !p.readiness.isEmpty();
  readiness_->setText(p.readiness);
  readiness_->setVisible(ready);
  readinessIcon_->setVisible(ready);
  // Legibility notes turn the tick into a warning sign but do not disable the use button.
  readinessIcon_->setText(stroke && !p.notes.isEmpty() ? QStringLiteral("⚠") : QStringLiteral("✓"));
  notes_->setText(p.notes.join(QLatin1Char('\n')));
  notes_->setVisible(ready && stroke && !p.notes.isEmpty());
  use_->setEnabled(p.hasDrawing());
}

void TextStudioBottomSheet::showNotice(const QString& text) {
  notice_->setText(text);
  notice_->adjustSize();
  notice_->move((width() - notice_->width()) / 2, height() - notice_->height() - 16);
  // The notice and the scroll area are siblings, so it has to be brought to the front to be seen.
  notice_->raise();
  notice_->show();
  // Hides the label only while it still shows the text this timer was started for, so a different
  // notice put up meanwhile is not cut short.
  QTimer::singleShot(4000, notice_, [label = QPointer<QLabel>(notice_), text] {
    if (label && label->text() == text) label->hide();
  });
}

QCoro::Task<> TextStudioBottomSheet::chooseFont() {
  // Lives in the coroutine frame and turns null when the sheet is destroyed, which can happen
  // during either wait below.
  QPointer<TextStudioBottomSheet> self(this);
  QCoro::Task<std::optional<std::string>> choosing = services_.chooseFontFile(this);
  const std::optional<std::string> path = co_await std::move(choosing);
  // The pointer is tested first, because closed_ is a member and may be read only while the sheet
  // exists.
  if (!self || closed_ || !path) co_return;
  const QString file = QString::fromStdString(*path);
  // Reads on a worker thread, so a large font does not freeze the window. The lambda holds a copy
  // of the path and no pointer to the sheet, so it can finish after the sheet has gone.
  QFuture<Result<FontBytes>> reading = QtConcurrent::run([file] { return readOutlineFontFile(file); });
  const Result<FontBytes> bytes = co_await reading;
  // Checked again, since the sheet may have been closed during the read; the bytes are then
  // dropped.
  if (!self || closed_) co_return;
  if (!bytes.ok()) {
    showNotice(bytes.error().empty() ? QStringLiteral("Could not load that font.")
                                     : QString::fromStdString(bytes.error()));
    co_return;
  }
  // Passes the bare file name for display. The call also syncs and rebuilds, so the preview
  // follows without further steps.
  model_->setPickedFont(*bytes, QFileInfo(file).fileName());
}

QCoro::Task<> TextStudioBottomSheet::useText() {
  QPointer<TextStudioBottomSheet> self(this);
  // A copy, not a reference, so the drawing outlives the sheet that is closed below.
  const TextSheetPreview preview = model_->preview();
  if (!preview.hasDrawing()) co_return;
  // The text settings travel with the design. Fields that do not read appear here with their
  // defaults, as in the stored state.
  const json::Json hint = model_->currentState().toJson();
  // Closes before the import starts, so the sheet is out of the way while it runs. Deletion is
  // deferred through deleteLater, so services_ can still be read in the lines that follow, but not
  // after the wait.
  close();
  if (!services_.useDesign) co_return;
  // Sends the SVG as generated, not the recoloured screen copy with its widened lines.
  QCoro::Task<DesignImportResult> loading =
      services_.useDesign(preview.filename, preview.exportSvg, hint, std::string("text"));
  const DesignImportResult result = co_await std::move(loading);
  if (result.status == DesignImportStatus::failure && self && !closed_) {
    showNotice(QStringLiteral("Could not generate text."));
  }
}

void TextStudioBottomSheet::close() {
  // Deletion comes only with a later turn of the event loop, so a second click can still arrive;
  // it must not sync or emit again.
  if (closed_) return;
  model_->sync();
  // Set before the signal, so whatever reacts to it already finds the sheet closed.
  closed_ = true;
  Q_EMIT closeRequested();
}

void TextStudioBottomSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(textSheetColors(sidebar::isDarkTheme()).sheet);
  // The shape reaches 24 pixels below the widget, the same as the corner radius, so the lower
  // corners fall outside and are clipped, leaving a square bottom edge.
  const QRectF r = rect();
  QPainterPath path;
  path.addRoundedRect(r.adjusted(0, 0, 0, 24), 24, 24);  // rounded top corners only
  painter.drawPath(path);
}

TextStudioBottomSheet* openTextStudioSheet(QWidget* anchor, TextStudioSheetServices services) {
  QWidget* window = anchor ? anchor->window() : nullptr;
  // Made without a parent; the overlay adopts it below.
  auto* sheet = new TextStudioBottomSheet(std::move(services));
  // Without a window to cover, the sheet becomes a top-level window of its own and is its own
  // owner, so it deletes itself on closing.
  if (!window) {
    QObject::connect(sheet, &TextStudioBottomSheet::closeRequested, sheet, &QObject::deleteLater);
    sheet->show();
    return sheet;
  }
  auto* overlay = new TextSheetOverlay(window, sheet);
  // Deleting the overlay takes the sheet with it. The pointer returned here owns nothing and is
  // valid only until the sheet has been closed and deleted.
  QObject::connect(sheet, &TextStudioBottomSheet::closeRequested, overlay, &QObject::deleteLater);
  overlay->show();
  // Puts the overlay above the window's other children, which may have been raised since they were
  // created.
  overlay->raise();
  sheet->show();
  return sheet;
}

}  // namespace carvolane::app
