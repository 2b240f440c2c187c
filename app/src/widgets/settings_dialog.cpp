/*
 * Builds a modal settings dialog with a row of theme segments and a tile that opens the
 * notification settings. Nothing about the theme is stored here: refresh() reads the mode through
 * the caller's ThemeSettingAccess and redraws the segments, and a click writes the new mode
 * through it and then calls refresh() again. The index into kSegments doubles as the button id,
 * which ties the table, the button group and the mode lookups together. showSettingsDialog()
 * creates the dialog, waits for its finished signal and then disposes of it.
 */
#include "widgets/settings_dialog.hpp"
#include "widgets/dialog_barrier.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/inputs/input_style.hpp"
#include "widgets/inputs/themed_style.hpp"

namespace carvolane::app {

namespace {

using inputs::css;
using inputs::InputColors;
using inputs::inputColors;

// One segment of the theme selector. The label is read as Latin-1 and also becomes part of the
// button's object name, as in "themeSegmentDark", while the glyph is decoded as UTF-8.
struct Segment {
  const char* label;
  const char* glyph;  // automatic brightness, light mode, dark mode
  SettingsThemeMode mode;
};

// The order here is the order on screen and also fixes the button ids, 0 to 2, which shownMode()
// and onSegmentChosen() use as plain indices.
constexpr Segment kSegments[] = {
    {"System", "\u25d0", SettingsThemeMode::system},
    {"Light", "\u2600", SettingsThemeMode::light},
    {"Dark", "\u263e", SettingsThemeMode::dark},
};

// The active-notifications icon: a bell with two ringing strokes, drawn so it
// needs no emoji font.
void drawBell(QPainter& p, QPointF c, const QColor& colour) {
  // All offsets are relative to the centre c. The drawing reaches 12 pixels to either side and
  // about 10 up and down, so it fits the 40 pixel icon square of the tile.
  QPainterPath bell;
  bell.moveTo(c.x() - 7, c.y() + 5);
  bell.cubicTo(c.x() - 5, c.y() + 2, c.x() - 6, c.y() - 8, c.x(), c.y() - 8);
  bell.cubicTo(c.x() + 6, c.y() - 8, c.x() + 5, c.y() + 2, c.x() + 7, c.y() + 5);
  bell.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(bell);
  p.drawEllipse(QPointF(c.x(), c.y() + 7), 2.2, 2.2);
  // The body and clapper are filled without an outline; the ringing strokes are the reverse, pen
  // only.
  p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. This
  // stroke runs from 100 to 170 degrees, the upper left of its box, and the next from 10 to 80
  // degrees, its mirror image.
  p.drawArc(QRectF(c.x() - 12, c.y() - 10, 8, 10), 100 * 16, 70 * 16);
  p.drawArc(QRectF(c.x() + 4, c.y() - 10, 8, 10), 10 * 16, 70 * 16);
}

// A tappable tile: an icon in a tinted square, a title over a subtitle, and a
// chevron at the right.
class SettingsActionTile : public QAbstractButton {
 public:
  // The icon is tinted with the theme's primary colour.
  SettingsActionTile(QString glyph, QString title, QString subtitle)
      : glyph_(std::move(glyph)), subtitle_(std::move(subtitle)) {
    // The title is kept as the button's own text, and paintEvent() reads it back with text().
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the tile when the pointer enters or leaves, which the underMouse() fill in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    // Reads the member, because the parameter has already been moved from.
    setAccessibleDescription(subtitle_);
  }
  QSize sizeHint() const override { return {320, 64}; }
  QSize minimumSizeHint() const override { return {160, 64}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Fetched on each paint instead of being stored, so a repaint picks up the colours current at
    // that moment.
    const InputColors c = inputColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the 1 pixel border on whole pixels and keeps it inside the
    // widget: at a width of 320 the box runs from 0.5 to 319.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = c.surface;
    // Pressed is tested before hover because a tile being pressed is normally under the pointer as
    // well.
    if (isDown()) fill = inputs::tint(c.primary, 60);
    else if (underMouse()) fill = inputs::tint(c.primary, 28);
    p.setPen(QPen(c.border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 10, 10);
    const QRectF icon(12, (height() - 40) / 2.0, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(inputs::tint(c.primary, 40));
    p.drawRoundedRect(icon, 8, 8);
    // An empty glyph is the request for the drawn bell.
    if (glyph_.isEmpty()) {
      drawBell(p, icon.center(), c.primary);
    } else {
      QFont glyphFont = font();
      glyphFont.setPixelSize(20);
      p.setFont(glyphFont);
      p.setPen(c.primary);
      p.drawText(icon, Qt::AlignCenter, glyph_);
    }

    const double textLeft = icon.right() + 12;
    // The 36 pixels kept free at the right hold the chevron. In a tile 320 wide the icon ends at
    // 52, the text starts at 64 and is 220 wide, so it ends at 284, short of the chevron box at
    // 290.
    const double textWidth = width() - textLeft - 36;
    QFont titleFont = font();
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(c.text);
    const QFontMetrics titleMetrics(titleFont);
    p.drawText(QRectF(textLeft, 12, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(text(), Qt::ElideRight, static_cast<int>(textWidth)));
    QFont subFont = font();
    subFont.setPixelSize(11);
    p.setFont(subFont);
    p.setPen(c.mutedText);
    const QFontMetrics subMetrics(subFont);
    // Starts 2 pixels below the title's box and leaves room for two wrapped lines; unlike the
    // title, the subtitle is not elided.
    p.drawText(QRectF(textLeft, 14 + titleMetrics.height(), textWidth, subMetrics.height() * 2),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitle_);
    QFont chevronFont = font();
    chevronFont.setPixelSize(18);
    p.setFont(chevronFont);
    // Still uses the muted pen set for the subtitle.
    p.drawText(QRectF(width() - 30, 0, 20, height()), Qt::AlignCenter, QStringLiteral("\u203a"));
  }

 private:
  QString glyph_;
  QString subtitle_;
};

}  // namespace

SettingsDialog::SettingsDialog(ThemeSettingAccess theme, QWidget* parent, NotificationOpener openNotifications)
    : QDialog(parent), theme_(std::move(theme)), openNotifications_(std::move(openNotifications)) {
  setObjectName(QStringLiteral("settingsDialog"));
  setWindowTitle(QStringLiteral("Settings"));
  setModal(true);
  setMaximumWidth(kMaxWidth);
  // Calling an empty std::function throws, so a missing opener is replaced by one that does
  // nothing and the tile can call it without a check.
  if (!openNotifications_) openNotifications_ = [](QWidget*) {};

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildHeader());

  body_ = new QScrollArea;
  body_->setObjectName(QStringLiteral("settingsBody"));
  body_->setFrameShape(QFrame::NoFrame);
  body_->setWidgetResizable(true);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 8, 20, 20);
  column->setSpacing(10);
  column->addWidget(buildSectionLabel(QStringLiteral("APPEARANCE")));
  column->addWidget(buildThemeSelector());
  column->addSpacing(8);
  column->addWidget(buildSectionLabel(QStringLiteral("NOTIFICATIONS")));
  column->addWidget(buildNotificationTile());
  column->addStretch(1);
  body_->setWidget(content);
  // The stretch factor gives spare height to the body, so the header keeps its own height.
  layout->addWidget(body_, 1);

