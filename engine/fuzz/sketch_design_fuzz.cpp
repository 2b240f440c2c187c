// Feeds arbitrary text as a sketch design document to the compiler. It may
// not throw; every failure must be one of its sentences and every success a
// JSON text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "design/sketch_design/compiler.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = carvolane::sketch::compile_sketch_design(text);
  if (result ? result->empty() || result->front() != '{' : result.error().empty()) std::abort();
  return 0;
}
