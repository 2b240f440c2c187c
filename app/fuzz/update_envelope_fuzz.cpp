// Feeds arbitrary bytes to the release check: as an envelope read whole
// (first byte even, as a leading space is), or (first byte odd, as "{" is) as
// a manifest that the program signs with its own key first, so that the manifest's reader is reached behind the
// signature. The time stamp and base64 readers get the bytes too. A refusal
// is an answer; only a crash, a leak, undefined behaviour or a hang is a
// finding.

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/business/app_update_service.hpp"

namespace {

using namespace carvolane::app;

struct Key {
  std::array<unsigned char, 32> publicKey{};
  std::array<unsigned char, 64> secretKey{};
  UpdateKeys keys;
  Key() {
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, 32> seed{};  // fixed: the same key on every run
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
    keys["fuzz-key"] = publicKey;
  }
};

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Key key;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)parseUtcTimestampMs(bytes);
  (void)decodeCanonicalBase64(bytes);
  if (size == 0 || data[0] % 2 == 0) {
    (void)verifyReleaseEnvelope(bytes, key.keys);
    return 0;
  }
  const std::string_view payload = bytes;
  std::array<unsigned char, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size(), key.secretKey.data());
  const nlohmann::ordered_json envelope{
      {"formatVersion", 1},
      {"algorithm", "Ed25519"},
      {"keyId", "fuzz-key"},
      {"payload", base64(payload)},
      {"signature", base64(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()))},
  };
  (void)verifyReleaseEnvelope(envelope.dump(), key.keys);
  return 0;
}
