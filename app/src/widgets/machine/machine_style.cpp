/*
 * Picks a light or dark set of colours, writes colours out as style sheet text, shows one
 * transient notice per window and turns failed operations into notices. The other colour lookups
 * and style builders go through machineColors(), so the theme is decided anew at each call, while
 * text already put in a widget's style sheet keeps the colours it was built with. Notices are
 * found again by object name among the window's direct children, which is how a new one replaces
 * the old and how currentNotice() reads it. The coroutine wrappers take their arguments by value,
 * because these must live on across a wait.
 */
#include "widgets/machine/machine_style.hpp"

#include "domain/machine/machine_transport.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace carvolane::app::machine_screen {

namespace {

MachineColors makeColors(bool dark) {
  // Every tone is also a text colour, on the card, on the page and on its
  // own pale tint, so each reads at 4.5:1 on all three: deep shades on the
  // light theme, pale ones on the dark. A tone used as a fill carries onTone.
  MachineColors c;
  c.dark = dark;
  c.live = dark ? QColor(0x4a, 0xde, 0x80) : QColor(0x16, 0x65, 0x34);
  c.warning = dark ? QColor(0xfb, 0xbf, 0x24) : QColor(0x92, 0x40, 0x0e);
  c.danger = dark ? QColor(0xfc, 0xa5, 0xa5) : QColor(0xb9, 0x1c, 0x1c);
  c.neutral = dark ? QColor(0x9c, 0xa3, 0xaf) : QColor(0x4b, 0x55, 0x63);
  c.primary = dark ? QColor(0x93, 0xc5, 0xfd) : QColor(0x1d, 0x4e, 0xd8);
  c.onTone = dark ? QColor(0x0b, 0x11, 0x1a) : QColor(0xff, 0xff, 0xff);
  c.text = dark ? QColor(0xf3, 0xf4, 0xf6) : QColor(0x11, 0x18, 0x27);
  c.muted = dark ? QColor(0x9c, 0xa3, 0xaf) : QColor(0x4b, 0x55, 0x63);
  c.border = dark ? QColor(0x37, 0x41, 0x51) : QColor(0xd1, 0xd5, 0xdb);
  c.card = dark ? QColor(0x1f, 0x29, 0x37) : QColor(0xff, 0xff, 0xff);
  c.cyan = dark ? QColor(0x22, 0xd3, 0xee) : QColor(0x15, 0x5e, 0x75);
  c.orange = dark ? QColor(0xfd, 0xba, 0x74) : QColor(0x9a, 0x34, 0x12);
  c.teal = dark ? QColor(0x2d, 0xd4, 0xbf) : QColor(0x11, 0x5e, 0x59);
  c.blue = dark ? QColor(0x93, 0xc5, 0xfd) : QColor(0x1d, 0x4e, 0xd8);
  // X repeats the danger shades and Z the primary ones, but as separate literals: a change to
  // danger or primary does not carry over to the axes.
  c.axisX = dark ? QColor(0xfc, 0xa5, 0xa5) : QColor(0xb9, 0x1c, 0x1c);
  c.axisY = dark ? QColor(0x86, 0xef, 0xac) : QColor(0x16, 0x65, 0x34);
  c.axisZ = dark ? QColor(0x93, 0xc5, 0xfd) : QColor(0x1d, 0x4e, 0xd8);
  c.consoleBackground = QColor(0x0b, 0x11, 0x1a);
  c.consoleIncoming = QColor(0x4a, 0xde, 0x80);
  c.consoleOutgoing = QColor(0x22, 0xd3, 0xee);
  return c;
}

}  // namespace

// Both sets are built once, on the first call, and live until the program ends, so the returned
// reference can be held. Only the choice is repeated: lightness runs from 0 to 255, so a window
// colour of 127 picks the dark set and 128 the light one.
const MachineColors& machineColors() {
  static const MachineColors light = makeColors(false);
  static const MachineColors dark = makeColors(true);
  const QColor window = QApplication::palette().color(QPalette::Window);
  return window.lightness() < 128 ? dark : light;
}

QColor toneColor(Tone tone) {
  const MachineColors& c = machineColors();
  switch (tone) {
    case Tone::neutral: return c.neutral;
    case Tone::live: return c.live;
    case Tone::warning: return c.warning;
    case Tone::danger: return c.danger;
    case Tone::primary: return c.primary;
  }
  return c.neutral;
}

// Upper and lower case count alike. Whatever is neither X nor Y gets the Z colour.
QColor axisColor(QChar axis) {
  const MachineColors& c = machineColors();
  switch (axis.toUpper().unicode()) {
    case 'X': return c.axisX;
    case 'Y': return c.axisY;
    default: return c.axisZ;
  }
}

QString css(const QColor& color) { return color.name(QColor::HexRgb); }

// Alpha is an integer out of 255, not a fraction: #1d4ed8 with 60 gives "rgba(29,78,216,60)", a
// little under a quarter opaque.
QString tint(const QColor& color, int alpha) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QFont monospaceFont(qreal scale) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
  return font;
}

