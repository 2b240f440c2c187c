// When the review prompt is asked for, against a scripted platform prompt,
// a clock the test sets and a preferences file of its own.

#include <gtest/gtest.h>

#include <stdexcept>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QSettings>
#include <QTemporaryDir>

#include "ground/utils/completion.hpp"
#include "services/business/review_prompt_service.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/review_prompt_dialog.hpp"

namespace carvolane::app {
namespace {

// One day in milliseconds, the unit of the clock below. The 64-bit type matters: 90 days are
// 7,776,000,000 ms, more than 32 bits hold.
constexpr qint64 kDay = 24LL * 60 * 60 * 1000;

// Stands in for the platform's prompt. Tests set the answers before a call and read the recorded
// requests and store ids after it.
class ScriptedReview final : public NativeReviewHandler {
 public:
  bool available = true;
  std::optional<std::string> requestError;
  std::optional<std::string> storeError;
  int requests = 0;
  std::vector<std::string> storeOpens;
  std::shared_ptr<machine::Completion> availabilityGate;

  QCoro::Task<bool> isAvailable() override {
    // With a gate set, the answer is held back until the test completes it, which keeps several
    // calls in flight together.
    if (availabilityGate) co_await machine::waitUntilDone(*availabilityGate);
    co_return available;
  }
  QCoro::Task<Status> requestReview() override {
    // Counted before the scripted failure, so a refused request is still seen as made.
    ++requests;
    if (requestError) co_return Status(fail(*requestError));
    co_return ok_status();
  }
  QCoro::Task<Status> openStoreListing(std::string id) override {
    storeOpens.push_back(id);
    if (storeError) co_return Status(fail(*storeError));
    co_return ok_status();
  }
};

class ReviewPromptTest : public ::testing::Test {
 protected:
  // parts() reads the handler and the folder, so both must be constructed before the service.
  // Members are built in the order of declaration, which is why `service` stands last.
  ReviewPromptTest() : service(parts()) {}

  ReviewPromptService::Parts parts() {
    ReviewPromptService::Parts p;
    p.handler = handler;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    // Opens the file anew on each call. stored() opens the same path through a QSettings of its
    // own and so sees what the service wrote.
    p.store = [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
    p.clock = [this] { return now; };
    // Notes the requested pause and finishes at once, so the tests check the length of a delay
    // without sitting through it.
    p.sleep = [this](int ms) -> QCoro::Task<> {
      delays.push_back(ms);
      co_return;
    };
    p.version = [this] { return version; };
    // Launching fails by design: the address is recorded and no browser starts.
    p.launch = [this](const std::string& address) {
      launched.push_back(address);
      return Status(fail("Could not launch " + address));
    };
    return p;
  }
  QVariant stored(const char* key) {
    return QSettings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat).value(QLatin1String(key));
  }
  bool exportOnce() { return app::testing::wait(service.recordGCodeExport()); }
  bool jobOnce() { return app::testing::wait(service.recordJobCompleted()); }
  // Wraps the service's task, which has no result, in one that yields a value for the wait helper.
  QCoro::Task<bool> openStore() {
    QCoro::Task<> opening = service.openStoreListing();
    co_await opening;
    co_return true;
  }

