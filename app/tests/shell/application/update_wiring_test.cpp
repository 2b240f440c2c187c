// The update check as the root wires it: the controller made with the
// wiring, the top bar's button, the banner, both "Check for Updates…" menu
// items and the download page; once with the build's empty configuration and
// once against an HTTPS server on loopback.

#include <gtest/gtest.h>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/viewmodels/app_update_controller.hpp"
#include "services/business/review_prompt_service.hpp"
#include "shell/app_providers.hpp"
#include "shell/desktop_color_scheme.hpp"
#include "shell/router.hpp"
#include "update_test_support.hpp"
#include "views/dashboard_view.hpp"
#include "widgets/dashboard/dashboard_top_bar.hpp"
#include "widgets/dashboard/native_platform_menu_bar.hpp"
#include "widgets/motion_policy.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"
#include "widgets/review_prompt_dialog.hpp"
#include "widgets/update/app_update_banner.hpp"
#include "widgets/update/app_update_button.hpp"
#include "widgets/update/download_popup.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app {
namespace {

using testing::spin;

// The label ends in the single character U+2026. Menu labels are compared exactly, so three
// separate dots would find no item.
const QString kCheckItem = QString::fromUtf8("Check for Updates\u2026");

// Stands in for the coordinator's start-up work and finishes at once. The co_return is what makes
// the function a coroutine although it has nothing to wait for.
QCoro::Task<> nothingToInitialize(DashboardCoordinator&) { co_return; }

// One key pair for the whole run, generated at the first call. The manifests are signed with it
// and the service is given its public half; a new pair for each call would make the signatures
// fail.
const testing::TestKeyPair& testKey() {
  static const testing::TestKeyPair key = testing::TestKeyPair::generate();
  return key;
}

// Tests build the root as a local variable, so it is destroyed before TearDown and before the
// server and the directory it uses. A test that wants updates starts the server, serves a signed
// manifest, calls configure() on the parts and only then builds the root, because the first check
// starts with it.
class UpdateWiringTest : public ::testing::Test {
 protected:
  void SetUp() override { MotionPolicy::overrideForTests(false); }
  void TearDown() override {
    for (QWidget* w : QApplication::allWidgets()) {
      // visibleDialog() searches the whole application, so a dialog left open here could be taken
      // for one of the next test.
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->close();
    }
    spin();
    QApplication::setPalette(QPalette());
    MotionPolicy::overrideForTests(std::nullopt);
  }

  // The root with the built-in top bar, banner and menus; the screens that
  // need the engine or a GL context stay empty.
  AppProviders::Parts parts() {
    AppProviders::Parts p;
    p.backend = std::make_shared<testing::FakeBackend>();
    // Replaces the usual initialization, so no test here waits for a document to load.
    p.initializeCoordinator = nothingToInitialize;
    p.desktopScheme = std::make_shared<DesktopColorScheme>(QDBusConnection(QStringLiteral("carvolane-no-bus")));
    p.themeStore = [path = dir.filePath(QStringLiteral("theme.ini"))] {
      return std::make_unique<QSettings>(path, QSettings::IniFormat);
    };
    p.dashboardSlots = [](AppContext& context) {
      ReviewPromptService::Parts reviews;
      // The handler takes the store page from the default rules in the same Parts, so it has to be
      // made before reviews is moved into the service.
      reviews.handler = std::make_shared<DialogReviewHandler>(reviews.rules.storeWebPage);
      DashboardSlots screens =
          builtInDashboardSlots(context, std::make_shared<ReviewPromptService>(std::move(reviews)));
      // Only these three slots are emptied; whatever else builtInDashboardSlots filled in stays as
      // the application has it.
      screens.sidebar = nullptr;
      screens.simulationView = nullptr;
      screens.console = nullptr;
      return screens;
    };
    return p;
  }

