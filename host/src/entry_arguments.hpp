#pragma once

// The program's arguments as the application receives them, and the check
// that a display can be reached before Qt is asked to open one.

#include <QString>
#include <QStringList>

namespace carvolane::host {

// One argument decoded as strict UTF-8; anything invalid gives "". A leading
// byte-order mark is kept: the argument is handed on as it was typed.
QString decodeArgument(const char* argument);

// argv[1..argc-1], decoded one by one; the count is kept even where an
// argument decodes to "".
QStringList entryArguments(int argc, const char* const* argv);

// The one line printed when there is no display.
inline constexpr const char* kNoDisplayMessage =
    "Carvolane needs a graphical display; without one, start it as: xvfb-run -a ./scripts/run";

// Whether the platforms Qt will try can find their display, from the values
// of QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (empty when unset). A
// platform that needs no display (offscreen, vnc) always can.
bool displayReachable(const QString& qpaPlatform, const QString& x11Display, const QString& waylandDisplay);

}  // namespace carvolane::host
