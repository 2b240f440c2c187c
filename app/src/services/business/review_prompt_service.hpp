#pragma once

// When to ask the user for a rating, from counters in the preferences store,
// and the way to the application's store page. All of its state is in the
// store, so counts, the first use and the last prompt survive restarts.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"

class QSettings;

namespace carvolane::app {

inline constexpr const char* kReviewExportCountKey = "carvolane.review.export_count.v1";
inline constexpr const char* kReviewCompletedJobCountKey = "carvolane.review.completed_job_count.v1";
inline constexpr const char* kReviewFirstSeenKey = "carvolane.review.first_seen_ms.v1";
inline constexpr const char* kReviewLastPromptKey = "carvolane.review.last_prompt_ms.v1";
inline constexpr const char* kReviewLastPromptVersionKey = "carvolane.review.last_prompt_version.v1";

// The platform's review prompt and store page; the window gives it
// (widgets/review_prompt_dialog.hpp), tests answer without one.
class NativeReviewHandler {
 public:
  virtual ~NativeReviewHandler() = default;
  virtual QCoro::Task<bool> isAvailable() = 0;
  virtual QCoro::Task<Status> requestReview() = 0;
  virtual QCoro::Task<Status> openStoreListing(std::string storeId) = 0;
};

struct ReviewPromptRules {
  int minExports = 3;
  int minCompletedJobs = 1;
  int minDaysSinceFirstSeen = 3;  // only without a completed job
  int minDaysBetweenPrompts = 90;
  std::string storeId = "carvolane";
  std::string storeWebPage = "https://carvolane.app/review";
};

class ReviewPromptService {
 public:
  using StoreFactory = std::function<std::unique_ptr<QSettings>()>;
  using Clock = std::function<qint64()>;  // milliseconds since the epoch
  using Sleep = std::function<QCoro::Task<>(int ms)>;
  using VersionSource = std::function<std::optional<std::string>()>;
  using LinkLauncher = std::function<Status(const std::string& address)>;

  struct Parts {
    std::shared_ptr<NativeReviewHandler> handler;  // required
    StoreFactory store;                            // the application's preferences when empty
    Clock clock;                                   // the wall clock when empty
    Sleep sleep;                                   // a timer when empty
    VersionSource version;                         // the compiled-in version when empty
    LinkLauncher launch;                           // the browser when empty
    ReviewPromptRules rules;
  };

  explicit ReviewPromptService(Parts parts);

  // Each counts one and then asks after 750 ms (export) or 1500 ms (job)
  // when eligible; true when the prompt was requested.
  QCoro::Task<bool> recordGCodeExport();
  QCoro::Task<bool> recordJobCompleted();
  QCoro::Task<bool> requestReviewIfEligible(int delayMs);
  QCoro::Task<bool> isEligibleForPrompt();
  QCoro::Task<> openStoreListing();

 private:
  QCoro::Task<bool> count(const char* key, int delayMs);
  void initFirstSeen(QSettings& store) const;

  Parts parts_;
};

}  // namespace carvolane::app