  // The signal and slot are matched by their text at run time, so refresh() has to stay declared
  // as a slot without arguments.
  if (theme_.notifier) {
    // Any theme setting with a changed() signal will do; the shell's own
    // type is not known here.
    connect(theme_.notifier.data(), SIGNAL(changed()), this, SLOT(refresh()));
  }
  // The segments have no text or check until this runs, so it comes before the height is measured.
  // That height swaps the scroll area's own hint for the content's: with hints of 250 for the
  // layout, 190 for the scroll area and 230 for the content, it is 250 - 190 + 230 = 290.
  refresh();
  // As tall as the content; a shorter window makes the body scroll.
  resize(kMaxWidth, layout->sizeHint().height() - body_->sizeHint().height() + content->sizeHint().height());
}

QWidget* SettingsDialog::buildHeader() {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("settingsHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 16, 12, 8);
  auto* badge = new QLabel(QStringLiteral("\u2699"));
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(36, 36);
  QFont badgeFont = badge->font();
  badgeFont.setPixelSize(20);
  badge->setFont(badgeFont);
  inputs::setThemedStyleSheet(badge, [](const InputColors& c) {
    return QStringLiteral("background: %1; color: %2; border-radius: 8px;")
        .arg(css(inputs::tint(c.primary, 45)), css(c.primary));
  });
  row->addWidget(badge);
  auto* title = new QLabel(QStringLiteral("Settings"));
  QFont titleFont = title->font();
  titleFont.setPixelSize(18);
  titleFont.setBold(true);
  title->setFont(titleFont);
  row->addWidget(title, 1);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("closeSettings"));
  close->setText(QStringLiteral("\u2715"));
  close->setToolTip(QStringLiteral("Close Settings"));
  close->setAccessibleName(QStringLiteral("Close Settings"));
  close->setAutoRaise(true);
  // reject() makes the dialog emit finished, which is what showSettingsDialog() waits for.
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  closeButton_ = close;
  row->addWidget(close);
  return header;
}

QWidget* SettingsDialog::buildSectionLabel(const QString& text) {
  auto* label = new QLabel(text.toUpper());
  QFont font = label->font();
  font.setBold(true);
  font.setPixelSize(11);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  label->setFont(font);
  inputs::setThemedStyleSheet(label,
                              [](const InputColors& c) { return QStringLiteral("color: %1;").arg(css(c.mutedText)); });
  return label;
}

QWidget* SettingsDialog::buildThemeSelector() {
  auto* selector = new QWidget;
  selector->setObjectName(QStringLiteral("themeSelector"));
  auto* row = new QHBoxLayout(selector);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Owned by the selector, so the group goes away together with its row of buttons.
  segments_ = new QButtonGroup(selector);
  segments_->setExclusive(true);  // never an empty choice
  for (std::size_t i = 0; i < std::size(kSegments); ++i) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("themeSegment") + QLatin1String(kSegments[i].label));
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(36);
    // Only the outer corners of the row are rounded: index 0 gets the left pair, index 2 the right
    // pair (2 + 1 equals the table size) and index 1 none. The radius of 18 is half the minimum
    // height of 36, which gives round ends.
    const QString radius = i == 0 ? QStringLiteral("border-top-left-radius: 18px; border-bottom-left-radius: 18px;")
                           : i + 1 == std::size(kSegments)
                               ? QStringLiteral("border-top-right-radius: 18px; border-bottom-right-radius: 18px;")
                               : QString();
    inputs::setThemedStyleSheet(button, [radius](const InputColors& c) {
      return QStringLiteral(
                 "QToolButton { border: 1px solid %1; %2 padding: 6px 10px; background: %3; color: %4; }"
                 "QToolButton:checked { background: %5; color: %4; font-weight: bold; }")
          .arg(css(c.border), radius, css(c.raised), css(c.text), css(inputs::tint(c.primary, 70)));
    });
    segments_->addButton(button, static_cast<int>(i));
    row->addWidget(button);
  }
  // idClicked is emitted for clicks but not for setChecked(), so refresh() can move the check
  // without coming back into onSegmentChosen().
  connect(segments_, &QButtonGroup::idClicked, this, &SettingsDialog::onSegmentChosen);
  return selector;
}

