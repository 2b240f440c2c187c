/*
 * Tracks whether a newer release exists by combining a cached envelope with fetched ones.
 * Initialisation parses the running version, opens the store, applies the cached envelope if it
 * still verifies, then starts a first check and the repeating timer. If the version, the service
 * or the store is missing, the status becomes disabled and checks return at once. Cached and
 * fetched manifests both go through applyManifest, which alone decides whether a release counts as
 * available. The code after each wait must allow for the controller having been destroyed or
 * disposed meanwhile.
 */
#include "controllers/viewmodels/app_update_controller.hpp"

#include <utility>

#include "ground/utils/completion.hpp"
#include "services/business/app_update_build_values.hpp"
#include "services/business/preferences_store.hpp"

#include <QPointer>

namespace carvolane::app {

AppUpdateEnvironment AppUpdateEnvironment::fromBuild() {
  return AppUpdateEnvironment{std::string(build_values::kVersionText), std::string(build_values::kBuildNumberText),
                              [] { return openPreferencesStore(); }, AppUpdateTarget::linuxDesktop};
}

// The timer is only set up here; it starts at the end of a successful initialisation.
AppUpdateController::AppUpdateController(std::shared_ptr<AppUpdateService> service, AppUpdateEnvironment environment,
                                         QObject* parent)
    : QObject(parent), service_(std::move(service)), environment_(std::move(environment)) {
  repeatTimer_.setInterval(kCheckInterval);
  connect(&repeatTimer_, &QTimer::timeout, this, [this] { checkForUpdates(true); });
}

AppUpdateController::~AppUpdateController() = default;

std::string AppUpdateController::currentVersionLabel() const {
  return currentVersion_ ? currentVersion_->version() : "Unknown";
}

const AppReleaseArtifact* AppUpdateController::availableArtifact() const {
  return availableRelease_ ? availableRelease_->artifactFor(environment_.target) : nullptr;
}

// A dismissal held in memory hides the banner for either urgency. The stored one is consulted only
// for releases that are not urgent, so a dismissed urgent release shows again after a restart.
bool AppUpdateController::shouldShowBanner() const {
  if (!availableRelease_) return false;
  const std::string identity = availableRelease_->version.identity();
  if (dismissedReleaseIdentity_ == identity) return false;
  if (availableRelease_->urgency == AppUpdateUrgency::urgent) return true;
  return !(store_ && store_->value(QString::fromLatin1(kDismissedReleaseKey)).toString().toStdString() == identity);
}

void AppUpdateController::notify() {
  if (!disposed_) emit changed();
}

// A check already waiting may still finish and change the state, but notify then stays silent.
void AppUpdateController::dispose() {
  disposed_ = true;
  repeatTimer_.stop();
  disconnect(this, &AppUpdateController::changed, nullptr, nullptr);
}

bool AppUpdateController::writeText(const char* key, const std::string& value) {
  if (!store_) return false;
  store_->setValue(QString::fromLatin1(key), QString::fromStdString(value));
  // Syncing writes the value out now, so that the status read next reflects this write.
  store_->sync();
  return store_->status() == QSettings::NoError;
}

QCoro::Task<> AppUpdateController::initialize() {
  if (initialized_) {
    const auto done = initialized_;
    QCoro::Task<> waiting = machine::waitUntilDone(*done);
    co_await waiting;
    co_return;
  }
  initialized_ = std::make_shared<machine::Completion>();
  // The local copy keeps the completion alive, so it can be completed even if the controller is
  // destroyed during the run.
  const auto done = initialized_;
  QCoro::Task<> run = runInitialize();
  co_await run;
  done->complete();
}

QCoro::Task<> AppUpdateController::runInitialize() {
  const auto disable = [this] {
    status_ = AppUpdateStatus::disabled;
    notify();
  };
  // A build number that is not a whole number counts as build 0.
  std::int64_t build = 0;
  try {
    std::size_t used = 0;
    const long long parsed = std::stoll(environment_.buildNumberText, &used);
    // The whole text must be consumed: "12b" parses as 12 but uses two of three characters, so the
    // build stays 0.
    if (used == environment_.buildNumberText.size()) build = parsed;
  } catch (const std::exception&) {
    build = 0;
  }
  auto version = AppVersion::parse(environment_.versionText, build);
  if (!version) {
    disable();
    co_return;
  }
  currentVersion_ = *version;
  if (!service_) {
    disable();
    co_return;
  }
  store_ = environment_.openStore ? environment_.openStore() : nullptr;
  if (!store_ || store_->status() != QSettings::NoError) {
    store_.reset();
    disable();
    co_return;
  }

  const QString cachedKey = QString::fromLatin1(kCachedEnvelopeKey);
  if (store_->contains(cachedKey)) {
    const std::string cached = store_->value(cachedKey).toString().toStdString();
    QPointer<AppUpdateController> self(this);
    QCoro::Task<Result<VerifiedAppRelease>> verifying = service_->verifyCached(cached);
    auto verified = co_await verifying;
    if (!self) co_return;
    if (verified) {
      // Taking the publish time from the cache lets the first fetch after a restart already refuse
      // an older envelope.
      knownPublishedAtMs_ = verified->manifest.publishedAtMs;
      applyManifest(verified->manifest);
    } else {
      store_->remove(cachedKey);
      store_->sync();
    }
  }
  notify();
  // The controller may have been disposed during the verification or by a receiver of the
  // notification; starting the timer now would undo the stop in dispose.
  if (disposed_) co_return;
  // Not awaited, so initialisation does not wait for the fetch to finish.
  checkForUpdates(true);
  repeatTimer_.start();
}

// A version equal to or below the running one clears the release and its dismissal. When the same
// release is applied again its dismissal is kept, while a different identity clears it, so the
// banner can return.
void AppUpdateController::applyManifest(const AppReleaseManifest& manifest) {
  const std::optional<std::string> previous =
      availableRelease_ ? std::optional<std::string>(availableRelease_->version.identity()) : std::nullopt;
  if (!currentVersion_ || manifest.version.compareTo(*currentVersion_) <= 0) {
    availableRelease_.reset();
    dismissedReleaseIdentity_.reset();
    status_ = AppUpdateStatus::upToDate;
    return;
  }
  availableRelease_ = manifest;
  status_ = AppUpdateStatus::updateAvailable;
  if (previous != manifest.version.identity()) dismissedReleaseIdentity_.reset();
}

QCoro::Task<> AppUpdateController::checkForUpdates(bool automatic) {
  if (disposed_ || !service_ || !currentVersion_ || !store_) co_return;
  // Only a check the user asked for sets the checking status, so an automatic one gives way to it.
  if (automatic && status_ == AppUpdateStatus::checking) co_return;
  if (!automatic) {
    status_ = AppUpdateStatus::checking;
    errorMessage_.reset();
    notify();
  }
  // Numbers the checks by start. If check 2 answers before check 1, appliedCheck_ is 2 and the
  // late answer of 1 is dropped.
  const std::uint64_t check = ++startedChecks_;
  // This copy keeps the service alive while the fetch runs, even if the controller goes away.
  const std::shared_ptr<AppUpdateService> service = service_;
  QPointer<AppUpdateController> self(this);
  QCoro::Task<Result<VerifiedAppRelease>> fetching = service->fetch();
  auto fetched = co_await fetching;
  if (!self) co_return;
  // A newer check has already answered: this older answer is stale.
  if (check < appliedCheck_) co_return;
  appliedCheck_ = check;

  bool succeeded = fetched.ok();
  if (succeeded && knownPublishedAtMs_ && fetched->manifest.publishedAtMs < *knownPublishedAtMs_) {
    succeeded = false;  // an older signed envelope replayed
  }
  // Storing the envelope is part of success: if the write fails, the manifest is not applied and
  // the check counts as failed.
  if (succeeded) succeeded = writeText(kCachedEnvelopeKey, fetched->envelopeJson);
  if (succeeded) {
    knownPublishedAtMs_ = fetched->manifest.publishedAtMs;
    applyManifest(fetched->manifest);
    errorMessage_.reset();
  } else if (!automatic) {
    status_ = AppUpdateStatus::error;
    errorMessage_ = kFailedCheckMessage;
  } else if (!availableRelease_) {
    status_ = AppUpdateStatus::idle;
  }
  notify();
}

QCoro::Task<> AppUpdateController::dismissAvailableUpdate() {
  if (availableRelease_) {
    const std::string identity = availableRelease_->version.identity();
    dismissedReleaseIdentity_ = identity;
    // Only a normal release's dismissal is stored; for an urgent one it lasts as long as this
    // controller or until another release replaces it.
    if (availableRelease_->urgency == AppUpdateUrgency::normal) writeText(kDismissedReleaseKey, identity);
  }
  notify();
  co_return;
}

}  // namespace carvolane::app
