#pragma once

// The stock height atlas: its tile layout, the packing of a 16-bit height into
// an RGBA pixel, the CPU mirror of the heights with its coarse maximum level,
// and the buffer that merges simulation frames while an upload runs.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "types/simulation.hpp"

namespace carvolane::render {

struct StockAtlasLayout {
  std::uint32_t tilesAcross = 8;
  std::uint32_t tilesDown = 8;
  std::uint32_t tileResolution = 128;

  // In 64 bits: the engine's u32 fields would wrap in a 32-bit product.
  std::uint64_t tileCount() const { return std::uint64_t{tilesAcross} * tilesDown; }
  std::uint64_t atlasWidth() const { return std::uint64_t{tilesAcross} * tileResolution; }
  std::uint64_t atlasHeight() const { return std::uint64_t{tilesDown} * tileResolution; }
  // "StockAtlasLayout(8x8 @ 128)".
  std::string text() const;
  bool operator==(const StockAtlasLayout&) const = default;
};

struct StockAtlasLayoutHash {
  std::size_t operator()(const StockAtlasLayout& l) const;
};

inline constexpr std::uint16_t kUncutHeight = 0xFFFF;

// R = high byte, G = low byte, B = 0, A = 255.
void packHeight(std::uint16_t height, std::uint8_t* rgba);
std::vector<std::uint8_t> packHeights(std::span<const std::uint16_t> heights);

// The render side's tile: a copy of the engine's fields whose heights are
// shared with the engine record, not copied.
struct TileUpdate {
  std::uint32_t index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint16_t>> heights;
};

// The tiles of one upload.
struct StockTextureUpdate {
  std::vector<TileUpdate> tiles;
};

// A height image mirrored on the CPU, with the maximum of every 16 x 16 cell
// (plus a one-texel apron) kept as a coarse level for the stock shader.
class HeightmapEncoding {
 public:
  static constexpr std::uint32_t kCell = 16;

  // Sizes are in texels; the product must fit the machine (callers bound it).
  HeightmapEncoding(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t boundsWidth() const { return boundsWidth_; }
  std::uint32_t boundsHeight() const { return boundsHeight_; }
  std::span<const std::uint16_t> heights() const { return heights_; }
  std::span<const std::uint16_t> bounds() const { return bounds_; }
  std::size_t dirtyCellCount() const { return dirty_.size(); }
  bool isDirty(std::uint32_t cx, std::uint32_t cy) const;

  // Copies a row-major block to (x, y). A block outside the mirror or a short
  // source fails at the first bad row; earlier rows stay copied, no cell is
  // marked.
  Status update(std::int64_t x, std::int64_t y, std::uint32_t tileWidth, std::uint32_t tileHeight,
                std::span<const std::uint16_t> heights);
  // Recomputes the dirty cells and returns the whole level as RGBA bytes.
  // Fails on a mirror without texels that has a dirty cell.
  Result<std::vector<std::uint8_t>> encodeBounds();

 private:
  std::uint32_t width_, height_, boundsWidth_, boundsHeight_;
  std::vector<std::uint16_t> heights_;
  std::vector<std::uint16_t> bounds_;
  std::vector<std::uint8_t> dirtyFlags_;
  std::vector<std::uint32_t> dirty_;
};

// Frames merged by tile index while an upload is in progress: the newest
// scalars, and for every index the newest tile, in the order the indices first
// came.
class SimulationFrameBuffer {
 public:
  void add(FrameData frame);
  bool hasPending() const { return latest_.has_value(); }
  std::optional<FrameData> take();
  // What take() would give, keeping it: a frame shown while more are added
  // still lets the next one carry every tile changed since the last take.
  std::optional<FrameData> merged() const;
  void clear();

 private:
  std::optional<FrameData> latest_;  // its tile list is always empty
  std::vector<carvolane::TileUpdate> tiles_;
  std::map<std::uint32_t, std::size_t> slotOf_;
};

}  // namespace carvolane::render