QWidget* SettingsDialog::buildNotificationTile() {
  auto* tile = new SettingsActionTile(QString(), QStringLiteral("Notifications & Machine Alerts"),
                                      QStringLiteral("Job completion, tool changes, safety alarms, and sound chimes"));
  tile->setObjectName(QStringLiteral("notificationTile"));
  // Passes the dialog itself as the widget to open from.
  connect(tile, &QAbstractButton::clicked, this, [this] { openNotifications_(this); });
  notificationTile_ = tile;
  return tile;
}

SettingsThemeMode SettingsDialog::shownMode() const {
  // checkedId() is -1 while no button is checked, which must not reach the table as an index.
  const int id = segments_->checkedId();
  return id >= 0 ? kSegments[id].mode : SettingsThemeMode::system;
}

QAbstractButton* SettingsDialog::segment(SettingsThemeMode mode) const {
  for (std::size_t i = 0; i < std::size(kSegments); ++i) {
    if (kSegments[i].mode == mode) return segments_->button(static_cast<int>(i));
  }
  return nullptr;
}

void SettingsDialog::refresh() {
  const SettingsThemeMode mode = theme_.present() ? theme_.mode() : SettingsThemeMode::system;
  for (std::size_t i = 0; i < std::size(kSegments); ++i) {
    QAbstractButton* button = segments_->button(static_cast<int>(i));
    const bool chosen = kSegments[i].mode == mode;
    // An exclusive group ignores unchecking its checked button, so the switch is made by the
    // setChecked(true) call. Going from System to Dark, the false for System has no effect, and
    // the true for Dark then clears it.
    button->setChecked(chosen);
    // The chosen segment carries a check mark in place of its own icon.
    button->setText(QString::fromUtf8(chosen ? "\u2713" : kSegments[i].glyph) + QStringLiteral("  ") +
                    QLatin1String(kSegments[i].label));
  }
}

void SettingsDialog::onSegmentChosen(int id) {
  // Keeps the id within the table before it is used as an index.
  if (id < 0 || id >= static_cast<int>(std::size(kSegments))) return;
  const SettingsThemeMode wanted = kSegments[id].mode;
  // A click on the segment already in force does not write the setting again.
  if (theme_.present() && theme_.setMode && theme_.mode() != wanted) theme_.setMode(wanted);
  // Shows the setting's mode again: the chosen one once it notified, the old
  // one when there is no setting to change.
  refresh();
}

QCoro::Task<> showSettingsDialog(QWidget* from, ThemeSettingAccess theme,
                                 SettingsDialog::NotificationOpener openNotifications) {
  // The dialog is a child of `from` and can be destroyed with it during the wait. The QPointer
  // then turns null, and the deletion at the end is skipped.
  QPointer<SettingsDialog> dialog = new SettingsDialog(std::move(theme), from, std::move(openNotifications));
  openOverWindow(dialog);
  // Deleted only after the wait has resumed: a dialog deleted on close can be
  // gone before the queued resumption runs, which then never comes.
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
}

}  // namespace carvolane::app