  // Turns the parts into those of a build with updates configured. Both callables are kept in the
  // parts and run later; the first captures the fixture, which therefore has to outlive the root.
  void configure(AppProviders::Parts& p) {
    p.updateService = [this](QNetworkAccessManager* client) -> std::shared_ptr<AppUpdateService> {
      // Counts the services made, so that a test can tell one of the download page's own from the
      // one the controller already has.
      ++servicesMade;
      // The server's address is read when the service is made, not when configure() is called. The
      // result is dereferenced unchecked: the tests count on create() accepting this address and
      // key.
      return *AppUpdateService::create(server.url(), {{"test-key", testKey().publicKey}}, client);
    };
    p.updateEnvironment = [path = dir.filePath(QStringLiteral("updates.ini"))] {
      // The running program counts as version 1.4.2, build 56. The manifests are set against these
      // two values: 1.4.3 is an update, build 56 is the program itself.
      return AppUpdateEnvironment{"1.4.2", "56",
                                  [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); },
                                  AppUpdateTarget::linuxDesktop};
    };
  }

  static NativePlatformMenuBar* menus(AppProviders& root) {
    return root.dashboard()->findChild<NativePlatformMenuBar*>();
  }
  // Finds an item by the exact titles of menu and item, and gives null when either is missing. The
  // pointer leads into the menu bar's specs, so the tests look the item up again after a change of
  // state instead of keeping it.
  static const MenuItemSpec* item(AppProviders& root, const char* menu, const QString& label) {
    for (const MenuSpec& m : menus(root)->menuSpecs()) {
      if (m.title != QLatin1String(menu)) continue;
      for (const MenuItemSpec& i : m.items) {
        if (i.label == label) return &i;
      }
    }
    return nullptr;
  }
  // Looks through all widgets of the application, not only the children of the root, and gives
  // null when no update dialog is on show.
  static AppUpdateDialog* visibleDialog() {
    for (QWidget* w : QApplication::allWidgets()) {
      if (auto* d = qobject_cast<AppUpdateDialog*>(w); d && d->isVisible()) return d;
    }
    return nullptr;
  }

  QTemporaryDir dir;
  testing::TestHttpsServer server;
  int servicesMade = 0;
};

TEST_F(UpdateWiringTest, WithoutConfigurationNothingShows) {
  AppProviders root(parts());
  root.resize(1280, 800);
  root.show();
  spin();
  AppUpdateController* updates = &root.context().updates();
  // The context and the root must hand out the same controller; with two of them, the button and
  // the menus could show different states.
  EXPECT_EQ(updates, &root.updates());
  EXPECT_FALSE(updates->hasService());
  ASSERT_TRUE(QTest::qWaitFor([&] { return updates->status() == AppUpdateStatus::disabled; }, 2000));

  auto* button = root.dashboard()->findChild<CheckForUpdatesButton*>();
  ASSERT_NE(button, nullptr) << "the top bar holds the button";
  // Without a service the button and the banner still exist in the dashboard and are merely
  // hidden, so the test looks for the widget first and for its visibility second.
  EXPECT_FALSE(button->isVisible());
  auto* banner = root.dashboard()->findChild<AppUpdateBanner*>();
  ASSERT_NE(banner, nullptr) << "the banner sits under the top bar";
  EXPECT_FALSE(banner->isVisible());
  for (const char* menu : {"Carvolane", "Help"}) {
    const MenuItemSpec* check = item(root, menu, kCheckItem);
    ASSERT_NE(check, nullptr) << menu;
    EXPECT_FALSE(check->enabled) << menu;
  }
  // A disabled item refuses the command and reports false. The events are processed before the
  // search for a dialog, so that one opened with a delay would be seen too.
  EXPECT_FALSE(menus(root)->trigger(QStringLiteral("Help"), kCheckItem));
  spin();
  EXPECT_EQ(visibleDialog(), nullptr);

  root.router().go(QStringLiteral("/download"));
  spin();
  auto* page = qobject_cast<DownloadPopup*>(root.router().currentPage());
  ASSERT_NE(page, nullptr) << "the download route shows the download page";
  // The page also starts out loading without a configuration, and the error is there to read only
  // after that has ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, 2000));
  EXPECT_EQ(page->error(), "Desktop downloads are not configured for this build.");
}

