#pragma once

// The names G-code programs commonly carry across controllers and CAM
// programs: what opens as a program wherever a file is chosen.

#include <QString>
#include <QStringList>

namespace carvolane::app {

// Lower case, without the dot: nc, ngc, gcode, gco, gc, g, tap, cnc, nc1.
const QStringList& gcodeFileExtensions();
// Whether the name ends in one of them (or is one), in any case.
bool isGcodeFileName(const QString& fileName);
// For a file dialog's filter: "*.nc *.ngc … *.NC *.NGC …" (the patterns are
// case-sensitive on some desktops).
QString gcodeFilePatterns();

}  // namespace carvolane::app
