/*
 * Tests release envelopes end to end: how they are verified, how they are fetched, and how the
 * service that does both is configured. Most cases start from a valid manifest, sign it with one
 * shared test key and pass the JSON envelope to verifyReleaseEnvelope. Where the change is made
 * decides what is tested: an edit before signing reaches the field checks, an edit after signing
 * meets the envelope and signature checks. Expected errors are mostly compared as exact text, so
 * the order of the checks matters as well as their outcome. The network tests run the service
 * against a local HTTPS server whose responder sends whole, failing, slow or oversized answers.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include "../../support/qcoro_wait.hpp"
#include "services/business/app_update_service.hpp"
#include "support/test_data.hpp"
#include "update_test_support.hpp"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>

namespace carvolane::app {
namespace {

using nlohmann::ordered_json;
using testing::TestKeyPair;

// Turns hex text into raw bytes held in a string, two digits per byte: "af82" becomes the two
// bytes 0xAF and 0x82. Empty text gives an empty string, which the first signature vector relies
// on.
std::string fromHex(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  std::size_t length = 0;
  // libsodium reports through length how many bytes it wrote, and the string is cut to that count.
  // The null ignore argument means that separators such as spaces or colons are not skipped.
  sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(), nullptr, &length,
                 nullptr);
  out.resize(length);
  return out;
}

using testing::readData;

// The pair is made once, on first use, and then shared by the whole process. A fresh pair per call
// would break the tests, because the signature and the key in testKeys() would no longer belong
// together.
const TestKeyPair& testKey() {
  static const TestKeyPair key = TestKeyPair::generate();
  return key;
}

// Maps a key id to its public key, as the verifier expects. The accepted cases sign without naming
// an id, so they rely on the signing helpers writing this same id into the envelope.
UpdateKeys testKeys() { return {{"test-key", testKey().publicKey}}; }

// The signature check is the one from libsodium; the published vectors pin
// that it is pure Ed25519 over the raw message.
TEST(AppUpdateSignature, VerifiesThePublishedEd25519Vectors) {
  // sodium_init returns 0 the first time, 1 if the library was already set up and -1 on failure,
  // so a repeated call must count as success.
  ASSERT_GE(sodium_init(), 0);
  struct Vector {
    const char* secret;
    const char* publicKey;
    const char* message;
    const char* signature;
  };
  // The three messages are zero, one and two bytes long.
  const Vector vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
       "4655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302ae"
       "eb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28"
       "dc027beceea1ec40a"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.publicKey);
    const std::string seed = fromHex(v.secret);
    std::array<unsigned char, 32> publicKey{};
    std::array<unsigned char, 64> secretKey{};
    // The published secret is a 32-byte seed, while libsodium signs with a 64-byte secret key, so
    // the seed has to be expanded first. The derived public key is then compared with the
    // published one.
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), reinterpret_cast<const unsigned char*>(seed.data()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(publicKey.data()), 32), fromHex(v.publicKey));
    const std::string message = fromHex(v.message);
    const std::string signature = fromHex(v.signature);
    std::array<unsigned char, 64> made{};
    // A detached signature is just the 64 signature bytes, without the message attached. Ed25519
    // signing is deterministic, so the result can be compared byte for byte with the published
    // signature.
    crypto_sign_detached(made.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secretKey.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(made.data()), 64), signature);

    // The same vector as a release envelope would carry it.
    const std::string envelope = ordered_json{
        {"formatVersion", 1},
        {"algorithm", "Ed25519"},
        {"keyId", "rfc"},
        {"payload", testing::base64(message.empty() ? " " : message)},
        {"signature",
         testing::base64(signature)}}.dump();
    UpdateKey key{};
    std::copy(publicKey.begin(), publicKey.end(), key.begin());
    // Each vector must fail here, since none of the messages is a JSON release: the one-byte
    // message 0x72 is just the letter r. The error text is what tells a bad signature from a
    // payload that was signed correctly but cannot be read. For the empty message a single space
    // stands in, which the signature does not cover.
    const auto result = verifyReleaseEnvelope(envelope, {{"rfc", key}});
    ASSERT_FALSE(result.ok());
    // Vector 1 signs the empty message, which no envelope can carry; the
    // others reach the payload reader, so the signature passed.
    if (!message.empty()) {
      EXPECT_NE(result.error(), "The release signature is invalid.");
    }
  }
}

TEST(AppUpdateEnvelope, AcceptsAnEnvelopeSignedByAnotherTool) {
  // Trailing line breaks of the text file are trimmed so that just the base64 text reaches the
  // strict decoder.
  std::string publicKey = readData("release-2026.pub.b64");
  while (!publicKey.empty() && (publicKey.back() == '\n' || publicKey.back() == '\r')) publicKey.pop_back();
  const auto bytes = decodeCanonicalBase64(publicKey);
  // Stops the test before the copy below if decoding gave no value or the key is not exactly 32
  // bytes long.
  ASSERT_TRUE(bytes && bytes->size() == 32);
  UpdateKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  const auto result = verifyReleaseEnvelope(readData("release_1.4.2+57_urgent.envelope.json"), {{"release-2026", key}});
  ASSERT_TRUE(result.ok()) << result.error();
  const AppReleaseManifest& manifest = result->manifest;
  EXPECT_EQ(manifest.version.identity(), "1.4.2+57");
  EXPECT_EQ(manifest.urgency, AppUpdateUrgency::urgent);
  EXPECT_FALSE(manifest.macos.has_value());
  EXPECT_EQ(manifest.windows.packageLabel(), "ZIP");
  EXPECT_EQ(manifest.windows.sizeBytes, 52428800);
  ASSERT_TRUE(manifest.linuxArtifact.has_value());
  EXPECT_EQ(manifest.linuxArtifact->packageLabel(), "TAR.GZ");
  // Compares addresses, not contents: artifactFor returns a pointer into the manifest itself, so
  // that pointer is valid only as long as the manifest lives.
  EXPECT_EQ(manifest.artifactFor(AppUpdateTarget::linuxDesktop), &*manifest.linuxArtifact);
  // The verified result keeps the envelope text byte for byte, so its signature can be checked
  // again from the same text.
  EXPECT_EQ(result->envelopeJson, readData("release_1.4.2+57_urgent.envelope.json"));
}

// Cases that change the manifest before it is signed.
struct ManifestCase {
  const char* name;
  // Edits a manifest in place before signing. The signature therefore matches the edited bytes,
  // and a refusal has to come from the field checks, not from the signature check.
  std::function<void(ordered_json&)> change;
  const char* error;  // nullptr: accepted
};

TEST(AppUpdateEnvelope, ChecksEveryManifestField) {
  // 180 units is the longest headline accepted and 181 the first refused, so the pair of cases
  // pins the limit from both sides.
  const std::string h180(180, 'h');
  // Neighbouring cases separate rules that look alike. 1.0 is refused as a schema version although
  // it equals 1, because the JSON type must be an integer. Build 0 and build -1 fail with
  // different messages: -1 is refused as part of the version, while 0 is refused by the release's
  // own demand for a positive build. 9223372036854775808 is one more than a signed 64-bit integer
  // can hold, and must be refused, not wrapped to a negative number.
  const ManifestCase cases[] = {
      {"valid", [](ordered_json&) {}, nullptr},
      {"channel beta", [](ordered_json& m) { m["channel"] = "beta"; }, "Unsupported release manifest."},
      {"schema 2", [](ordered_json& m) { m["schemaVersion"] = 2; }, "Unsupported release manifest."},
      {"schema 1.0", [](ordered_json& m) { m["schemaVersion"] = 1.0; }, "schemaVersion must be an integer."},
      {"two numbers", [](ordered_json& m) { m["version"] = "1.4"; },
       "Version must use numeric major.minor.patch and a non-negative build."},
      {"letter prefix", [](ordered_json& m) { m["version"] = "v1.4.2"; },
       "Version must use numeric major.minor.patch and a non-negative build."},
      {"suffix", [](ordered_json& m) { m["version"] = "1.4.2-rc1"; },
       "Version must use numeric major.minor.patch and a non-negative build."},
      {"build 0", [](ordered_json& m) { m["buildNumber"] = 0; }, "Release build number must be positive."},
      {"build -1", [](ordered_json& m) { m["buildNumber"] = -1; },
       "Version must use numeric major.minor.patch and a non-negative build."},
      {"build past 64 bits", [](ordered_json& m) { m["buildNumber"] = std::uint64_t{9223372036854775808ULL}; },
       "buildNumber must be an integer."},
      {"no zone", [](ordered_json& m) { m["publishedAt"] = "2026-11-02T09:30:00"; },
       "publishedAt must be a UTC timestamp."},
      {"date only", [](ordered_json& m) { m["publishedAt"] = "2026-11-02"; }, "publishedAt must be a UTC timestamp."},
      {"not a date", [](ordered_json& m) { m["publishedAt"] = "2026-02-30T09:30:00Z"; },
       "publishedAt must be a UTC timestamp."},
      {"offset", [](ordered_json& m) { m["publishedAt"] = "2026-11-02T11:30:00+02:00"; }, nullptr},
      {"fraction", [](ordered_json& m) { m["publishedAt"] = "2026-11-02T09:30:00.250Z"; }, nullptr},
      {"urgency", [](ordered_json& m) { m["urgency"] = "critical"; }, "Unsupported update urgency."},
      {"headline 180", [h180](ordered_json& m) { m["headline"] = h180; }, nullptr},
      {"headline 181", [h180](ordered_json& m) { m["headline"] = h180 + "h"; }, "Release headline is invalid."},
      {"headline 90 astral",
       [](ordered_json& m) {
         // 91 characters would fit a limit of 180 counted in code points. Each takes two UTF-16
         // units, so the refusal shows that code points are not what is counted.
         std::string text;
         for (int i = 0; i < 91; ++i) text += "\xF0\x9F\x94\xA7";  // 182 UTF-16 units
         m["headline"] = text;
       },
       "Release headline is invalid."},
      {"headline break", [](ordered_json& m) { m["headline"] = "One\nTwo"; }, "Release headline is invalid."},
      {"headline bracket", [](ordered_json& m) { m["headline"] = "a <b> c"; }, "Release headline is invalid."},
      {"no windows", [](ordered_json& m) { m["platforms"].erase("windows"); },
       "platforms.windows must be a JSON object."},
      {"macos null", [](ordered_json& m) { m["platforms"]["macos"] = nullptr; }, nullptr},
      {"macos wrong",
       [](ordered_json& m) {
         // Replaces the whole entry, so the object has no architecture and that is the first field
         // reported. A null entry, by contrast, counts as a platform that is absent.
         m["platforms"]["macos"] = {{"signingKind", "ad-hoc"}};
       },
       "architecture must be a non-empty string."},
      {"upper-case ZIP",
       [](ordered_json& m) {
         // Both addresses change together because the checksum name has to match the package type.
         // The case shows that the extension is compared without regard to case and that a query
         // string after it does no harm.
         m["platforms"]["windows"]["url"] = "https://d.carvolane.test/C.ZIP?x=1";
         m["platforms"]["windows"]["checksumUrl"] = "https://d.carvolane.test/C.ZIP.sha256";
       },
       nullptr},
      {"checksum without zip",
       [](ordered_json& m) { m["platforms"]["windows"]["checksumUrl"] = "https://d.carvolane.test/C.sha256"; },
       "Release file type does not match metadata."},
      {"http url", [](ordered_json& m) { m["platforms"]["windows"]["url"] = "http://d.carvolane.test/C.zip"; },
       "url must be an absolute HTTPS URL."},
      {"upper-case hex",
       [](ordered_json& m) {
         // The length of 64 hex digits is right and just the case is wrong, so this pins that a
         // digest must be written in lower case.
         m["platforms"]["windows"]["sha256"] = "5F70BF18A086007016E948B04AED3B82103A36BEA41755B6CDDFAF10ACE3C6EF";
       },
       "Release SHA-256 is invalid."},
      {"arm package", [](ordered_json& m) { m["platforms"]["windows"]["architecture"] = "arm64"; },
       "Release platform metadata is invalid."},
      {"signing kind", [](ordered_json& m) { m["platforms"]["windows"]["signingKind"] = "ad-hoc"; },
       "Release platform metadata is invalid."},
      {"size 0", [](ordered_json& m) { m["platforms"]["windows"]["sizeBytes"] = 0; }, "Release size must be positive."},
      {"linux zip", [](ordered_json& m) { m["platforms"]["linux"]["packageKind"] = "zip"; },
       "Release platform metadata is invalid."},
      {"linux checksum",
       [](ordered_json& m) { m["platforms"]["linux"]["checksumUrl"] = "https://d.carvolane.test/c.tar.sha256"; },
       "Release file type does not match metadata."},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manifest for each case keeps the edit of one case from leaking into the next.
    ordered_json manifest = testing::validManifest();
    c.change(manifest);
    const auto result = verifyReleaseEnvelope(testing::signManifest(manifest, testKey()), testKeys());
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << result.error();
    } else {
      // error() may be read only from a failed result, so this has to be an ASSERT. It also ends
      // the test, and the cases after this one are then not run.
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(AppUpdateEnvelope, ReadsTheValidManifestIntoValues) {
  const auto result = verifyReleaseEnvelope(testing::signManifest(testing::validManifest(), testKey()), testKeys());
  ASSERT_TRUE(result.ok()) << result.error();
  const AppReleaseManifest& m = result->manifest;
  // The extra parentheses are needed because the preprocessor would otherwise split the macro
  // arguments at the commas inside the braces.
  EXPECT_EQ(m.version, (AppVersion{1, 4, 2, 57}));
  EXPECT_EQ(m.urgency, AppUpdateUrgency::normal);
  EXPECT_EQ(m.headline, "Faster relief roughing and a clearer console.");
  EXPECT_EQ(m.windows.url, "https://downloads.carvolane.test/1.4.2/Carvolane-1.4.2-x64.zip");
  EXPECT_EQ(m.windows.signingKind, "authenticode");
  EXPECT_EQ(m.publishedAtMs, 1793611800000);  // 2026-11-02T09:30:00Z
  // The offset is subtracted from the written time: 11:30 at +02:00 is 09:30 UTC, the same instant
  // as above.
  EXPECT_EQ(parseUtcTimestampMs("2026-11-02T11:30:00+02:00"), 1793611800000);
  // An offset without a colon is read too, and a negative one moves the time forward: 04:00 plus
  // 5:30 is again 09:30 UTC.
  EXPECT_EQ(parseUtcTimestampMs("2026-11-02T04:00:00-0530"), 1793611800000);
}

// Cases that change the envelope around a correctly signed payload.
struct EnvelopeCase {
  const char* name;
  // Edits the finished envelope. Nothing is signed again afterwards, so the signature still
  // belongs to the original payload bytes.
  std::function<void(ordered_json&)> change;
  const char* error;
};

// Returns a second spelling of the same bytes, to prove that the decoder accepts just one. The
// input must be non-empty and padded with '=', since only then does its last character have bits
// that carry no data. A 32-byte key qualifies: its base64 ends in one '=' and leaves two bits
// unused.
std::string reencodeWithoutLastBits(const std::string& canonical) {
  // Sets the unused low bits of the last data character: still decodable.
  std::string text = canonical;
  const std::size_t last = text.find_last_not_of('=');
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Canonical text has the unused bits at zero, so the index is even and setting its lowest bit
  // picks the next letter: Q at index 16 becomes R at 17.
  text[last] = alphabet[alphabet.find(text[last]) | 1];
  return text;
}

TEST(AppUpdateEnvelope, RefusesEnvelopesThatAreNotExactlyAsSigned) {
  std::string payload = testing::validManifest().dump();
  // White space before the closing brace, so the base64 ends in two '='.
  payload.pop_back();
  // The spaces bring the final length to a remainder of 2 when divided by three, so the base64 is
  // padded and the stray-bits and missing-padding cases have something to act on. With 100
  // characters left after the brace is removed, 100 % 3 is 1, no space is added and the brace
  // makes 101. With 101 left, two spaces and the brace make 104.
  payload.append((4 - payload.size() % 3) % 3, ' ');
  payload.push_back('}');
  // signEnvelope takes the payload as text, so the signature covers these exact characters, added
  // spaces included.
  const std::string signed_ = testing::signEnvelope(payload, testKey());
  const std::string canonicalPayload = ordered_json::parse(signed_)["payload"];
  const std::string canonicalSignature = ordered_json::parse(signed_)["signature"];
  std::string sig63 = *decodeCanonicalBase64(canonicalSignature);
  // Must be built before the pop_back below, while sig63 still holds the whole 64-byte signature;
  // otherwise it would come out one byte short.
  std::string sig65 = sig63 + "x";
  sig63.pop_back();
  std::string changedPayload = payload;
  // The first "1.4.2" becomes "2.4.2". The length stays the same and the JSON stays valid, so the
  // signature check is what has to catch it.
  changedPayload[changedPayload.find("1.4.2")] = '2';
  // Holds the same values with different spacing. Refusing it shows that the signature covers the
  // payload bytes and not the parsed content.
  const std::string rewhitespaced = ordered_json::parse(payload).dump(2);
  // A key id is quoted, never whole.
  const std::string hugeKeyError = "The release uses unknown update key " + std::string(120, 'k') + "\u2026.";

  // The cases capture the strings above by reference and store a raw pointer into hugeKeyError, so
  // those strings must outlive the array and stay unchanged while it is used. The signatures of 63
  // and 65 bytes are themselves well-formed base64; their length alone gets them refused, with the
  // same message as bad encoding.
  const EnvelopeCase cases[] = {
      {"valid", [](ordered_json&) {}, nullptr},
      {"format 1.0", [](ordered_json& e) { e["formatVersion"] = 1.0; }, "formatVersion must be an integer."},
      {"format 2", [](ordered_json& e) { e["formatVersion"] = 2; }, "Unsupported release envelope format."},
      {"format huge", [](ordered_json& e) { e["formatVersion"] = 1e30; }, "formatVersion must be an integer."},
      {"algorithm", [](ordered_json& e) { e["algorithm"] = "ed25519"; }, "Unsupported release envelope format."},
      {"unknown key", [](ordered_json& e) { e["keyId"] = "retired"; }, "The release uses unknown update key retired."},
      {"huge unknown key", [](ordered_json& e) { e["keyId"] = std::string(100000, 'k'); }, hugeKeyError.c_str()},
      {"blank key", [](ordered_json& e) { e["keyId"] = "  "; }, "keyId must be a non-empty string."},
      {"no signature", [](ordered_json& e) { e.erase("signature"); }, "signature must be a non-empty string."},
      {"stray bits", [&](ordered_json& e) { e["payload"] = reencodeWithoutLastBits(canonicalPayload); },
       "payload is not canonical base64."},
      {"no padding", [&](ordered_json& e) { e["payload"] = canonicalPayload.substr(0, canonicalPayload.find('=')); },
       "payload is not canonical base64."},
      {"url-safe",
       [&](ordered_json& e) {
         // Swaps in the URL-safe alphabet. A payload that happens to contain neither '+' nor '/'
         // would come through unchanged and be accepted, so a '-' is appended in that event.
         std::string text = canonicalPayload;
         for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
         e["payload"] = text == canonicalPayload ? text + "-" : text;
       },
       "payload is not canonical base64."},
      {"line break",
       [&](ordered_json& e) { e["payload"] = canonicalPayload.substr(0, 8) + "\n" + canonicalPayload.substr(8); },
       "payload is not canonical base64."},
      {"signature 63", [&](ordered_json& e) { e["signature"] = testing::base64(sig63); },
       "signature is not canonical base64."},
      {"signature 65", [&](ordered_json& e) { e["signature"] = testing::base64(sig65); },
       "signature is not canonical base64."},
      {"changed byte", [&](ordered_json& e) { e["payload"] = testing::base64(changedPayload); },
       "The release signature is invalid."},
      {"other white space", [&](ordered_json& e) { e["payload"] = testing::base64(rewhitespaced); },
       "The release signature is invalid."},
      {"extra member", [](ordered_json& e) { e["comment"] = "ignored"; }, nullptr},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json envelope = ordered_json::parse(signed_);
    c.change(envelope);
    // Dumping again may change the spacing of the envelope itself, which does no harm: the
    // signature covers the decoded payload, not the JSON around it. That is also why an extra
    // member is accepted.
    const auto result = verifyReleaseEnvelope(envelope.dump(), testKeys());
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << result.error();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(AppUpdateEnvelope, RefusesBytesThatAreNotAStrictJsonObject) {
  const std::string good = testing::signManifest(testing::validManifest(), testKey());
  // The bytes follow an envelope that is valid by itself, so the refusal shows that the input is
  // checked to its very end.
  EXPECT_FALSE(verifyReleaseEnvelope(good + "\xC0\xAF", testKeys()).ok());  // overlong slash
  EXPECT_FALSE(verifyReleaseEnvelope("{\"formatVersion\":1,\"x\":\"\xED\xA0\x80\"}", testKeys()).ok());  // surrogate
  EXPECT_FALSE(verifyReleaseEnvelope("{\"formatVersion\":", testKeys()).ok());
  const auto array = verifyReleaseEnvelope("[1]", testKeys());
  ASSERT_FALSE(array.ok());
  EXPECT_EQ(array.error(), "release envelope must be a JSON object.");
  // The array is correctly signed, so it gets past the signature check and fails at the payload.
  // The message names the payload, where the case above names the envelope.
  const auto list = verifyReleaseEnvelope(testing::signEnvelope("[1]", testKey()), testKeys());
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "signed release payload must be a JSON object.");
  // A stored envelope past the body cap is refused before it is parsed.
  EXPECT_FALSE(verifyReleaseEnvelope(std::string(kMaxEnvelopeBytes + 1, ' '), testKeys()).ok());
}

TEST(AppVersion, ParsesAndOrdersVersions) {
  // The parts are read as numbers, so a leading zero is accepted and is gone when the version is
  // printed again.
  const auto v = AppVersion::parse("01.4.2", 57);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->version(), "1.4.2");
  EXPECT_EQ(v->identity(), "1.4.2+57");
  EXPECT_EQ(v->toString(), "1.4.2+57");
  // The build number decides when the three version parts are equal: 57 comes after 56.
  EXPECT_GT(v->compareTo(AppVersion{1, 4, 2, 56}), 0);
  // A higher patch wins over any build number, so 1.4.2+57 still comes before 1.4.3+1.
  EXPECT_LT(v->compareTo(AppVersion{1, 4, 3, 1}), 0);
  EXPECT_EQ(v->compareTo(AppVersion{1, 4, 2, 57}), 0);
  EXPECT_LT((AppVersion{1, 9, 9, 9}).compareTo(AppVersion{2, 0, 0, 0}), 0);
  // Covers too few and too many parts, a prefix, a trailing space, an empty part, a number too
  // large for 64 bits and empty text. Each must fail with the same message; in particular the
  // large number must not overflow into a valid version.
  for (const char* bad : {"1.4", "1.4.2.1", "v1.4.2", "1.4.2 ", "1..2", "1.4.99999999999999999999", ""}) {
    SCOPED_TRACE(bad);
    const auto failed = AppVersion::parse(bad, 1);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Version must use numeric major.minor.patch and a non-negative build.");
  }
  EXPECT_FALSE(AppVersion::parse("1.4.2", -1).ok());
}

TEST(AppUpdateConfiguration, BuildsAServiceOnlyFromAUsableConfiguration) {
  const TestKeyPair other = TestKeyPair::generate();
  const std::string keys = ordered_json{{"current", testKey().publicBase64()}, {"next", other.publicBase64()}}.dump();
  // One byte short of a key. In the table below it sits next to a good key, which shows that a
  // single bad entry makes the whole configuration unusable, even when the current key is fine.
  std::string shortKey = testing::base64(std::string(31, 'k'));
  const std::string nonCanonical = reencodeWithoutLastBits(testKey().publicBase64());
  struct Case {
    const char* name;
    // Filled in order with the manifest address, the id of the current key, and a JSON object that
    // maps key ids to base64 public keys.
    AppUpdateConfig config;
    bool service;
  };
  const Case cases[] = {
      {"valid", {"https://updates.carvolane.test/release.json", "current", keys}, true},
      {"empty url", {"  ", "current", keys}, false},
      {"empty key id", {"https://updates.carvolane.test/r.json", "", keys}, false},
      {"http", {"http://updates.carvolane.test/r.json", "current", keys}, false},
      {"unknown key id", {"https://updates.carvolane.test/r.json", "missing", keys}, false},
      {"not an object", {"https://updates.carvolane.test/r.json", "current", "[\"x\"]"}, false},
      {"malformed json", {"https://updates.carvolane.test/r.json", "current", "{\"current\":"}, false},
      {"31-byte key beside a good one",
       {"https://updates.carvolane.test/r.json", "current",
        ordered_json{{"current", testKey().publicBase64()}, {"short", shortKey}}.dump()},
       false},
      {"non-canonical key",
       {"https://updates.carvolane.test/r.json", "current", ordered_json{{"current", nonCanonical}}.dump()},
       false},
      {"number key", {"https://updates.carvolane.test/r.json", "current", "{\"current\":5}"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // fromConfig answers an unusable configuration with a null pointer and gives no reason. The
    // network manager may be null here because the test does not fetch anything.
    const auto service = AppUpdateService::fromConfig(c.config, nullptr);
    EXPECT_EQ(service != nullptr, c.service);
  }
  // Every listed key verifies, not only the one named as current.
  const auto service = AppUpdateService::fromConfig(cases[0].config, nullptr);
  ASSERT_TRUE(service);
  EXPECT_EQ(service->verificationKeys().size(), 2u);
  const auto byNext =
      testing::wait(service->verifyCached(testing::signManifest(testing::validManifest(), other, "next")));
  EXPECT_TRUE(byNext.ok()) << byNext.error();
  // The default deadline, which holds until setRequestTimeout changes it.
  EXPECT_EQ(service->requestTimeout(), std::chrono::seconds(10));

  // Unlike fromConfig, create returns a result that carries the reason for a refusal.
  const auto http = AppUpdateService::create(QUrl("http://x.test/r.json"), testKeys(), nullptr);
  ASSERT_FALSE(http.ok());
  EXPECT_EQ(http.error(), "The update manifest URL must use HTTPS.");
  const auto none = AppUpdateService::create(QUrl("https://x.test/r.json"), {}, nullptr);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "At least one 32-byte Ed25519 update key is required.");
  EXPECT_FALSE(AppUpdateConfig{}.isConfigured());
}

// ---- Over the network ----

class AppUpdateFetch : public ::testing::Test {
 protected:
  // Starts the server before asking for its address, then builds the service on that address. The
  // query already holds an outdated check value, so a test can tell whether a fetch replaces it or
  // adds a second one.
  void SetUp() override {
    ASSERT_TRUE(server.start());
    QUrl uri = server.url();
    QUrlQuery query;
    query.addQueryItem("channel", "stable");
    query.addQueryItem("_carvolaneUpdateCheck", "old");
    uri.setQuery(query);
    service = *AppUpdateService::create(uri, testKeys(), &network);
  }
  // Waits for the asynchronous fetch to finish, so that the tests can check a plain result.
  Result<VerifiedAppRelease> fetch() { return testing::wait(service->fetch()); }

  // Members are destroyed in reverse order, so the service goes before the network manager whose
  // pointer it was given. Keep service declared last.
  testing::TestHttpsServer server;
  QNetworkAccessManager network;
  std::shared_ptr<AppUpdateService> service;
};

TEST_F(AppUpdateFetch, FetchesAndVerifiesTheEnvelope) {
  const std::string envelope = testing::signManifest(testing::validManifest(), testKey());
  server.serve(QByteArray::fromStdString(envelope));
  // Taken before the fetch, as the lower bound for the time that the request must carry.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const auto result = fetch();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->envelopeJson, envelope);
  EXPECT_EQ(result->manifest.version.identity(), "1.4.2+57");

  const QByteArray request = server.lastRequest();
  const QByteArray line = request.left(request.indexOf("\r\n"));
  // The second word of the request line is the path with its query. A scheme and host are put in
  // front so that QUrl can parse it.
  const QUrl asked("https://127.0.0.1" + line.split(' ').value(1));
  const QUrlQuery query(asked);
  EXPECT_EQ(query.queryItemValue("channel"), "stable");
  // Exactly one value means that the outdated one was replaced while the channel parameter was
  // kept.
  EXPECT_EQ(query.allQueryItemValues("_carvolaneUpdateCheck").size(), 1);
  // The value is a time in milliseconds. The outdated "old" would convert to 0 and fail this
  // comparison.
  EXPECT_GE(query.queryItemValue("_carvolaneUpdateCheck").toLongLong(), before);
  // Header names are case-insensitive, hence the lower-casing. The line breaks on both sides make
  // sure that the whole header line matches.
  EXPECT_TRUE(request.toLower().contains("\r\naccept: application/json\r\n")) << request.toStdString();
}

TEST_F(AppUpdateFetch, ReportsStatusesAndRedirectsWithoutFollowing) {
  const std::pair<int, QByteArray> cases[] = {
      {500, {}},
      {404, {}},
      {302, "Location: https://127.0.0.1:1/elsewhere.json\r\n"},
  };
  for (const auto& [status, headers] : cases) {
    SCOPED_TRACE(status);
    server.serveStatus(status, headers);
    const int before = server.requestCount();
    const auto result = fetch();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "The update service returned HTTP " + std::to_string(status) + ".");
    // One request per fetch: an error status is not retried. For the 302, the error text above
    // carries the redirect's own status, not the outcome of asking its target.
    EXPECT_EQ(server.requestCount(), before + 1);
  }
}

TEST_F(AppUpdateFetch, GivesUpAtTheDeadlineEvenWhileBytesTrickleIn) {
  // One byte every 50 ms never lets an idle timeout fire; the total deadline does.
  server.setResponder([](QSslSocket* socket, const QByteArray&) {
    // Promises 100000 bytes but sends one. At one more byte every 50 ms the body would take about
    // 5000 seconds, so it cannot complete before the deadline.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{");
    // The socket owns the timer, so the writing stops when the connection object goes away.
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
    timer->start(50);
  });
  // Twelve times the gap between bytes, so data keeps arriving right up to the deadline.
  service->setRequestTimeout(std::chrono::milliseconds(600));
  QElapsedTimer clock;
  clock.start();
  const auto result = fetch();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "The update service did not answer in time.");
  // Generous for a slow machine, yet below the default of ten seconds, so a service that ignored
  // the shorter timeout would fail here.
  EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(AppUpdateFetch, StopsReadingAnOversizedBody) {
  // With an announced length the client could refuse from the header alone. Without one the body
  // ends when the connection closes, so the client has to count the bytes it receives.
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced);
    server.setResponder([announced](QSslSocket* socket, const QByteArray&) {
      const QByteArray chunk(qsizetype{64} * 1024, ' ');
      QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
      head += announced ? "Content-Length: 1073741824\r\n\r\n" : "Connection: close\r\n\r\n";
      socket->write(head);
      // Far more than the cap, written as the client reads.
      auto* timer = new QTimer(socket);
      // The counter is shared because the timer keeps firing after the responder has returned and
      // its locals are gone.
      auto sent = std::make_shared<int>(0);
      QObject::connect(timer, &QTimer::timeout, socket, [socket, chunk, sent, timer] {
        // Ticks 1 to 64 each write a 64 KiB chunk, 4 MiB in total; tick 65 stops the timer and
        // closes the connection.
        if (++*sent > 64) {
          timer->stop();
          socket->disconnectFromHost();
          return;
        }
        socket->write(chunk);
      });
      timer->start(5);
    });
    const auto result = fetch();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "The update service sent too much data.");
  }
}

TEST_F(AppUpdateFetch, PassesNetworkFailuresThrough) {
  server.serve(QByteArray::fromStdString(testing::signManifest(testing::validManifest(), testKey())));
  // Asks a loopback port where no server is expected. The temporary service lives until the end of
  // the full expression, and so until the wait is over. The error text comes from the network
  // layer, so the test just requires that there is some.
  const auto refused = testing::wait(
      (*AppUpdateService::create(QUrl("https://127.0.0.1:1/release.json"), testKeys(), &network))->fetch());
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().empty());
}

}  // namespace
}  // namespace carvolane::app
