#pragma once

// The application as the program sees it: one root widget, made once, placed
// in the main window. Everything the application shows lives below it.

#include <memory>

#include <QStringList>
#include <QWidget>

namespace carvolane::app {

class PlatformPlugins;

class ApplicationRoot : public QWidget {
  Q_OBJECT
 public:
  explicit ApplicationRoot(QWidget* parent = nullptr) : QWidget(parent) {}
  // Asked when the user closes the main window; false keeps it open (work
  // that is not saved yet, a running job).
  virtual bool confirmClose() { return true; }
};

struct ApplicationStart {
  // The program's own arguments, program name excluded, uninterpreted.
  QStringList arguments;
  // Registered by the program before the root is made; outlives the root.
  PlatformPlugins* plugins = nullptr;
};

// The application's root, or nullptr when it cannot be made: the splash
// while start-up runs, then the dashboard, or the error page when the engine
// or the tool catalogue could not be loaded.
std::unique_ptr<ApplicationRoot> createApplicationRoot(ApplicationStart start);

}  // namespace carvolane::app
