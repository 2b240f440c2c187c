// Feeds arbitrary bytes as SVG text to the SVG reader. It may not throw or
// exhaust its budgets' memory; a failure is one of its sentences, short and
// valid UTF-8, and every point it gives is finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "design/svg/svg_import.hpp"
#include "wire/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace carvolane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<SvgGeometry> geometry = parse_svg(text, 0.1);
  if (!geometry) {
    const std::string& message = geometry.error();
    if (!message.starts_with("Failed to parse SVG: ")) std::abort();
    const auto* p = reinterpret_cast<const std::uint8_t*>(message.data());
    if (!wire::utf8_error(p, message.size()).empty()) std::abort();
    return 0;
  }
  if (!std::isfinite(geometry->width) || !std::isfinite(geometry->height)) std::abort();
  for (const SvgPath& path : geometry->paths) {
    for (const Point2D& point : path.points) {
      if (!std::isfinite(point.x) || !std::isfinite(point.y)) std::abort();
    }
  }
  return 0;
}
