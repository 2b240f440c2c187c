/*
 * One list of lower-case extensions drives both the test of a chosen name and the patterns a file
 * dialog filters by, so an extension added there reaches both.
 */
#include "ground/utils/gcode_file_names.hpp"

namespace carvolane::app {

const QStringList& gcodeFileExtensions() {
  static const QStringList extensions{QStringLiteral("nc"),  QStringLiteral("ngc"), QStringLiteral("gcode"),
                                      QStringLiteral("gco"), QStringLiteral("gc"),  QStringLiteral("g"),
                                      QStringLiteral("tap"), QStringLiteral("cnc"), QStringLiteral("nc1")};
  return extensions;
}

bool isGcodeFileName(const QString& fileName) {
  // A bare "nc" (as some controllers' exports are named) is a program too.
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // Without a dot, lastIndexOf gives -1 and mid(0) keeps the whole name; "part.NC" has its dot at
  // 4, so mid(5) gives "NC", lowered to match the list.
  return gcodeFileExtensions().contains(fileName.mid(dot + 1).toLower());
}

QString gcodeFilePatterns() {
  QStringList patterns;
  for (const QString& e : gcodeFileExtensions()) patterns << QStringLiteral("*.") + e;
  for (const QString& e : gcodeFileExtensions()) patterns << QStringLiteral("*.") + e.toUpper();
  return patterns.join(QLatin1Char(' '));
}

}  // namespace carvolane::app
