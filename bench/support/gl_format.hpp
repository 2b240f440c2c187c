#pragma once

// The OpenGL benchmarks' contexts: 3.3 core, all in one share group. Qt reads
// both only when the application is made, so call this before.

#include <QCoreApplication>
#include <QSurfaceFormat>

namespace carvolane::bench {

inline void useSharedCoreContexts() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  QSurfaceFormat::setDefaultFormat(format);
}

}  // namespace carvolane::bench
