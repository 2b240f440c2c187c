/*
 * Tests the download page against a local HTTPS server whose answers are written by hand. A page
 * requests the signed manifest as soon as it is constructed, shows loading cards, and replaces
 * them with ready or error cards once the answer has been judged. The tests follow that order:
 * wait for the request, write the response, wait for the page's state, give the event loop another
 * turn, then look the cards up afresh. Sockets collect in pending across all pages of a test, and
 * one test also shares a ReleaseFloor between its pages.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "update_test_support.hpp"
#include "widgets/update/download_popup.hpp"

#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QSslSocket>
#include <QTest>
#include <QToolButton>

#include "../../support/screenshot_checks.hpp"
#include "../../support/wait_until.hpp"

namespace carvolane::app {
namespace {

using nlohmann::ordered_json;

// Signing and verification must use the same pair, so it is created once and reused by both
// factory and envelope.
const testing::TestKeyPair& testKey() {
  static const testing::TestKeyPair key = testing::TestKeyPair::generate();
  return key;
}

class DownloadPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    server.setResponder([this](QSslSocket* socket, const QByteArray&) { pending.emplace_back(socket); });
  }
  // Each call of the returned function builds a new service on the fixture's server and network
  // manager. It captures the fixture, so a page must not outlive the test.
  DownloadPopup::ServiceFactory factory() {
    return [this] { return *AppUpdateService::create(server.url(), {{"test-key", testKey().publicKey}}, &network); };
  }
  // Changes only how the Windows package is said to be signed, which selects the card label and
  // the note beneath it.
  static QByteArray envelope(const char* signingKind) {
    ordered_json manifest = testing::validManifest();
    manifest["platforms"]["windows"]["signingKind"] = signingKind;
    return QByteArray::fromStdString(testing::signManifest(manifest, testKey()));
  }
  // Takes the total number of requests since the test began, not the number of new ones; loops
  // therefore pass before + 1. It returns void because ASSERT_TRUE needs that.
  void waitForRequests(std::size_t n) {
    ASSERT_TRUE(testing::waitUntil([&] { return pending.size() >= n; }, 5000));
  }

  testing::TestHttpsServer server;
  QNetworkAccessManager network;
  std::vector<QPointer<QSslSocket>> pending;
};

TEST_F(DownloadPopupTest, VerifiesThePackageBeforeOfferingIt) {
  struct Case {
    const char* signingKind;
    const char* label;
    const char* note;
  };
  const Case cases[] = {
      {"authenticode", "ZIP · signed", "Windows: The Authenticode-signed ZIP is portable; extract it before running."},
      {"unsigned", "ZIP · unsigned",
       "Windows: The unsigned ZIP is portable; extract it before running. Windows may show a security warning."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signingKind);
    const std::size_t before = pending.size();
    std::vector<QUrl> opened;
    DownloadPopup page(factory(), nullptr, {}, [&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    page.resize(760, 640);
    page.show();
    EXPECT_TRUE(page.loading());
    EXPECT_NE(page.findChild<DownloadCard*>("windows-loading"), nullptr);
    // The button exists from the start but stays hidden until a manifest has been verified, so no
    // checksum is offered for an unverified package.
    EXPECT_FALSE(page.findChild<QPushButton*>("windows-checksum")->isVisible());
    waitForRequests(before + 1);
    testing::TestHttpsServer::writeResponse(pending.back(), 200, envelope(c.signingKind));
    ASSERT_TRUE(testing::waitUntil([&] { return page.manifest().has_value(); }, 5000));
    // The ready card is looked up only after another turn of the event loop, which gives the page
    // time to swap out its loading card.
    QTest::qWait(1);
    auto* ready = page.findChild<DownloadCard*>("windows-ready");
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->label(), QString::fromUtf8(c.label));
    EXPECT_EQ(page.findChild<QLabel*>("windows-note")->text(), c.note);
    auto* checksum = page.findChild<QPushButton*>("windows-checksum");
    EXPECT_TRUE(checksum->isVisible());
    checksum->click();
    // The card is clicked with a real mouse event after the checksum button, so the opened list
    // holds the checksum URL first and the package second.
    QTest::mouseClick(ready, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), "https://downloads.carvolane.test/1.4.2/Carvolane-1.4.2-x64.zip.sha256");
    EXPECT_EQ(opened[1].toString(), "https://downloads.carvolane.test/1.4.2/Carvolane-1.4.2-x64.zip");
  }
}

// Every envelope here is correctly signed: an old one replayed must still not
// be offered, whether it names a release older than the running build or was
// published before one the page has already verified. Opening the page again
// on the same announcement shows it again.
TEST_F(DownloadPopupTest, AnOlderSignedAnnouncementIsNotOffered) {
  struct Case {
    const char* version;
    const char* publishedAt;
    bool offered;
  };
  // The rows depend on their order. Row one sets the seen date to 2 November, so row three, from 1
  // October, is refused. Row two is refused for its version, and its December date must not be
  // remembered, or rows four and five would fail too. Row five is offered although 1.4.2 was seen
  // before, since versions are compared with the running build only. Row six raises the date to 5
  // December, which turns the first announcement into a replay.
  const Case cases[] = {
      {"1.4.2", "2026-11-02T09:30:00Z", true},
      {"1.3.9", "2026-12-01T00:00:00Z", false},  // older than the running 1.4.0
      {"1.4.1", "2026-10-01T00:00:00Z", false},  // published before the one already seen
      {"1.4.2", "2026-11-02T09:30:00Z", true},   // the same announcement again
      {"1.4.0", "2026-11-20T00:00:00Z", true},   // the running release itself
      {"1.4.3", "2026-12-05T00:00:00Z", true},
      {"1.4.2", "2026-11-02T09:30:00Z", false},  // the first one, now replayed
  };
  // Shared by every page in the loop, so what one page has verified limits what the next may
  // offer.
  const auto floor = std::make_shared<ReleaseFloor>(*AppVersion::parse("1.4.0", 57));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.publishedAt);
    ordered_json manifest = testing::validManifest();
    manifest["version"] = c.version;
    manifest["publishedAt"] = c.publishedAt;
    const std::size_t before = pending.size();
    DownloadPopup page(factory(), nullptr, {}, {}, floor);
    page.resize(760, 640);
    page.show();
    waitForRequests(before + 1);
    testing::TestHttpsServer::writeResponse(pending.back(), 200,
                                            QByteArray::fromStdString(testing::signManifest(manifest, testKey())));
    // Waits for loading to end rather than for a manifest, because a refused announcement never
    // provides one.
    ASSERT_TRUE(testing::waitUntil([&] { return !page.loading(); }, 5000));
    QTest::qWait(1);
    EXPECT_EQ(page.manifest().has_value(), c.offered);
    EXPECT_EQ(page.findChild<DownloadCard*>("windows-ready") != nullptr, c.offered);
    EXPECT_EQ(page.findChild<QPushButton*>("windows-checksum")->isVisible(), c.offered);
    if (!c.offered) {
      EXPECT_EQ(page.error(), "Could not verify desktop downloads.");
    }
  }
}

TEST_F(DownloadPopupTest, AFailedCheckOffersARetryThatCanSucceed) {
  DownloadPopup page(factory(), nullptr, {}, [](const QUrl&) { return false; });
  page.resize(760, 640);
  page.show();
  waitForRequests(1);
  testing::TestHttpsServer::writeResponse(pending[0], 500, "{}");
  ASSERT_TRUE(testing::waitUntil([&] { return !page.loading(); }, 5000));
  EXPECT_EQ(page.error(), "Could not verify desktop downloads.");
  QTest::qWait(1);
  // Clicking this card, not a separate button, starts the second request; loading must be true
  // again right after the click.
  auto* failed = page.findChild<DownloadCard*>("windows-error");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->findChild<QLabel*>("download-manifest-error")->toolTip(), "Could not verify desktop downloads.");
  EXPECT_EQ(failed->findChild<QLabel*>("retry-download-manifest")->text(), "Tap to retry");
  QTest::mouseClick(failed, Qt::LeftButton);
  EXPECT_TRUE(page.loading());
  waitForRequests(2);
  testing::TestHttpsServer::writeResponse(pending[1], 200, envelope("authenticode"));
  ASSERT_TRUE(testing::waitUntil([&] { return page.manifest().has_value(); }, 5000));
  QTest::qWait(1);
  // The store cards open their listings; a failed launch names the platform.
  auto cards = page.findChildren<DownloadCard*>();
  // The store cards do not depend on which Windows card is showing, so the Android one is found by
  // its platform name.
  auto android = std::find_if(cards.begin(), cards.end(), [](DownloadCard* c) { return c->platform() == "Android"; });
  ASSERT_NE(android, cards.end());
  QTest::mouseClick(*android, Qt::LeftButton);
  auto* notice = page.findChild<QLabel*>("floatingNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), "Could not open the Android download");
}

TEST_F(DownloadPopupTest, UnconfiguredBuildAndClosingDuringTheFetch) {
  // A factory that returns null marks a build without downloads. The error is set during
  // construction, with no loading phase.
  DownloadPopup unconfigured([] { return std::shared_ptr<AppUpdateService>(); });
  EXPECT_FALSE(unconfigured.loading());
  EXPECT_EQ(unconfigured.error(), "Desktop downloads are not configured for this build.");

  int closed = 0;
  // Allocated on the heap so that it can be destroyed while its request is still open.
  auto* page = new DownloadPopup(factory(), nullptr, [&] { ++closed; });
  // Closing only runs the callback; the page stays alive until its owner deletes it, which the
  // test does below.
  page->findChild<QToolButton*>("close-download-popup")->click();
  EXPECT_EQ(closed, 1);
  waitForRequests(1);
  delete page;  // the answer then arrives for a page that is gone
  testing::TestHttpsServer::writeResponse(pending[0], 200, envelope("authenticode"));
  // Gives the late answer time to be delivered. There is nothing left to compare, so the test
  // passes by getting through this without a crash.
  QTest::qWait(300);
  SUCCEED();
}

TEST_F(DownloadPopupTest, Screenshots) {
  DownloadPopup page(factory());
  page.resize(760, 620);
  page.show();
  QTest::qWait(50);
  // The request is still unanswered here, so the loading state cannot change while the image is
  // taken.
  testing::expectScreenshot(page, QStringLiteral("download_loading"));
  waitForRequests(1);
  testing::TestHttpsServer::writeResponse(pending[0], 200, envelope("authenticode"));
  ASSERT_TRUE(testing::waitUntil([&] { return page.manifest().has_value(); }, 5000));
  QTest::qWait(50);
  testing::expectScreenshot(page, QStringLiteral("download_ready"));
  // The same verified page is narrowed to capture its layout at a small width, without another
  // request.
  page.resize(360, 760);
  QTest::qWait(50);
  testing::expectScreenshot(page, QStringLiteral("download_ready_narrow"));
  DownloadPopup failed([] { return std::shared_ptr<AppUpdateService>(); });
  failed.resize(760, 620);
  failed.show();
  QTest::qWait(50);
  testing::expectScreenshot(failed, QStringLiteral("download_unconfigured"));
}

}  // namespace
}  // namespace carvolane::app
