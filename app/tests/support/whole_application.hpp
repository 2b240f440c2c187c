#pragma once

// The whole application as the program starts it, for the tests that drive
// it through its own screens: preferences of its own (the first-run guide
// shows only while its flag is unset), the real engine library, and the root
// in a plain window on the screen.

#include <memory>

#include <gtest/gtest.h>

#include "ground/bindings/engine_lib.hpp"
#include "shell/app_providers.hpp"
#include "shell/application_root.hpp"

#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace carvolane::app::testing {

class WholeApplication {
 public:
  // Takes the root out of the window before either goes, also when a test
  // stops half-way: the window would delete its child, the owner again.
  ~WholeApplication() {
    window.hide();
    if (layout && root) layout->removeWidget(root.get());
    root.reset();
  }

  // Starts the application and waits for its window to be on the screen.
  void show(QSize size) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, prefs.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, prefs.path());
    EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
    root = createApplicationRoot(ApplicationStart{});
    ASSERT_NE(root, nullptr);
    layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root.get());
    window.resize(size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Waits for the start-up to hand over to the dashboard.
  void waitForDashboard() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return (providers = root->findChild<AppProviders*>()) != nullptr; }, 15000))
        << "start-up ended on the error page";
    ASSERT_NE(providers->dashboard(), nullptr);
  }

  QTemporaryDir prefs;
  std::unique_ptr<ApplicationRoot> root;
  QWidget window;
  QVBoxLayout* layout = nullptr;
  AppProviders* providers = nullptr;
};

}  // namespace carvolane::app::testing
