#pragma once

// What the application knows about newer releases: checked at start and every
// six hours, the last verified envelope and the user's dismissal kept in the
// preferences store.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/business/app_update_service.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSettings>
#include <QTimer>

namespace carvolane::machine {
class Completion;
}

namespace carvolane::app {

enum class AppUpdateStatus { idle, checking, upToDate, updateAvailable, error, disabled };

// How the controller reaches the running build and the preferences store.
struct AppUpdateEnvironment {
  std::string versionText;
  std::string buildNumberText;
  // Null store: the store cannot be opened.
  std::function<std::unique_ptr<QSettings>()> openStore;
  AppUpdateTarget target = AppUpdateTarget::linuxDesktop;
  // This build's version and number and the application's preferences store.
  static AppUpdateEnvironment fromBuild();
};

class AppUpdateController : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kCachedEnvelopeKey = "carvolane.update.cached_envelope.v1";
  static constexpr const char* kDismissedReleaseKey = "carvolane.update.dismissed_release.v1";
  static constexpr std::chrono::milliseconds kCheckInterval = std::chrono::hours(6);
  static constexpr const char* kFailedCheckMessage = "Could not check for updates. Please try again.";

  explicit AppUpdateController(std::shared_ptr<AppUpdateService> service,
                               AppUpdateEnvironment environment = AppUpdateEnvironment::fromBuild(),
                               QObject* parent = nullptr);
  ~AppUpdateController() override;

  // Runs once; a later call waits for the first one.
  QCoro::Task<> initialize();
  QCoro::Task<> checkForUpdates(bool automatic = false);
  QCoro::Task<> dismissAvailableUpdate();
  void dispose();

  bool hasService() const { return service_ != nullptr; }
  AppUpdateTarget target() const { return environment_.target; }
  AppUpdateStatus status() const { return status_; }
  const std::optional<AppVersion>& currentVersion() const { return currentVersion_; }
  const std::optional<AppReleaseManifest>& availableRelease() const { return availableRelease_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const std::optional<std::string>& dismissedReleaseIdentity() const { return dismissedReleaseIdentity_; }
  std::string currentVersionLabel() const;
  // The available release's package for this build's platform.
  const AppReleaseArtifact* availableArtifact() const;
  bool shouldShowBanner() const;
  bool isDisposed() const { return disposed_; }
  // The repeating check; exposed so tests can see it runs.
  const QTimer& repeatTimer() const { return repeatTimer_; }

 signals:
  void changed();

 private:
  QCoro::Task<> runInitialize();
  void applyManifest(const AppReleaseManifest& manifest);
  bool writeText(const char* key, const std::string& value);
  void notify();

  std::shared_ptr<AppUpdateService> service_;
  AppUpdateEnvironment environment_;
  AppUpdateStatus status_ = AppUpdateStatus::idle;
  std::optional<AppVersion> currentVersion_;
  std::optional<AppReleaseManifest> availableRelease_;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> dismissedReleaseIdentity_;
  std::unique_ptr<QSettings> store_;
  QTimer repeatTimer_;
  std::shared_ptr<machine::Completion> initialized_;
  bool disposed_ = false;
  // Checks finish in any order; only the newest started one that has
  // finished may set the state, so a slow old answer cannot undo a new one.
  std::uint64_t startedChecks_ = 0;
  std::uint64_t appliedCheck_ = 0;
  // The publish time of the envelope the state came from; an older signed
  // envelope is refused so a replayed one cannot hide newer releases.
  std::optional<std::int64_t> knownPublishedAtMs_;
};

}  // namespace carvolane::app
