// The error strip under both inspectors, over a session whose builds and
// saves fail when the test says so.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "inspector_fixture.hpp"
#include "widgets/studio/studio_status_messages.hpp"

namespace carvolane::app::inspector_tests {
namespace {

// Checks which parts of the strip show for a build error, a save error, both or neither, and what
// its two buttons do. A session is led into its state by finishing builds by hand and by moving
// the clock past the save delay against a store that refuses. Some tests build the strip over
// errors that already exist, and one keeps it open while the session recovers, so both the first
// display and later updates are covered.
class StatusMessagesTest : public InspectorTest {
 protected:
  // A session whose first build failed with `message` (or succeeded).
  std::shared_ptr<StudioSession> session(std::optional<std::string> buildError,
                                         std::shared_ptr<StudioStore> store = nullptr) {
    auto s = makeSession(StudioOutput::vector, false, std::move(store));
    if (buildError) builds.finishLast(StudioBuildOutcome(StudioBuildError{*buildError, true}));
    else builds.finishLast();
    return s;
  }
  // An accepted edit and the save after it, which the failing store refuses.
  void failASave(StudioSession& s) {
    // Flipping the flag makes this a real change whatever the draft held before. The order
    // matters: the edit's build is finished first, then the clock passes the save delay, and
    // settling lets the refused save reach the session.
    s.setRepeated(!s.draft().repeated());
    builds.finishLast();
    clock->advance(StudioSession::kSaveDelay.count());
    settle();
  }
};

TEST_F(StatusMessagesTest, ShowsWhatTheSessionReports) {
  auto store = std::make_shared<testing::FakeStore>();
  store->failing = true;
  struct Case {
    const char* name;
    bool buildFails;
    bool saveFails;
  } cases[] = {
      {"neither", false, false}, {"build error", true, false}, {"save error", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = session(std::nullopt, c.saveFails ? store : nullptr);
    if (c.saveFails) failASave(*s);
    if (c.buildFails) {
      // The first build succeeded, so a second one has to be started before there is anything to
      // fail. This also gives the "both" case a save error that is older than its build error.
      s->retry();
      builds.finishLast(StudioBuildOutcome(StudioBuildError{"Width must be positive", true}));
    }
    int closes = 0;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* strip = new StudioStatusMessages(
        s.get(), [&] { ++closes; }, &host);
    layout->addWidget(strip);
    host.show();
    EXPECT_EQ(strip->isVisibleTo(&host), c.buildFails || c.saveFails);
    EXPECT_EQ(strip->errorBox()->isVisibleTo(&host), c.buildFails);
    EXPECT_EQ(strip->retryButton()->isVisibleTo(&host), c.buildFails);
    EXPECT_EQ(strip->persistenceLabel()->isVisibleTo(&host), c.saveFails);
    EXPECT_EQ(strip->closeWithoutSavingButton()->isVisibleTo(&host), c.saveFails);
    if (c.buildFails) {
      EXPECT_EQ(strip->errorLabel()->text().toStdString(), "Width must be positive");
    }
    if (c.saveFails) {
      EXPECT_TRUE(strip->persistenceLabel()->text().startsWith(QStringLiteral("Drafts are not saved: ")))
          << strip->persistenceLabel()->text().toStdString();
      // The counter is new for each case, so one click has to call the close action exactly once.
      QTest::mouseClick(strip->closeWithoutSavingButton(), Qt::LeftButton);
      EXPECT_EQ(closes, 1);
    }
    if (c.buildFails && c.saveFails) {
      // The error box with its Retry comes first, the persistence line under it.
      EXPECT_LT(strip->errorBox()->y(), strip->retryButton()->y());
      EXPECT_LT(strip->retryButton()->y(), strip->persistenceLabel()->y());
    }
  }
}

TEST_F(StatusMessagesTest, RetryStartsANewBuildAndTheStripFollowsTheSession) {
  auto s = session("Width must be positive");
  StudioStatusMessages strip(s.get());
  strip.show();
  ASSERT_TRUE(strip.retryButton()->isVisible());
  // Counted after the first build, so the difference of one is the build that Retry started.
  const std::size_t before = builds.calls.size();
  QTest::mouseClick(strip.retryButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(builds.calls.size(), before + 1);
  builds.finishLast();
  EXPECT_FALSE(s->error().has_value());
  EXPECT_FALSE(strip.errorBox()->isVisible());
  EXPECT_FALSE(strip.isVisible());
}

TEST_F(StatusMessagesTest, WithoutACloseActionAFailingStoreOffersNoButton) {
  auto store = std::make_shared<testing::FakeStore>();
  store->failing = true;
  auto s = session(std::nullopt, store);
  failASave(*s);
  // The save has to have failed before the strip is made; otherwise the missing button would prove
  // nothing.
  ASSERT_TRUE(s->persistenceError().has_value());
  StudioStatusMessages strip(s.get());
  strip.show();
  EXPECT_TRUE(strip.persistenceLabel()->isVisible());
  EXPECT_FALSE(strip.closeWithoutSavingButton()->isVisible());
  // The drafts stay in the session for this run.
  EXPECT_FALSE(s->drafts().empty());
}

}  // namespace
}  // namespace carvolane::app::inspector_tests