TEST_F(UpdateWiringTest, AConfiguredBuildAnnouncesANewerReleaseEverywhere) {
  // The server has to listen before the root exists, since the root starts the first check by
  // itself.
  ASSERT_TRUE(server.start());
  nlohmann::ordered_json manifest = testing::validManifest();
  manifest["version"] = "1.4.3";
  // Build 1 is lower than the running 56, so the update announced here rests on version 1.4.3
  // being above 1.4.2, not on the build number.
  manifest["buildNumber"] = 1;
  // Signed after the last edit: the signature covers the content, so a field changed later would
  // no longer match it.
  server.serve(QByteArray::fromStdString(testing::signManifest(manifest, testKey())));

  AppProviders::Parts p = parts();
  configure(p);
  AppProviders root(std::move(p));
  root.resize(1280, 800);
  root.show();
  AppUpdateController& updates = root.updates();
  ASSERT_TRUE(updates.hasService());
  ASSERT_TRUE(QTest::qWaitFor([&] { return updates.status() == AppUpdateStatus::updateAvailable; }, 10000))
      << "the first automatic check starts with the root";
  spin();

  auto* button = root.dashboard()->findChild<CheckForUpdatesButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->toolTip(), "Update available: Carvolane 1.4.3");
  auto* banner = root.dashboard()->findChild<AppUpdateBanner*>();
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(
      banner->message(),
      QString::fromUtf8("Carvolane update: 1.4.2 \u2192 1.4.3 \u2014 Faster relief roughing and a clearer console."));
  auto* topBar = qobject_cast<DashboardTopBar*>(root.dashboard()->topBar());
  ASSERT_NE(topBar, nullptr);
  // Both points are mapped to the dashboard, since the two widgets need not share a parent.
  // Touching is allowed: with a top bar from 0 to 48, a banner at 48 passes and one at 47 fails.
  EXPECT_LE(topBar->mapTo(root.dashboard(), QPoint(0, topBar->height())).y(),
            banner->mapTo(root.dashboard(), QPoint(0, 0)).y())
      << "the banner is below the top bar";

  for (const char* menu : {"Carvolane", "Help"}) {
    const MenuItemSpec* check = item(root, menu, kCheckItem);
    ASSERT_NE(check, nullptr) << menu;
    EXPECT_TRUE(check->enabled) << menu;
  }
  // With an update known, the menu command opens the dialog without asking
  // the network again.
  const int requestsBefore = server.requestCount();
  EXPECT_TRUE(menus(root)->trigger(QStringLiteral("Carvolane"), kCheckItem));
  ASSERT_TRUE(QTest::qWaitFor([&] { return visibleDialog() != nullptr; }, 3000));
  EXPECT_EQ(server.requestCount(), requestsBefore);
  auto* version = visibleDialog()->findChild<QLabel*>(QStringLiteral("update-version-label"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QString::fromUtf8("Carvolane 1.4.2 \u2192 1.4.3"));
  visibleDialog()->close();
  spin();

  // While a manual check runs both items are off; they come back after it.
  server.setResponder([](QSslSocket*, const QByteArray&) {});  // never answers
  // The task runs up to its first wait inside this call, so the status is already checking on the
  // next line without a turn of the event loop. The callback is empty because the result is not of
  // interest.
  QCoro::connect(updates.checkForUpdates(), &root, [] {});
  ASSERT_EQ(updates.status(), AppUpdateStatus::checking);
  EXPECT_FALSE(item(root, "Carvolane", kCheckItem)->enabled);
  EXPECT_FALSE(item(root, "Help", kCheckItem)->enabled);
  EXPECT_FALSE(button->isEnabled());
}

