// Every benchmark of the folder shares the one application made here.

#include <QApplication>

#include "support/application_bench_main.hpp"

int main(int argc, char** argv) {
  // The screens draw without a display unless one is asked for.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return carvolane::bench::runWithApplication<QApplication>(argc, argv);
}
