/*
 * Drives AppUpdateController end to end against a local HTTPS server, with manifests signed by a
 * key pair generated for the run. The server only parks incoming sockets in `pending`; a test
 * picks one by index and writes its answer, which lets it finish overlapping checks in a chosen
 * order. The usual sequence is to seed the store, build a controller, await initialize(), wait for
 * the held request, answer it, then wait for the changed signal or a status. What the controller
 * persisted is read back through a freshly opened QSettings, so the tests see stored data and not
 * just the controller's memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../support/qcoro_wait.hpp"
#include "../../support/wait_until.hpp"
#include "controllers/viewmodels/app_update_controller.hpp"
#include "services/business/preferences_store.hpp"
#include "update_test_support.hpp"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

namespace carvolane::app {
namespace {

using nlohmann::ordered_json;
using testing::TestKeyPair;

// The static is generated on first use and then shared, so the signatures made in envelope() match
// the public key handed to each service.
const TestKeyPair& testKey() {
  static const TestKeyPair key = TestKeyPair::generate();
  return key;
}

// The default publish time is the same for every manifest, so releases built without one tie on
// age and are judged by version and build alone.
ordered_json release(const char* version, int build, const char* urgency = "normal",
                     const char* publishedAt = "2026-11-02T09:30:00Z") {
  ordered_json manifest = testing::validManifest();
  manifest["version"] = version;
  manifest["buildNumber"] = build;
  manifest["urgency"] = urgency;
  manifest["publishedAt"] = publishedAt;
  return manifest;
}

// Tests sign the same manifest again to get the expected stored text, so those comparisons need
// signing to give identical bytes each time.
QByteArray envelope(const ordered_json& manifest) {
  return QByteArray::fromStdString(testing::signManifest(manifest, testKey()));
}

// Runs the event loop until the task ends. Use it for initialize(), which finishes while the first
// check is still held; awaiting a check that has a held request would block, because the answer
// comes from this same thread.
void waitTask(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

class AppUpdateControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // Requests are held until the test answers them, so it decides the order.
    server.setResponder([this](QSslSocket* socket, const QByteArray&) { pending.emplace_back(socket); });
    storePath = dir.filePath("preferences.ini");
  }

  // Each call opens the same path anew. When used as a temporary, the QSettings is destroyed at
  // the end of the statement, which writes its changes out before the next step.
  std::unique_ptr<QSettings> openStore() const { return std::make_unique<QSettings>(storePath, QSettings::IniFormat); }

  // The build is passed as text, as the environment takes it, so a test can supply one that is not
  // a number. The store factory captures the fixture, so a controller must not outlive it.
  std::unique_ptr<AppUpdateController> makeController(const char* build = "56", bool withService = true) {
    std::shared_ptr<AppUpdateService> service;
    // The id "test-key" has to equal the keyId inside the signed envelopes, or the service finds
    // no key to verify them with.
    if (withService) service = *AppUpdateService::create(server.url(), {{"test-key", testKey().publicKey}}, &network);
    AppUpdateEnvironment environment{"1.4.2", build, [this] { return openStore(); }, AppUpdateTarget::linuxDesktop};
    return std::make_unique<AppUpdateController>(service, environment);
  }

  // Answers the index-th held request.
  void answer(std::size_t index, int status, const QByteArray& body) {
    // A failed ASSERT in this helper returns from the helper only; the calling test carries on and
    // will usually fail at its next wait.
    ASSERT_LT(index, pending.size());
    // The QPointer turns null once the socket is deleted, so a dropped connection shows up as a
    // failed assertion instead of a write to a dead object.
    ASSERT_TRUE(pending[index]);
    testing::TestHttpsServer::writeResponse(pending[index], status, body);
  }
  // The count is the total since the test began, not the number of further requests.
  void waitForRequests(std::size_t count) {
    ASSERT_TRUE(testing::waitUntil([&] { return pending.size() >= count; }, 5000)) << pending.size();
  }
  // Runs the event loop until the controller has notified `count` more times.
  void waitForChanges(QSignalSpy& spy, int count) {
    // The target is fixed on entry, so call this straight after answer(). A signal delivered
    // earlier is already in spy.count(): with 2 recorded and count 1, it waits for a third.
    const int target = spy.count() + count;
    ASSERT_TRUE(testing::waitUntil([&] { return spy.count() >= target; }, 5000));
  }
  QString stored(const char* key) const { return openStore()->value(key).toString(); }

  testing::TestHttpsServer server;
  QNetworkAccessManager network;
  QTemporaryDir dir;
  QString storePath;
  // Held in order of arrival and never erased, so an index stays valid for the whole test, even
  // after its request was answered.
  std::vector<QPointer<QSslSocket>> pending;
};

TEST_F(AppUpdateControllerTest, StaysDisabledWithoutServiceVersionOrStore) {
  auto noService = makeController("56", false);
  waitTask(noService->initialize());
  EXPECT_EQ(noService->status(), AppUpdateStatus::disabled);
  EXPECT_FALSE(noService->shouldShowBanner());

  // "1.4" lacks the third number, so no current version can be read from it and the label falls
  // back to "Unknown".
  AppUpdateEnvironment badVersion{"1.4", "56", [this] { return openStore(); }, AppUpdateTarget::linuxDesktop};
  AppUpdateController versionless(*AppUpdateService::create(server.url(), {{"k", testKey().publicKey}}, &network),
                                  badVersion);
  waitTask(versionless.initialize());
  EXPECT_EQ(versionless.status(), AppUpdateStatus::disabled);
  EXPECT_EQ(versionless.currentVersionLabel(), "Unknown");

  AppUpdateEnvironment noStore{"1.4.2", "56", [] { return std::unique_ptr<QSettings>(); },
                               AppUpdateTarget::linuxDesktop};
  AppUpdateController storeless(*AppUpdateService::create(server.url(), {{"k", testKey().publicKey}}, &network),
                                noStore);
  waitTask(storeless.initialize());
  EXPECT_EQ(storeless.status(), AppUpdateStatus::disabled);
  waitTask(storeless.checkForUpdates());
  // Gives a stray request time to arrive. The server's counter covers all three controllers, so
  // zero means that none of them went online.
  QTest::qWait(50);
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AppUpdateControllerTest, CachedEnvelopeSetsTheStateBeforeAnyAnswer) {
  // The cached release equals the running 1.4.2+56, so it is not newer. The request is left
  // unanswered, so upToDate can only come from the cache.
  openStore()->setValue(AppUpdateController::kCachedEnvelopeKey, QString::fromUtf8(envelope(release("1.4.2", 56))));
  auto controller = makeController();
  waitTask(controller->initialize());
  EXPECT_EQ(controller->status(), AppUpdateStatus::upToDate);
  EXPECT_TRUE(controller->repeatTimer().isActive());
  EXPECT_EQ(controller->repeatTimer().interval(), 6 * 3600 * 1000);
  waitForRequests(1);  // the first automatic check starts at once
}

TEST_F(AppUpdateControllerTest, DamagedCachedEnvelopeIsRemovedAndTheStatusWaitsForTheCheck) {
  QByteArray damaged = envelope(release("1.4.3", 1));
  // Points the envelope at a key id the service does not hold. The release itself, 1.4.3+1, is
  // newer than 1.4.2+56, so accepting it would give updateAvailable instead of idle.
  damaged.replace("\"keyId\":\"test-key\"", "\"keyId\":\"retired\"");
  openStore()->setValue(AppUpdateController::kCachedEnvelopeKey, QString::fromUtf8(damaged));
  auto controller = makeController();
  QSignalSpy spy(controller.get(), &AppUpdateController::changed);
  waitTask(controller->initialize());
  EXPECT_EQ(controller->status(), AppUpdateStatus::idle);
  EXPECT_FALSE(openStore()->contains(AppUpdateController::kCachedEnvelopeKey));

  waitForRequests(1);
  answer(0, 200, envelope(release("1.4.2", 57)));  // same version, higher build
  waitForChanges(spy, 1);
  EXPECT_EQ(controller->status(), AppUpdateStatus::updateAvailable);
  ASSERT_NE(controller->availableArtifact(), nullptr);
  EXPECT_EQ(controller->availableArtifact()->packageKind, "tar.gz");
  EXPECT_EQ(stored(AppUpdateController::kCachedEnvelopeKey).toUtf8(), envelope(release("1.4.2", 57)));
}

// An automatic check passes true. Its failure keeps a known update and otherwise falls back to
// idle without a message, while a failed manual check reports an error.
TEST_F(AppUpdateControllerTest, FollowsTheStatusThroughManualAndAutomaticChecks) {
  auto controller = makeController("not a number");  // counts as build 0
  QSignalSpy spy(controller.get(), &AppUpdateController::changed);
  waitTask(controller->initialize());
  EXPECT_EQ(controller->currentVersion(), (AppVersion{1, 4, 2, 0}));
  waitForRequests(1);
  answer(0, 500, "{}");  // automatic, nothing known
  waitForChanges(spy, 1);
  EXPECT_EQ(controller->status(), AppUpdateStatus::idle);
  EXPECT_FALSE(controller->errorMessage());

  // The returned task is dropped on purpose: a QCoro task starts running at the call and goes on
  // without its handle, so the status is already checking on the next line.
  controller->checkForUpdates();
  EXPECT_EQ(controller->status(), AppUpdateStatus::checking);
  waitForRequests(2);
  answer(1, 200, "not json");
  waitForChanges(spy, 1);
  EXPECT_EQ(controller->status(), AppUpdateStatus::error);
  EXPECT_EQ(controller->errorMessage(), "Could not check for updates. Please try again.");

  controller->checkForUpdates();
  waitForRequests(3);
  answer(2, 200, envelope(release("1.4.2", 1)));  // 1.4.2+1 is newer than +0
  waitForChanges(spy, 1);
  EXPECT_EQ(controller->status(), AppUpdateStatus::updateAvailable);
  EXPECT_FALSE(controller->errorMessage());

  controller->checkForUpdates(true);
  waitForRequests(4);
  answer(3, 503, "{}");  // automatic failure while an update is known
  waitForChanges(spy, 1);
  EXPECT_EQ(controller->status(), AppUpdateStatus::updateAvailable);
  EXPECT_TRUE(controller->shouldShowBanner());

  controller->checkForUpdates(true);
  waitForRequests(5);
  // The version outranks the build: 1.4.1+9 is older than 1.4.2+0, so the known update is
  // withdrawn.
  answer(4, 200, envelope(release("1.4.1", 9)));
  waitForChanges(spy, 1);
  EXPECT_EQ(controller->status(), AppUpdateStatus::upToDate);
  EXPECT_FALSE(controller->availableRelease());

  controller->checkForUpdates(true);
  waitForRequests(6);
  answer(5, 500, "{}");
  waitForChanges(spy, 1);
  // Unlike updateAvailable, upToDate does not survive a failed automatic check.
  EXPECT_EQ(controller->status(), AppUpdateStatus::idle);
}

TEST_F(AppUpdateControllerTest, AnOlderAnswerNeverOverwritesANewerOne) {
  auto controller = makeController();
  QSignalSpy spy(controller.get(), &AppUpdateController::changed);
  waitTask(controller->initialize());
  waitForRequests(1);             // automatic check, held
  controller->checkForUpdates();  // manual check, started later
  waitForRequests(2);
  answer(1, 200, envelope(release("1.5.0", 3, "normal", "2026-12-01T08:00:00Z")));
  waitForChanges(spy, 1);
  ASSERT_EQ(controller->status(), AppUpdateStatus::updateAvailable);
  // Same publish time, so only the order of the checks can refuse it.
  answer(0, 200, envelope(release("1.4.2", 57, "normal", "2026-12-01T08:00:00Z")));
  // A refused answer may raise no signal to wait for, so the test allows a fixed time in which a
  // wrong overwrite would show.
  QTest::qWait(300);
  EXPECT_EQ(controller->availableRelease()->version.identity(), "1.5.0+3");
  EXPECT_EQ(stored(AppUpdateController::kCachedEnvelopeKey).toUtf8(),
            envelope(release("1.5.0", 3, "normal", "2026-12-01T08:00:00Z")));

  // A replayed envelope published before the one in hand is refused.
  controller->checkForUpdates();
  waitForRequests(3);
  answer(2, 200, envelope(release("1.4.1", 9, "normal", "2026-10-01T08:00:00Z")));
  waitForChanges(spy, 1);
  // The refusal counts as a failed manual check, yet the release in hand and its cached envelope
  // both stay.
  EXPECT_EQ(controller->status(), AppUpdateStatus::error);
  EXPECT_EQ(controller->availableRelease()->version.identity(), "1.5.0+3");
  EXPECT_EQ(stored(AppUpdateController::kCachedEnvelopeKey).toUtf8(),
            envelope(release("1.5.0", 3, "normal", "2026-12-01T08:00:00Z")));
}

TEST_F(AppUpdateControllerTest, RemembersANormalDismissalAcrossRunsButNotAnUrgentOne) {
  struct Case {
    const char* urgency;
    bool hiddenNextRun;
  };
  for (const Case c : {Case{"normal", true}, Case{"urgent", false}}) {
    SCOPED_TRACE(c.urgency);
    // Drops the dismissal and the cached envelope of the previous case, which would otherwise
    // decide this one.
    openStore()->clear();
    openStore()->setValue(AppUpdateController::kCachedEnvelopeKey,
                          QString::fromUtf8(envelope(release("1.4.3", 1, c.urgency))));
    {
      // The scope destroys the first controller before the second is built, so the second knows of
      // the dismissal only through the store.
      auto first = makeController();
      waitTask(first->initialize());
      ASSERT_TRUE(first->shouldShowBanner());
      waitTask(first->dismissAvailableUpdate());
      EXPECT_FALSE(first->shouldShowBanner());
      EXPECT_EQ(first->dismissedReleaseIdentity(), "1.4.3+1");
    }
    auto second = makeController();
    waitTask(second->initialize());
    EXPECT_EQ(second->status(), AppUpdateStatus::updateAvailable);
    EXPECT_EQ(second->shouldShowBanner(), !c.hiddenNextRun);
  }
  // A newer release shows although an older one was dismissed.
  openStore()->setValue(AppUpdateController::kDismissedReleaseKey, "1.4.3+1");
  openStore()->setValue(AppUpdateController::kCachedEnvelopeKey, QString::fromUtf8(envelope(release("1.4.4", 1))));
  auto third = makeController();
  waitTask(third->initialize());
  EXPECT_TRUE(third->shouldShowBanner());
}

TEST_F(AppUpdateControllerTest, ACheckEndingAfterDisposeStoresButDoesNotNotify) {
  auto controller = makeController();
  waitTask(controller->initialize());
  waitForRequests(1);
  controller->dispose();
  EXPECT_FALSE(controller->repeatTimer().isActive());
  QSignalSpy spy(controller.get(), &AppUpdateController::changed);
  answer(0, 200, envelope(release("1.4.3", 1)));
  // Polls the status because no signal is expected after dispose(). The store is read right
  // afterwards, so the envelope must be written no later than the step that sets this status.
  ASSERT_TRUE(testing::waitUntil([&] { return controller->status() == AppUpdateStatus::updateAvailable; }, 5000));
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FALSE(stored(AppUpdateController::kCachedEnvelopeKey).isEmpty());
}

TEST_F(AppUpdateControllerTest, InitializeRunsOnce) {
  auto controller = makeController();
  waitTask(controller->initialize());
  waitTask(controller->initialize());
  waitForRequests(1);
  // A second check would need a moment to reach the server, so the count is taken after a pause.
  QTest::qWait(100);
  EXPECT_EQ(pending.size(), 1u);
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  // The marker tells a file that is absent from one that is empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A preferences file that does not parse, as a cut write or a hand edit
// leaves it: the update check must stay on, the bytes are kept aside before
// the store can drop what did not read, what did read stays, and the user is
// told once.
TEST_F(AppUpdateControllerTest, AMalformedPreferencesFileKeepsChecksOnAndIsKeptAside) {
  // setPath applies to the whole process and only to QSettings built later, so it has to come
  // before the first openPreferencesStore() here.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  const QString file = QDir(dir.path()).filePath("Carvolane/Carvolane.conf");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"cut inside a section name", QByteArray("[General]\ntheme=dark\n[carvolane.upd")},
      {"a lone bracket line", QByteArray("[General]\ntheme=dark\n[\n")},
      {"a damaged byte in a section name", QByteArray("[General]\ntheme=dark\n[Gen\xff\nx=1\n")},
      {"byte order mark and a cut header", QByteArray("\xef\xbb\xbf[General\ntheme=dark\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the repaired store and the kept-aside copy of the previous case, so an old
    // .unreadable file cannot satisfy the check below.
    for (const QString& name : QDir(QFileInfo(file).path()).entryList(QDir::Files)) {
      QFile::remove(QFileInfo(file).path() + "/" + name);
    }
    {
      // The scope closes the file, so the bytes are on disk before the controller opens the store.
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.bytes);
    }

    // Sockets of earlier cases stay in `pending`, so this case's request is found relative to the
    // current size: with one already held, it waits for 2 and answers index 1.
    const std::size_t before = pending.size();
    auto controller = std::make_unique<AppUpdateController>(
        *AppUpdateService::create(server.url(), {{"test-key", testKey().publicKey}}, &network),
        AppUpdateEnvironment{"1.4.2", "56", [] { return openPreferencesStore(); }, AppUpdateTarget::linuxDesktop});
    waitTask(controller->initialize());
    EXPECT_NE(controller->status(), AppUpdateStatus::disabled);
    waitForRequests(before + 1);
    answer(before, 200, envelope(release("1.5.0", 60)));
    ASSERT_TRUE(testing::waitUntil([&] { return controller->status() == AppUpdateStatus::updateAvailable; }, 5000));

    EXPECT_EQ(fileBytes(file + ".unreadable"), c.bytes);
    const std::unique_ptr<QSettings> store = openPreferencesStore();
    EXPECT_EQ(store->status(), QSettings::NoError);
    // Holds for all four inputs, including the one whose header is cut. QSettings maps the
    // [General] section to keys without a group, hence plain "theme".
    if (c.bytes.contains("theme=dark")) {
      EXPECT_EQ(store->value("theme").toString(), "dark");
    }
    EXPECT_FALSE(store->value(AppUpdateController::kCachedEnvelopeKey).toString().isEmpty());
    // Taking the notice also clears it, so the next case reads its own. The store has been opened
    // more than once by now, yet only one notice may be waiting.
    const std::optional<QString> told = takePreferencesNotice();
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->contains(file + ".unreadable")) << told->toStdString();
    EXPECT_EQ(takePreferencesNotice(), std::nullopt);
    controller->dispose();
  }
}

}  // namespace
}  // namespace carvolane::app
