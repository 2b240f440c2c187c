// Font bytes are untrusted: whatever a file holds, outline text answers a
// document or one of its sentences.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "design/outline_text/outline_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> font(data, data + size);
  auto r = carvolane::outline_text_svg(font, "Ag\nffi \u05D0", 10, 0.5, 1, 40.0, "center");
  (void)r;
  return 0;
}
