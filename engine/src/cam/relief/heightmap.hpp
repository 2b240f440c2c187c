#pragma once

// Height-map reliefs: reading a relief definition, decoding its PNG into one
// relative depth per pixel, and the two queries the surface needs.

#include <cstddef>
#include <string_view>

#include "cam/relief/spec.hpp"

namespace carvolane {

// The definition text as the engine functions receive it: read, image
// decoded, then checked. An image failure is reported before any range check.
Result<ReliefSpec> parse_relief_definition(std::string_view text);

// Decodes `heightmap.png` into `heightmap.image` (and releases the Base64
// text), or gives the first failure's sentence and leaves the record as it was.
// The outcome is kept by the hash of the image and the settings it depends
// on, so the same height map is decoded once while the program runs.
Status decode_heightmap(Heightmap& heightmap);

// The same, always decoding.
Status decode_heightmap_uncached(Heightmap& heightmap);

// Limits of the decoder.
inline constexpr std::size_t kMaxHeightmapBase64 = 33'554'432;          // 24 MiB as Base64
inline constexpr std::size_t kHeightmapDecoderAllowance = 167'772'160;  // 160 MiB, frame included

// Relative depth (0 to 1) at panel point u = x / width, v = 1 - y / height,
// after rotation and mirroring, bilinear; 0 next to a background pixel.
double sample_heightmap(const Heightmap& heightmap, double u, double v);

// The exact minimum of the sampled surface over the panel rectangle with
// corners (ua, va) and (ub, vb): the highest point of the relief there.
double heightmap_min_in_rect(const Heightmap& heightmap, double ua, double va, double ub, double vb);

}  // namespace carvolane
