// Feeds arbitrary bytes as a DXF file to both interface functions, inspect
// and then parse with every layer inspection found, through their argument
// decoding as the application calls them. Neither may throw; every failure
// must be one of the reader's sentences, and every layer name valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/function_table.hpp"
#include "types/design.hpp"
#include "wire/codec.hpp"
#include "wire/reader.hpp"

namespace {

using namespace carvolane;
using Bytes = std::vector<std::uint8_t>;

Bytes call(std::int32_t id, const Bytes& args) {
  wire::WireReader r(args.data(), args.size());
  api::Work work = api::find_function(id)->prepare(r);
  const auto reply = work().bytes;
  return Bytes(reply.begin(), reply.end());
}

void check_reply(const Bytes& reply) {
  // 0: success, 1: an error sentence; a panic means something threw.
  if (reply.empty() || reply[0] > 1) std::abort();
  if (reply[0] == 1) {
    const auto text = wire::decode_exact<std::string>(reply.data() + 1, reply.size() - 1);
    if (text.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);
  const Bytes inspected = call(33, wire::encode_to_bytes(file));
  check_reply(inspected);
  std::vector<std::string> layers = {"0"};
  if (inspected[0] == 0) {
    const auto info = wire::decode_exact<DxfInfo>(inspected.data() + 1, inspected.size() - 1);
    for (const std::string& layer : info.layers) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(layer.data());
      if (!wire::utf8_error(p, layer.size()).empty()) std::abort();
    }
    if (!info.layers.empty()) layers = info.layers;
  }
  Bytes args = wire::encode_to_bytes(file);
  for (const Bytes& more : {wire::encode_to_bytes(1.0), wire::encode_to_bytes(layers)}) {
    args.insert(args.end(), more.begin(), more.end());
  }
  check_reply(call(35, args));
  return 0;
}
