/*
 * Fetches the signed release announcement and turns it into a VerifiedAppRelease, or into a
 * failure of one sentence. Control runs from fetch() or verifyCached() into
 * verifyReleaseEnvelope(), which checks size, encoding and envelope members, picks the key the
 * envelope names and verifies the signature. Only then does readManifest() see the payload, so no
 * manifest member is interpreted while its bytes are unproven. Checking stops at the first fault,
 * and a result is either complete or absent. fromConfig() builds the service with the key map that
 * later checks use.
 */
#include "services/business/app_update_service.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "common/unicode.hpp"
#include "ground/utils/civil_date.hpp"
#include "ground/utils/excerpt.hpp"
#include "ground/utils/json.hpp"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace carvolane::app {
namespace {

constexpr const char* kVersionFormat = "Version must use numeric major.minor.patch and a non-negative build.";

// sodium_init() gives 0 on first success, 1 when already set up and -1 on failure, so 0 and 1 both
// count. The static keeps the first answer, even a failed one, for the rest of the process.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool isStrictUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t scalar = 0;
    const std::size_t length = unicode::scalar_at(bytes, pos, scalar);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

// Counts as QString does: a scalar from U+10000 up takes a surrogate pair. U+1F600 adds 2 and
// U+00E9 adds 1.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t scalar = unicode::next_scalar(text, pos);
    units += scalar >= 0x10000 ? 2 : 1;
  }
  return units;
}

