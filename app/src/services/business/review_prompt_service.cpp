/*
 * Counts exports and completed jobs in the preferences store and asks for a review once the rules
 * allow it. Each recorded event passes through count, which stores the new total and then runs
 * requestReviewIfEligible; that checks eligibility, records the prompt, waits the given delay and
 * calls the handler. The stored counters, first-seen time and last prompt are the shared state,
 * reopened for each step rather than held across a wait. Failures reported by the handler end as a
 * warning and a false result, not as an exception.
 */
#include "services/business/review_prompt_service.hpp"

#include "services/business/app_update_build_values.hpp"
#include "services/business/preferences_store.hpp"
#include "services/funnel_analytics.hpp"
#include "services/link_launcher.hpp"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDebug>
#include <QSettings>

#include <chrono>
#include <stdexcept>

namespace carvolane::app {

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
constexpr int kExportDelayMs = 750;
constexpr int kJobDelayMs = 1500;

// A stored integer; none when absent, a failure when the value is not one.
Result<std::optional<qint64>> readInteger(const QSettings& store, const char* key) {
  const QVariant value = store.value(QLatin1String(key));
  if (!value.isValid()) return std::optional<qint64>{};
  bool ok = false;
  // Text converts too, as a file-backed store may return it: "12" reads as 12, while "twelve"
  // clears ok.
  const qint64 number = value.toLongLong(&ok);
  if (!ok) return fail(std::string("the stored value of ") + key + " is not a whole number");
  return std::optional<qint64>(number);
}

// Integer division drops the part day: 47 hours apart is 1 day, not 2. The result is zero or
// negative if the clock was set back.
qint64 wholeDays(qint64 fromMs, qint64 toMs) { return (toMs - fromMs) / kDayMs; }

}  // namespace

// Only the handler is mandatory; each other empty part gets its working default here, so the
// methods below call them without checking.
ReviewPromptService::ReviewPromptService(Parts parts) : parts_(std::move(parts)) {
  if (!parts_.handler) throw std::invalid_argument("ReviewPromptService needs its prompt");
  if (!parts_.store) parts_.store = [] { return openPreferencesStore(); };
  if (!parts_.clock) parts_.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
  if (!parts_.sleep) {
    parts_.sleep = [](int ms) -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); };
  }
  if (!parts_.version) {
    parts_.version = []() -> std::optional<std::string> { return std::string(build_values::kVersionText); };
  }
  if (!parts_.launch) parts_.launch = [](const std::string& address) { return launchLegalLink(address); };
}

void ReviewPromptService::initFirstSeen(QSettings& store) const {
  // Written once and then kept, so the age measured from it grows across restarts.
  if (store.contains(QLatin1String(kReviewFirstSeenKey))) return;
  store.setValue(QLatin1String(kReviewFirstSeenKey), parts_.clock());
}

QCoro::Task<bool> ReviewPromptService::recordGCodeExport() {
  QCoro::Task<bool> counted = count(kReviewExportCountKey, kExportDelayMs);
  const bool asked = co_await counted;
  co_return asked;
}

QCoro::Task<bool> ReviewPromptService::recordJobCompleted() {
  QCoro::Task<bool> counted = count(kReviewCompletedJobCountKey, kJobDelayMs);
  const bool asked = co_await counted;
  co_return asked;
}

QCoro::Task<bool> ReviewPromptService::count(const char* key, int delayMs) {
  {
    // Read, add and write with no wait in between: calls on the UI thread
    // follow one another, so no count is lost to an interleaved call.
    const std::unique_ptr<QSettings> store = parts_.store();
    initFirstSeen(*store);
    const auto current = readInteger(*store, key);
    // An absent counter, or one that is not a whole number, counts as 0: this event then stores 1
    // over it, and later reads succeed.
    const qint64 next = (current && *current ? **current : 0) + 1;
    store->setValue(QLatin1String(key), next);
    store->sync();
  }
  QCoro::Task<bool> asking = requestReviewIfEligible(delayMs);
  const bool asked = co_await asking;
  co_return asked;
}

