// The application as it starts, in the light and the dark theme: every text a
// person reads on the dashboard (sidebar, console, top bar) and the layers
// dialog and on the machine screen stands out from what it is drawn on by
// 4.5:1 or more, measured on the rendered pixels, also after the theme is
// switched while the program runs; and the machine screen at 1280 × 800 cuts
// no text and no control off. Needs a display for the views' OpenGL (xvfb-run).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../../support/screenshot_checks.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "shell/app_providers.hpp"
#include "shell/built_in_screens.hpp"
#include "shell/desktop_color_scheme.hpp"
#include "shell/router.hpp"
#include "views/dashboard_view.hpp"
#include "widgets/motion_policy.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"
#include "widgets/sidebar/dxf_import_dialog.hpp"

namespace carvolane::app {
namespace {

using testing::FakeBackend;

// Runs the event loop for at least the given time, with no condition to end it early. The tests
// call it before they grab pixels, so that pending layouts, repaints and timers are done. The loop
// tests the clock only between rounds, so spinFor(300) can end some milliseconds after 300.
void spinFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
}

// Each test gets a whole application root of its own, built in SetUp with the theme of the
// parameter and destroyed in TearDown, so a theme switched or a screen opened in one test does not
// reach the next.
class ThemeContrast : public ::testing::TestWithParam<ThemeMode> {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body, but TearDown still runs; root is then null and its
    // reset does nothing.
    if (QGuiApplication::platformName() != "xcb") {
      GTEST_SKIP() << "no display for OpenGL (platform " << QGuiApplication::platformName().toStdString()
                   << "); run under xvfb-run";
    }
    MotionPolicy::overrideForTests(false);
    // setPath affects only QSettings objects made after it, so both calls come before the root is
    // built. Settings opened without a path of their own then land in the temporary directory, not
    // in the preferences of the person who runs the tests.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, prefs.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, prefs.path());
    AppProviders::Parts parts;
    addBuiltInScreens(parts);
    parts.themeMode = GetParam();
    parts.backend = std::make_shared<FakeBackend>();
    // No connection of this name was ever opened, so the object is disconnected and the colour
    // scheme of the desktop running the tests cannot come in over D-Bus.
    parts.desktopScheme = std::make_shared<DesktopColorScheme>(QDBusConnection(QStringLiteral("carvolane-no-bus")));
    // The path is captured by value, so the callable needs nothing from the fixture. Each call
    // opens the same file again, and a stored theme mode is found by the next reader.
    parts.themeStore = [path = prefs.filePath(QStringLiteral("theme.ini"))] {
      return std::make_unique<QSettings>(path, QSettings::IniFormat);
    };
    root = std::make_unique<AppProviders>(std::move(parts));
    root->resize(1280, 800);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    // The document arrives through the event loop, not during construction. The tests wait for its
    // geometry so that they measure a dashboard with content; a timeout is fatal and the test body
    // does not run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->coordinator()->document().rawGeometry() != nullptr; }, 10000))
        << "the sample arrived";
    spinFor(300);
  }
  void TearDown() override {
    // The root goes first, so no widget of it is left to react when the application palette is set
    // back to the default.
    root.reset();
    QApplication::setPalette(QPalette());
    MotionPolicy::overrideForTests(std::nullopt);
  }
  // Adds the theme to a picture's name, so the two runs of a test do not overwrite each other:
  // "fit_machine" becomes "fit_machine_light" or "fit_machine_dark".
  QString name(const char* what) const {
    return QString::fromLatin1(what) +
           (GetParam() == ThemeMode::dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
  }

  // Declared before root, and so destroyed after it: the directory still exists while the root can
  // write settings.
  QTemporaryDir prefs;
  std::unique_ptr<AppProviders> root;
};

TEST_P(ThemeContrast, TheDashboardReadsInEveryPart) {
  ASSERT_EQ(root->isDark(), GetParam() == ThemeMode::dark);
  // The guide card is dismissed: it shows over the dashboard only once.
  root->coordinator()->firstRunGuide().dismiss();
  spinFor(200);
  testing::expectReadable(*root, name("contrast_dashboard"));
}

TEST_P(ThemeContrast, TheLayersDialogReads) {
  DxfInfo info;
  info.unitScale = 1.0;
  info.layers = {"0", "Cut", "Engrave"};
  bool checked = false;
  // showDxfImportDialog returns only once the dialog is closed, so the check is queued beforehand
  // and runs inside that call. The lambda may use the locals by reference because they live until
  // the call returns.
  QTimer::singleShot(400, root.get(), [&] {
    auto* dialog = root->findChild<sidebar::DxfImportDialog*>();
    // A fatal assertion leaves only this lambda, not the test. That is why checked is set after
    // the checks and tested once the dialog has closed.
    ASSERT_NE(dialog, nullptr);
    // Only the dialog: what the scrim dims behind it is meant to recede.
    testing::keepScreenshot(root->grab().toImage(), name("contrast_layers_dialog_over_dashboard"));
    testing::expectReadable(*dialog, name("contrast_layers_dialog"));
    checked = true;
    dialog->reject();
  });
  // The timer rejects the dialog, and a rejected import gives a result that tests as false.
  EXPECT_FALSE(showDxfImportDialog(root->dashboard(), info));
  EXPECT_TRUE(checked);

  // The same dialog for a drawing without layers, where it has other text to show. checked is set
  // back first, or the first round's value would hide a check that did not run.
  DxfInfo empty;
  empty.unitScale = 1.0;
  checked = false;
  QTimer::singleShot(400, root.get(), [&] {
    auto* dialog = root->findChild<sidebar::DxfImportDialog*>();
    ASSERT_NE(dialog, nullptr);
    testing::expectReadable(*dialog, name("contrast_layers_dialog_empty"));
    checked = true;
    dialog->reject();
  });
  EXPECT_FALSE(showDxfImportDialog(root->dashboard(), empty));
  EXPECT_TRUE(checked);
}

TEST_P(ThemeContrast, TheMachineScreenFitsAt1280By800) {
  root->router().goNamed(QStringLiteral("machine"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->router().currentRouteName() == "machine"; }, 5000));
  spinFor(400);
  // Both pages of the side deck: the accessories, then the live overrides.
  for (const char* tab : {"SPINDLE", "LIVE OVERRIDES"}) {
    SCOPED_TRACE(tab);
    QAbstractButton* page = nullptr;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
      // The button is found by part of its text. Hidden ones are passed over, since findChildren
      // also returns the widgets of screens not on show.
      if (b->isVisible() && b->text().contains(QLatin1String(tab))) page = b;
    }
    ASSERT_NE(page, nullptr);
    page->click();
    spinFor(300);
    // The first letter picks the name: "SPINDLE" gives "fit_machine", "LIVE OVERRIDES" gives
    // "fit_machine_overrides", and name() then adds the theme.
    testing::expectScreenshot(*root, name(tab[0] == 'S' ? "fit_machine" : "fit_machine_overrides"));
    const QStringList clipped = testing::clippedTexts(*root);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QStringLiteral("; ")).toStdString();
    const QStringList cut = testing::clippedWidgets(*root);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
  }
}

