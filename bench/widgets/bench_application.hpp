#pragma once

// Widgets need one application object for the whole program; every benchmark
// of this folder asks for it instead of making its own.

#include <QApplication>

namespace carvolane::bench {

inline QApplication& benchApplication() {
  static int argc = 1;
  static char name[] = "widgets_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
  return application;
}

}  // namespace carvolane::bench