// The variable's presence alone counts, whatever its value.
bool reducedMotion() { return qEnvironmentVariableIsSet("CARVOLANE_REDUCED_MOTION"); }

QLabel* showTransientNotice(QWidget* anchor, const QString& text) {
  if (!anchor) return nullptr;
  // The notice hangs on the top-level window, so anchors anywhere in one window share a single
  // notice.
  QWidget* host = anchor->window();
  if (auto* old = host->findChild<QLabel*>(QStringLiteral("machineNotice"), Qt::FindDirectChildrenOnly)) {
    old->deleteLater();
    // deleteLater() leaves the old label a child until the event loop runs again. Without its name
    // it can no longer be found in place of the new one.
    old->setObjectName(QString());
  }
  auto* notice = new QLabel(text, host);
  notice->setObjectName(QStringLiteral("machineNotice"));
  notice->setWordWrap(true);
  // A host 800 wide gives the full 400, one of 300 gives 276, and one of 100 still gives 120. The
  // width is fixed before adjustSize(), which then finds the height of the wrapped text.
  notice->setFixedWidth(std::min(kNoticeWidth, std::max(120, host->width() - 24)));
  notice->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 6px; padding: 10px;")
                            .arg(css(QColor(0xdc, 0x26, 0x26))));
  notice->adjustSize();
  notice->move((host->width() - notice->width()) / 2, std::max(0, host->height() - notice->height() - 24));
  notice->show();
  notice->raise();
  QPointer<QLabel> guard(notice);
  // With the notice as context object, the timer's call is dropped if the notice has been replaced
  // and deleted before its time is up.
  QTimer::singleShot(kNoticeMs, notice, [guard] {
    if (guard) guard->deleteLater();
  });
  return notice;
}

QString currentNotice(QWidget* anchor) {
  if (!anchor) return {};
  auto* notice = anchor->window()->findChild<QLabel*>(QStringLiteral("machineNotice"), Qt::FindDirectChildrenOnly);
  return notice ? notice->text() : QString();
}

namespace {

// Awaiting the task here is what consumes its exception; the status is dropped on purpose.
QCoro::Task<> swallowed(QCoro::Task<machine::MachineStatus> task) {
  try {
    static_cast<void>(co_await std::move(task));
  } catch (...) {
  }
}

// What a notice says of a throw that carries no text.
QString unexpectedFailure() { return QStringLiteral("unexpected failure"); }

}  // namespace

// A QCoro task starts at once and runs on after its handle is gone, so the returned one need not
// be kept.
void detach(QCoro::Task<machine::MachineStatus> task) { swallowed(std::move(task)); }

QCoro::Task<> noticeOnFailure(QPointer<QWidget> card, QString lead, QCoro::Task<> task) {
  // An optional rather than a plain string, so a failure with empty text still counts as one.
  std::optional<QString> failure;
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    failure = machine::errorText(e);
  } catch (...) {
    failure = unexpectedFailure();
  }
  // The card may have been destroyed during the wait; the QPointer is then null and the failure
  // goes unshown.
  if (failure && card) showTransientNotice(card, lead + *failure);
}

QCoro::Task<> noticeOnFailure(QPointer<QWidget> card, QString lead, QCoro::Task<machine::MachineStatus> task) {
  std::optional<QString> failure;
  try {
    const machine::MachineStatus status = co_await std::move(task);
    // A refusal arrives as a false status, not as a throw, and joins the same path to the notice.
    if (!status) failure = status.text();
  } catch (const std::exception& e) {
    // A broken invariant: a failed reply, never a crash.
    failure = machine::errorText(e);
  } catch (...) {
    failure = unexpectedFailure();
  }
  if (failure && card) showTransientNotice(card, lead + *failure);
}

// The checked rule follows the pressed one with equal weight, so it wins: a chosen chip keeps its
// primary fill while it is pressed. The rule for checked and disabled names two states and so
// outweighs both single ones.
QString choiceChipStyle() {
  const MachineColors& c = machineColors();
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 6px; "
             "padding: 4px 10px; } QPushButton:hover { border-color: %3; } "
             "QPushButton:pressed { background: %5; } "
             "QPushButton:checked { background: %3; color: %4; border-color: %3; } "
             // A chip that cannot be pressed (no connection) must not look live.
             "QPushButton:disabled { color: %6; border-color: %7; } "
             "QPushButton:checked:disabled { background: %6; color: %4; border-color: %6; }")
      .arg(css(c.text), css(c.border), css(c.primary), css(c.onTone), tint(c.primary, 60), tint(c.neutral, 120),
           tint(c.neutral, 70));
}

// The text is shown as given, so the caller supplies the capitals. The size follows the label's
// default font: 10 points become 8.5.
QLabel* captionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 0.85);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(css(machineColors().muted)));
  return label;
}

}  // namespace carvolane::app::machine_screen
