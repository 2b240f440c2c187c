/*
 * Lends the decoded DXF bytes to the importer as text and turns its result, or its error message,
 * into the reply.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/functions.hpp"
#include "design/dxf/dxf_import.hpp"

namespace carvolane::api::functions {

namespace {
std::string_view view(const std::vector<std::uint8_t>& bytes) {
  // Borrows the vector's memory, so the view must not outlive the bytes. The explicit length keeps
  // zero bytes inside the text.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

Work inspect_dxf(wire::WireReader& r) {
  return prepare_call<std::vector<std::uint8_t>>(
      r, [](const std::vector<std::uint8_t>& bytes) { return result_reply(carvolane::inspect_dxf(view(bytes))); });
}

Work parse_dxf(wire::WireReader& r) {
  return prepare_call<std::vector<std::uint8_t>, double, std::vector<std::string>>(
      r, [](const std::vector<std::uint8_t>& bytes, double unit_scale, const std::vector<std::string>& layers) {
        // The parsed design is handed over to the reply, whose writer frees its long lists as it
        // goes.
        return consumed_result_reply(carvolane::parse_dxf(view(bytes), unit_scale, layers));
      });
}

}  // namespace carvolane::api::functions
