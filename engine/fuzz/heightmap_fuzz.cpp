// Feeds arbitrary bytes as a height-map PNG to the decoder, with the size the
// image's header claims (2 x 2 when it has none), as a relief definition
// carries it. It may not throw, overrun its memory allowance or inflate more
// than the image can hold; a failure is a sentence, a success an image of
// the claimed size with every depth between 0 and 1.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cam/relief/heightmap.hpp"

namespace {

std::uint32_t big_endian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace carvolane;
  Heightmap h;
  h.name = "fuzz";
  h.columns = size >= 24 ? big_endian(data + 16) : 2;
  h.rows = size >= 24 ? big_endian(data + 20) : 2;
  h.invert = size > 0 && (data[size - 1] & 1) != 0;
  if (size > 1 && (data[size - 2] & 1) != 0) h.background_threshold = 0.1;
  h.png.assign(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(h.png.data(), h.png.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  h.png.pop_back();
  const Status status = decode_heightmap_uncached(h);
  if (!status) {
    if (status.error().empty() || h.image != nullptr) std::abort();
    return 0;
  }
  const HeightmapImage& image = *h.image;
  if (image.columns != h.columns || image.rows != h.rows) std::abort();
  if (image.heights.size() != std::size_t{image.columns} * image.rows) std::abort();
  for (double v : image.heights) {
    if (!(v >= 0 && v <= 1)) std::abort();
  }
  return 0;
}
