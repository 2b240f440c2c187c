#include "widgets/render_gl/gl_support.hpp"

#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace carvolane::render::gl {
namespace {

std::optional<bool>& overridden() {
  static std::optional<bool> value;
  return value;
}

bool probe() {
  // The views take the default format, so that is what must work; a context
  // that is made but cannot be made current is no better than none.
  const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  QOpenGLContext context;
  context.setFormat(format);
  if (!context.create() || context.isOpenGLES()) return false;
  if (context.format().version() < qMakePair(3, 3)) return false;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
  context.doneCurrent();
  return true;
}

}  // namespace

bool openGlAvailable() {
  if (overridden()) return *overridden();
  static const bool available = probe();
  return available;
}

void overrideOpenGlAvailableForTests(std::optional<bool> available) { overridden() = available; }

QString noOpenGlMessage() { return QStringLiteral("The preview needs OpenGL 3.3, which this display does not offer."); }

QWidget* makeNoOpenGlNotice(QWidget* parent) {
  auto* notice = new QLabel(noOpenGlMessage(), parent);
  notice->setObjectName(QStringLiteral("noOpenGlNotice"));
  notice->setAlignment(Qt::AlignCenter);
  notice->setWordWrap(true);
  notice->setMargin(24);
  return notice;
}

}  // namespace carvolane::render::gl