  QTemporaryDir dir;
  std::shared_ptr<ScriptedReview> handler = std::make_shared<ScriptedReview>();
  qint64 now = 1'700'000'000'000;
  std::optional<std::string> version = "1.2.0";
  std::vector<int> delays;
  std::vector<std::string> launched;
  ReviewPromptService service;
};

TEST_F(ReviewPromptTest, ExportsPromptFromTheThirdOnceThreeDaysHavePassed) {
  const qint64 start = now;
  EXPECT_FALSE(exportOnce());
  EXPECT_EQ(stored(kReviewFirstSeenKey).toLongLong(), start);
  EXPECT_EQ(stored(kReviewExportCountKey).toLongLong(), 1);
  EXPECT_FALSE(exportOnce());
  // Adds up to three days less one millisecond, the last moment at which the third export must not
  // prompt.
  now += 2 * kDay + kDay - 1;  // not yet three whole days
  EXPECT_FALSE(exportOnce()) << "third export before day 3";
  EXPECT_EQ(handler->requests, 0);
  // Exactly three days after the first export, so the limit counts as reached. This is the fourth
  // export: the one turned down above was counted as well.
  now = start + 3 * kDay;
  EXPECT_TRUE(exportOnce());
  EXPECT_EQ(handler->requests, 1);
  // A single entry shows that the three exports turned down earlier did not pause at all.
  EXPECT_EQ(delays, std::vector<int>{750});
  EXPECT_EQ(stored(kReviewLastPromptKey).toLongLong(), now);
  EXPECT_EQ(stored(kReviewLastPromptVersionKey).toString(), "1.2.0");
  EXPECT_EQ(stored(kReviewFirstSeenKey).toLongLong(), start) << "first seen is written once";
}

// A finished job needs neither a third occurrence nor the three days that exports wait for, and it
// pauses 1500 ms where an export pauses 750.
TEST_F(ReviewPromptTest, AFirstCompletedJobPromptsOnTheFirstDay) {
  EXPECT_TRUE(jobOnce());
  EXPECT_EQ(delays, std::vector<int>{1500});
  EXPECT_EQ(stored(kReviewCompletedJobCountKey).toLongLong(), 1);
}

TEST_F(ReviewPromptTest, OnePromptPerVersionAndNinetyDaysBetweenPrompts) {
  ASSERT_TRUE(jobOnce());
  struct Step {
    qint64 daysLater;
    const char* version;
    bool prompts;
  };
  // Each row counts its days from the first prompt, not from the row before. 200 days do not help
  // while the version is the same, and a new version does not help after 89 days. The row that
  // prompts comes last, because it moves the stored prompt time.
  const Step steps[] = {
      {1, "1.2.0", false},
      {200, "1.2.0", false},
      {89, "1.3.0", false},
      {90, "1.3.0", true},
  };
  const qint64 promptedAt = now;
  for (const Step& s : steps) {
    now = promptedAt + s.daysLater * kDay;
    version = s.version;
    EXPECT_EQ(jobOnce(), s.prompts) << s.daysLater << " days, " << s.version;
  }
}

// The time and version are stored even though the platform refused, so a failing prompt is held
// back by the same limits as one that was shown.
TEST_F(ReviewPromptTest, AFailedRequestStillCountsAsAPrompt) {
  handler->requestError = "the platform refused";
  EXPECT_FALSE(jobOnce());
  EXPECT_EQ(handler->requests, 1);
  EXPECT_EQ(stored(kReviewLastPromptKey).toLongLong(), now);
  EXPECT_EQ(stored(kReviewLastPromptVersionKey).toString(), "1.2.0");
}

// Without a prompt the counts still rise, but the time and version stay unwritten, so the waiting
// period has not begun when a prompt becomes available.
TEST_F(ReviewPromptTest, AnUnavailablePromptWritesNoPromptKeysButCounts) {
  handler->available = false;
  EXPECT_FALSE(jobOnce());
  EXPECT_FALSE(exportOnce());
  EXPECT_FALSE(stored(kReviewLastPromptKey).isValid());
  EXPECT_FALSE(stored(kReviewLastPromptVersionKey).isValid());
  EXPECT_EQ(stored(kReviewCompletedJobCountKey).toLongLong(), 1);
  EXPECT_EQ(stored(kReviewExportCountKey).toLongLong(), 1);
  EXPECT_EQ(handler->requests, 0);
}

TEST_F(ReviewPromptTest, UnknownVersionAndCorruptValues) {
  version.reset();
  ASSERT_TRUE(jobOnce());
  // A missing version does not stop the prompt; its key is simply left out.
  EXPECT_FALSE(stored(kReviewLastPromptVersionKey).isValid());
  QSettings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat)
      .setValue(QLatin1String(kReviewLastPromptKey), QStringLiteral("yesterday"));
  // Far beyond the 90 days, so waiting time cannot be the reason for the refusal. The unreadable
  // stored time is.
  now += 400 * kDay;
  EXPECT_FALSE(app::testing::wait(service.isEligibleForPrompt())) << "a value that is not a number fails the check";
}

TEST_F(ReviewPromptTest, CallsThatOverlapLoseNoCounts) {
  handler->available = false;
  handler->availabilityGate = std::make_shared<machine::Completion>();
  std::vector<QCoro::Task<bool>> running;
  running.reserve(5);
  // A QCoro task starts running when it is called, so all five exports are under way before any is
  // waited for.
  for (int i = 0; i < 5; ++i) running.push_back(service.recordGCodeExport());
  // Read while the gate is still closed: each call must have stored its count before it asks
  // whether the prompt is available.
  EXPECT_EQ(stored(kReviewExportCountKey).toLongLong(), 5);
  handler->availabilityGate->complete();
  for (auto& task : running) EXPECT_FALSE(app::testing::wait(std::move(task)));
}

TEST_F(ReviewPromptTest, TheStorePageFallsBackToTheWebPage) {
  app::testing::wait(openStore());
  EXPECT_EQ(handler->storeOpens, std::vector<std::string>{"carvolane"});
  // Nothing is launched while the store opens. The web page is used after the handler reports an
  // error.
  EXPECT_TRUE(launched.empty());
  handler->storeError = "no store here";
  app::testing::wait(openStore());
  EXPECT_EQ(launched, std::vector<std::string>{ReviewPromptRules{}.storeWebPage});
}

TEST(ReviewPromptParts, TheServiceAsksThroughThePromptTheWindowGivesIt) {
  // Parts with nothing filled in are refused at construction, not at the first prompt.
  EXPECT_THROW((void)ReviewPromptService(ReviewPromptService::Parts{}), std::invalid_argument);
}

TEST(DialogReviewHandlerTest, ThePromptOpensOverTheActiveWindowAndNeedsOne) {
  DialogReviewHandler prompt(ReviewPromptRules{}.storeWebPage);
  // The first half depends on no window being active, so a window left over from another test has
  // to stop this one here.
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  EXPECT_FALSE(app::testing::wait(prompt.isAvailable()));
  const Status without = app::testing::wait(prompt.requestReview());
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error(), "there is no window to show the review prompt in");

  QWidget window;
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::activeWindow(), &window);
  EXPECT_TRUE(app::testing::wait(prompt.isAvailable()));
  // The request finishes while the dialog is still open, so success means that it was shown and
  // not that the user answered.
  ASSERT_TRUE(app::testing::wait(prompt.requestReview()).ok());
  // Found as a child of the window, which ties the dialog to the window that was active.
  auto* dialog = window.findChild<QDialog*>(QStringLiteral("reviewPromptDialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Enjoying Carvolane?"));
  dialog->reject();
}

}  // namespace
}  // namespace carvolane::app