QCoro::Task<bool> ReviewPromptService::isEligibleForPrompt() {
  // The local copy shares ownership, so the handler outlives the suspension below.
  std::shared_ptr<NativeReviewHandler> handler = parts_.handler;
  QCoro::Task<bool> availability = handler->isAvailable();
  const bool available = co_await availability;
  if (!available) co_return false;
  const std::unique_ptr<QSettings> store = parts_.store();
  // Makes the first-seen time present even when nothing has been counted yet; on that first check
  // its age is 0 days.
  initFirstSeen(*store);
  const qint64 now = parts_.clock();
  const auto lastPrompt = readInteger(*store, kReviewLastPromptKey);
  const auto exports = readInteger(*store, kReviewExportCountKey);
  const auto jobs = readInteger(*store, kReviewCompletedJobCountKey);
  const auto firstSeen = readInteger(*store, kReviewFirstSeenKey);
  // A store problem takes precedence over a failed read, and of several failed reads the first in
  // the list is reported. Any of them refuses the prompt, so the dereferences further down meet
  // only successful reads.
  std::string problem = preferencesStoreProblem(*store).toStdString();
  for (const auto* read : {&lastPrompt, &exports, &jobs, &firstSeen}) {
    if (problem.empty() && !*read) problem = read->error();
  }
  if (!problem.empty()) {
    qWarning().noquote() << "ReviewPromptService: eligibility check failed:" << QString::fromStdString(problem);
    co_return false;
  }
  const ReviewPromptRules& rules = parts_.rules;
  // With a minimum of 30, a prompt made 29 days and 23 hours ago counts as 29 and refuses; without
  // an earlier prompt the rule does not apply.
  if (*lastPrompt && wholeDays(**lastPrompt, now) < rules.minDaysBetweenPrompts) co_return false;
  const QVariant lastVersion = store->value(QLatin1String(kReviewLastPromptVersionKey));
  const std::optional<std::string> version = parts_.version();
  // One prompt per version: refuses when the recorded version equals the running one. If either is
  // unknown, the rule is skipped.
  if (lastVersion.isValid() && version && lastVersion.toString().toStdString() == *version) co_return false;
  const qint64 exportCount = exports->value_or(0);
  const qint64 jobCount = jobs->value_or(0);
  // Reaching either threshold is enough; only falling short of both refuses.
  if (exportCount < rules.minExports && jobCount < rules.minCompletedJobs) co_return false;
  // A single completed job waives the waiting period, so it holds back only users who have
  // exported but not yet finished a job.
  if (jobCount == 0 && *firstSeen && wholeDays(**firstSeen, now) < rules.minDaysSinceFirstSeen) co_return false;
  co_return true;
}

QCoro::Task<bool> ReviewPromptService::requestReviewIfEligible(int delayMs) {
  QCoro::Task<bool> checking = isEligibleForPrompt();
  const bool eligible = co_await checking;
  if (!eligible) co_return false;
  {
    // Recorded before the request: the prompt counts as made even when the
    // platform does not show it.
    const std::unique_ptr<QSettings> store = parts_.store();
    // Storing this before the delay also makes an event that arrives during the wait see a prompt
    // 0 days old, which a positive minimum interval refuses.
    store->setValue(QLatin1String(kReviewLastPromptKey), parts_.clock());
    if (const std::optional<std::string> version = parts_.version()) {
      store->setValue(QLatin1String(kReviewLastPromptVersionKey), QString::fromStdString(*version));
    }
    store->sync();
  }
  if (delayMs > 0) {
    QCoro::Task<> waiting = parts_.sleep(delayMs);
    co_await waiting;
  }
  std::shared_ptr<NativeReviewHandler> handler = parts_.handler;
  QCoro::Task<Status> requesting = handler->requestReview();
  const Status requested = co_await requesting;
  // A failed request leaves the recorded time and version in place, so the next attempt waits out
  // the same rules.
  if (!requested) {
    qWarning().noquote() << "ReviewPromptService: requestReview failed:" << QString::fromStdString(requested.error());
    co_return false;
  }
  FunnelAnalytics::reviewPromptTriggered();
  co_return true;
}

QCoro::Task<> ReviewPromptService::openStoreListing() {
  // Counted before the outcome is known, so a failed opening is included.
  FunnelAnalytics::storeListingOpened();
  std::shared_ptr<NativeReviewHandler> handler = parts_.handler;
  QCoro::Task<Status> opening = handler->openStoreListing(parts_.rules.storeId);
  const Status opened = co_await opening;
  if (opened) co_return;
  qWarning().noquote() << "ReviewPromptService: openStoreListing failed:" << QString::fromStdString(opened.error());
  // The web page is tried only after the handler has failed to open the listing.
  const Status fallback = parts_.launch(parts_.rules.storeWebPage);
  (void)fallback;  // a second failure is not shown
}

}  // namespace carvolane::app