TEST_F(UpdateWiringTest, TheDownloadPageFetchesWithItsOwnServiceAndClosesToTheDashboard) {
  ASSERT_TRUE(server.start());
  nlohmann::ordered_json manifest = testing::validManifest();
  // With the same build number as the running program nothing is newer, so the controller settles
  // on upToDate and the counts below start from a quiet state.
  manifest["buildNumber"] = 56;  // the running build itself
  server.serve(QByteArray::fromStdString(testing::signManifest(manifest, testKey())));
  AppProviders::Parts p = parts();
  configure(p);
  AppProviders root(std::move(p));
  root.resize(1280, 800);
  root.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return root.updates().status() == AppUpdateStatus::upToDate; }, 10000));
  // Both counts are taken once the controller's check has finished; what is added afterwards is
  // the page's doing, exactly one service and one request.
  const int made = servicesMade;
  const int requests = server.requestCount();

  root.router().go(QStringLiteral("/download"));
  auto* page = qobject_cast<DownloadPopup*>(root.router().currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_NE(root.router().currentSheet(), nullptr) << "a bottom sheet";
  // The manifest arrives after the page is shown, so the counts are compared only when it is
  // there; earlier the request might not have reached the server.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->manifest().has_value(); }, 10000));
  EXPECT_EQ(servicesMade, made + 1);
  EXPECT_EQ(server.requestCount(), requests + 1);
  EXPECT_EQ(root.updates().status(), AppUpdateStatus::upToDate) << "the page leaves the controller alone";

  auto* close = page->findChild<QToolButton*>(QStringLiteral("close-download-popup"));
  ASSERT_NE(close, nullptr);
  close->click();
  // Closing the sheet must lead back to the dashboard route, not only hide the page.
  ASSERT_TRUE(QTest::qWaitFor([&] { return root.router().currentRouteName() == "dashboard"; }, 3000));
}

// The built-in menus reach the machine screen without a program to send.
TEST_F(UpdateWiringTest, TheViewMenuOpensTheMachineScreen) {
  // configure() is not called, so no update service takes part and the server is never started.
  AppProviders root(parts());
  root.resize(1280, 800);
  root.show();
  spin();
  ASSERT_EQ(root.router().currentRouteName(), "dashboard");
  const MenuItemSpec* machine = item(root, "View", QStringLiteral("Machine Control"));
  ASSERT_NE(machine, nullptr);
  EXPECT_TRUE(machine->enabled);
  EXPECT_TRUE(menus(root)->trigger("View", QStringLiteral("Machine Control")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root.router().currentRouteName() == "machine"; }, 3000));
}

// Drawn and checked on every run, kept as pictures when CARVOLANE_SCREENSHOT_DIR
// is set: the dashboard with the update
// announced in both layouts, the dialog over its barrier, the download page.
TEST_F(UpdateWiringTest, Screenshots) {
  ASSERT_TRUE(server.start());
  nlohmann::ordered_json manifest = testing::validManifest();
  manifest["version"] = "1.4.3";
  manifest["buildNumber"] = 1;
  server.serve(QByteArray::fromStdString(testing::signManifest(manifest, testKey())));
  AppProviders::Parts p = parts();
  configure(p);
  AppProviders root(std::move(p));
  root.resize(1280, 800);
  root.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return root.updates().status() == AppUpdateStatus::updateAvailable; }, 10000));
  spin();
  testing::expectScreenshot(root, QStringLiteral("update_wired_desktop"));
  root.resize(640, 800);
  spin();
  // The drawer is closed explicitly, so the first compact picture does not depend on the state the
  // change of width leaves it in.
  root.dashboard()->closeDrawer();
  spin();
  testing::expectScreenshot(root, QStringLiteral("update_wired_compact"));
  root.dashboard()->openDrawer();
  spin();
  testing::expectScreenshot(root, QStringLiteral("update_wired_compact_drawer"));
  root.dashboard()->closeDrawer();
  // Back to the wide layout, so that the dialog and the download page are drawn at the same size
  // as the first picture.
  root.resize(1280, 800);
  spin();
  EXPECT_TRUE(menus(root)->trigger(QStringLiteral("Help"), kCheckItem));
  ASSERT_TRUE(QTest::qWaitFor([&] { return visibleDialog() != nullptr; }, 3000));
  spin();
  testing::expectScreenshot(root, QStringLiteral("update_wired_dialog"));
  // Closed before the route changes, or the dialog would still lie over the download page in the
  // last picture.
  visibleDialog()->close();
  root.router().go(QStringLiteral("/download"));
  auto* page = qobject_cast<DownloadPopup*>(root.router().currentPage());
  ASSERT_NE(page, nullptr);
  // Waits for the manifest, so that the picture shows the fetched release and not the loading
  // state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->manifest().has_value(); }, 10000));
  QTest::qWait(400);  // the sheet has risen
  testing::expectScreenshot(root, QStringLiteral("update_wired_download"));
}

}  // namespace
}  // namespace carvolane::app
