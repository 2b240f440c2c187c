#pragma once

// The signed release announcement: an Ed25519-signed manifest inside a small
// JSON envelope, fetched over HTTPS and checked field by field before any of
// it is believed.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "services/business/app_update_config.hpp"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;

namespace carvolane::app {

struct AppVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  std::int64_t build = 0;

  // Three groups of ASCII digits joined by full stops, and a build of 0 or more.
  static Result<AppVersion> parse(std::string_view text, std::int64_t build);
  std::string version() const;   // "1.4.2"
  std::string identity() const;  // "1.4.2+57"
  std::string toString() const { return identity(); }
  int compareTo(const AppVersion& other) const;
  bool operator==(const AppVersion&) const = default;
};

enum class AppUpdateUrgency { normal, urgent };

// The package a build offers: Linux builds offer only a Linux package.
enum class AppUpdateTarget { windows, linuxDesktop };

struct AppReleaseArtifact {
  std::string architecture;
  std::string packageKind;
  std::string signingKind;
  std::string url;
  std::string checksumUrl;
  std::int64_t sizeBytes = 0;
  std::string packageLabel() const;
};

struct AppReleaseManifest {
  AppVersion version;
  AppUpdateUrgency urgency = AppUpdateUrgency::normal;
  std::string headline;
  std::optional<AppReleaseArtifact> macos;
  AppReleaseArtifact windows;
  std::optional<AppReleaseArtifact> linuxArtifact;
  // Kept so that an older signed envelope cannot replace a newer one.
  std::int64_t publishedAtMs = 0;

  const AppReleaseArtifact* artifactFor(AppUpdateTarget target) const;
};

struct VerifiedAppRelease {
  std::string envelopeJson;
  AppReleaseManifest manifest;
};

using UpdateKey = std::array<unsigned char, 32>;
using UpdateKeys = std::map<std::string, UpdateKey>;

// Bodies and stored envelopes larger than this are refused unread.
inline constexpr std::int64_t kMaxEnvelopeBytes = std::int64_t{256} * 1024;

// The whole check of an envelope's bytes against the keys.
Result<VerifiedAppRelease> verifyReleaseEnvelope(std::string_view bytes, const UpdateKeys& keys);

// "2026-12-15T19:20:00Z" or with a numeric offset; nothing for any text that
// does not name an instant.
std::optional<std::int64_t> parseUtcTimestampMs(std::string_view text);

// Canonical standard base64 only: the decoded bytes encode back to the same text.
std::optional<std::string> decodeCanonicalBase64(std::string_view text);

class AppUpdateService {
 public:
  // Fails with the format sentence for a non-HTTPS address or a bad key set.
  static Result<std::shared_ptr<AppUpdateService>> create(const QUrl& manifestUri, UpdateKeys keys,
                                                          QNetworkAccessManager* client);
  // Nothing when the configuration is missing or unusable.
  static std::shared_ptr<AppUpdateService> fromConfig(const AppUpdateConfig& config, QNetworkAccessManager* client);
  static std::shared_ptr<AppUpdateService> fromEnvironment(QNetworkAccessManager* client);

  const QUrl& manifestUri() const { return manifestUri_; }
  const UpdateKeys& verificationKeys() const { return keys_; }
  std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }
  // The deadline covers the whole exchange, not only silences.
  void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }

  QCoro::Task<Result<VerifiedAppRelease>> fetch() const;
  QCoro::Task<Result<VerifiedAppRelease>> verifyCached(std::string envelopeText) const;

 private:
  AppUpdateService(QUrl manifestUri, UpdateKeys keys, QNetworkAccessManager* client);
  QUrl manifestUri_;
  UpdateKeys keys_;
  QPointer<QNetworkAccessManager> client_;
  std::chrono::milliseconds requestTimeout_{10000};
};

}  // namespace carvolane::app
