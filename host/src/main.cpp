#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <cstdio>

#include "bindings/engine_lib.hpp"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const carvolane::app::EngineStatus ready = QCoro::waitFor(carvolane::app::EngineLib::instance().init());
  if (!ready) {
    std::fprintf(stderr, "%s\n", ready.text().c_str());
    return 1;
  }
  std::puts("Carvolane: the engine is open and initialised; the window comes with the application.");
  return 0;
}