TEST_P(ThemeContrast, TheMachineScreenReads) {
  root->router().goNamed(QStringLiteral("machine"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->router().currentRouteName() == "machine"; }, 5000));
  spinFor(400);
  for (const char* tab : {"deckAccessories", "deckOverrides"}) {
    SCOPED_TRACE(tab);
    // Looked up by object name, so this test does not depend on the wording of the tabs as the fit
    // test does.
    auto* page = root->findChild<QAbstractButton*>(QString::fromLatin1(tab));
    ASSERT_NE(page, nullptr);
    page->click();
    spinFor(200);
    testing::expectReadable(*root, name("contrast_machine_") + QString::fromLatin1(tab));
  }
}

// The other theme chosen while the program runs, after both screens were
// built in this one: every screen and a dialog opened afterwards take it.
TEST_P(ThemeContrast, ASwitchWhileRunningRecoloursEveryScreen) {
  root->coordinator()->firstRunGuide().dismiss();
  root->router().goNamed(QStringLiteral("machine"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->router().currentRouteName() == "machine"; }, 5000));
  spinFor(300);
  root->router().goNamed(QStringLiteral("dashboard"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->router().currentRouteName() == "dashboard"; }, 5000));
  spinFor(300);

  // The target is the opposite of the starting theme: a run that starts light has toDark true and
  // checks the dark theme.
  const bool toDark = GetParam() == ThemeMode::light;
  root->theme().setMode(toDark ? ThemeMode::dark : ThemeMode::light);
  // Asserted with no event loop in between, so the mode must change within setMode itself; the
  // wait after it is for the repaint.
  ASSERT_EQ(root->isDark(), toDark);
  spinFor(400);
  const QString after = toDark ? QStringLiteral("_to_dark") : QStringLiteral("_to_light");
  // What stayed light shows against the dark theme; a dark theme kept in the
  // light one fails the contrast check.
  auto expectRecoloured = [&](QWidget& widget, const QString& what) {
    // One grab serves the stored picture and both checks, so a failure can be looked up in exactly
    // the pixels that were measured.
    const QImage image = widget.grab().toImage();
    testing::keepScreenshot(image, what + after);
    const QStringList low = testing::lowContrastTexts(widget, image);
    EXPECT_TRUE(low.isEmpty()) << what.toStdString() << ": " << low.join(QStringLiteral("; ")).toStdString();
    // Light areas are wrong only in the dark theme; in the light one they are what is expected, so
    // this check is left out there.
    if (toDark) {
      const QStringList kept = testing::lightBackgrounds(widget, image);
      EXPECT_TRUE(kept.isEmpty()) << what.toStdString() << ": " << kept.join(QStringLiteral("; ")).toStdString();
    }
  };
  expectRecoloured(*root, QStringLiteral("switch_dashboard"));

  root->router().goNamed(QStringLiteral("machine"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->router().currentRouteName() == "machine"; }, 5000));
  spinFor(300);
  for (const char* tab : {"deckAccessories", "deckOverrides"}) {
    SCOPED_TRACE(tab);
    auto* page = root->findChild<QAbstractButton*>(QString::fromLatin1(tab));
    ASSERT_NE(page, nullptr);
    page->click();
    spinFor(200);
    expectRecoloured(*root, QStringLiteral("switch_machine_") + QString::fromLatin1(tab));
  }

  // And back while the machine screen is open.
  root->theme().setMode(GetParam());
  ASSERT_EQ(root->isDark(), !toDark);
  spinFor(400);
  {
    const QImage image = root->grab().toImage();
    testing::keepScreenshot(image, QStringLiteral("switch_machine_back"));
    const QStringList low = testing::lowContrastTexts(*root, image);
    EXPECT_TRUE(low.isEmpty()) << "machine screen switched back: " << low.join(QStringLiteral("; ")).toStdString();
    // Here the starting theme is back, so the condition is turned round: light areas are looked
    // for when the run began dark.
    if (!toDark) {
      const QStringList kept = testing::lightBackgrounds(*root, image);
      EXPECT_TRUE(kept.isEmpty()) << "machine screen switched back: " << kept.join(QStringLiteral("; ")).toStdString();
    }
  }
  // Switched once more, so that the dialog below is built for the first time under the other
  // theme, while the screens around it were built under the starting one.
  root->theme().setMode(toDark ? ThemeMode::dark : ThemeMode::light);
  spinFor(200);

  root->router().goNamed(QStringLiteral("dashboard"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->router().currentRouteName() == "dashboard"; }, 5000));
  spinFor(200);
  DxfInfo info;
  info.unitScale = 1.0;
  info.layers = {"0", "Cut"};
  bool checked = false;
  QTimer::singleShot(400, root.get(), [&] {
    auto* dialog = root->findChild<sidebar::DxfImportDialog*>();
    ASSERT_NE(dialog, nullptr);
    expectRecoloured(*dialog, QStringLiteral("switch_layers_dialog"));
    checked = true;
    dialog->reject();
  });
  EXPECT_FALSE(showDxfImportDialog(root->dashboard(), info));
  EXPECT_TRUE(checked);
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrast, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const ::testing::TestParamInfo<ThemeMode>& p) {
                           // Becomes the end of the test's name, as in
                           // Themes/ThemeContrast.TheMachineScreenReads/Dark, so that one theme
                           // can be picked with a filter.
                           return std::string(p.param == ThemeMode::dark ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace carvolane::app
