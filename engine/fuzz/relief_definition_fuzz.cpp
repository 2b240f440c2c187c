// Feeds arbitrary bytes as a relief definition (the JSON the relief
// functions receive, height map included) to its reader and checks. It may
// not throw; a failure is a short sentence of valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cam/relief/heightmap.hpp"
#include "common/unicode.hpp"
#include "wire/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace carvolane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<ReliefSpec> spec = parse_relief_definition(text);
  if (!spec) {
    const std::string& message = spec.error();
    if (message.empty()) std::abort();
    const auto* p = reinterpret_cast<const std::uint8_t*>(message.data());
    if (!wire::utf8_error(p, message.size()).empty()) std::abort();
    // Values from the input are quoted as excerpts: a message stays short
    // whatever the input's size (the longest fixed texts list every field).
    if (unicode::scalar_count(message) > 1000) std::abort();
  }
  return 0;
}
