/*
 * Drives the update banner, the check button and the dialogs as real widgets, with a controller
 * fed from a settings file and a local HTTPS server. The fixture's responder only stores each
 * request's socket in pending, so a test decides when and how a check is answered. controllerWith
 * seeds the store with a signed envelope and waits until the controller's automatic check is held,
 * so in a test's first controller a manual check arrives at index 1. Where a test clicks a
 * download button, a launcher callback stands in for the browser and its return value selects the
 * success or failure path.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controllers/viewmodels/app_update_controller.hpp"
#include "update_test_support.hpp"
#include "widgets/update/app_update_banner.hpp"
#include "widgets/update/app_update_button.hpp"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "../../support/screenshot_checks.hpp"
#include "../../support/wait_until.hpp"

namespace carvolane::app {
namespace {

using nlohmann::ordered_json;

// The pair is generated on first use and then shared by the whole process, because envelopes must
// be signed with the same key whose public half controllerWith hands to the service.
const testing::TestKeyPair& testKey() {
  static const testing::TestKeyPair key = testing::TestKeyPair::generate();
  return key;
}

// Only these four fields differ from the valid manifest. The packages keep their own values, which
// is why a test announcing 1.4.3 or 1.5.0 still expects a download URL containing 1.4.2.
QString envelopeFor(const char* version, const char* urgency, const char* headline) {
  ordered_json manifest = testing::validManifest();
  manifest["version"] = version;
  manifest["buildNumber"] = 1;
  manifest["urgency"] = urgency;
  manifest["headline"] = headline;
  return QString::fromStdString(testing::signManifest(manifest, testKey()));
}

// The banner test spells this sentence out again inside its expected messages, so the two must
// change together.
constexpr const char* kHeadline = "Faster relief roughing and a clearer console.";

// Controllers built here keep a callback that captures the fixture, so they must not outlive it.
// Tests hold them as locals, which are gone before the fixture is destroyed.
class AppUpdateWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // Storing the socket without writing to it leaves the request open, which keeps the controller
    // in its checking state for as long as a test needs.
    server.setResponder([this](QSslSocket* socket, const QByteArray&) { pending.emplace_back(socket); });
    storePath = dir.filePath("preferences.ini");
  }
  void TearDown() override {
    // Open dialogs sit inside their windows.
    for (QWidget* w : QApplication::allWidgets()) {
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->close();
    }
    // One turn of the event loop lets work deferred by closing, such as deleteLater, run while the
    // fixture's members still exist.
    QTest::qWait(1);
  }

  // A controller whose state comes from a stored envelope (or none).
  std::unique_ptr<AppUpdateController> controllerWith(const QString& cached, bool withService = true) {
    // A test may build several controllers on the same file, so whatever the previous one stored
    // is removed first. The temporary QSettings writes its changes out when it is destroyed,
    // before the controller opens the file.
    QSettings(storePath, QSettings::IniFormat).clear();
    if (!cached.isEmpty())
      QSettings(storePath, QSettings::IniFormat).setValue(AppUpdateController::kCachedEnvelopeKey, cached);
    // Left null when withService is false, which stands for a build with no update service; the
    // banner and button are then expected to stay hidden.
    std::shared_ptr<AppUpdateService> service;
    if (withService) service = *AppUpdateService::create(server.url(), {{"test-key", testKey().publicKey}}, &network);
    // The running release is 1.4.2 build 56. An envelope for 1.4.1 therefore means up to date,
    // while 1.4.3 or 1.5.0 means an update is available. The Linux target decides which package of
    // the manifest is offered.
    AppUpdateEnvironment environment{"1.4.2", "56",
                                     [this] { return std::make_unique<QSettings>(storePath, QSettings::IniFormat); },
                                     AppUpdateTarget::linuxDesktop};
    auto controller = std::make_unique<AppUpdateController>(service, environment);
    // Counted before initialize, since pending may already hold requests from earlier controllers
    // and only growth proves that this one has sent its check.
    const std::size_t before = pending.size();
    QCoro::waitFor(controller->initialize());
    // The first automatic check is held here, so later requests arrive in order.
    if (withService) {
      EXPECT_TRUE(testing::waitUntil([&] { return pending.size() > before; }, 5000));
    }
    return controller;
  }

  // Polls for up to three seconds and returns null on timeout, so callers assert on the result.
  // Any visible update dialog matches, so an earlier one has to be closed before looking for the
  // next.
  static AppUpdateDialog* openDialog() {
    AppUpdateDialog* found = nullptr;
    (void)testing::waitUntil(
        [&] {
          for (QWidget* w : QApplication::allWidgets()) {
            if (auto* d = qobject_cast<AppUpdateDialog*>(w); d && d->isVisible()) found = d;
          }
          return found != nullptr;
        },
        3000);
    return found;
  }
  // A missing label yields a marker text instead of a null dereference, so the failed comparison
  // names the label that was not found.
  static QString textOf(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
  }

  testing::TestHttpsServer server;
  QNetworkAccessManager network;
  QTemporaryDir dir;
  QString storePath;
  // Grows for the whole test and is never trimmed, so indices are in order of arrival. QPointer
  // turns null if a socket is deleted meanwhile.
  std::vector<QPointer<QSslSocket>> pending;
};

// Both urgencies announce the same release; only the message prefix and the tooltip of the dismiss
// button differ.
TEST_F(AppUpdateWidgetsTest, BannerAnnouncesTheReleaseAndHidesWhenDismissed) {
  struct Case {
    const char* urgency;
    const char* message;
    const char* dismissTip;
  };
  const Case cases[] = {
      {"normal", "Carvolane update: 1.4.2 → 1.4.3 — Faster relief roughing and a clearer console.", "Dismiss update"},
      {"urgent", "Important update: 1.4.2 → 1.4.3 — Faster relief roughing and a clearer console.",
       "Remind me after restart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urgency);
    auto controller = controllerWith(envelopeFor("1.4.3", c.urgency, kHeadline));
    std::vector<QUrl> opened;
    QWidget window;
    window.resize(900, 200);
    auto* layout = new QVBoxLayout(&window);
    // The window owns the banner and is declared after the controller, so it is destroyed first
    // and the banner never holds a reference to a dead controller.
    auto* banner = new AppUpdateBanner(*controller, &window, [&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    layout->addWidget(banner);
    layout->addStretch(1);
    window.show();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message(), QString::fromUtf8(c.message));
    EXPECT_EQ(banner->findChild<QToolButton*>("dismiss-app-update")->toolTip(), c.dismissTip);
    banner->findChild<QPushButton*>("download-app-update")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), "https://downloads.carvolane.test/1.4.2/carvolane-1.4.2-x86_64.tar.gz");
    banner->findChild<QToolButton*>("dismiss-app-update")->click();
    // Polled because the banner need not vanish within the click itself.
    EXPECT_TRUE(testing::waitUntil([&] { return !banner->isVisible(); }, 1000));
    EXPECT_EQ(banner->height() == 0 || !banner->isVisible(), true);
  }
}

TEST_F(AppUpdateWidgetsTest, BannerNeedsAPackageForThisPlatformAndReportsALauncherFailure) {
  ordered_json windowsOnly = testing::validManifest();
  windowsOnly["version"] = "1.4.3";
  windowsOnly["platforms"].erase("linux");
  auto noPackage = controllerWith(QString::fromStdString(testing::signManifest(windowsOnly, testKey())));
  // The status still says an update is available, so the missing Linux package is what must keep
  // the banner hidden.
  ASSERT_EQ(noPackage->status(), AppUpdateStatus::updateAvailable);
  AppUpdateBanner hidden(*noPackage);
  EXPECT_TRUE(hidden.isHidden());

  auto controller = controllerWith(envelopeFor("1.4.3", "normal", kHeadline));
  QWidget window;
  window.resize(900, 300);
  // Returning false reports that the URL could not be opened, which should raise the floating
  // notice in the banner's window.
  auto* banner = new AppUpdateBanner(*controller, &window, [](const QUrl&) { return false; });
  window.show();
  banner->findChild<QPushButton*>("download-app-update")->click();
  auto* notice = window.findChild<QLabel*>("floatingNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), "Could not open the update download.");
  EXPECT_EQ(notice->width(), 400);
  EXPECT_TRUE(banner->isVisible());  // the banner stays

  auto none = controllerWith({}, false);
  AppUpdateBanner unconfigured(*none);
  EXPECT_TRUE(unconfigured.isHidden());
}

TEST_F(AppUpdateWidgetsTest, ButtonTooltipFollowsTheStatus) {
  auto unconfigured = controllerWith({}, false);
  CheckForUpdatesButton absent(*unconfigured);
  EXPECT_TRUE(absent.isHidden());

  auto upToDate = controllerWith(envelopeFor("1.4.1", "normal", kHeadline));
  CheckForUpdatesButton button(*upToDate);
  // A widget without a parent starts out hidden, so this passes only if the button has shown
  // itself.
  EXPECT_FALSE(button.isHidden());
  EXPECT_EQ(button.toolTip(), "Carvolane is up to date (1.4.2)");
  // The next two checks read the button before the event loop runs again, so the controller has to
  // change its status, and the button follow it, inside this call.
  upToDate->checkForUpdates();
  EXPECT_EQ(button.toolTip(), QString::fromUtf8("Checking for updates…"));
  EXPECT_FALSE(button.isEnabled());
  // Index 0 is the automatic check, still unanswered; index 1 is the manual one, and failing it
  // moves the status to error.
  ASSERT_TRUE(testing::waitUntil([&] { return pending.size() >= 2; }, 5000));
  testing::TestHttpsServer::writeResponse(pending[1], 500, "{}");
  ASSERT_TRUE(testing::waitUntil([&] { return upToDate->status() == AppUpdateStatus::error; }, 5000));
  EXPECT_EQ(button.toolTip(), "Could not check for updates. Please try again.");
  EXPECT_TRUE(button.isEnabled());

  auto available = controllerWith(envelopeFor("1.5.0", "normal", kHeadline));
  CheckForUpdatesButton availableButton(*available);
  EXPECT_EQ(availableButton.toolTip(), "Update available: Carvolane 1.5.0");
}

TEST_F(AppUpdateWidgetsTest, DialogShowsTheReleaseAndOpensItsPackage) {
  auto controller = controllerWith(envelopeFor("1.5.0", "urgent", kHeadline));
  QWidget host;
  host.resize(800, 600);
  host.show();
  const std::size_t requestsBefore = pending.size();
  std::vector<QUrl> opened;
  // The launcher records the URL and then reports failure, so one click covers both the chosen
  // package and the error notice.
  CheckForUpdatesButton button(*controller, &host, [&](const QUrl& url) {
    opened.push_back(url);
    return false;
  });
  button.click();  // an update is known: no new request
  AppUpdateDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(pending.size(), requestsBefore);
  EXPECT_EQ(textOf(dialog, "update-title"), "Important Update Available");
  EXPECT_EQ(textOf(dialog, "update-version-label"), QString::fromUtf8("Carvolane 1.4.2 → 1.5.0"));
  EXPECT_EQ(textOf(dialog, "update-headline"), kHeadline);
  EXPECT_EQ(textOf(dialog, "update-package"), "Package: TAR.GZ (x86_64)");
  EXPECT_EQ(textOf(dialog, "update-size"), "40.0 MB");
  EXPECT_LE(dialog->width(), 480);
  // The dialog may delete itself once closed, so the wait below goes through a guarded pointer
  // rather than the raw one.
  QPointer<AppUpdateDialog> guard(dialog);
  dialog->findChild<QPushButton*>("download-app-update")->click();
  EXPECT_TRUE(testing::waitUntil([&] { return !guard || !guard->isVisible(); }, 1000));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), "https://downloads.carvolane.test/1.4.2/carvolane-1.4.2-x86_64.tar.gz");
  // Looked up under the host, because the dialog has already closed by the time the notice
  // matters.
  auto* notice = host.findChild<QLabel*>("floatingNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), "Could not open the update download link.");
}

TEST_F(AppUpdateWidgetsTest, AlertDialogsForUpToDateAndFailedChecks) {
  auto controller = controllerWith(envelopeFor("1.4.1", "normal", kHeadline));
  QWidget host;
  host.show();
  // The task is kept but not waited for: the test itself must answer the request and press the
  // dialog's button while it is in progress.
  QCoro::Task<> shown = checkForUpdatesAndShowDialog(&host, *controller);
  ASSERT_TRUE(testing::waitUntil([&] { return pending.size() >= 2; }, 5000));
  // Same version as the running one but build 1 against 56, which must still count as up to date.
  testing::TestHttpsServer::writeResponse(pending[1], 200, envelopeFor("1.4.2", "normal", kHeadline).toUtf8());
  AppUpdateDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(textOf(dialog, "update-title"), "Carvolane is Up to Date");
  EXPECT_EQ(textOf(dialog, "update-text"), "Carvolane 1.4.2 is currently the latest version available.");
  EXPECT_EQ(dialog->findChild<QPushButton*>("retry-app-update"), nullptr);
  dialog->findChild<QPushButton*>("ok-app-update")->click();
  // Lets the closed dialog finish going away, so the next openDialog cannot pick it up again.
  QTest::qWait(1);

  QCoro::Task<> failed = checkForUpdatesAndShowDialog(&host, *controller);
  ASSERT_TRUE(testing::waitUntil([&] { return pending.size() >= 3; }, 5000));
  testing::TestHttpsServer::writeResponse(pending[2], 500, "{}");
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(textOf(dialog, "update-title"), "Update Check Failed");
  EXPECT_EQ(textOf(dialog, "update-text"), "Could not check for updates. Please try again.");
  // Try Again checks once more and opens the dialog with the new state.
  dialog->findChild<QPushButton*>("retry-app-update")->click();
  ASSERT_TRUE(testing::waitUntil([&] { return pending.size() >= 4; }, 5000));
  testing::TestHttpsServer::writeResponse(pending[3], 200, envelopeFor("1.6.0", "normal", kHeadline).toUtf8());
  // Waiting for the new status first means openDialog is not called while the answer is still on
  // its way.
  ASSERT_TRUE(testing::waitUntil([&] { return controller->status() == AppUpdateStatus::updateAvailable; }, 5000));
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(textOf(dialog, "update-title"), "Update Available");
}

// Under Xvfb (CARVOLANE_SCREENSHOT_DIR set) the update controls are saved as images.
TEST_F(AppUpdateWidgetsTest, Screenshots) {
  const auto save = [&](QWidget* w, const char* name) { testing::expectScreenshot(*w, QString::fromLatin1(name)); };
  for (const char* urgency : {"normal", "urgent"}) {
    auto controller = controllerWith(envelopeFor("1.5.0", urgency, kHeadline));
    QWidget window;
    window.resize(900, 120);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout();
    bar->addStretch(1);
    bar->addWidget(new CheckForUpdatesButton(*controller, &window));
    layout->addLayout(bar);
    layout->addWidget(new AppUpdateBanner(*controller, &window));
    layout->addStretch(1);
    window.show();
    QTest::qWait(50);
    save(&window, (std::string("update_banner_") + urgency + ".png").c_str());
    // Opened straight from the controller's current state, so no request has to be answered.
    AppUpdateDialog* dialog = showAppUpdateDialog(&window, *controller);
    QTest::qWait(50);
    save(dialog, (std::string("update_dialog_") + urgency + ".png").c_str());
    dialog->close();
  }
  auto upToDate = controllerWith(envelopeFor("1.4.1", "normal", kHeadline));
  QWidget host;
  host.show();
  AppUpdateDialog* dialog = showAppUpdateDialog(&host, *upToDate);
  QTest::qWait(50);
  save(dialog, "update_dialog_up_to_date.png");
  dialog->close();
  // The controllers above have already left held checks in pending, so the manual check is
  // recognised by growth and answered through back() instead of a fixed index.
  const std::size_t before = pending.size();
  upToDate->checkForUpdates();
  ASSERT_TRUE(testing::waitUntil([&] { return pending.size() > before; }, 5000));
  testing::TestHttpsServer::writeResponse(pending.back(), 500, "{}");
  ASSERT_TRUE(testing::waitUntil([&] { return upToDate->status() == AppUpdateStatus::error; }, 5000));
  dialog = showAppUpdateDialog(&host, *upToDate);
  QTest::qWait(50);
  save(dialog, "update_dialog_failed.png");
  dialog->close();
}

}  // namespace
}  // namespace carvolane::app
