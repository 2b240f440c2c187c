/*
 * Decodes the command line strictly and judges, from environment values alone, whether a platform
 * Qt may try has a display to use.
 */
#include "entry_arguments.hpp"

#include <QStringDecoder>

#include <cstring>

namespace carvolane::host {

QString decodeArgument(const char* argument) {
  if (argument == nullptr) return {};
  // Stateless makes a sequence cut off at the end an error, not input still awaited.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = utf8(QByteArrayView(argument, static_cast<qsizetype>(std::strlen(argument))));
  // Decoding happens in the conversion to QString above, so the error state is meaningful only
  // after it.
  if (utf8.hasError()) return {};
  return text;
}

QStringList entryArguments(int argc, const char* const* argv) {
  QStringList out;
  if (argv == nullptr) return out;
  for (int i = 1; i < argc; ++i) out.append(decodeArgument(argv[i]));
  return out;
}

bool displayReachable(const QString& qpaPlatform, const QString& x11Display, const QString& waylandDisplay) {
  if (qpaPlatform.trimmed().isEmpty()) return !x11Display.isEmpty() || !waylandDisplay.isEmpty();
  // QT_QPA_PLATFORM may list fallbacks ("wayland;xcb"); Qt tries each.
  for (const QString& entry : qpaPlatform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    // Drops plugin options, so "xcb:a=b" is judged as "xcb".
    const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
    if (name.startsWith(QLatin1String("xcb"))) {
      // For "wayland;xcb" with only DISPLAY set, wayland is passed over and xcb succeeds here.
      if (!x11Display.isEmpty()) return true;
    } else if (name.startsWith(QLatin1String("wayland"))) {
      if (!waylandDisplay.isEmpty()) return true;
    } else if (!name.isEmpty()) {
      return true;
    }
  }
  return false;
}

}  // namespace carvolane::host