bool parseDigits(std::string_view text, std::int64_t& out) {
  if (text.empty()) return false;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. With value 922337203685477580
    // a digit 7 gives a bound equal to value and passes; a digit 8 lowers the bound to
    // 922337203685477579 and is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// Field readers: each failure is the member's name and a fixed ending.
Result<std::string> nonEmptyString(const json::Object& object, std::string_view key, std::string_view name) {
  const auto value = object.find(key);
  if (value && value->kind() == json::Kind::string) {
    auto text = value->asString();
    // Trimming decides only whether there is any text. The string goes back with its outer
    // whitespace, so later exact comparisons refuse " stable".
    if (text && !unicode::trim_white_space(*text).empty()) return std::move(*text);
  }
  return fail(std::string(name) + " must be a non-empty string.");
}

Result<std::int64_t> integer(const json::Object& object, std::string_view key) {
  const auto value = object.find(key);
  if (value && value->isIntegerToken()) {
    // An integer token beyond 64 signed bits is no integer here.
    auto number = value->asInteger();
    if (number) return *number;
  }
  return fail(std::string(key) + " must be an integer.");
}

Result<json::Object> objectMember(const json::Object& object, std::string_view key, std::string_view name) {
  const auto value = object.find(key);
  if (value && value->kind() == json::Kind::object) return value->asObject();
  return fail(std::string(name) + " must be a JSON object.");
}

Result<QUrl> httpsUrl(const json::Object& object, std::string_view key) {
  const std::string ending = std::string(key) + " must be an absolute HTTPS URL.";
  auto text = nonEmptyString(object, key, key);
  if (!text) return fail(ending);
  const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
  // Validity alone is not enough: "files/app.zip" is a valid relative URL, so the scheme and the
  // host are tested too.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return fail(ending);
  return url;
}

// What a platform's artifact must say about itself. The first three are compared exactly;
// fileEnding must be lower case, because paths are lowered before they are matched. signingKinds
// has two places, so a platform with one permitted kind repeats it.
struct ArtifactRules {
  std::string_view architecture;
  std::string_view packageKind;
  std::array<std::string_view, 2> signingKinds;
  std::string_view fileEnding;
};

constexpr ArtifactRules kWindowsRules{"x64", "zip", {"authenticode", "unsigned"}, ".zip"};
constexpr ArtifactRules kMacosRules{"universal", "dmg", {"ad-hoc", "developer-id"}, ".dmg"};
// Linux packages carry no platform signature of their own.
constexpr ArtifactRules kLinuxRules{"x86_64", "tar.gz", {"unsigned", "unsigned"}, ".tar.gz"};

Result<AppReleaseArtifact> readArtifact(const json::Object& object, const ArtifactRules& rules) {
  auto signingKind = nonEmptyString(object, "signingKind", "signingKind");
  if (!signingKind) return signingKind.failure();
  const Failure metadata = fail("Release platform metadata is invalid.");
  auto architecture = nonEmptyString(object, "architecture", "architecture");
  if (!architecture) return architecture.failure();
  if (*architecture != rules.architecture) return metadata;
  auto packageKind = nonEmptyString(object, "packageKind", "packageKind");
  if (!packageKind) return packageKind.failure();
  if (*packageKind != rules.packageKind) return metadata;
  if (std::find(rules.signingKinds.begin(), rules.signingKinds.end(), *signingKind) == rules.signingKinds.end()) {
    return metadata;
  }
  auto url = httpsUrl(object, "url");
  if (!url) return url.failure();
  auto checksumUrl = httpsUrl(object, "checksumUrl");
  if (!checksumUrl) return checksumUrl.failure();
  const std::string ending(rules.fileEnding);
  // path() leaves out the query, so "/App.ZIP?mirror=2" is matched as "/app.zip". With the Windows
  // rules the checksum path must then end in ".zip.sha256".
  const std::string path = url->path().toLower().toStdString();
  const std::string checksumPath = checksumUrl->path().toLower().toStdString();
  const auto endsWith = [](const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (!endsWith(path, ending) || !endsWith(checksumPath, ending + ".sha256")) {
    return fail("Release file type does not match metadata.");
  }
  const auto sha = object.find("sha256");
  bool shaOk = false;
  if (sha && sha->kind() == json::Kind::string) {
    auto text = sha->asString();
    shaOk = text && text->size() == 64 && std::all_of(text->begin(), text->end(), [](char c) {
              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            });
  }
  if (!shaOk) return fail("Release SHA-256 is invalid.");
  auto size = integer(object, "sizeBytes");
  if (!size || *size < 1) return fail("Release size must be positive.");
  return AppReleaseArtifact{std::move(*architecture),
                            std::move(*packageKind),
                            std::move(*signingKind),
                            url->toString().toStdString(),
                            checksumUrl->toString().toStdString(),
                            *size};
}

Result<AppReleaseManifest> readManifest(const json::Object& object) {
  auto schema = integer(object, "schemaVersion");
  if (!schema) return schema.failure();
  if (*schema != 1) return fail("Unsupported release manifest.");
  auto channel = nonEmptyString(object, "channel", "channel");
  if (!channel) return channel.failure();
  if (*channel != "stable") return fail("Unsupported release manifest.");

  auto versionText = nonEmptyString(object, "version", "version");
  if (!versionText) return versionText.failure();
  auto buildNumber = integer(object, "buildNumber");
  if (!buildNumber) return buildNumber.failure();
  // A negative build is refused here with the version format message, so the next test only ever
  // catches 0: a version may have build 0, a published release may not.
  auto version = AppVersion::parse(*versionText, *buildNumber);
  if (!version) return version.failure();
  if (*buildNumber < 1) return fail("Release build number must be positive.");

  const auto published = object.find("publishedAt");
  std::optional<std::int64_t> publishedAtMs;
  if (published && published->kind() == json::Kind::string) {
    auto text = published->asString();
    if (text) publishedAtMs = parseUtcTimestampMs(*text);
  }
  if (!publishedAtMs) return fail("publishedAt must be a UTC timestamp.");

  auto urgencyText = nonEmptyString(object, "urgency", "urgency");
  if (!urgencyText) return urgencyText.failure();
  AppUpdateUrgency urgency = AppUpdateUrgency::normal;
  if (*urgencyText == "urgent") {
    urgency = AppUpdateUrgency::urgent;
  } else if (*urgencyText != "normal") {
    return fail("Unsupported update urgency.");
  }

  auto headline = nonEmptyString(object, "headline", "headline");
  // The tests rely on their order, as a missing headline must stop the chain before it is
  // dereferenced. The limit of 180 is in UTF-16 units, so 90 scalars beyond U+FFFF fill it.
  if (!headline || utf16Length(*headline) > 180 || headline->find_first_of("\r\n<>") != std::string::npos) {
    return fail("Release headline is invalid.");
  }

  auto platforms = objectMember(object, "platforms", "platforms");
  if (!platforms) return platforms.failure();
  std::optional<AppReleaseArtifact> macos;
  // A macos member that is absent or not an object counts as no macOS package. Once it is an
  // object, one bad member refuses the whole release, Windows package included. The linux member
  // is read the same way.
  if (const auto member = platforms->find("macos"); member && member->kind() == json::Kind::object) {
    auto artifact = readArtifact(*member->asObject(), kMacosRules);
    if (!artifact) return artifact.failure();
    macos = std::move(*artifact);
  }
  // Windows is the one platform a manifest must carry, so its absence is a failure and not an
  // empty optional.
  auto windowsObject = objectMember(*platforms, "windows", "platforms.windows");
  if (!windowsObject) return windowsObject.failure();
  auto windows = readArtifact(*windowsObject, kWindowsRules);
  if (!windows) return windows.failure();
  std::optional<AppReleaseArtifact> linuxArtifact;
  if (const auto member = platforms->find("linux"); member && member->kind() == json::Kind::object) {
    auto artifact = readArtifact(*member->asObject(), kLinuxRules);
    if (!artifact) return artifact.failure();
    linuxArtifact = std::move(*artifact);
  }
  // The values must follow the member order in AppReleaseManifest. A swap of macos and
  // linuxArtifact would still compile, since both have the same type.
  return AppReleaseManifest{
      *version,      urgency, std::move(*headline), std::move(macos), std::move(*windows), std::move(linuxArtifact),
      *publishedAtMs};
}

}  // namespace

// ---- AppVersion ----

Result<AppVersion> AppVersion::parse(std::string_view text, std::int64_t build) {
  std::array<std::int64_t, 3> parts{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t stop = i < 2 ? text.find('.', start) : text.size();
    if (stop == std::string_view::npos || !parseDigits(text.substr(start, stop - start), parts[i])) {
      return fail(kVersionFormat);
    }
    start = stop + 1;
  }
  if (build < 0) return fail(kVersionFormat);
  return AppVersion{parts[0], parts[1], parts[2], build};
}

std::string AppVersion::version() const {
  return std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
}

std::string AppVersion::identity() const { return version() + '+' + std::to_string(build); }

// Numbers are compared, not text, so 1.4.10 follows 1.4.2. The first difference decides; build
// counts only when the other three agree.
int AppVersion::compareTo(const AppVersion& other) const {
  const std::array<std::int64_t, 4> mine{major, minor, patch, build};
  const std::array<std::int64_t, 4> theirs{other.major, other.minor, other.patch, other.build};
  for (std::size_t i = 0; i < 4; ++i) {
    if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? -1 : 1;
  }
  return 0;
}

std::string AppReleaseArtifact::packageLabel() const {
  if (packageKind == "zip") return "ZIP";
  if (packageKind == "dmg") return "DMG";
  std::string label = packageKind;
  std::transform(label.begin(), label.end(), label.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return label;
}

// The pointer leads into this manifest and must not outlive it. It can be null only for a target
// other than windows, when the manifest has no Linux package.
const AppReleaseArtifact* AppReleaseManifest::artifactFor(AppUpdateTarget target) const {
  if (target == AppUpdateTarget::windows) return &windows;
  return linuxArtifact ? &*linuxArtifact : nullptr;
}

// ---- Envelope ----

std::optional<std::int64_t> parseUtcTimestampMs(std::string_view text) {
  // YYYY-MM-DDTHH:MM[:SS[.fraction]] then Z or ±HH:MM / ±HHMM.
  if (text.size() < 17 || text.size() > 64) return std::nullopt;
  // The bound is tested before substr(), which throws for a start beyond the end and would cut a
  // group short at the end.
  const auto digitsAt = [&](std::size_t pos, std::size_t count, std::int64_t& out) {
    return pos + count <= text.size() && parseDigits(text.substr(pos, count), out);
  };
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  // The size check above covers these fixed indexes, so text[4] to text[13] need no test of their
  // own. The shortest text is "2026-12-15T19:20Z", 17 characters.
  if (!digitsAt(0, 4, year) || text[4] != '-' || !digitsAt(5, 2, month) || text[7] != '-' || !digitsAt(8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !digitsAt(11, 2, hour) || text[13] != ':' || !digitsAt(14, 2, minute)) {
    return std::nullopt;
  }
  std::size_t pos = 16;
  if (pos < text.size() && text[pos] == ':') {
    if (!digitsAt(pos + 1, 2, second)) return std::nullopt;
    pos += 3;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
      std::size_t end = pos + 1;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      if (end == pos + 1) return std::nullopt;
      std::int64_t scale = 100;
      // scale runs 100, 10, 1 and ends the loop at 0, so only three digits count. ".5" gives 500
      // and ".1239" gives 123, cut off and not rounded.
      for (std::size_t i = pos + 1; i < end && scale > 0; ++i, scale /= 10) millis += (text[i] - '0') * scale;
      pos = end;
    }
  }
  if (pos >= text.size()) return std::nullopt;  // a local time names no instant
  std::int64_t offsetMinutes = 0;
  const char zone = text[pos];
  if (zone == 'Z' || zone == 'z') {
    if (pos + 1 != text.size()) return std::nullopt;
  } else if (zone == '+' || zone == '-') {
    std::int64_t offHours = 0, offMinutes = 0;
    // pos + 3 is a colon in "+02:00" and the first minute digit in "+0200". Either way the minutes
    // must end the text, so "+02" alone is refused.
    std::size_t minutesAt = pos + 3;
    if (minutesAt < text.size() && text[minutesAt] == ':') ++minutesAt;
    if (!digitsAt(pos + 1, 2, offHours) || !digitsAt(minutesAt, 2, offMinutes) || minutesAt + 2 != text.size() ||
        offHours > 23 || offMinutes > 59) {
      return std::nullopt;
    }
    offsetMinutes = (offHours * 60 + offMinutes) * (zone == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // February has 29 here, and the leap test below takes that day back in other years: 2028 keeps
  // it, 2100 does not. The month range is tested first because it guards the table index.
  static constexpr std::array<int, 12> kDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[static_cast<std::size_t>(month - 1)] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // A zone ahead of UTC shows a later clock, so its offset is subtracted: 19:20:00+02:00 has
  // offsetMinutes 120 and loses 7200 seconds, which gives 17:20:00 UTC.
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
  return seconds * 1000 + millis;
}

std::optional<std::string> decodeCanonicalBase64(std::string_view text) {
  if (!sodiumReady() || text.empty() || text.size() > static_cast<std::size_t>(kMaxEnvelopeBytes) * 2) {
    return std::nullopt;
  }
  // Each 4 characters give at most 3 bytes, and the extra 3 cover the rounding. A 44-character key
  // gets 11 * 3 + 3 = 36 bytes of room for its 32.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium can report success after stopping early, so end must also stand
  // at the end of the text. The null ignore list means that whitespace is not skipped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  std::string again(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(again.data(), again.size(), reinterpret_cast<const unsigned char*>(bytes.data()), length,
                    sodium_base64_VARIANT_ORIGINAL);
  again.resize(again.size() - 1);  // the terminating NUL
  if (again != text) return std::nullopt;
  return bytes;
}

Result<VerifiedAppRelease> verifyReleaseEnvelope(std::string_view bytes, const UpdateKeys& keys) {
  if (static_cast<std::int64_t>(bytes.size()) > kMaxEnvelopeBytes) {
    return fail("The release envelope is too large.");
  }
  if (!isStrictUtf8(bytes)) return fail("The release envelope is not valid UTF-8.");
  auto parsed = json::parse(bytes);
  if (!parsed) return parsed.failure();
  const json::Value root = parsed->view();
  if (root.kind() != json::Kind::object) return fail("release envelope must be a JSON object.");
  const json::Object envelope = *root.asObject();

  auto formatVersion = integer(envelope, "formatVersion");
  if (!formatVersion) return formatVersion.failure();
  if (*formatVersion != 1) return fail("Unsupported release envelope format.");
  auto algorithm = nonEmptyString(envelope, "algorithm", "algorithm");
  if (!algorithm) return algorithm.failure();
  if (*algorithm != "Ed25519") return fail("Unsupported release envelope format.");

  auto keyId = nonEmptyString(envelope, "keyId", "keyId");
  if (!keyId) return keyId.failure();
  // The envelope may name any key in the map, not only the configured keyId. The name merely
  // selects; under a wrong key the signature fails.
  const auto key = keys.find(*keyId);
  if (key == keys.end()) return fail("The release uses unknown update key " + excerpt(*keyId) + ".");

  auto payloadText = nonEmptyString(envelope, "payload", "payload");
  if (!payloadText) return payloadText.failure();
  auto signatureText = nonEmptyString(envelope, "signature", "signature");
  if (!signatureText) return signatureText.failure();
  const auto payload = decodeCanonicalBase64(*payloadText);
  if (!payload) return fail("payload is not canonical base64.");
  const auto signature = decodeCanonicalBase64(*signatureText);
  // crypto_sign_verify_detached() takes no signature length and reads crypto_sign_BYTES, which is
  // 64, so a shorter one would be read past its end.
  if (!signature || signature->size() != crypto_sign_BYTES) return fail("signature is not canonical base64.");

  // The signature covers the decoded payload bytes as they stand, so nothing may trim, re-encode
  // or reformat them before this call.
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                  reinterpret_cast<const unsigned char*>(payload->data()), payload->size(),
                                  key->second.data()) != 0) {
    return fail("The release signature is invalid.");
  }

  // The envelope's UTF-8 check saw only the base64 text, so the decoded bytes need their own.
  if (!isStrictUtf8(*payload)) return fail("The signed release payload is not valid UTF-8.");
  auto manifestJson = json::parse(*payload);
  if (!manifestJson) return manifestJson.failure();
  const json::Value manifestRoot = manifestJson->view();
  if (manifestRoot.kind() != json::Kind::object) return fail("signed release payload must be a JSON object.");
  auto manifest = readManifest(*manifestRoot.asObject());
  if (!manifest) return manifest.failure();
  // The envelope is kept byte for byte, so the stored text can go through this whole check again
  // by way of verifyCached().
  return VerifiedAppRelease{std::string(bytes), std::move(*manifest)};
}

// ---- Service ----

AppUpdateService::AppUpdateService(QUrl manifestUri, UpdateKeys keys, QNetworkAccessManager* client)
    : manifestUri_(std::move(manifestUri)), keys_(std::move(keys)), client_(client) {}

Result<std::shared_ptr<AppUpdateService>> AppUpdateService::create(const QUrl& manifestUri, UpdateKeys keys,
                                                                   QNetworkAccessManager* client) {
  if (manifestUri.scheme() != QLatin1String("https")) return fail("The update manifest URL must use HTTPS.");
  // Keys are fixed-size by type; an empty set is the one way to be wrong.
  if (keys.empty()) return fail("At least one 32-byte Ed25519 update key is required.");
  // Plain new, because make_shared cannot reach the private constructor.
  return std::shared_ptr<AppUpdateService>(new AppUpdateService(manifestUri, std::move(keys), client));
}

std::shared_ptr<AppUpdateService> AppUpdateService::fromConfig(const AppUpdateConfig& config,
                                                               QNetworkAccessManager* client) {
  if (!config.isConfigured() || !sodiumReady()) return nullptr;
  auto parsed = json::parse(config.publicKeysJson);
  if (!parsed) return nullptr;
  const json::Value root = parsed->view();
  if (root.kind() != json::Kind::object) return nullptr;
  const json::Object object = *root.asObject();
  if (!object.contains(config.keyId)) return nullptr;
  UpdateKeys keys;
  for (const auto& [id, value] : object.members()) {
    // One unusable entry refuses the whole set; the service does not start with the remaining
    // keys. The size test also guards the copy below, which writes into a fixed 32 bytes.
    if (value.kind() != json::Kind::string) return nullptr;
    const auto bytes = decodeCanonicalBase64(*value.asString());
    if (!bytes || bytes->size() != UpdateKey{}.size()) return nullptr;
    UpdateKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    keys[id] = key;
  }
  const QUrl uri(QString::fromStdString(config.manifestUrl), QUrl::StrictMode);
  if (!uri.isValid()) return nullptr;
  auto service = create(uri, std::move(keys), client);
  return service ? std::move(*service) : nullptr;
}

std::shared_ptr<AppUpdateService> AppUpdateService::fromEnvironment(QNetworkAccessManager* client) {
  return fromConfig(AppUpdateConfig::fromBuild(), client);
}

QCoro::Task<Result<VerifiedAppRelease>> AppUpdateService::fetch() const {
  // Copies: the service may go while the request is out.
  const UpdateKeys keys = keys_;
  const QPointer<QNetworkAccessManager> client = client_;
  const auto timeout = requestTimeout_;
  QUrl uri = manifestUri_;
  QUrlQuery query(uri);
  // The time in milliseconds makes the address differ between checks, so a cache keyed by URL has
  // no earlier answer to give. An item of the same name is removed first, so the query carries it
  // once.
  query.removeAllQueryItems(QStringLiteral("_carvolaneUpdateCheck"));
  query.addQueryItem(QStringLiteral("_carvolaneUpdateCheck"), QString::number(QDateTime::currentMSecsSinceEpoch()));
  uri.setQuery(query);
  if (!client) co_return Result<VerifiedAppRelease>(fail("The update service has no network client."));

  QNetworkRequest request(uri);
  request.setRawHeader("Accept", "application/json");
  // A redirect would leave the configured address; its status is the answer.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = client->get(request);
  // The coroutine can resume from the reply's own finished signal, where a plain delete would
  // destroy the object that is still emitting. deleteLater() leaves that to the event loop.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });

  bool timedOut = false;
  bool tooLarge = false;
  QByteArray body;
  // Measures before appending, so body stays within kMaxEnvelopeBytes. The flag is set ahead of
  // abort() because abort() emits finished, which can resume the coroutine before abort() returns.
  const auto drain = [&] {
    if (tooLarge) return;
    const QByteArray chunk = reply->readAll();
    if (body.size() + chunk.size() > kMaxEnvelopeBytes) {
      tooLarge = true;
      reply->abort();
      return;
    }
    body.append(chunk);
  };
  // A declared length above 262144 ends the exchange without waiting for the body. The header may
  // be missing, so drain keeps its own count.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > kMaxEnvelopeBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QIODevice::readyRead, reply, drain);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
    timedOut = true;
    reply->abort();
  });
  deadline.start(timeout);
  co_await qCoro(reply, &QNetworkReply::finished);
  deadline.stop();
  // The lambdas hold this coroutine's locals by reference, and the reply lives on until its
  // deferred deletion, so its connections must go before the coroutine ends.
  QObject::disconnect(reply, nullptr, reply, nullptr);

  // These two reasons come first: after an abort the reply itself reports only a cancelled
  // operation, and with the headers already in, its status could still be 200.
  if (tooLarge) co_return Result<VerifiedAppRelease>(fail("The update service sent too much data."));
  if (timedOut) co_return Result<VerifiedAppRelease>(fail("The update service did not answer in time."));
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means that no HTTP answer came, as with a failed name lookup, connection or TLS
  // handshake; the reply's error text then says why.
  if (!status.isValid()) {
    co_return Result<VerifiedAppRelease>(fail(reply->errorString().toStdString()));
  }
  // Redirects land here too, as they are not followed: a 302 gives "The update service returned
  // HTTP 302."
  if (status.toInt() != 200) {
    co_return Result<VerifiedAppRelease>(
        fail("The update service returned HTTP " + std::to_string(status.toInt()) + "."));
  }
  // Bytes may be left over after the last readyRead. The size limit holds for them as well, hence
  // the second test.
  drain();
  if (tooLarge) co_return Result<VerifiedAppRelease>(fail("The update service sent too much data."));
  // A status of 200 does not prove a full body; a connection lost midway shows only here.
  if (reply->error() != QNetworkReply::NoError) {
    co_return Result<VerifiedAppRelease>(fail(reply->errorString().toStdString()));
  }
  auto verified =
      verifyReleaseEnvelope(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), keys);
  co_return Result<VerifiedAppRelease>(std::move(verified));
}

// Takes the text by value so that the coroutine owns it. A stored envelope passes the same checks
// as a fetched one, under the present keys: once its key has left the map it is refused.
QCoro::Task<Result<VerifiedAppRelease>> AppUpdateService::verifyCached(std::string envelopeText) const {
  auto verified = verifyReleaseEnvelope(envelopeText, keys_);
  co_return Result<VerifiedAppRelease>(std::move(verified));
}

}  // namespace carvolane::app
