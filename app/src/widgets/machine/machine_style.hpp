#pragma once

// The machine screen's colours, faces and small shared pieces: one place for
// light and dark, the reduced-motion switch, and the one transient notice.

#include "domain/machine/machine_result.hpp"
#include "widgets/machine/machine_screen_rules.hpp"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class QLabel;
class QWidget;

namespace carvolane::app::machine_screen {

struct MachineColors {
  QColor live;     // Idle, a live connection
  QColor warning;  // a hold, the door
  QColor danger;   // alarm, error, notices
  QColor neutral;  // no connection
  QColor primary;
  QColor onTone;  // text and symbols on a tone or primary fill
  QColor text;
  QColor muted;
  QColor border;
  QColor card;
  QColor cyan;
  QColor orange;
  QColor teal;
  QColor blue;
  QColor axisX;
  QColor axisY;
  QColor axisZ;
  QColor consoleBackground;  // dark in both themes
  QColor consoleIncoming;
  QColor consoleOutgoing;
  bool dark = false;
};

// Chosen from the application palette's window lightness.
const MachineColors& machineColors();
QColor toneColor(Tone tone);
QColor axisColor(QChar axis);
// "#rrggbb" for style sheets.
QString css(const QColor& color);
QString tint(const QColor& color, int alpha);

QFont monospaceFont(qreal scale = 1.0);

// Animations stay off when the user asked the desktop for less motion.
bool reducedMotion();

inline constexpr int kNoticeMs = 4000;
inline constexpr int kNoticeWidth = 400;
// A red notice floating at the bottom of `anchor`'s window for 4 seconds;
// a newer one replaces it. Named "machineNotice" for tests.
QLabel* showTransientNotice(QWidget* anchor, const QString& text);
// The text of the notice showing over `anchor`'s window, if any.
QString currentNotice(QWidget* anchor);

// Runs an operation without waiting for it; its failure, a refusal or a
// throw, is shown by what the controller reports next, so it is dropped here.
void detach(QCoro::Task<machine::MachineStatus> task);
// Runs an operation and, when it fails while `card` still exists, shows the
// notice `lead` + the failure's text: a refusal's text(), a throw's
// errorText. Nothing it runs throws past it.
QCoro::Task<> noticeOnFailure(QPointer<QWidget> card, QString lead, QCoro::Task<> task);
QCoro::Task<> noticeOnFailure(QPointer<QWidget> card, QString lead, QCoro::Task<machine::MachineStatus> task);

// A checkable chip of a row of choices. The chosen one is filled with the
// primary colour, the others only outlined: a pressed look alone is a shade
// or two apart on the dark theme and does not read as chosen.
QString choiceChipStyle();

// A small label with bold, spaced capitals.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace carvolane::app::machine_screen
