#pragma once

// What the viewport's display tests share: their data files and a wait that
// keeps the event loop turning while the engine and the GL view work.

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace carvolane::app::viewport_testing {

inline std::string readData(const std::string& name) {
  std::ifstream in(std::string(CARVOLANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool spinUntil(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace carvolane::app::viewport_testing
